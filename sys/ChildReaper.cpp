/*
 * Collects ended child processes in the background so that they do not remain as zombies.
 * ReapChildLater puts a process ID on a shared list, and a single thread, started with the first
 * one, polls the list. One mutex guards the list and the stop flag; one condition variable wakes
 * both the thread and callers waiting for an empty list.
 */
#include "sys/ChildReaper.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>

namespace {

constexpr auto kCheckPeriod = std::chrono::milliseconds(50);

class ChildReaper {
 public:
  ~ChildReaper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    // Joined with the mutex released, since the thread must take it again to leave its wait and
    // see the flag.
    if (thread_.joinable()) thread_.join();
  }

  void Adopt(pid_t child) {
    std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(child);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.notify_all();
  }

  bool WaitUntilEmpty(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return children_.empty(); });
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "QV opener reap");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      if (children_.empty()) {
        changed_.wait(lock);
        continue;
      }
      collectEnded();
      // A child's end does not signal changed_, so the list is checked again after 50 ms, or
      // sooner when Adopt adds another child.
      if (!children_.empty()) changed_.wait_for(lock, kCheckPeriod);
    }
  }

  // Never blocks: each child is asked without waiting.
  void collectEnded() {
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

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<pid_t> children_;
  bool stopping_ = false;
  std::thread thread_;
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
