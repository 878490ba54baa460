#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(AllocationCounter, CountsAllocationsOnTheCallingThreadOnly) {
  if (!testing_support::AllocationCounter::available()) GTEST_SKIP() << "no counting in this build";
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    delete new int(1);
  });
  testing_support::AllocationCounter counter;
  go = true;
  other.join();
  EXPECT_EQ(counter.count(), 0u);
  delete new int(2);
  EXPECT_EQ(counter.count(), 1u);
}
