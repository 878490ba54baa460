// Test control of the document opener stand-in.
#pragma once

#include <string>

namespace sys::testing {

// The opener program later calls start: a path, or a name looked up on PATH.
void SetDocumentOpenerProgram(const std::string& program);

}  // namespace sys::testing
