// Counts heap allocations made by the calling thread while a scope is open,
// so tests can show that a real-time path allocates nothing. The global
// operator new of the engine test program is replaced once, in
// AllocationCounter_test.cpp; no other test file may replace it. Under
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
};

}  // namespace testing_support
