/*
 * Checks the life of a thread object: start, request to end, limited waiting, cancelling,
 * self-deletion and wake-ups. TestThread runs a body given by the test, which reports back through
 * TestSignals and captured locals. Terminate raises a flag that the body has to look at, waitFor
 * waits a limited time for the end, and Kill goes on to cancel a thread that does not comply.
 * Signals and results that a body captures are declared before its thread object, so that the
 * object's destructor ends the thread while they still exist.
 */
#include "base/YThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

#include "base/MilliTime.h"
#include "primitives/OuterEdge.h"
#include "tests/support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 49.9 ms reads as 49 and lower bounds have to leave room
// for that.
long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A thread whose body the test gives; it ends its thread before the body goes.
class TestThread : public YThread {
 public:
  using Body = std::function<void(TestThread&)>;
  explicit TestThread(Body body, TestSignal* deleted = nullptr)
      : YThread(0, "TestThread"), body_(std::move(body)), deleted_(deleted) {}
  // The thread has to end here and not in the base class: after this destructor body_ is gone and
  // Execute is no longer the override, and a running thread needs both. For a self-freeing thread
  // this runs on the thread itself, where Kill does not wait. The signal comes last because the
  // test may go on as soon as it is set.
  ~TestThread() override {
    Terminate();
    Kill();
    if (deleted_) deleted_->set();
  }
  void Execute() override { body_(*this); }
  using YThread::SpinForWakeUp;
  using YThread::WaitForWakeUp;

  // The cooperative loop of a well-behaved thread.
  void waitForTermination() {
    while (!isTerminated()) WaitForWakeUp(1000);
  }

 private:
  Body body_;
  TestSignal* deleted_;
};

// Notes who called, on which thread and in what state. The signal told is set last, so a test that
// waited for it reads finished fields.
struct RecordingListener : YThreadListener {
  void OnThreadTerminated(YThread* thread) override {
    endedThread = thread;
    callingThread = YThread::getCurrentThreadID();
    activeDuringCall = thread->isActive();
    told.set();
  }
  YThread* endedThread = nullptr;
  YThreadID callingThread = 0;
  int activeDuringCall = -1;
  TestSignal told;
};

TEST(YThread, StartRunsExecuteOnItsOwnThreadUntilTerminateEndsIt) {
  TestSignal running;
  YThreadID threadID = 0;
  int isCurrentInside = 0, inMethodInside = 0;
  TestThread thread([&](TestThread& self) {
    threadID = YThread::getCurrentThreadID();
    isCurrentInside = self.isCurrentThread();
    inMethodInside = self.isInThreadMethod();
    running.set();
    self.waitForTermination();
  });
  RecordingListener listener;
  thread.SetListener(&listener);

  EXPECT_EQ(thread.isActive(), 0);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(running.wait());
  EXPECT_EQ(thread.isActive(), 1);
  EXPECT_EQ(thread.isTerminated(), 0);
  EXPECT_NE(threadID, YThread::getCurrentThreadID());
  EXPECT_EQ(isCurrentInside, 1);
  EXPECT_EQ(inMethodInside, 1);
  EXPECT_EQ(thread.isCurrentThread(), 0);

  thread.Terminate();
  EXPECT_EQ(thread.waitFor(), 1);
  EXPECT_EQ(thread.isActive(), 0);
  EXPECT_EQ(thread.isTerminated(), 1);
  EXPECT_EQ(thread.isInThreadMethod(), 0);

  ASSERT_TRUE(listener.told.wait());
  EXPECT_EQ(listener.endedThread, &thread);
  // The call comes on the ending thread itself, at a point where the object already counts as
  // inactive.
  EXPECT_EQ(listener.callingThread, threadID);
  EXPECT_EQ(listener.activeDuringCall, 0);
}

TEST(YThread, TerminateOnlyRequestsTheEnd) {
  TestSignal running, mayEnd;
  TestThread thread([&](TestThread&) {
    running.set();
    mayEnd.wait();
  });
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(running.wait());
  // The body never looks at the flag, so the thread is terminated and active at the same time
  // until mayEnd lets it return.
  thread.Terminate();
  EXPECT_EQ(thread.isTerminated(), 1);
  EXPECT_EQ(thread.isActive(), 1);
  mayEnd.set();
  EXPECT_TRUE(waitUntil([&] { return thread.isActive() == 0; }));
}

