#include "base/MilliTime.h"

#include <cerrno>
#include <ctime>

namespace {

timespec monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

uint32_t getMilliTime() {
  // Initialised once, also against concurrent first calls.
  static const time_t firstSecond = monotonicNow().tv_sec;
  const timespec now = monotonicNow();
  const uint64_t seconds = static_cast<uint64_t>(now.tv_sec - firstSecond);
  return static_cast<uint32_t>(seconds * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// Not instrumented by AddressSanitizer: a thread cancelled in nanosleep
// unwinds past this frame without running its epilogue, which would leave
// the frame's guard zones poisoned below the live stack.
__attribute__((no_sanitize("address"))) void sleepMillis(unsigned ms) {
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
