#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Calls through volatile pointers: an optimising compiler may leave out an
// allocation whose memory is given back at once, but not a call it cannot
// see.
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void* (*volatile g_calloc)(std::size_t, std::size_t) = std::calloc;
void* (*volatile g_realloc)(void*, std::size_t) = std::realloc;

// A new-expression with its delete may be left out too; a call of the
// allocation function itself may not.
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

TEST(AllocationCounter, CountsTheCFunctionsAsOperatorNewOnce) {
  if (!testing_support::AllocationCounter::available()) GTEST_SKIP() << "no counting in this build";
  struct Case {
    const char* what;
    void (*allocate)();
    std::size_t counted;
  };
  const Case cases[] = {
      {"operator new", [] { allocateOnce(); }, 1},
      {"malloc", [] { std::free(g_malloc(16)); }, 1},
      {"calloc", [] { std::free(g_calloc(4, 4)); }, 1},
      {"realloc of nothing", [] { std::free(g_realloc(nullptr, 16)); }, 1},
      {"malloc, then realloc", [] { std::free(g_realloc(g_malloc(16), 4096)); }, 2},
      {"free alone", [] { std::free(nullptr); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::AllocationCounter counter;
    c.allocate();
    EXPECT_EQ(counter.count(), c.counted);
  }
}