TEST(YThread, WaitForAndKillOnTheThreadItselfOnlyRequestTheEnd) {
  TestThread idle([](TestThread&) {});
  EXPECT_EQ(idle.waitFor(), 1);  // never started
  EXPECT_EQ(idle.Kill(), 1);

  TestSignal done;
  int waitResult = -1, killResult = -1, terminated = -1, active = -1;
  TestThread thread([&](TestThread& self) {
    // A thread waiting for its own end would never return, so both calls answer 1 at once and
    // leave the thread active with the request set.
    waitResult = self.waitFor();
    killResult = self.Kill();
    terminated = self.isTerminated();
    active = self.isActive();
    done.set();
  });
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(waitResult, 1);
  EXPECT_EQ(killResult, 1);
  EXPECT_EQ(terminated, 1);
  EXPECT_EQ(active, 1);
}

TEST(YThread, KillOfAFreeOnTerminateThreadReturnsAtOnceAndTheThreadDeletesItself) {
  TestSignal running, mayEnd, deleted;
  // After Start the object belongs to its own thread, which deletes it at the end. The test must
  // not delete it, nor touch it once mayEnd is set.
  auto* thread = new TestThread(
      [&](TestThread&) {
        running.set();
        mayEnd.wait();
      },
      &deleted);
  RecordingListener listener;
  thread->SetListener(&listener);
  thread->SetFreeOnTerminate(1);
  ASSERT_EQ(thread->Start(), 1);
  ASSERT_TRUE(running.wait());

  EXPECT_EQ(thread->Kill(), 1);
  // Still blocked, so still there: Kill did not wait for it.
  EXPECT_FALSE(deleted.isSet());
  EXPECT_EQ(thread->isTerminated(), 1);

  mayEnd.set();
  EXPECT_TRUE(listener.told.wait());
  EXPECT_TRUE(deleted.wait());
}

TEST(YThread, SpinForWakeUpSeesAPendingWakeUpAndLeavesItForTheWait) {
  TestThread thread([](TestThread&) {});
  // This thread object is never started; the test's own thread does the spinning and waiting.
  EXPECT_FALSE(thread.SpinForWakeUp(200));
  thread.Notify();
  EXPECT_TRUE(thread.SpinForWakeUp(200));
  const auto start = Clock::now();
  thread.WaitForWakeUp(5000);
  // The wake-up was still pending after the spin, so the wait of 5000 ms ends early. The wait also
  // takes it, which is why the last spin finds nothing.
  EXPECT_LT(millisSince(start), 2500);
  EXPECT_FALSE(thread.SpinForWakeUp(0));
}

// The thread sees the flag at once and frees itself while Terminate still
// signals its wake-up: the object must outlive that call.
TEST(YThread, AThreadThatFreesItselfWaitsForTheTerminateThatEndedIt) {
  for (int round = 0; round < 50; ++round) {
    TestSignal running, deleted;
    auto* thread = new TestThread(
        [&](TestThread& self) {
          running.set();
          // Polls without sleeping, so that the flag is seen as early as possible, while Terminate
          // may still be at work.
          while (!self.isTerminated()) {
          }
        },
        &deleted);
    thread->SetFreeOnTerminate(1);
    ASSERT_EQ(thread->Start(), 1);
    ASSERT_TRUE(running.wait());
    // The last use of the object in a round: it may be gone as soon as this call returns.
    thread->Terminate();
    ASSERT_TRUE(deleted.wait());
  }
}

// Blocks until cancelled, behind the outer-edge catch that every catch-all
// on a thread's stack goes through.
void blockBehindACatchAll(TestSignal& blocked, std::atomic<bool>& unwound,
                          std::atomic<bool>& swallowed) {
  // Its destructor runs as the stack is unwound, so the flag tells a real unwind from a thread
  // that simply stopped.
  struct SetOnUnwind {
    std::atomic<bool>& flag;
    ~SetOnUnwind() { flag = true; }
  } setOnUnwind{unwound};
  // The handler would run if the catch took the cancel for an ordinary failure and ended the
  // unwind there, so swallowed has to stay false.
  runAtOuterEdge(
      [&] {
        blocked.set();
        for (;;) sleepMillis(1000);
      },
      [&](const char*) { swallowed = true; });
}

