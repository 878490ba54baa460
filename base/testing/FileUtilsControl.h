// Test control of the file and platform helpers.
#pragma once

namespace base::testing {

// Forgets the cached operating-system version, so the next query reads the
// version service again.
void ResetOSVersionCache();

}  // namespace base::testing
