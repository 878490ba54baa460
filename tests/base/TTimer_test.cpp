#include "base/TTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/DebugOutput.h"
#include "base/Exception.h"
#include "base/MilliTime.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 10s;

// Records the getMilliTime of every tick; onTick (run on the timer thread)
// decides what OnTimer returns.
class TickRecorder : public TTimerListener {
 public:
  std::function<int(int tick)> onTick = [](int) { return 1; };
  YThreadTimer* timer = nullptr;

  int OnTimer() override {
    const uint32_t now = getMilliTime();
    int tick = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      times_.push_back(now);
      tick = static_cast<int>(times_.size());
      if (timer != nullptr && !timer->isCurrentThread()) wrongThread_ = true;
    }
    changed_.notify_all();
    return onTick(tick);
  }

  bool WaitForTicks(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return times_.size() >= count; });
  }
  std::vector<uint32_t> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  size_t Count() { return Times().size(); }
  bool WrongThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wrongThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint32_t> times_;
  bool wrongThread_ = false;
};

// A timer and its recorder, the timer deleted first.
struct TimerFixture {
  TickRecorder recorder;
  std::unique_ptr<YThreadTimer> timer;

  explicit TimerFixture(int intervalMs, const std::string& name = "TestTimer")
      : timer(new YThreadTimer(&recorder, name)) {
    recorder.timer = timer.get();
    timer->SetInterval(intervalMs);
  }
  ~TimerFixture() { timer.reset(); }
};

// Milliseconds from since to at, on the wrapping clock.
int32_t after(uint32_t since, uint32_t at) { return static_cast<int32_t>(at - since); }

TEST(TTimerTest, CreateTimerGivesADisabledOneSecondTimerNamedAfterItsName) {
  TickRecorder recorder;
  struct Case {
    std::string name;
    std::string expected;
  };
  for (const Case& c : {Case{"", "YThreadTimer"}, Case{"GUIEventMonitor", "GUIEventMonitor"}}) {
    std::unique_ptr<TTimer> timer(CreateTimer(&recorder, c.name));
    EXPECT_EQ(timer->IsEnabled(), 0);
    EXPECT_EQ(timer->GetInterval(), 1000);
    EXPECT_EQ(timer->GetName(), c.expected);
    auto* threadTimer = dynamic_cast<YThreadTimer*>(timer.get());
    ASSERT_NE(threadTimer, nullptr);
    EXPECT_EQ(threadTimer->getName(), c.expected);
    EXPECT_EQ(threadTimer->isActive(), 0);
    EXPECT_EQ(timer->GetOnTimer(), &recorder);
  }
}

