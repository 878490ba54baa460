// Time within one JACK process cycle: which frame of the cycle a host time
// (sys/midi/HostTime.h) or a frame of JACK's count falls on, and the host
// time of a frame. Made by the process callback at the cycle's start
// (Make), from JACK's estimate of the cycle's times, the time on JACK's
// clock, the offset between the host clock and JACK's clock and JACK's
// count of frames, all read then.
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
  uint64_t nowUsecs = 0;        // JACK time the cycle's callback runs at (0: not known)
  uint32_t firstFrame = 0;      // JACK's count of frames at the cycle's first frame (it wraps)

  // The clock of the cycle that runs at `nowUsecs` (JACK's clock), given
  // JACK's estimate of its first frame's time and the next cycle's
  // (jack_get_cycle_times; 0 and 0 when there is none). JACK derives that
  // estimate from the server's wake-ups through a slow filter, so after a
  // late or missed cycle it lags or runs ahead of the real clock by tens of
  // milliseconds for a second or more. It is kept while it holds `nowUsecs`;
  // otherwise the cycle starts now and lasts its nominal period (`frames`
  // at `sampleRate`). Either way a time at or before now falls within this
  // cycle, and no time falls in a cycle that ends more than one period
  // before it.
  static JackCycleClock Make(uint32_t frames, uint64_t estimatedStartUsecs,
                             uint64_t estimatedNextUsecs, uint64_t nowUsecs, uint32_t sampleRate,
                             int64_t hostMinusJackNs, uint32_t firstFrame = 0);

  // The frame of this cycle that the host time falls on: 0 for the time 0
  // ("now") and for a time already past when the callback runs (it is due:
  // as early as it can go), `frames` for a time in a later cycle.
  uint32_t offsetOf(uint64_t hostTime) const;
  // The frame of this cycle that a frame of JACK's count falls on: exact,
  // whatever the estimate of the times; 0 for a frame already past,
  // `frames` for one of a later cycle.
  uint32_t offsetOfFrame(uint32_t frame) const;
  // The host time of a frame of this cycle.
  uint64_t hostTimeOf(uint32_t offset) const;
};

}  // namespace sys
