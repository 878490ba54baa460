// Ending signals while qv loads. The main loop takes SIGINT, SIGTERM and
// SIGHUP only once the project runs, and a load of a large project cannot
// be interrupted; so while the settings and the project load, a thread of
// this watch takes them instead and ends qv at once (the action given),
// before anything half-loaded could be saved.
//
// The signals must be blocked in every thread of the process (qv blocks
// them before any thread starts), so that only sigtimedwait takes them.
// Threads: made and ended on one thread; the action runs on the watch's
// own thread, while the loading thread goes on.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

class LoadSignalWatch {
 public:
  // Starts watching: the first of the signals that comes runs onSignal with
  // its number (which ends the process, or the watch takes no more).
  LoadSignalWatch(const sigset_t& signals, std::function<void(int)> onSignal);
  LoadSignalWatch(const LoadSignalWatch&) = delete;
  LoadSignalWatch& operator=(const LoadSignalWatch&) = delete;
  // Ends the watch and joins its thread. A signal that it took after being
  // asked to end is made pending again for the process, for the main loop.
  ~LoadSignalWatch();

 private:
  void Watch();

  const sigset_t signals_;
  const std::function<void(int)> onSignal_;
  std::atomic<bool> ending_{false};
  std::thread thread_;
};
