// Counts what the MIDI service's JACK process callback does on JACK's
// real-time thread over many cycles: allocations (tests/support/
// AllocationCounter.h) and calls that may wait for another thread
// (tests/support/LockWaitCounter.h), from the start to the end of each
// cycle (sys/testing/JackCycleProbe.h), and the most processor time the
// thread spent on one cycle: what the cycle costs itself, however long the
// scheduler held the thread back. The test program links
// AllocationCounter.cpp and LockWaitCounter.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sys/testing/JackCycleProbe.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockWaitCounter.h"
#include "tests/support/ThreadCpuTime.h"

namespace jack_test {

class JackCycleCounters final : public sys::testing::JackCycleProbe {
 public:
  JackCycleCounters() { sys::testing::SetJackCycleProbe(this); }
  ~JackCycleCounters() { sys::testing::SetJackCycleProbe(nullptr); }
  JackCycleCounters(const JackCycleCounters&) = delete;
  JackCycleCounters& operator=(const JackCycleCounters&) = delete;

  void CycleBegins() override {
    cpu_.Begin();
    testing_support::AllocationCounter::BeginOnThisThread();
    testing_support::LockWaitCounter::BeginOnThisThread();
  }
  void CycleEnds() override {
    allocations_.fetch_add(testing_support::AllocationCounter::EndOnThisThread());
    lockWaits_.fetch_add(testing_support::LockWaitCounter::EndOnThisThread());
    cycles_.fetch_add(1);
    cpu_.End();
  }

  uint64_t Cycles() const { return cycles_.load(); }
  std::size_t Allocations() const { return allocations_.load(); }
  std::size_t LockWaits() const { return lockWaits_.load(); }
  // The most processor time of one cycle.
  std::chrono::nanoseconds LongestCycle() const { return cpu_.Longest(); }
  // Whether this build counts at all (not under ThreadSanitizer).
  static bool Available() {
    return testing_support::AllocationCounter::available() &&
           testing_support::LockWaitCounter::available();
  }

 private:
  testing_support::LongestThreadCpuSpan cpu_;
  std::atomic<uint64_t> cycles_{0};
  std::atomic<std::size_t> allocations_{0};
  std::atomic<std::size_t> lockWaits_{0};
};

}  // namespace jack_test
