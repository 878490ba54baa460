// Test control of the document opener stand-in.
#pragma once

#include <chrono>
#include <string>

namespace sys::testing {

// The opener program later calls start: a path, or a name looked up on PATH.
void SetDocumentOpenerProgram(const std::string& program);

// Waits until every opener StartDocument started has exited and its end has
// been collected; false when the time ran out first.
bool WaitUntilStartedOpenersEnded(std::chrono::milliseconds timeout);

}  // namespace sys::testing
