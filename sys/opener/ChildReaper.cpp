/*
 * Keeps a list of child process ids under one mutex and polls it from a thread that Adopt starts
 * on first use. The thread drops an id once waitpid has collected it or no longer knows it, then
 * wakes the callers of WaitUntilEmpty. One condition variable carries new children, finished
 * children and the stop request, so each waiter tests its own condition again after waking.
 */
#include "sys/opener/ChildReaper.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>

#include "primitives/YMutex.h"

namespace {

constexpr auto kCheckPeriod = std::chrono::milliseconds(50);

class ChildReaper {
 public:
  ~ChildReaper() {
    {
      // The flag changes under the lock so that run() cannot test it and then miss the wake-up.
      // The join comes after the lock is released, because run() needs the mutex to leave its
      // wait.
      YMutexLock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Adopt(pid_t child) {
    YMutexLock lock(mutex_);
    children_.push_back(child);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }

  bool WaitUntilEmpty(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    YMutexLock lock(mutex_);
    while (!children_.empty()) {
      // On timeout the list is read once more, as the last child may have been collected just when
      // the deadline passed.
      if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return children_.empty();
    }
    return true;
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "QV opener reap");
    YMutexLock lock(mutex_);
    while (!stopping_) {
      if (children_.empty()) {
        changed_.wait(lock);
        continue;
      }
      collectEnded();
      if (!children_.empty()) changed_.wait_for(lock, kCheckPeriod);
    }
  }

  // Never blocks: each child is asked without waiting.
  void collectEnded() Y_REQUIRES(mutex_) {
    const size_t before = children_.size();
    std::erase_if(children_, [](pid_t child) {
      pid_t result;
      do {
        result = waitpid(child, nullptr, WNOHANG);
      } while (result == -1 && errno == EINTR);
      // -1 (ECHILD): someone else collected it; nothing left to wait for.
      return result != 0;
    });
    if (children_.size() != before) changed_.notify_all();
  }

  YMutex mutex_;
  std::condition_variable_any changed_;
  std::vector<pid_t> children_ Y_GUARDED_BY(mutex_);
  bool stopping_ Y_GUARDED_BY(mutex_) = false;
  std::thread thread_ Y_GUARDED_BY(mutex_);
};

ChildReaper& reaper() {
  static ChildReaper instance;
  return instance;
}

}  // namespace

namespace sys {

void ReapChildLater(pid_t child) { reaper().Adopt(child); }

bool WaitUntilChildrenReaped(std::chrono::milliseconds timeout) {
  return reaper().WaitUntilEmpty(timeout);
}

}  // namespace sys
