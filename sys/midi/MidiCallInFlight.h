// The bookkeeping of the calls a MIDI back end's service thread makes with
// the back end's lock released (read procedures, notification procedures):
// which call runs now, named by a mark the back end chooses (whose
// procedure, for which port or client), so that a disposer can wait until
// no call it cares about runs any more.
//
// A back end keeps one per kind of call, guarded by its own mutex
// (Y_GUARDED_BY), and passes that mutex in; the calls end on a condition
// the back end owns, which may serve other waits on the same mutex too.
// Threads: run on the service thread that makes the calls; waitUntilNone
// on any thread, and at once on the thread of the call under way (a
// procedure disposing what it was called for).
#pragma once

#include <condition_variable>
#include <optional>
#include <thread>
#include <utility>

#include "primitives/YMutex.h"

namespace sys {

template <class Mark>
class MidiCallInFlight {
 public:
  explicit MidiCallInFlight(std::condition_variable_any& ended) : ended_(ended) {}
  MidiCallInFlight(const MidiCallInFlight&) = delete;
  MidiCallInFlight& operator=(const MidiCallInFlight&) = delete;

  // Makes the call with the mutex released, marked as running; the mutex is
  // held again when it returns or throws (the exception goes on), and every
  // waiter is woken.
  template <class Call>
  void run(YMutex& mutex, const Mark& mark, Call&& call) Y_REQUIRES(mutex) {
    running_ = mark;
    caller_ = std::this_thread::get_id();
    mutex.unlock();
    try {
      std::forward<Call>(call)();
    } catch (...) {
      mutex.lock();
      end();
      throw;
    }
    mutex.lock();
    end();
  }

  // Waits, releasing the mutex meanwhile, until the call under way is none
  // that `match` accepts (it is given the call's mark).
  template <class Match>
  void waitUntilNone(YMutex& mutex, Match match) Y_REQUIRES(mutex) {
    if (caller_ == std::this_thread::get_id()) return;
    while (running_ && match(*running_)) ended_.wait(mutex);
  }

 private:
  void end() {
    running_.reset();
    caller_ = {};
    ended_.notify_all();
  }

  std::condition_variable_any& ended_;
  std::optional<Mark> running_;
  std::thread::id caller_;
};

}  // namespace sys
