/*
 * Keeps the version in one atomic that the test controls overwrite and GestaltSystemVersion reads,
 * with -1 standing for a failed read.
 */
#include "sys/SystemVersion.h"

#include <atomic>

#include "sys/testing/SystemVersionControl.h"

namespace {

constexpr int32_t kUnreadable = -1;
std::atomic<int32_t> g_version{0x1068};

}  // namespace

namespace sys {

bool GestaltSystemVersion(int32_t* version) {
  // Loaded once, so the check and the result use the same value.
  const int32_t value = g_version.load();
  if (value == kUnreadable) return false;
  *version = value;
  return true;
}

}  // namespace sys

namespace sys::testing {

void SetSystemVersion(int32_t version) { g_version.store(version); }
void FailSystemVersion() { g_version.store(kUnreadable); }

}  // namespace sys::testing
