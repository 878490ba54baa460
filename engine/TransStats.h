// Translation counters of one engine: events walked, translators matched and
// outgoing actions started (run or queued), in total and per action type.
// The engine counts into them; nothing reads them.
//
// Threads: several walks count at once on different threads without a lock.
// Every counter is a relaxed atomic word, raised by a load and a store
// rather than an atomic add: the walk then runs no locked instruction for
// its counts, and walks counting at the same moment on different threads
// may lose a count, which statistics can afford. A type outside 0 to 13
// counts only in the totals.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/TransType.h"

class TTransStats {
 public:
  TTransStats() = default;
  TTransStats(const TTransStats&) = delete;
  TTransStats& operator=(const TTransStats&) = delete;
  virtual ~TTransStats() = default;

  // Sets every counter to 0.
  void Reset();

  void CountIncoming(TTransType type) { count(totalIncoming, incoming, type); }
  void CountMatched(TTransType type) { count(totalMatched, matched, type); }
  void CountExecuted(TTransType type) { count(totalExecuted, executed, type); }

  std::atomic<int32_t> totalIncoming{0};
  std::atomic<int32_t> totalMatched{0};
  std::atomic<int32_t> totalExecuted{0};
  std::atomic<int32_t> incoming[TransTypeCount] = {};
  std::atomic<int32_t> matched[TransTypeCount] = {};
  std::atomic<int32_t> executed[TransTypeCount] = {};

 private:
  static void count(std::atomic<int32_t>& total, std::atomic<int32_t>* perType, TTransType type) {
    raise(total);
    if (type >= 0 && type < TransTypeCount) raise(perType[type]);
  }
  static void raise(std::atomic<int32_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
};
