#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A new-expression with its delete may be left out by an optimising
// compiler; a call of the allocation function itself may not.
void allocateOnce() { ::operator delete(::operator new(sizeof(int))); }

}  // namespace

TEST(AllocationCounter, CountsAllocationsOnTheCallingThreadOnly) {
  if (!testing_support::AllocationCounter::available()) GTEST_SKIP() << "no counting in this build";
  std::atomic<bool> go{false};
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    allocateOnce();
  });
  testing_support::AllocationCounter counter;
  go = true;
  other.join();
  EXPECT_EQ(counter.count(), 0u);
  allocateOnce();
  EXPECT_EQ(counter.count(), 1u);
}