TEST(TTimerTest, TheWaitIsTheSignedDifferenceToTheDueTimeCutToOneSecond) {
  struct Case {
    uint32_t now;
    uint32_t due;
    int wait;
  };
  const Case cases[] = {
      {1000, 1000, 0},
      {1001, 1000, 0},
      {1000, 1030, 30},
      {1000, 2500, 1000},
      // Due just after the clock wraps: wait, do not fire at once.
      {0xFFFFFFF0u, 0x10u, 32},
      // Was due just before the wrap: fire, do not wait 49 days.
      {0x10u, 0xFFFFFFF0u, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timerWaitMillis(c.now, c.due), c.wait) << "now " << c.now << " due " << c.due;
}

TEST(TTimerTest, AnEnabledTimerTicksOnItsOwnThreadNeverBeforeEachInterval) {
  TimerFixture f(40);
  const uint32_t start = getMilliTime();
  f.timer->SetEnabled(1);
  EXPECT_EQ(f.timer->IsEnabled(), 1);
  ASSERT_TRUE(f.recorder.WaitForTicks(4));
  f.timer->SetEnabled(0);
  const std::vector<uint32_t> times = f.recorder.Times();
  for (size_t k = 0; k < times.size(); ++k)
    EXPECT_GE(after(start, times[k]), static_cast<int32_t>(40 * (k + 1))) << k;
  EXPECT_FALSE(f.recorder.WrongThread());
}

TEST(TTimerTest, AnIntervalAboveOneSecondIsNotCutToOneSecond) {
  TimerFixture f(1500);
  const uint32_t start = getMilliTime();
  f.timer->SetEnabled(1);
  ASSERT_TRUE(f.recorder.WaitForTicks(1));
  EXPECT_GE(after(start, f.recorder.Times()[0]), 1500);
}

TEST(TTimerTest, ALateTickIsFollowedAtOnceByTheMissedOnesAndThePhaseIsKept) {
  constexpr int kInterval = 300;
  TimerFixture f(kInterval);
  // The first tick holds the thread up for three and a third intervals.
  f.recorder.onTick = [](int tick) {
    if (tick == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return 1;
  };
  const uint32_t before = getMilliTime();
  f.timer->SetEnabled(1);
  const uint32_t enabled = getMilliTime();
  ASSERT_TRUE(f.recorder.WaitForTicks(5));
  f.timer->SetEnabled(0);
  const std::vector<uint32_t> t = f.recorder.Times();
  // Never early: tick k is due k intervals after the timer was enabled.
  for (size_t k = 0; k < t.size(); ++k)
    EXPECT_GE(after(before, t[k]), static_cast<int32_t>(kInterval * (k + 1))) << k;
  // Ticks 2 to 4 fell due while the thread was held up; they come back to
  // back, before tick 5 is due.
  for (size_t k = 1; k <= 3; ++k) EXPECT_LT(after(enabled, t[k]), 5 * kInterval) << k;
}

TEST(TTimerTest, SetIntervalOnARunningTimerMovesTheNextTickToOneNewInterval) {
  TimerFixture f(60000);
  f.timer->SetEnabled(1);
  ASSERT_TRUE(waitUntil([&] { return f.timer->isInThreadMethod() != 0; }));
  const uint32_t changed = getMilliTime();
  f.timer->SetInterval(100);
  EXPECT_EQ(f.timer->GetInterval(), 100);
  EXPECT_EQ(f.timer->isActive(), 1);
  ASSERT_TRUE(f.recorder.WaitForTicks(2));
  const std::vector<uint32_t> t = f.recorder.Times();
  EXPECT_GE(after(changed, t[0]), 100);
  EXPECT_GE(after(changed, t[1]), 200);
}

TEST(TTimerTest, ARetriggerMovesTheNextTickToOneIntervalFromTheCall) {
  constexpr int kInterval = 400;
  TimerFixture f(kInterval);
  std::atomic<uint32_t> retriggered{0};
  // Half an interval into the first tick: without the retrigger the second
  // tick would be due half an interval after it.
  f.recorder.onTick = [&](int tick) {
    if (tick == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kInterval / 2));
      retriggered.store(getMilliTime());
      f.timer->retrigger();
    }
    return 1;
  };
  f.timer->SetEnabled(1);
  ASSERT_TRUE(f.recorder.WaitForTicks(3));
  f.timer->SetEnabled(0);
  const std::vector<uint32_t> t = f.recorder.Times();
  // The ticks after it keep the new grid.
  EXPECT_GE(after(retriggered.load(), t[1]), kInterval);
  EXPECT_GE(after(retriggered.load(), t[2]), 2 * kInterval);
}

TEST(TTimerTest, SetOnTimerSendsTheNextTicksToTheNewListener) {
  TimerFixture f(30);
  TickRecorder second;
  second.timer = f.timer.get();
  f.timer->SetOnTimer(&second);
  EXPECT_EQ(f.timer->GetOnTimer(), &second);
  f.timer->SetEnabled(1);
  ASSERT_TRUE(second.WaitForTicks(2));
  f.timer->SetEnabled(0);
  EXPECT_EQ(f.recorder.Count(), 0u);
  EXPECT_FALSE(second.WrongThread());

  // Without a listener the timer ticks for nobody and keeps running.
  f.timer->SetOnTimer(nullptr);
  EXPECT_EQ(f.timer->GetOnTimer(), nullptr);
  f.timer->SetEnabled(1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.timer->IsEnabled(), 1);
  f.timer->SetEnabled(0);
  f.timer->SetOnTimer(&f.recorder);
}

TEST(TTimerTest, ANonPositiveIntervalIsRefusedAndChangesNothing) {
  TimerFixture f(250);
  for (int ms : {0, -5}) {
    EXPECT_THROW(f.timer->SetInterval(ms), Exception);
    EXPECT_EQ(f.timer->GetInterval(), 250);
  }
}

// How a listener disables its timer from inside OnTimer.
enum class SelfDisable { kReturnZero, kCallSetEnabled };

class SelfDisableTest : public ::testing::TestWithParam<SelfDisable> {};

TEST_P(SelfDisableTest, ATimerDisabledByItsOwnListenerEndsAndCanBeEnabledAgain) {
  TimerFixture f(30);
  const SelfDisable how = GetParam();
  f.recorder.onTick = [&f, how](int tick) {
    if (tick != 1) return 1;
    if (how == SelfDisable::kReturnZero) return 0;
    f.timer->SetEnabled(0);
    return 1;
  };
  f.timer->SetEnabled(1);
  ASSERT_TRUE(f.recorder.WaitForTicks(1));
  ASSERT_TRUE(waitUntil([&] { return f.timer->IsEnabled() == 0; }));
  // Enabled again at once, while the old thread may still be on its way out.
  const uint32_t restarted = getMilliTime();
  f.timer->SetEnabled(1);
  EXPECT_EQ(f.timer->IsEnabled(), 1);
  ASSERT_TRUE(f.recorder.WaitForTicks(3));
  EXPECT_GE(after(restarted, f.recorder.Times()[1]), 30);
  f.timer->SetEnabled(0);
  EXPECT_EQ(f.timer->isActive(), 0);
  EXPECT_FALSE(f.recorder.WrongThread());
}

