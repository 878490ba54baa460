// Test control of the operating-system version stand-in.
#pragma once

#include <cstdint>

namespace sys::testing {

// The value the next reads report.
void SetSystemVersion(int32_t version);
// Makes the version unreadable (reads fail) until SetSystemVersion.
void FailSystemVersion();

}  // namespace sys::testing
