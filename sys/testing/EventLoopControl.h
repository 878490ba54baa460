// Test control of the event-loop stand-in.
#pragma once

namespace sys::testing {

// How many EventLoop objects exist now, the threads' own loops included.
// Lets a test see that the owner of a loop thread has ended and deleted it.
int LiveEventLoopCount();

}  // namespace sys::testing
