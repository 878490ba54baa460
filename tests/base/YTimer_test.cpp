/*
 * Checks timers that call a listener when they are due, first by hand and then on the manager's
 * thread. In the first group YTimerTestAccess sets a due time without a manager, and work is
 * called with chosen times; it makes the calls that are due and returns the next due time, or 0
 * for not scheduled. In the second group start brings up the manager, and the tests wait for call
 * counts to rise. The last group deletes timers, listeners and the manager while timers run.
 */
#include "base/YTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/DebugOutput.h"
#include "base/MilliTime.h"
#include "base/testing/YTimerControl.h"
#include "tests/support/WaitUntil.h"

namespace {

class Counter : public YTimer::Listener {
 public:
  void OnTimerElapsed(YTimer*) override { ++calls; }
  // Atomic because the manager's thread adds to it while the test reads.
  std::atomic<int> calls{0};
};

class TimerTest : public ::testing::Test {
 protected:
  // Runs when the locals of the test body are gone, so their timers are destroyed before the
  // manager. One test has already shut down by itself, so a second call must do no harm.
  void TearDown() override { YeloSystem::shutdown(); }

  // There is no manager until a timer starts, nor after a shutdown, hence the check for null.
  static bool managerRunning() {
    YTimerManager* manager = YTimerManager::inst.load();
    return manager != nullptr && manager->isActive();
  }
};

// ---- The schedule, driven with chosen times

TEST_F(TimerTest, ARepeatingTimerThatFellBehindFiresForEveryMissedIntervalOnItsGrid) {
  Counter counter;
  YTimer timer(&counter, 10, 1, "grid");
  YTimerTestAccess::scheduleWithoutManager(timer, 1010);
  EXPECT_EQ(1010u, timer.work(1009));
  EXPECT_EQ(0, counter.calls.load()) << "not due yet";
  // Held up until 35 ms after the start at 1000: due at 1010, 1020, 1030.
  EXPECT_EQ(1040u, timer.work(1035));
  EXPECT_EQ(3, counter.calls.load());
  EXPECT_EQ(1040u, YTimerTestAccess::nextDueTime(timer));
  // A due time equal to the current time already fires: 1040 brings the fourth call and moves the
  // timer to 1050.
  EXPECT_EQ(1050u, timer.work(1040));
  EXPECT_EQ(4, counter.calls.load());
}

TEST_F(TimerTest, TheScheduleCarriesOnAcrossTheClocksWrap) {
  Counter counter;
  YTimer timer(&counter, 10, 1, "wrap");
  // This is 8 ms before the wrap. With an interval of 10 the timer is due here and at 2, so at
  // time 5 it has fired twice and 12 is next.
  YTimerTestAccess::scheduleWithoutManager(timer, 0xFFFFFFF8u);
  EXPECT_EQ(12u, timer.work(5));
  EXPECT_EQ(2, counter.calls.load());

  // A due time that lands on 0 (which means "not scheduled") moves on.
  YTimer landing(&counter, 10, 1, "zero");
  // Adding 10 to this time wraps to exactly 0, so the next due time becomes 1.
  YTimerTestAccess::scheduleWithoutManager(landing, 0xFFFFFFF6u);
  EXPECT_EQ(1u, landing.work(0xFFFFFFF6u));
}

TEST_F(TimerTest, AOneShotTimerFiresOnceAndIsThenNotScheduled) {
  Counter counter;
  YTimer timer(&counter, 5, 0, "once");
  YTimerTestAccess::scheduleWithoutManager(timer, 100);
  // The timer is 100 ms late with an interval of 5 ms, yet without repetition no missed interval
  // is made up.
  EXPECT_EQ(0u, timer.work(200));
  EXPECT_EQ(0u, timer.work(300));
  EXPECT_EQ(1, counter.calls.load());
  EXPECT_TRUE(timer.isStarted()) << "stays started until stopped";
}

TEST_F(TimerTest, IntervalsOfZeroOrLessBecomeOneMillisecond) {
  YTimer timer(nullptr, 0, 1, "fast");
  EXPECT_EQ(1, timer.getInterval());
  timer.setInterval(-7);
  EXPECT_EQ(1, timer.getInterval());
  timer.setInterval(25);
  EXPECT_EQ(25, timer.getInterval());
  // Without a listener the schedule still advances.
  YTimerTestAccess::scheduleWithoutManager(timer, 10);
  // Due at 10, 35 and 60 with the interval of 25, all reached by now, so 85 is next.
  EXPECT_EQ(85u, timer.work(60));
}

TEST_F(TimerTest, TheAccessorsReadBackWhatWasSetAndTheScheduleFollowsThem) {
  Counter first;
  Counter second;
  YTimer timer(&first, 10, 1, "before");
  EXPECT_EQ(&first, timer.getListener());
  EXPECT_EQ(1, timer.isRepeating());
  EXPECT_EQ("before", timer.getName());

  timer.setName("after");
  EXPECT_EQ("after", timer.getName());
  // A new listener hears the next time the timer is due.
  timer.setListener(&second);
  EXPECT_EQ(&second, timer.getListener());
  YTimerTestAccess::scheduleWithoutManager(timer, 100);
  // Due at 100, 110 and 120 by now: three calls, all to the new listener.
  EXPECT_EQ(130u, timer.work(125));
  EXPECT_EQ(0, first.calls.load());
  EXPECT_EQ(3, second.calls.load());

  // No longer repeating: the timer fires once more and is then not
  // scheduled.
  timer.setRepeating(0);
  EXPECT_EQ(0, timer.isRepeating());
  // Seventy milliseconds past the due time of 130, but a timer that no longer repeats makes just
  // one call, the fourth.
  EXPECT_EQ(0u, timer.work(200));
  EXPECT_EQ(4, second.calls.load());

  timer.setListener(nullptr);
  EXPECT_EQ(nullptr, timer.getListener());
  YTimerTestAccess::scheduleWithoutManager(timer, 300);
  EXPECT_EQ(0u, timer.work(300));
  EXPECT_EQ(4, second.calls.load());
}

// ---- On the manager's thread

TEST_F(TimerTest, AZeroIntervalTimerFiresEveryMillisecondOnTheManagersThread) {
  Counter counter;
  YTimer timer(&counter, 0, 1, "ms");
  EXPECT_EQ(nullptr, YTimerManager::inst.load()) << "no manager before a timer starts";
  timer.start();
  ASSERT_NE(nullptr, YTimerManager::inst.load());
  EXPECT_EQ("YTimerManager", YTimerManager::inst.load()->getName());
  EXPECT_TRUE(waitUntil([&] { return counter.calls.load() >= 20; }));
  // The result tells whether this call stopped a started timer, so the second stop gives 0.
  EXPECT_EQ(1, timer.stop());
  EXPECT_EQ(0, timer.stop());
}

TEST_F(TimerTest, StartingAListedTimerAgainReschedulesItWithoutListingItTwice) {
  Counter counter;
  // An interval of 100 seconds keeps the timer from firing while the test looks at its schedule.
  YTimer timer(&counter, 100000, 0, "again");
  timer.start();
  YTimerManager* manager = YTimerManager::inst.load();
  const uint32_t before = getMilliTime();
  timer.start();
  const uint32_t after = getMilliTime();
  EXPECT_EQ(1, YTimerTestAccess::listedTimers(*manager));
  const uint32_t due = YTimerTestAccess::nextDueTime(timer);
  // The second start read the clock somewhere between before and after, so the due time must lie
  // between those two plus the interval. It is compared with milliTimeIsDue in both directions
  // because the clock can wrap, which a plain < would get wrong.
  EXPECT_TRUE(milliTimeIsDue(due, before + 100000) && milliTimeIsDue(after + 100000, due));
  EXPECT_EQ(1, YTimerTestAccess::isRegistered(timer));
}

TEST_F(TimerTest, TheThreadRunsWhileATimerIsStartedAndEndsAtThePassAfterTheLastStops) {
  Counter counter;
  YTimer oneShot(&counter, 1, 0, "shot");
  oneShot.start();
  ASSERT_TRUE(waitUntil([&] { return counter.calls.load() == 1; }));
  EXPECT_TRUE(managerRunning()) << "a one-shot timer that fired is still started";
  oneShot.stop();
  // The thread ends at a later pass and not within stop, so its end has to be waited for.
  EXPECT_TRUE(waitUntil([&] { return !managerRunning(); }));
  EXPECT_EQ(0, YTimerTestAccess::isRegistered(oneShot));
  EXPECT_EQ(1, counter.calls.load());

  // The next start brings the thread back.
  oneShot.start();
  EXPECT_TRUE(waitUntil([&] { return counter.calls.load() == 2; }));
  EXPECT_TRUE(managerRunning());
}

TEST_F(TimerTest, WithAnEmptyListAPassWaitsTwoSecondsAndTheThreadGoesOn) {
  Counter counter;
  YTimer timer(&counter, 100000, 1, "idle");
  timer.start();
  YTimerManager* manager = YTimerManager::inst.load();
  // This leaves the timer stopped and unlisted but the thread running, whereas stopping the last
  // timer with stop leads to the thread's end.
  manager->stopAll();
  EXPECT_FALSE(timer.isStarted());
  EXPECT_EQ(0, YTimerTestAccess::isRegistered(timer));
  // Called directly on the test's thread; the result is the wait in milliseconds.
  EXPECT_EQ(2000, manager->work());
  EXPECT_TRUE(manager->isActive());
  EXPECT_FALSE(manager->isTerminated());
}

// Stops itself after a number of calls, and starts another timer on its
// first call.
class Chain : public YTimer::Listener {
 public:
  void OnTimerElapsed(YTimer* timer) override {
    // Both calls below are made from inside a listener call on the manager's thread, so start and
    // stop must not wait for that call to end.
    if (++calls == 1 && next != nullptr) next->start();
    if (calls == stopAfter) timer->stop();
  }
  std::atomic<int> calls{0};
  int stopAfter = 3;
  YTimer* next = nullptr;
};

TEST_F(TimerTest, ListenersMayStopTheirTimerAndStartOthers) {
  Counter second;
  // Declared before the listener that starts it and after its own listener, so that it is
  // destroyed between the two.
  YTimer followUp(&second, 1, 1, "second");
  Chain first;
  first.next = &followUp;
  YTimer timer(&first, 1, 1, "first");
  timer.start();
  ASSERT_TRUE(waitUntil([&] { return second.calls.load() >= 5; }));
  // The stop made inside the third call has to hold although the manager's passes go on for
  // followUp.
  EXPECT_EQ(3, first.calls.load());
  EXPECT_FALSE(timer.isStarted());
  followUp.stop();
  EXPECT_TRUE(waitUntil([&] { return !managerRunning(); }));
}

class Thrower : public YTimer::Listener {
 public:
  void OnTimerElapsed(YTimer*) override {
    ++calls;
    throw std::runtime_error("boom");
  }
  std::atomic<int> calls{0};
};

// Atomic because the reports come from the manager's thread.
std::atomic<int> debugLines{0};

TEST_F(TimerTest, AFailingListenerIsReportedAndItsTimerGoesOn) {
  EH_set_output_func([](const char*) { ++debugLines; });
  Thrower thrower;
  YTimer timer(&thrower, 1, 1, "thrower");
  timer.start();
  EXPECT_TRUE(waitUntil([&] { return thrower.calls.load() >= 3; }));
  timer.stop();
  // Once the thread has ended no report can be under way, so the lines can be counted and the
  // output function taken back.
  EXPECT_TRUE(waitUntil([&] { return !managerRunning(); }));
  EXPECT_GE(debugLines.load(), 3);
  EH_set_output_func(nullptr);
}

// ---- Deletion while timers run

TEST_F(TimerTest, TimersDeletedWhileTheyFireAreNeverCalledAgain) {
  // Declared before the timers, so that on an early return the timers go first and no listener is
  // freed under a live timer.
  std::vector<std::unique_ptr<Counter>> counters;
  std::vector<std::unique_ptr<YTimer>> timers;
  for (int i = 0; i < 8; ++i) {
    counters.push_back(std::make_unique<Counter>());
    timers.push_back(
        std::make_unique<YTimer>(counters.back().get(), 1, 1, "t" + std::to_string(i)));
    timers.back()->start();
  }
  ASSERT_TRUE(waitUntil([&] { return counters[0]->calls.load() >= 3; }));
  // Each listener goes right after its timer: a call after the timer's
  // destructor would reach a freed listener.
  for (size_t i = 0; i < timers.size(); ++i) {
    timers[i].reset();
    counters[i].reset();
  }
  EXPECT_EQ(0, YTimerTestAccess::listedTimers(*YTimerManager::inst.load()));
}

// Keeps the manager's thread inside a listener call until the test sets release, which makes a
// call in progress last as long as needed.
class Slow : public YTimer::Listener {
 public:
  void OnTimerElapsed(YTimer*) override {
    inside.set();
    release.wait();
  }
  TestSignal inside;
  TestSignal release;
};

TEST_F(TimerTest, DeletingATimerWaitsForItsListenerCallInProgress) {
  auto slow = std::make_unique<Slow>();
  auto timer = std::make_unique<YTimer>(slow.get(), 1, 1, "slow");
  timer->start();
  ASSERT_TRUE(slow->inside.wait());
  std::atomic<bool> deleted{false};
  std::thread deleter([&] {
    timer.reset();
    deleted = true;
  });
  // The call is still held inside the listener, so the reset on the other thread cannot have
  // finished.
  EXPECT_FALSE(deleted.load());
  slow->release.set();
  deleter.join();
  EXPECT_TRUE(deleted.load());
}

TEST_F(TimerTest, TheManagerDeletedWhileTimersRunEndsItsThreadFirstAndStopsThem) {
  Counter counter;
  std::vector<std::unique_ptr<YTimer>> timers;
  for (int i = 0; i < 4; ++i) {
    timers.push_back(std::make_unique<YTimer>(&counter, 1, 1, "run" + std::to_string(i)));
    timers.back()->start();
  }
  ASSERT_TRUE(waitUntil([&] { return counter.calls.load() >= 10; }));
  YeloSystem::shutdown();
  EXPECT_EQ(nullptr, YTimerManager::inst.load());
  // The manager's thread has ended by now, so this count is final; any later call would show in
  // the comparison at the end.
  const int calls = counter.calls.load();
  for (const auto& timer : timers) {
    EXPECT_FALSE(timer->isStarted());
    EXPECT_EQ(0, YTimerTestAccess::isRegistered(*timer));
  }
  // These timers outlive their manager, so their destructors have to work with inst already null.
  timers.clear();
  EXPECT_EQ(calls, counter.calls.load());
}

}  // namespace
