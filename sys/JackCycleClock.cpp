/*
 * Converts between host times and frame offsets by linear interpolation over the cycle's span, in
 * signed nanoseconds with truncating division.
 */
#include "sys/JackCycleClock.h"

namespace sys {

uint32_t JackCycleClock::offsetOf(uint64_t hostTime) const {
  if (hostTime == 0 || frames == 0 || nextUsecs <= startUsecs) return 0;
  const int64_t sinceStartNs =
      static_cast<int64_t>(hostTime) - hostMinusJackNs - static_cast<int64_t>(startUsecs) * 1000;
  if (sinceStartNs <= 0) return 0;
  const int64_t spanNs = static_cast<int64_t>(nextUsecs - startUsecs) * 1000;
  if (sinceStartNs >= spanNs) return frames;
  // With 480 frames over 10000 microseconds, a time 5000000 ns into the cycle gives 5000000 * 480
  // / 10000000 = 240.
  return static_cast<uint32_t>(sinceStartNs * frames / spanNs);
}

uint64_t JackCycleClock::hostTimeOf(uint32_t offset) const {
  const int64_t spanNs = static_cast<int64_t>(nextUsecs - startUsecs) * 1000;
  const int64_t intoNs = frames == 0 ? 0 : spanNs * offset / frames;
  return static_cast<uint64_t>(static_cast<int64_t>(startUsecs) * 1000 + intoNs + hostMinusJackNs);
}

}  // namespace sys
