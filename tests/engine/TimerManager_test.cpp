// The timer manager alone: the due step of an entry at given clock values,
// firing sequences on the real thread (with generous time windows), restart
// and kill by name, suspension with catch-up, custom timers, delivery after
// the lock is released, and starts that race with the thread's end.
#include "engine/TimerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/MilliTime.h"
#include "engine/TimerAction.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
// An upper limit for waits that normally end much sooner: each wait returns as soon as its
// condition holds, so only a failing test spends the 10 seconds.
constexpr auto kPatience = 10s;

// A snapshot of one delivery. The event is copied because the listener gets a reference, and the
// tests look at it after the call has returned.
struct Fired {
  int32_t id = 0;
  uint32_t time = 0;
  std::thread::id thread;
  TIncomingActionParams event{};
};

// Records the timer events it is given and lets a test wait for them.
class EventRecorder : public TTimerEventListener {
 public:
  void OnTimerEvent(TIncomingActionParams& event) override {
    // Time and thread are taken before the hook runs, so a hook that blocks does not shift the
    // recorded time.
    Fired fired{event.value, getMilliTime(), std::this_thread::get_id(), event};
    // The hook runs without mutex_ held, so it may block while other threads read the recorder. If
    // it throws, the event is not recorded.
    if (onEvent) onEvent(event);
    std::lock_guard<std::mutex> lock(mutex_);
    fired_.push_back(fired);
    changed_.notify_all();
  }
  // Counts the events of all ids together and returns false when the wait runs out.
  bool waitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return fired_.size() >= count; });
  }
  // Returns a copy made under the lock, so a test can iterate over it while the timer thread goes
  // on adding events.
  std::vector<Fired> fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }
  std::vector<Fired> firedOf(int32_t id) {
    std::vector<Fired> of;
    for (const Fired& f : fired()) {
      if (f.id == id) of.push_back(f);
    }
    return of;
  }

  // Runs on the timer thread before the event is recorded.
  std::function<void(TIncomingActionParams&)> onEvent;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Fired> fired_;
};

// Counts its calls and remembers the names it was given.
class CountingCallback : public TTimerCustomCallback {
 public:
  void OnTimerCustomCallback(const std::string& name) override {
    // As in EventRecorder, the hook comes first and outside the lock, so a call that throws leaves
    // no name behind.
    if (onCall) onCall(name);
    std::lock_guard<std::mutex> lock(mutex_);
    names_.push_back(name);
    changed_.notify_all();
  }
  bool waitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return names_.size() >= count; });
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mutex_);
    return names_;
  }

  // Read on the timer thread without a lock, so a test must set it before it starts the timer.
  std::function<void(const std::string&)> onCall;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

TVarOrNumber number(int32_t value) { return TVarOrNumber(false, value); }

class TimerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = TTTManager::GetTransTimerManager();
    manager->SetEngine(&events);
  }
  void TearDown() override {
    // Timers go first, then the listener. SetEngine waits for a delivery in progress, so the
    // recorder is no longer in use when the fixture is destroyed.
    manager->RemoveAll();
    manager->SetEngine(nullptr);
  }

  // Starts a timer through an action, as the timer action does.
  void start(const std::string& name, int32_t delay, int32_t interval, TVarOrNumber repetitions,
             const TLocalVars& locals = TLocalVars{}) {
    // The action ends with this call while the timer runs on, so a test needs to keep nothing
    // alive for a timer started here.
    TTransTimerAction action(0, name, TimerTypeStart, number(delay), number(interval), repetitions);
    manager->Start(action, locals, globals);
  }

  TTTManager* manager = nullptr;
  EventRecorder events;
  TGlobalVars globals{};
};

// ---- The due step of one entry

TTTManagerEntry entry(uint32_t due, int32_t interval, int32_t repetitions) {
  // The due time is an absolute clock value, not a delay, which lets the tests step an entry
  // through chosen times without a thread or a real clock.
  TTTManagerEntry e;
  e.id = 7;
  e.dueTime = due;
  e.interval = interval;
  e.repetitions = repetitions;
  e.name = "Blink";
  return e;
}

