// The library's millisecond clock and sleep.
// getMilliTime counts unsigned 32-bit milliseconds from a monotonic clock,
// starting at the beginning of the second of its first call; it wraps after
// about 49.7 days. Elapsed times are unsigned 32-bit subtractions
// (now - start); whether a moment is due is milliTimeIsDue, a signed 32-bit
// difference, so the wrap is harmless. Safe on every thread.
#pragma once

#include <cstdint>

uint32_t getMilliTime();

// True when due has been reached at now (both on the getMilliTime scale),
// also across the wrap: (int32_t)(now - due) >= 0.
inline bool milliTimeIsDue(uint32_t now, uint32_t due) {
  return static_cast<int32_t>(now - due) >= 0;
}

// Sleeps ms milliseconds (resumes after signals). A cancellation point.
void sleepMillis(unsigned ms);
