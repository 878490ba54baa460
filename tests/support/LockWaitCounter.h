// Counts the calls by which the calling thread may wait for another one
// (locking a mutex or a reader-writer lock, waiting on a condition or a
// semaphore, sleeping) while counting is on for it, so that a test can
// show that a real-time path only ever tries its locks. Trying
// (pthread_mutex_trylock) is not counted. LockWaitCounter.cpp interposes
// those functions of the C library: the programs that count link it.
// Under ThreadSanitizer, whose runtime intercepts them itself, nothing is
// interposed and the count stays 0.
#pragma once

#include <cstddef>

namespace testing_support {

class LockWaitCounter {
 public:
  // Counting on the calling thread from Begin to End, which returns the
  // calls in between.
  static void BeginOnThisThread();
  static std::size_t EndOnThisThread();
  // Whether this build counts at all.
  static bool available();
};

}  // namespace testing_support
