// The processor time of the calling thread (CLOCK_THREAD_CPUTIME_ID), and
// the longest span of it between a begin and an end mark on one thread:
// what a real-time cycle costs itself, however long the scheduler held its
// thread back meanwhile. No lock, no allocation: the marks may be made on
// a real-time thread, the longest span read on any.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace testing_support {

// The calling thread's processor time, in nanoseconds.
inline uint64_t ThreadCpuNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

// Spends `nanos` of the calling thread's processor time.
inline void SpendThreadCpu(uint64_t nanos) {
  for (const uint64_t until = ThreadCpuNanos() + nanos; ThreadCpuNanos() < until;) {
  }
}

class LongestThreadCpuSpan {
 public:
  // On the measured thread, Begin then End, span after span.
  void Begin() { begun_ = ThreadCpuNanos(); }
  void End() {
    const uint64_t spent = ThreadCpuNanos() - begun_;
    uint64_t longest = longest_.load();
    while (spent > longest && !longest_.compare_exchange_weak(longest, spent)) {
    }
  }
  std::chrono::nanoseconds Longest() const { return std::chrono::nanoseconds(longest_.load()); }

 private:
  uint64_t begun_ = 0;  // the measured thread's own
  std::atomic<uint64_t> longest_{0};
};

}  // namespace testing_support
