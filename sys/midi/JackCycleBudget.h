// The processor time the JACK back end's process callback may spend on
// same-period deliveries in one cycle: a share of the period, counted on
// the real-time thread's own clock (CLOCK_THREAD_CPUTIME_ID), so that what
// a user's project makes the deliveries do can never run the cycle past
// its period, while a thread that the scheduler held back is charged
// nothing for the wait. The callback asks before each delivery; once the
// budget is spent, the cycle's remaining packets go to the receive thread.
//
// A plain value on the process callback's stack: no lock, no allocation;
// the clock is read once per question until the budget is spent, then
// never again.
#pragma once

#include <cstdint>

namespace sys {

class JackCycleBudget {
 public:
  // A quarter of the period.
  static constexpr uint64_t kShareOfPeriod = 4;

  // The budget of a cycle of `periodNanos`, counted from now.
  explicit JackCycleBudget(uint64_t periodNanos);

  // Whether the budget is spent.
  bool Spent();

 private:
  // The calling thread's processor time, in nanoseconds.
  static uint64_t threadNanos();

  uint64_t deadline_;
  bool spent_ = false;
};

}  // namespace sys