INSTANTIATE_TEST_SUITE_P(BothWays, SelfDisableTest,
                         ::testing::Values(SelfDisable::kReturnZero, SelfDisable::kCallSetEnabled));

TEST(TTimerTest, AListenerThatDisablesAndEnablesItsTimerKeepsItRunning) {
  TimerFixture f(30);
  f.recorder.onTick = [&f](int tick) {
    if (tick == 1) {
      f.timer->SetEnabled(0);
      f.timer->SetEnabled(1);
    }
    return 1;
  };
  f.timer->SetEnabled(1);
  ASSERT_TRUE(f.recorder.WaitForTicks(3));
  EXPECT_EQ(f.timer->IsEnabled(), 1);
  EXPECT_EQ(f.timer->isActive(), 1);
}

TEST(TTimerTest, SetEnabledWithTheCurrentStateChangesNothing) {
  TimerFixture f(50);
  f.timer->SetEnabled(0);
  EXPECT_EQ(f.timer->isActive(), 0);
  f.timer->SetEnabled(1);
  f.timer->SetEnabled(2);
  EXPECT_EQ(f.timer->IsEnabled(), 1);
  ASSERT_TRUE(f.recorder.WaitForTicks(2));
  f.timer->SetEnabled(0);
  EXPECT_EQ(f.timer->IsEnabled(), 0);
  EXPECT_FALSE(f.recorder.WrongThread());
}

TEST(TTimerTest, DisablingFromAnotherThreadWaitsForTheTickInProgress) {
  TimerFixture f(20);
  std::atomic<bool> inTick{false};
  std::atomic<bool> tickFinished{false};
  // Longer than the half second after which an unwilling thread would be
  // cancelled: the tick must still finish.
  f.recorder.onTick = [&](int tick) {
    if (tick == 1) {
      inTick = true;
      std::this_thread::sleep_for(800ms);
      tickFinished = true;
    }
    return 1;
  };
  f.timer->SetEnabled(1);
  ASSERT_TRUE(waitUntil([&] { return inTick.load(); }));
  f.timer->SetEnabled(0);
  EXPECT_TRUE(tickFinished.load());
  EXPECT_EQ(f.timer->isActive(), 0);
  EXPECT_EQ(f.recorder.Count(), 1u);
}

TEST(TTimerTest, DisablingOrDeletingATimerWithALongIntervalWakesItsThread) {
  TimerFixture f(60000);
  f.timer->SetEnabled(1);
  ASSERT_TRUE(waitUntil([&] { return f.timer->isInThreadMethod() != 0; }));
  // The thread waits in pieces of up to a second; it must not be waited out.
  auto started = std::chrono::steady_clock::now();
  f.timer->SetEnabled(0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
  EXPECT_EQ(f.timer->isActive(), 0);

  f.timer->SetEnabled(1);
  ASSERT_TRUE(waitUntil([&] { return f.timer->isInThreadMethod() != 0; }));
  started = std::chrono::steady_clock::now();
  f.timer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 900ms);
  EXPECT_EQ(f.recorder.Count(), 0u);
}

std::mutex g_outputMutex;
std::vector<std::string> g_output;

void captureOutput(const char* line) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_output.emplace_back(line);
}

TEST(TTimerTest, AListenerThatThrowsIsReportedAndTheTimerKeepsTicking) {
  EH_set_output_func(&captureOutput);
  TimerFixture f(20, "Thrower");
  f.recorder.onTick = [](int tick) -> int {
    if (tick == 1) throw std::runtime_error("device gone");
    return 1;
  };
  f.timer->SetEnabled(1);
  ASSERT_TRUE(f.recorder.WaitForTicks(3));
  f.timer->SetEnabled(0);
  EH_set_output_func(nullptr);
  std::lock_guard<std::mutex> lock(g_outputMutex);
  ASSERT_EQ(g_output.size(), 1u);
  EXPECT_NE(g_output[0].find("Thrower"), std::string::npos) << g_output[0];
  EXPECT_NE(g_output[0].find("device gone"), std::string::npos) << g_output[0];
}

}  // namespace
