// THashStringSet: a table from names (compared without regard to ASCII case)
// to process-wide integer IDs; the timer manager names its timers with it.
// IDs come from one counter shared by every set, starting at 1 and only
// growing, so an ID is never given to two names, not even after `Clear`.
// ID 0 stands for a name that is not in the set.
//
// A set is used by one thread at a time (its holder guards it); the shared
// counter itself is atomic, so different sets may draw IDs concurrently.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class THashStringSet {
 public:
  virtual ~THashStringSet() = default;

  // The next ID to be given out.
  static std::atomic<uint32_t> IDCounter;

  // The name's ID; a new name gets the next ID when create is true, else 0.
  uint32_t getID(const std::string& name, bool create);
  // Removes every name; the counter goes on.
  void Clear() { ids_.clear(); }

 private:
  std::map<std::string, uint32_t> ids_;
};
