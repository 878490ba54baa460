// Operating-system version, Gestalt style: one decimal digit per 4 bits,
// bits 8-15 the major version (0x10 is 10), 4-7 the minor, 0-3 the update.
// This platform reports a fixed 10.6.8 (0x1068) so the version-dependent
// paths take their modern branch; tests may override it (testing header).
#pragma once

#include <cstdint>

namespace sys {

// Reads the version into *version. Returns true on success; on failure
// *version is left unchanged. Safe from any thread.
bool GestaltSystemVersion(int32_t* version);

}  // namespace sys
