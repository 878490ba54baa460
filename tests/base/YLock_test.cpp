// The re-entrant lock and its scoped guard: re-entry by the holder, mutual
// exclusion under contention, ownership by one thread at a time, the guard
// on every way out of a scope, and Reset.
#include "base/YLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Another thread that takes the lock once, holds it until told to let go,
// and says when it holds it.
class OtherHolder {
 public:
  explicit OtherHolder(YLock& lock)
      : thread_([this, &lock] {
          ScopedYLock hold(lock);
          holding_ = true;
          release_.wait();
        }) {}
  ~OtherHolder() {
    release_.set();
    thread_.join();
  }
  bool holding() const { return holding_.load(); }
  void release() { release_.set(); }

 private:
  std::atomic<bool> holding_{false};
  TestSignal release_;
  std::thread thread_;
};

// A window in which a lock that wrongly let another thread in would show
// it; a correct lock passes however slow the machine is.
constexpr auto kWindow = 50ms;

// Levels taken and left in separate calls, which the thread-safety
// analysis cannot follow.
void enterLevels(YLock& lock, int levels) Y_NO_THREAD_SAFETY_ANALYSIS {
  for (int i = 0; i < levels; ++i) lock.Enter();
}
void leaveLevels(YLock& lock, int levels) Y_NO_THREAD_SAFETY_ANALYSIS {
  for (int i = 0; i < levels; ++i) lock.Leave();
}

// One more level inside a held one, as nested callers of the library take.
void countNested(YLock& lock, int& counter, int& inside, bool& overlapped) {
  ScopedYLock again(lock);
  if (++inside != 1) overlapped = true;
  ++counter;
  --inside;
}

}  // namespace

TEST(YLock, TheHolderEntersAgainAndTheLockIsFreeOnlyAfterTheLastLeave) {
  YLock lock;
  enterLevels(lock, 3);  // re-entry takes no wait
  leaveLevels(lock, 2);
  OtherHolder other(lock);
  std::this_thread::sleep_for(kWindow);
  EXPECT_FALSE(other.holding()) << "one level is still held";
  leaveLevels(lock, 1);
  EXPECT_TRUE(waitUntil([&] { return other.holding(); }));
}

TEST(YLock, AnotherThreadsHoldMakesTheCallerWaitUntilItLeaves) {
  YLock lock;
  OtherHolder other(lock);
  ASSERT_TRUE(waitUntil([&] { return other.holding(); }));
  std::atomic<bool> entered{false};
  std::thread caller([&] {
    ScopedYLock hold(lock);
    entered = true;
  });
  std::this_thread::sleep_for(kWindow);
  EXPECT_FALSE(entered.load()) << "the lock belongs to the other thread";
  other.release();
  EXPECT_TRUE(waitUntil([&] { return entered.load(); }));
  caller.join();
}

TEST(YLock, ContendingThreadsNeverOverlapInsideTheLock) {
  YLock lock;
  int counter = 0;  // only touched with the lock held
  int inside = 0;
  bool overlapped = false;
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ScopedYLock hold(lock);
        countNested(lock, counter, inside, overlapped);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(YLock, TheGuardLeavesItsLevelWhenAnExceptionLeavesTheScope) {
  YLock lock;
  EXPECT_THROW(
      {
        ScopedYLock hold(lock);
        throw std::runtime_error("edit failed");
      },
      std::runtime_error);
  OtherHolder other(lock);
  EXPECT_TRUE(waitUntil([&] { return other.holding(); }));
}

TEST(YLock, AfterResetTheLockWorksAsANewOne) {
  YLock lock;
  { OtherHolder used(lock); }
  enterLevels(lock, 2);
  leaveLevels(lock, 2);
  lock.Reset();  // only while nobody holds it
  enterLevels(lock, 1);
  OtherHolder other(lock);
  std::this_thread::sleep_for(kWindow);
  EXPECT_FALSE(other.holding());
  leaveLevels(lock, 1);
  EXPECT_TRUE(waitUntil([&] { return other.holding(); }));
}