TEST(TimerManagerEntry, ACountedTimerFiresOncePerStepAndCatchesUpStepByStep) {
  TTTManagerEntry e = entry(100, 50, 3);
  EXPECT_FALSE(e.work(99));
  // Due exactly now counts as due. The next due time is the old one plus the interval, 100 + 50 =
  // 150, and does not depend on when work was called.
  EXPECT_TRUE(e.work(100));
  EXPECT_EQ(150u, e.dueTime);
  EXPECT_EQ(2, e.repetitions);
  // Late by far more than an interval: one firing per step, phase kept.
  EXPECT_TRUE(e.work(1000));
  EXPECT_EQ(200u, e.dueTime);
  EXPECT_TRUE(e.work(1000));
  EXPECT_EQ(250u, e.dueTime);
  // Three firings use up the count. From here on the entry stays silent however late the clock is.
  EXPECT_EQ(0, e.repetitions);
  EXPECT_FALSE(e.work(1000));
}

TEST(TimerManagerEntry, AnEndlessTimerDropsMissedFiringsInOneStepAndKeepsItsPhase) {
  // Stalled for ten million intervals.
  TTTManagerEntry e = entry(100, 10, TTTManagerEntry::Endless);
  // The clock stands at 100,000,103, which is 3 ms past a due time. The next due time is
  // 100,000,110 and not 100,000,113, so the timer keeps its original grid.
  const uint32_t now = 100 + 10u * 10'000'000u + 3;
  EXPECT_TRUE(e.work(now));
  EXPECT_EQ(100 + 10u * 10'000'001u, e.dueTime);
  EXPECT_EQ(TTTManagerEntry::Endless, e.repetitions);
  EXPECT_FALSE(e.work(now));
  // Exactly on a due time: that one is next.
  TTTManagerEntry exact = entry(100, 10, TTTManagerEntry::Endless);
  // The missed times 100, 110 and 120 collapse into this one firing, but 130 is not yet past, so
  // it becomes the next due time. The second call with the same clock value therefore fires again
  // and moves on to 140.
  EXPECT_TRUE(exact.work(130));
  EXPECT_EQ(130u, exact.dueTime);
  EXPECT_TRUE(exact.work(130));
  EXPECT_EQ(140u, exact.dueTime);
}

TEST(TimerManagerEntry, DueTimesAreComparedAcrossTheClocksWrap) {
  // The due time lies 16 ms before the wrap of the 32-bit clock. At 0x00000005 the entry is 21 ms
  // late, though a plain comparison of the two numbers would call it early. Adding 0x20 wraps as
  // well and gives 0x10.
  TTTManagerEntry e = entry(0xFFFFFFF0u, 0x20, 2);
  EXPECT_FALSE(e.work(0xFFFFFFE0u));
  EXPECT_TRUE(e.work(0x00000005u));
  EXPECT_EQ(0x00000010u, e.dueTime);
  EXPECT_FALSE(e.work(0x0000000Fu));
  EXPECT_TRUE(e.work(0x00000010u));
}

TEST(TimerManagerEntry, RepeatingTimersWithoutAPositiveIntervalNeverFire) {
  struct Case {
    int32_t interval;
    int32_t repetitions;
    bool fires;
  };
  const Case cases[] = {{0, 2, false},  {0, TTTManagerEntry::Endless, false},
                        {-5, 3, false}, {-5, TTTManagerEntry::Endless, false},
                        {0, 1, true},   {0, 0, false}};
  for (const Case& c : cases) {
    TTTManagerEntry e = entry(100, c.interval, c.repetitions);
    // A one-shot needs no interval and fires even with 0. A repeating timer with 0 or less could
    // never move its due time forward, so it must not fire at all.
    EXPECT_EQ(c.fires, e.work(100)) << c.interval << " " << c.repetitions;
    // The same clock value again gives false in each row: the one-shot is used up and the others
    // were never able to fire.
    EXPECT_FALSE(e.work(100)) << c.interval << " " << c.repetitions;
  }
}

