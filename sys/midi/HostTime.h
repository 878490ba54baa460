// Host clock of the MIDI service: an unsigned 64-bit count of nanoseconds
// from a monotonic clock (it never goes backwards and ignores wall-clock
// changes). Packet time stamps use it. Safe from any thread.
#pragma once

#include <cstdint>

namespace sys {

// The current host time.
uint64_t AudioGetCurrentHostTime();

// A duration in nanoseconds as a host-time interval (host time counts
// nanoseconds, so the value is unchanged).
uint64_t AudioConvertNanosToHostTime(uint64_t nanos);

}  // namespace sys
