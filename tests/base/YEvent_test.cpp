/*
 * Checks an event that keeps no memory of a notification, and a variant with a mutex of its own,
 * using real threads and steady-clock times. A plain YEvent forgets a Notify that finds nobody
 * waiting, so its tests repeat Notify until the waiters report back. The YLockedEvent tests call
 * Enter before they touch shared state and wait with the mutex held, so one Notify is enough.
 */
#include "base/YEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops the fraction, so a wait of 29.9 ms reads as 29. The lower bounds in the tests lie
// below the requested limits for that reason.
long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(YEvent, ANotificationWhileNobodyWaitsIsNotRememberedForTheNextWait) {
  YEvent event;
  event.Notify();
  const auto start = Clock::now();
  event.WaitMs(100);
  EXPECT_GE(millisSince(start), 95);
}

TEST(YEvent, NotifyWakesTheThreadsThatWait) {
  YEvent event;
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      event.Wait();
      ++woken;
    });
  // A notification before a waiter waits wakes nobody, so keep notifying.
  EXPECT_TRUE(waitUntil([&] {
    event.Notify();
    return woken.load() == 3;
  }));
  for (auto& waiter : waiters) waiter.join();
}

class YEventUnlimited : public ::testing::TestWithParam<int> {};

TEST_P(YEventUnlimited, WaitMsWithoutAPositiveLimitWaitsUntilNotified) {
  YEvent event;
  TestSignal returned;
  std::thread waiter([&] {
    event.WaitMs(GetParam());
    returned.set();
  });
  // Still waiting after 150 ms shows that 0 and -5 are not taken as limits that have already run
  // out.
  EXPECT_FALSE(returned.wait(std::chrono::milliseconds(150)));
  EXPECT_TRUE(waitUntil([&] {
    event.Notify();
    return returned.isSet();
  }));
  waiter.join();
}

INSTANTIATE_TEST_SUITE_P(Limits, YEventUnlimited, ::testing::Values(0, -5));

TEST(YEvent, WaitMsReturnsAfterItsLimitAndAResetEventStillWorks) {
  YEvent event;
  auto start = Clock::now();
  event.WaitMs(30);
  EXPECT_GE(millisSince(start), 29);

  event.Reset();
  start = Clock::now();
  event.WaitMs(1030);  // limit above one second
  EXPECT_GE(millisSince(start), 1029);
}

TEST(YLockedEvent, AFlagTestedUnderItsMutexNeverMissesTheNotification) {
  for (int round = 0; round < 50; ++round) {
    YLockedEvent event;
    bool flag = false;  // guarded by the event's mutex
    bool missed = false;
    std::thread waiter([&] {
      // If the notifier got the mutex first, flag is already true and the loop ends without a
      // wait.
      event.Enter();
      // A lost notification shows as a wait that runs out, not as a hang.
      while (!flag && !missed) missed = event.WaitMs(20000) == ETIMEDOUT;
      event.Leave();
    });
    event.Enter();
    flag = true;
    event.Notify();
    event.Leave();
    waiter.join();
    EXPECT_FALSE(missed) << "round " << round;
  }
}

TEST(YLockedEvent, WaitMsTellsATimeoutFromAWakeUp) {
  YLockedEvent event;
  event.Enter();
  EXPECT_EQ(event.WaitMs(10), ETIMEDOUT);
  event.Leave();

  std::atomic<int> waiting{0};
  // Written by the waiter and read only after join, which orders the two accesses. The -1 differs
  // from both 0 and ETIMEDOUT.
  int result = -1;
  std::thread waiter([&] {
    event.Enter();
    ++waiting;
    result = event.WaitMs(20000);
    event.Leave();
  });
  // Once the waiter has counted itself under the mutex and we hold it, it
  // is inside the wait.
  ASSERT_TRUE(waitUntil([&] { return waiting.load() == 1; }));
  event.Enter();
  event.Notify();
  event.Leave();
  waiter.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
