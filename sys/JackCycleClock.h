// Time within one JACK process cycle: which frame of the cycle a host time
// (sys/HostTime.h) falls on, and the host time of a frame. Built by the
// process callback from the cycle's JACK times and the offset between the
// host clock and JACK's clock, both read at the cycle's start.
//
// A plain value: no locks, no allocation, safe on the real-time thread.
#pragma once

#include <cstdint>

namespace sys {

struct JackCycleClock {
  uint32_t frames = 0;          // frames in this cycle
  uint64_t startUsecs = 0;      // JACK time of the cycle's first frame
  uint64_t nextUsecs = 0;       // JACK time of the next cycle's first frame
  int64_t hostMinusJackNs = 0;  // host time minus JACK time, in nanoseconds

  // The frame of this cycle that the host time falls on: 0 for the time 0
  // ("now") and for a time already past, `frames` for a time in a later
  // cycle.
  uint32_t offsetOf(uint64_t hostTime) const;
  // The host time of a frame of this cycle.
  uint64_t hostTimeOf(uint32_t offset) const;
};

}  // namespace sys