TEST(TimerManagerEntry, TheTextShowsTheRepeatOnlyForTimersThatRepeat) {
  EXPECT_EQ("\"Blink\", repetitions=3, delay=100ms, repeatMs=50ms", entry(100, 50, 3).toString());
  // The interval of 50 is set here too, but with a single repetition it has no effect and is left
  // out of the text.
  EXPECT_EQ("\"Blink\", repetitions=1, delay=100ms", entry(100, 50, 1).toString());
}

// ---- Names

TEST_F(TimerManagerTest, NamesAreTrimmedAndComparedWithoutCase) {
  // With false an unknown name gives 0, the value for no id, and nothing is added. Only true
  // registers a name, which is why real ids have to be positive.
  EXPECT_EQ(0, manager->MapNameToID("Blink", false));
  const int32_t id = manager->MapNameToID("Blink", true);
  EXPECT_GT(id, 0);
  EXPECT_EQ(id, manager->MapNameToID("  BLINK\t", false));
  EXPECT_EQ(id, manager->MapNameToID("blink", true));
  EXPECT_NE(id, manager->MapNameToID("Blink2", true));
  EXPECT_EQ(manager, TTTManager::GetTransTimerManager());
  EXPECT_TRUE(TTTManager::IsTransTimerManagerAllocated());
}

// ---- Firing on the thread

TEST_F(TimerManagerTest, ACountedTimerFiresAtItsDueTimesAndThenTheThreadEnds) {
  // Read before the start, so the measured times can only come out longer than the schedule, and
  // the lower bounds below hold without tolerance.
  const uint32_t started = getMilliTime();
  start("Three", 100, 50, number(3));
  ASSERT_TRUE(events.waitForCount(3));
  const std::vector<Fired> fired = events.fired();
  const int32_t id = manager->MapNameToID("Three", false);
  const uint32_t due[] = {100, 150, 200};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(id, fired[i].id);
    const uint32_t after = fired[i].time - started;
    EXPECT_GE(after, due[i]) << i;
    // The wide upper bound allows for a busy machine; the lower bound is the strict half of the
    // check.
    EXPECT_LT(after, due[i] + 1000) << i;
    EXPECT_NE(std::this_thread::get_id(), fired[i].thread);
    // Each event starts cleared: timer type, context 1, the id, no locals.
    const TIncomingActionParams& event = fired[i].event;
    EXPECT_EQ(4, event.type);
    EXPECT_EQ(1, event.context);
    EXPECT_EQ(TLocalVars{}, event.localVars);
    EXPECT_EQ(nullptr, event.globalParams);
    EXPECT_EQ(nullptr, event.text);
  }
  // The thread ends some time after the last event has been delivered, so this is polled and not
  // checked at once.
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
  EXPECT_EQ(0, manager->GetActiveCount());
  EXPECT_EQ(3u, events.fired().size());
}

TEST_F(TimerManagerTest, TwoTimersDueInTheSameTickFireInListOrder) {
  start("First", 50, 0, number(1));
  // If the clock ticks between the two starts, "Second" is due later anyway, so the expected order
  // holds in either case.
  start("Second", 50, 0, number(1));
  ASSERT_TRUE(events.waitForCount(2));
  const std::vector<Fired> fired = events.fired();
  EXPECT_EQ(manager->MapNameToID("First", false), fired[0].id);
  EXPECT_EQ(manager->MapNameToID("Second", false), fired[1].id);
}

