/*
 * Make settles a cycle's start and end, and the other methods convert between that span and frame
 * offsets. Host times are moved to JACK's clock by subtracting hostMinusJackNs, and hostTimeOf
 * adds it back. An offset equal to frames means a later cycle.
 */
#include "sys/midi/JackCycleClock.h"

namespace sys {

JackCycleClock JackCycleClock::Make(uint32_t frames, uint64_t estimatedStartUsecs,
                                    uint64_t estimatedNextUsecs, uint64_t nowUsecs,
                                    uint32_t sampleRate, int64_t hostMinusJackNs,
                                    uint32_t firstFrame) {
  if (estimatedStartUsecs <= nowUsecs && nowUsecs < estimatedNextUsecs) {
    return {frames, estimatedStartUsecs, estimatedNextUsecs, hostMinusJackNs, nowUsecs, firstFrame};
  }
  // Without a rate the cycle has no length: everything due by now is due
  // at its first frame, everything later waits.
  const uint64_t periodUsecs =
      sampleRate > 0 ? static_cast<uint64_t>(frames) * 1'000'000 / sampleRate : 0;
  // For 256 frames at a rate of 48000, the cycle ends 5333 microseconds from now.
  return {frames, nowUsecs, nowUsecs + periodUsecs, hostMinusJackNs, nowUsecs, firstFrame};
}

uint32_t JackCycleClock::offsetOfFrame(uint32_t frame) const {
  // A signed difference: the count wraps.
  const auto into = static_cast<int32_t>(frame - firstFrame);
  // With firstFrame 0xFFFFFFF0, frame 0x10 lies 32 frames in.
  if (into <= 0) return 0;
  return static_cast<uint32_t>(into) >= frames ? frames : static_cast<uint32_t>(into);
}

uint32_t JackCycleClock::offsetOf(uint64_t hostTime) const {
  if (hostTime == 0 || frames == 0) return 0;
  const int64_t jackNs = static_cast<int64_t>(hostTime) - hostMinusJackNs;
  const int64_t sinceStartNs = jackNs - static_cast<int64_t>(startUsecs) * 1000;
  // With start 1000 and now 1200 microseconds, a time at 1100 gives 0 and is not interpolated.
  if (sinceStartNs <= 0 || jackNs <= static_cast<int64_t>(nowUsecs) * 1000) return 0;
  if (nextUsecs <= startUsecs) return frames;
  const int64_t spanNs = static_cast<int64_t>(nextUsecs - startUsecs) * 1000;
  if (sinceStartNs >= spanNs) return frames;
  // Rounds down: 250 microseconds into a 1000-microsecond cycle of 48 frames is 250000 * 48 /
  // 1000000 = 12.
  return static_cast<uint32_t>(sinceStartNs * frames / spanNs);
}

uint64_t JackCycleClock::hostTimeOf(uint32_t offset) const {
  const int64_t spanNs = static_cast<int64_t>(nextUsecs - startUsecs) * 1000;
  const int64_t intoNs = frames == 0 ? 0 : spanNs * offset / frames;
  return static_cast<uint64_t>(static_cast<int64_t>(startUsecs) * 1000 + intoNs + hostMinusJackNs);
}

}  // namespace sys
