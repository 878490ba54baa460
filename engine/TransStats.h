// Translation counters of one engine: events walked, translators matched and
// outgoing actions started (run or queued), in total and per action type.
// The engine counts into them; nothing reads them.
//
// Threads: several walks count at once on different threads without a lock,
// so every counter is a relaxed atomic word. A type outside 0 to 13 counts
// only in the totals.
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
  static void count(std::atomic<int32_t>& total, std::atomic<int32_t>* perType,
                    TTransType type) {
    total.fetch_add(1, std::memory_order_relaxed);
    if (type >= 0 && type < TransTypeCount) {
      perType[type].fetch_add(1, std::memory_order_relaxed);
    }
  }
};
