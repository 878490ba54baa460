// Counts heap allocations made by the calling thread while a scope is open,
// so that tests and benchmarks can show that a real-time path allocates
// nothing: calls of malloc, calloc and realloc, and so of operator new,
// which AllocationCounter.cpp replaces with one that calls malloc, as it
// replaces the C functions with ones that count and pass on to the next
// definition (the C library's or a sanitizer's). The programs that count
// (the engine and MIDI tests, the allocation benchmark) link it, and no
// other source of theirs may replace these functions. Under
// ThreadSanitizer nothing is replaced and count() stays 0.
#pragma once

#include <cstddef>

namespace testing_support {

class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  // Allocations on this thread since the counter was opened.
  std::size_t count() const;
  // Whether this build counts at all.
  static bool available();

  // The same for a thread the test does not run, such as a real-time
  // callback's (sys/testing/JackCycleProbe.h): counting on the calling
  // thread from Begin to End, which returns the allocations in between.
  static void BeginOnThisThread();
  static std::size_t EndOnThisThread();
};

}  // namespace testing_support