TEST_F(TimerManagerTest, StartingByTheSameNameRestartsTheOneTimerWithTheNewValues) {
  // The first due time is a minute away. An event within the 10 seconds of patience can therefore
  // come only from the restart with its delay of 20 ms.
  start("Blink", 60'000, 1000, number(0));
  EXPECT_EQ(1, manager->GetActiveCount());
  start(" BLINK ", 20, 0, number(1));
  EXPECT_EQ(1, manager->GetActiveCount());
  ASSERT_TRUE(events.waitForCount(1));
  EXPECT_EQ(manager->MapNameToID("blink", false), events.fired()[0].id);
  EXPECT_TRUE(waitUntil([&] { return manager->GetActiveCount() == 0; }));
}

TEST_F(TimerManagerTest, StopRemovesTheTimerByIdOrNameAndReportsWhetherOneRan) {
  start("Blink", 60'000, 1000, number(5));
  const int32_t id = manager->MapNameToID("Blink", false);
  // Zero stands for no id, so nothing can be stopped by it.
  EXPECT_FALSE(manager->Stop(0));
  EXPECT_FALSE(manager->Stop("Unknown"));
  // Stopping an unknown name must not register it, so the lookup still gives 0.
  EXPECT_EQ(0, manager->MapNameToID("Unknown", false));
  EXPECT_TRUE(manager->Stop(" blink"));
  EXPECT_FALSE(manager->Stop(id));
  EXPECT_EQ(0, manager->GetActiveCount());
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
}

TEST_F(TimerManagerTest, LiteralZeroRepetitionsRunEndlesslyAndAVariableHoldingZeroStartsNothing) {
  TLocalVars locals{};
  locals[1] = 0;  // pp
  start("Never", 0, 10, TVarOrNumber(true, 1), locals);
  EXPECT_EQ(0, manager->GetActiveCount());
  // The value is decided before anything is added, so the thread is not even started.
  EXPECT_FALSE(manager->IsThreadActive());

  start("Endless", 0, 10, number(0));
  ASSERT_TRUE(events.waitForCount(5));
  EXPECT_EQ(1, manager->GetActiveCount());
  const int32_t id = manager->MapNameToID("Endless", false);
  // An event from "Never" would show here under a different id.
  for (const Fired& f : events.fired()) EXPECT_EQ(id, f.id);
}

TEST_F(TimerManagerTest, ARepeatingTimerWithIntervalZeroStaysActiveWithoutFiring) {
  start("Stuck", 0, 0, number(3));
  // "Stuck" is due at once and the probe 100 ms later, so by the time the probe arrives the thread
  // has had ample chance to fire "Stuck". It never does, but it stays in the list and keeps the
  // thread alive.
  start("Probe", 100, 0, number(1));
  ASSERT_TRUE(events.waitForCount(1));
  EXPECT_EQ(manager->MapNameToID("Probe", false), events.fired()[0].id);
  EXPECT_EQ(1, manager->GetActiveCount());
  EXPECT_TRUE(manager->IsThreadActive());
}

TEST_F(TimerManagerTest, RemoveAllDeletesEveryTimerAndEndsTheThread) {
  start("A", 60'000, 10, number(0));
  start("B", 60'000, 10, number(3));
  EXPECT_TRUE(manager->IsThreadActive());
  // The timers are gone when the call returns, while the thread needs a moment to notice, hence
  // the direct check of the count and the polled one of the thread.
  manager->RemoveAll();
  EXPECT_EQ(0, manager->GetActiveCount());
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
  // And it runs again afterwards.
  start("C", 0, 0, number(1));
  EXPECT_TRUE(events.waitForCount(1));
}

TEST_F(TimerManagerTest, AfterSuspensionEndlessTimersFireOnceAndCountedTimersCatchUp) {
  // Suspended before the starts, so that the due times run from the start calls while nothing can
  // fire.
  manager->SuspendAll();
  const uint32_t started = getMilliTime();
  start("Endless", 0, 500, number(0));
  start("Counted", 0, 100, number(4));
  // The thread waits for the resume.
  EXPECT_FALSE(manager->IsThreadActive());
  // Past the due times 0, 500 and 1000 of the endless timer and all four
  // of the counted one; nothing fires meanwhile.
  std::this_thread::sleep_for(1200ms);
  EXPECT_TRUE(events.fired().empty());
  EXPECT_EQ(2, manager->GetActiveCount());

  const uint32_t resumed = getMilliTime();
  manager->ResumeAll();
  // Five events are the four of the counted timer and the one of the endless timer.
  ASSERT_TRUE(events.waitForCount(5));
  const int32_t endless = manager->MapNameToID("Endless", false);
  const int32_t counted = manager->MapNameToID("Counted", false);
  const std::vector<Fired> catchUp = events.firedOf(counted);
  ASSERT_EQ(4u, catchUp.size());
  // Consecutive ticks, not the 100 ms schedule: all four within one interval.
  EXPECT_LT(catchUp[3].time - catchUp[0].time, 100u);
  // The endless timer fired once at the resume; its next due time keeps
  // the phase: 1500 ms after the start.
  const std::vector<Fired> once = events.firedOf(endless);
  ASSERT_GE(once.size(), 1u);
  // The resume comes about 1200 ms after the start and the next regular firing at 1500, some 300
  // ms later, so an event within 250 ms must be the catch-up.
  EXPECT_LT(once[0].time - resumed, 250u);
  // A second firing may or may not have arrived by now, so its time is checked only if it is
  // there.
  if (once.size() > 1) {
    EXPECT_GE(once[1].time - started, 1500u);
  }
}

TEST_F(TimerManagerTest, SuspendAllEndsTheThreadAndKeepsTheTimers) {
  start("Endless", 60'000, 500, number(0));
  EXPECT_TRUE(manager->IsThreadActive());
  manager->SuspendAll();
  // The 60 second timer is still pending, so the thread ends because of the suspension and not for
  // lack of timers.
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
  EXPECT_EQ(1, manager->GetActiveCount());
  manager->ResumeAll();
  // ResumeAll starts the thread again before it returns if timers are left, so no polling is
  // needed here.
  EXPECT_TRUE(manager->IsThreadActive());
}

// ---- Custom timers

TEST_F(TimerManagerTest, ACustomTimerCallsItsCallbackWithTheNameAndProducesNoEvents) {
  CountingCallback callback;
  manager->StartCustomTimer("Repeat", 10, 10, 3, &callback);
  ASSERT_TRUE(callback.waitForCount(3));
  EXPECT_EQ((std::vector<std::string>{"Repeat", "Repeat", "Repeat"}), callback.names());
  // The callback is a local object, and waiting for the timer to be used up keeps the manager from
  // holding a pointer to it beyond the test.
  EXPECT_TRUE(waitUntil([&] { return manager->GetActiveCount() == 0; }));
  // A listener is attached by SetUp, so its empty record shows that custom timers bypass it and
  // not that nobody was listening.
  EXPECT_TRUE(events.fired().empty());
}

TEST_F(TimerManagerTest, ACustomCallbackMayStopItsOwnTimerInsideTheTick) {
  CountingCallback callback;
  // The callback runs inside the tick, while the manager's lock is held, and calls back into the
  // manager on the same thread. Stopping must cope with both the held lock and the removal of the
  // very entry being processed.
  callback.onCall = [&](const std::string& name) { manager->StopCustomTimer(name); };
  manager->StartCustomTimer("Key", 0, 5, 0, &callback);
  // The second timer shows that the tick goes on properly after an entry has removed itself.
  start("After", 0, 0, number(1));
  ASSERT_TRUE(callback.waitForCount(1));
  ASSERT_TRUE(events.waitForCount(1));
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
  EXPECT_EQ(1u, callback.names().size());
  EXPECT_FALSE(manager->StopCustomTimer("Key"));
}

TEST_F(TimerManagerTest, AFailingCallbackOrListenerIsReportedAndTheTimersGoOn) {
  RecordingErrorHandler errors;
  SetGlobalErrorHandler(&errors);
  CountingCallback callback;
  std::atomic<int> calls{0}, deliveries{0};
  callback.onCall = [&](const std::string&) {
    // An int is no std::exception and has no message, so it is reported as "unknown exception",
    // while the listener's runtime_error is reported with its own text.
    if (++calls == 1) throw 42;
  };
  events.onEvent = [&](TIncomingActionParams&) {
    if (++deliveries == 1) throw std::runtime_error("listener failed");
  };
  manager->StartCustomTimer("Key", 0, 5, 3, &callback);
  start("Blink", 0, 5, number(3));
  // Each timer has three repetitions and the first throws before it is recorded, which leaves
  // exactly two to wait for.
  EXPECT_TRUE(callback.waitForCount(2));
  EXPECT_TRUE(events.waitForCount(2));
  manager->RemoveAll();
  // The handler is a local object, so it is unset before the test ends, and only after the timers
  // are gone.
  SetGlobalErrorHandler(nullptr);
  std::vector<std::string> texts = errors.texts();
  // Which of the two timers fails first is not fixed, so the texts are put in order before they
  // are compared.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"listener failed", "unknown exception"}));
}

// ---- Delivery

TEST_F(TimerManagerTest, TimerEventsAreDeliveredAfterTheTimerLockIsReleased) {
  // Stays -1 if no event arrives, 0 means the other thread could not get the lock in time, and 1
  // means it did. The recorder stores an event after its hook, so the value is set once
  // waitForCount returns.
  std::atomic<int> otherThreadGotIn{-1};
  events.onEvent = [&](TIncomingActionParams&) {
    // Another thread must get the lock while the event is being delivered.
    auto other = std::async(std::launch::async, [&] { return manager->GetActiveCount(); });
    otherThreadGotIn = other.wait_for(kPatience) == std::future_status::ready ? 1 : 0;
  };
  start("Once", 0, 0, number(1));
  ASSERT_TRUE(events.waitForCount(1));
  EXPECT_EQ(1, otherThreadGotIn.load());
}

TEST_F(TimerManagerTest, ReplacingTheListenerWaitsForADeliveryInProgress) {
  std::mutex gate;
  std::condition_variable opened;
  bool entered = false;
  bool open = false;
  events.onEvent = [&](TIncomingActionParams&) {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    opened.notify_all();
    opened.wait_for(lock, kPatience, [&] { return open; });
  };
  start("Once", 0, 0, number(1));
  {
    std::unique_lock<std::mutex> lock(gate);
    // SetEngine may be called only once the delivery is inside the hook; called earlier, it could
    // detach the listener before there is anything to wait for.
    ASSERT_TRUE(opened.wait_for(lock, kPatience, [&] { return entered; }));
  }
  auto detached = std::async(std::launch::async, [&] { manager->SetEngine(nullptr); });
  // The delivery is held in the hook, so SetEngine must not have returned yet. Its callers rely on
  // this: after it returns they may destroy the old listener.
  EXPECT_EQ(std::future_status::timeout, detached.wait_for(50ms));
  {
    std::lock_guard<std::mutex> lock(gate);
    open = true;
  }
  opened.notify_all();
  EXPECT_EQ(std::future_status::ready, detached.wait_for(kPatience));
  EXPECT_EQ(nullptr, manager->GetEngine());
}

TEST_F(TimerManagerTest, WithoutAListenerFiredTimersAreDropped) {
  manager->SetEngine(nullptr);
  start("Once", 0, 0, number(1));
  // The count falling to 0 shows that the timer did fire and was used up, so the empty record
  // means a dropped event and not a missing one.
  EXPECT_TRUE(waitUntil([&] { return manager->GetActiveCount() == 0; }));
  EXPECT_TRUE(events.fired().empty());
}

// ---- Starts racing with the end of the thread

// Each new one-shot is started while the tick that fired the previous one
// still holds the lock: the start gets in just after the tick decided that
// nothing is left and the thread is about to end.
TEST_F(TimerManagerTest, AStartWaitingForTheLastTickOfTheThreadIsNeverLost) {
  constexpr int kRounds = 300;
  CountingCallback callback;
  std::mutex mutex;
  std::condition_variable changed;
  int fired = 0;
  int starting = 0;
  callback.onCall = [&](const std::string&) {
    std::unique_lock<std::mutex> lock(mutex);
    const int round = ++fired;
    changed.notify_all();
    // The last round has no start to wait for, since the starter makes 299 starts after the first
    // shot.
    if (round >= kRounds) return;
    // Hold the tick until the starter is on its way to the manager's lock.
    changed.wait_for(lock, kPatience, [&] { return starting >= round; });
    // The starter needs this mutex in its next round, so it is released first. The short sleep
    // then keeps the tick, and with it the manager's lock, busy while the starter runs into that
    // lock.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  std::thread starter([&] {
    for (int i = 1; i < kRounds; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Giving up after the wait lets the join below return even if a shot was lost, so the test
        // fails with its count and does not hang.
        if (!changed.wait_for(lock, kPatience, [&] { return fired >= i; })) return;
        starting = i;
      }
      changed.notify_all();
      // From i = 2 on the name differs from that of the shot being fired, because the shot of
      // round i was started with i - 1. The start then adds a new entry and does not restart the
      // one in the tick.
      manager->StartCustomTimer("Shot" + std::to_string(i % 2), 0, 0, 1, &callback);
    }
  });
  manager->StartCustomTimer("Shot1", 0, 0, 1, &callback);
  const bool allFired = callback.waitForCount(kRounds);
  // The starter uses locals of this test by reference, so it is joined before the result is
  // checked.
  starter.join();
  EXPECT_TRUE(allFired) << "fired " << callback.names().size() << " of " << kRounds;
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
}

TEST_F(TimerManagerTest, AStartOnEachDeliveredEventKeepsTheTimersComing) {
  constexpr int kRounds = 300;
  std::mutex mutex;
  std::condition_variable next;
  int delivered = 0;
  // Events are delivered without the manager's lock, so here the next start can overtake the end
  // of the thread, unlike in the test before, where it had to wait for the tick.
  events.onEvent = [&](TIncomingActionParams&) {
    std::lock_guard<std::mutex> lock(mutex);
    ++delivered;
    next.notify_all();
  };
  std::thread starter([&] {
    for (int i = 1; i < kRounds; ++i) {
      std::unique_lock<std::mutex> lock(mutex);
      if (!next.wait_for(lock, kPatience, [&] { return delivered >= i; })) return;
      // Released before the start, because the hook takes the same mutex on the timer thread for
      // the next event.
      lock.unlock();
      // Sometimes at once, sometimes after the thread may have ended.
      if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500 * (i % 9)));
      start("Shot", 0, 0, number(1));
    }
  });
  start("Shot", 0, 0, number(1));
  const bool allFired = events.waitForCount(kRounds);
  starter.join();
  EXPECT_TRUE(allFired) << "fired " << events.fired().size() << " of " << kRounds;
}

TEST_F(TimerManagerTest, StartsAndStopsFromManyThreadsLeaveAConsistentManager) {
  CountingCallback callback;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, since the loop changes t while the threads are running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread cycles through three names of its own, so starts often hit a timer that is
        // still running, and at most 12 timers exist at once.
        const std::string name = "T" + std::to_string(t) + "_" + std::to_string(i % 3);
        manager->StartCustomTimer(name, 0, 1, 2, &callback);
        if (i % 4 == 0) manager->StopCustomTimer(name);
        // Suspending at 0, 50, 100 and 150 and resuming 25 rounds later affects the timers of all
        // threads, so starts and stops meet the manager in both states.
        if (i % 50 == 0) manager->SuspendAll();
        if (i % 50 == 25) manager->ResumeAll();
        // The result does not matter; the call adds one more contender for the manager's lock.
        manager->GetActiveCount();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The manager must not be left suspended, or the remaining timers could not use up their two
  // repetitions and the waits below would fail.
  manager->ResumeAll();
  EXPECT_TRUE(waitUntil([&] { return manager->GetActiveCount() == 0; }));
  EXPECT_TRUE(waitUntil([&] { return !manager->IsThreadActive(); }));
}

}  // namespace
