#include "tests/support/LockWaitCounter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <mutex>
#include <thread>

// The counter is what shows the JACK process callback waits for nothing:
// it has to see the waits it claims to count, and only those.
TEST(LockWaitCounter, CountsTheWaitsOfTheCallingThreadAndNotItsTries) {
  if (!testing_support::LockWaitCounter::available()) GTEST_SKIP() << "no counting in this build";
  std::mutex mutex;
  pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;

  testing_support::LockWaitCounter::BeginOnThisThread();
  std::thread([&] { const std::lock_guard other(mutex); }).join();
  if (mutex.try_lock()) mutex.unlock();
  EXPECT_EQ(testing_support::LockWaitCounter::EndOnThisThread(), 0u);

  testing_support::LockWaitCounter::BeginOnThisThread();
  { const std::lock_guard lock(mutex); }
  pthread_rwlock_rdlock(&rwlock);
  pthread_rwlock_unlock(&rwlock);
  std::this_thread::sleep_for(std::chrono::microseconds(1));
  EXPECT_EQ(testing_support::LockWaitCounter::EndOnThisThread(), 3u);

  { const std::lock_guard after(mutex); }
  pthread_rwlock_destroy(&rwlock);
}
