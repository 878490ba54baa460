// Waiting in tests without relying on timing luck: waitUntil polls a
// condition that another thread makes true, TestSignal is a one-way signal
// between test threads that is never lost. Both give up after a generous
// limit, so that a broken build fails instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The default limit: long enough for the slowest sanitizer build on a
// loaded machine, so that only a real failure runs into it.
inline constexpr std::chrono::milliseconds kTestPatience = std::chrono::seconds(20);

// Polls condition every millisecond; false when the limit ran out first.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = kTestPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// set() keeps a flag under the mutex; wait() returns true once it is set,
// false when the limit ran out.
class TestSignal {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    condition_.notify_all();
  }
  bool isSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }
  bool wait(std::chrono::milliseconds limit = kTestPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return condition_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool set_ = false;
};
