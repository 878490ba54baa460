// Collects the exit of child processes that nobody waits for (openers
// started without waiting), so that they leave no zombie behind. One thread
// of its own, started with the first child handed over, checks the children
// it holds every 50 ms and sleeps while it holds none; it is stopped and
// joined when the process exits. A child that never ends costs only its
// entry.
//
// Threads: every function may be called from any thread.
//
// Errors: nothing throws except std::bad_alloc and std::system_error when
// the thread cannot be started (the child then stays unreaped).
#pragma once

#include <chrono>

#include <sys/types.h>

namespace sys {

// Takes the child over: its end is collected by the reaper's thread. The
// caller never waits for it.
void ReapChildLater(pid_t child);

// Waits until every child handed over has ended and been collected; false
// when the time ran out first.
bool WaitUntilChildrenReaped(std::chrono::milliseconds timeout);

}  // namespace sys
