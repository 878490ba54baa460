/*
 * Folds a name to upper case before both lookup and insertion, so spellings differing only in case
 * share one ID.
 */
#include "base/THashStringSet.h"

#include "base/UString.h"

std::atomic<uint32_t> THashStringSet::IDCounter{1};

uint32_t THashStringSet::getID(const std::string& name, bool create) {
  const std::string key = UpperCase(name);
  const auto found = ids_.find(key);
  if (found != ids_.end()) return found->second;
  if (!create) return 0;
  const uint32_t id = IDCounter.fetch_add(1);
  ids_.emplace(key, id);
  return id;
}
