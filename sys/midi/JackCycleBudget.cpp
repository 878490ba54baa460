/*
 * Fixes a deadline on the thread's processor clock at construction and compares against it until
 * it passes, so both calls must run on one thread.
 */
#include "sys/midi/JackCycleBudget.h"

#include <time.h>

namespace sys {

JackCycleBudget::JackCycleBudget(uint64_t periodNanos)
    : deadline_(threadNanos() + periodNanos / kShareOfPeriod) {}

bool JackCycleBudget::Spent() {
  if (!spent_) spent_ = threadNanos() >= deadline_;
  return spent_;
}

uint64_t JackCycleBudget::threadNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace sys