TEST(YThread, KillCancelsAThreadThatIgnoresTheEndAfterHalfASecondAndItUnwindsCleanly) {
  TestSignal blocked;
  std::atomic<bool> unwound{false}, swallowed{false};
  RecordingListener listener;
  TestThread thread([&](TestThread&) { blockBehindACatchAll(blocked, unwound, swallowed); });
  thread.SetListener(&listener);
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(blocked.wait());

  const auto start = Clock::now();
  // The 0 says that the thread did not end by itself within the grace period and was cancelled.
  EXPECT_EQ(thread.Kill(), 0);
  EXPECT_GE(millisSince(start), 490);
  EXPECT_EQ(thread.isActive(), 0);
  EXPECT_EQ(thread.isTerminated(), 1);
  EXPECT_EQ(thread.isInThreadMethod(), 0);
  EXPECT_TRUE(unwound);  // the unwind had passed Execute before Kill returned
  EXPECT_FALSE(swallowed);
  EXPECT_FALSE(listener.told.isSet());  // a cancelled thread tells nobody
}

TEST(YThread, AThreadCancelledInItsWakeUpWaitLeavesTheObjectReadyToStartAgain) {
  std::atomic<int> runs{0};
  TestSignal blocked;
  TestThread thread([&](TestThread& self) {
    // The first run has to be cancelled, the second ends when asked.
    if (++runs == 1) {
      blocked.set();
      // A wait of 0 has no limit, and even if it is woken the loop goes straight into the next
      // one.
      for (;;) self.WaitForWakeUp(0);  // ignores the end
    }
    self.waitForTermination();
  });
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(blocked.wait());
  EXPECT_EQ(thread.Kill(), 0);

  // The cancelled wait gave up the wake-up mutex, so the next run can wait
  // and end cooperatively.
  ASSERT_EQ(thread.Start(), 1);
  // Start has to clear the request left by Kill, or the second run would end at once.
  EXPECT_EQ(thread.isTerminated(), 0);
  thread.Terminate();
  EXPECT_EQ(thread.waitFor(), 1);
  EXPECT_EQ(runs.load(), 2);
}

TEST(YThread, AWakeUpGivenBeforeTheThreadWaitsIsKeptForItsNextWaitOnly) {
  TestSignal notified, done;
  long long keptWaitMs = -1, nextWaitMs = -1;
  TestThread thread([&](TestThread& self) {
    // Holds the thread back until Notify has been called, so that the wake-up surely precedes the
    // wait.
    notified.wait();
    auto start = Clock::now();
    self.WaitForWakeUp(20000);
    keptWaitMs = millisSince(start);
    start = Clock::now();
    // The wait before used up the one wake-up, so this one has to last its full 50 ms.
    self.WaitForWakeUp(50);
    nextWaitMs = millisSince(start);
    done.set();
    self.waitForTermination();
  });
  ASSERT_EQ(thread.Start(), 1);
  thread.Notify();
  notified.set();
  // 30 seconds outlast the 20-second wait, so a lost wake-up shows in keptWaitMs and not as a
  // timeout here.
  ASSERT_TRUE(done.wait(std::chrono::seconds(30)));
  EXPECT_LT(keptWaitMs, 10000);
  EXPECT_GE(nextWaitMs, 49);
}

// Each wake-up comes once the thread took the one before: some find it
// asleep in an endless wait, some just before it; a lost one would leave it
// asleep for good.
TEST(YThread, EveryWakeUpReachesAThreadThatWaitsWithoutALimit) {
  std::atomic<int> wakeUps{0};
  TestThread thread([&](TestThread& self) {
    while (!self.isTerminated()) {
      self.WaitForWakeUp(0);
      wakeUps.fetch_add(1);
    }
  });
  ASSERT_EQ(thread.Start(), 1);
  for (int given = 1; given <= 2000; ++given) {
    thread.Notify();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The next wake-up is given only after this one was counted, which lets the count be compared
    // with the number given.
    while (wakeUps.load() < given) {
      ASSERT_LT(Clock::now(), deadline) << "wake-up " << given << " was lost";
    }
  }
}

struct WaitForCase {
  const char* what;
  int terminateAgeMs;  // how long before waitFor the end was requested
  long long atLeastMs;
  long long belowMs;
};

// GoogleTest finds this function by argument-dependent lookup and then names the case in its
// output instead of dumping its bytes.
void PrintTo(const WaitForCase& c, std::ostream* os) { *os << c.what; }

class YThreadWaitFor : public ::testing::TestWithParam<WaitForCase> {};

