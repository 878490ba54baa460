/*
 * Reads the standard library's steady clock and casts its ticks to nanoseconds, whatever the
 * clock's own tick length.
 */
#include "sys/midi/HostTime.h"

#include <chrono>

namespace sys {

uint64_t AudioGetCurrentHostTime() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

uint64_t AudioConvertNanosToHostTime(uint64_t nanos) { return nanos; }

}  // namespace sys
