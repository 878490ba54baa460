/*
 * Sets the counters to 0 with separate relaxed stores, so a walk counting meanwhile can leave some
 * of them above 0.
 */
#include "engine/TransStats.h"

void TTransStats::Reset() {
  totalIncoming.store(0, std::memory_order_relaxed);
  totalMatched.store(0, std::memory_order_relaxed);
  totalExecuted.store(0, std::memory_order_relaxed);
  for (int i = 0; i < TransTypeCount; ++i) {
    incoming[i].store(0, std::memory_order_relaxed);
    matched[i].store(0, std::memory_order_relaxed);
    executed[i].store(0, std::memory_order_relaxed);
  }
}