TEST_P(YThreadWaitFor, GivesUpOnAThreadThatIgnoresTheEndAfterItsLimit) {
  const WaitForCase& c = GetParam();
  TestSignal running, mayEnd;
  TestThread thread([&](TestThread&) {
    running.set();
    mayEnd.wait(std::chrono::seconds(60));
  });
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(running.wait());
  thread.Terminate();
  // Lets the request grow old before the clock below starts, so the measured time is that of
  // waitFor alone.
  if (c.terminateAgeMs > 0) sleepMillis(c.terminateAgeMs);

  const auto start = Clock::now();
  EXPECT_EQ(thread.waitFor(), 0) << c.what;
  const long long waited = millisSince(start);
  EXPECT_GE(waited, c.atLeastMs) << c.what;
  EXPECT_LT(waited, c.belowMs) << c.what;
  EXPECT_EQ(thread.isActive(), 1);

  // waitFor gave up but left the thread running; it is released here so that the destructor need
  // not cancel it.
  mayEnd.set();
  EXPECT_TRUE(waitUntil([&] { return thread.isActive() == 0; }));
}

// The limit depends on the age of the request: a fresh one gets about 500 ms, one already 600 ms
// old gets about 100 ms more. The upper bound of 450 keeps the second case from passing with the
// full wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, YThreadWaitFor,
    ::testing::Values(WaitForCase{"fresh request: about 500 ms", 0, 490, 5000},
                      WaitForCase{"request older than 500 ms: about 100 ms more", 600, 95, 450}));

TEST(YThread, SchedulingPrioritiesFollowTheTableAndOutOfRangeIsNormal) {
  const struct {
    int priority;
    int scheduling;
  } table[] = {{0, 0}, {1, 39}, {2, 47}, {3, 23}, {4, 15}, {7, 31}, {-1, 31}};
  // The values follow no rising order, with 2 giving 47 and 3 giving 23, so each is listed. Both 7
  // and -1 fall back to 31.
  for (const auto& row : table)
    EXPECT_EQ(YThread::schedulingPriority(static_cast<YThreadPrio>(row.priority)), row.scheduling)
        << "priority " << row.priority;
}

class YThreadPriority : public ::testing::TestWithParam<int> {};

TEST_P(YThreadPriority, EveryPriorityStartsTheThreadEvenWhereThePlatformRefusesIt) {
  TestSignal ran;
  TestThread thread([&](TestThread& self) {
    ran.set();
    self.waitForTermination();
  });
  thread.SetPriority(static_cast<YThreadPrio>(GetParam()));
  // A priority that the platform refuses must not make Start fail or keep the body from running.
  ASSERT_EQ(thread.Start(), 1);
  EXPECT_TRUE(ran.wait());
  thread.Terminate();
  EXPECT_EQ(thread.waitFor(), 1);
}

INSTANTIATE_TEST_SUITE_P(Priorities, YThreadPriority, ::testing::Values(0, 1, 2, 3, 4, 7));

TEST(YThread, AThreadThatEndedOnItsOwnCanBeStartedAgain) {
  std::atomic<int> runs{0};
  TestThread thread([&](TestThread& self) {
    // The first run returns at once. The second stays until it is asked to end, so isActive can be
    // checked below without racing against its end.
    if (++runs == 2) self.waitForTermination();
  });
  ASSERT_EQ(thread.Start(), 1);
  ASSERT_TRUE(waitUntil([&] { return thread.isActive() == 0; }));
  // A thread that returns by itself is marked as terminated too, though nobody asked; the next
  // Start clears the mark.
  EXPECT_EQ(thread.isTerminated(), 1);

  ASSERT_EQ(thread.Start(), 1);
  EXPECT_EQ(thread.isTerminated(), 0);
  EXPECT_EQ(thread.isActive(), 1);
  thread.Terminate();
  EXPECT_EQ(thread.waitFor(), 1);
  EXPECT_EQ(runs.load(), 2);
}

TEST(YThread, AThreadStartedByTheConstructorRunsAndEndsWithTheObject) {
  // The 1 starts the thread from within the constructor, whereas TestThread passes 0 and is
  // started by hand.
  auto thread = std::make_unique<YThread>(1, "plain");
  EXPECT_EQ(thread->getName(), "plain");
  // The default Execute returns at once.
  EXPECT_TRUE(waitUntil([&] { return thread->isActive() == 0; }));
  thread.reset();
}

}  // namespace
