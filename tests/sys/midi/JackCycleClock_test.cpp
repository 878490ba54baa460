// Where host times fall within one JACK cycle.
#include "sys/midi/JackCycleClock.h"

#include <gtest/gtest.h>

namespace {

using sys::JackCycleClock;

// 64 frames from JACK time 1,000,000 us to 1,001,333 us; host time runs
// 5 s ahead of JACK time.
constexpr int64_t kAhead = 5'000'000'000;
constexpr JackCycleClock kClock{64, 1'000'000, 1'001'333, kAhead};

uint64_t hostTime(int64_t jackNanos) { return static_cast<uint64_t>(jackNanos + kAhead); }

TEST(JackCycleClock, PlacesHostTimesOnTheFramesOfTheCycle) {
  struct Case {
    uint64_t host;
    uint32_t frame;
  };
  const Case cases[] = {
      {0, 0},                             // now
      {hostTime(999'000'000), 0},         // already past
      {hostTime(1'000'000'000), 0},       // the first frame
      {hostTime(1'000'666'500), 32},      // half way
      {hostTime(1'001'313'000), 63},      // the last frame
      {hostTime(1'001'333'000), 64},      // the next cycle
      {hostTime(3'600'000'000'000), 64},  // an hour later
  };
  for (const Case& c : cases) EXPECT_EQ(kClock.offsetOf(c.host), c.frame) << c.host;
}

TEST(JackCycleClock, GivesTheHostTimeOfAFrame) {
  EXPECT_EQ(kClock.hostTimeOf(0), hostTime(1'000'000'000));
  EXPECT_EQ(kClock.hostTimeOf(32), hostTime(1'000'666'500));
  for (uint32_t frame = 0; frame < 64; ++frame) {
    EXPECT_EQ(kClock.offsetOf(kClock.hostTimeOf(frame) + 1), frame);
  }
}

TEST(JackCycleClock, ACycleWithoutLengthHoldsWhatIsDueByItsStartOnly) {
  const JackCycleClock none{64, 1'000'000, 1'000'000, kAhead};
  EXPECT_EQ(none.offsetOf(hostTime(999'000'000)), 0u);
  EXPECT_EQ(none.offsetOf(hostTime(1'000'000'000)), 0u);
  EXPECT_EQ(none.offsetOf(hostTime(1'000'001'000)), 64u);
  EXPECT_EQ(none.hostTimeOf(10), hostTime(1'000'000'000));
}

// JACK's estimate is kept while the cycle it describes holds the time the
// callback runs at; otherwise the cycle starts then, one period long.
TEST(JackCycleClock, IsMadeFromJacksEstimateOnlyWhileTheEstimateHoldsNow) {
  struct Case {
    const char* what;
    uint64_t start, next, now;
    uint32_t rate;
    uint64_t wantStart, wantNext;
  };
  const Case cases[] = {
      {"on time", 1'000'000, 1'001'333, 1'000'050, 48000, 1'000'000, 1'001'333},
      {"woken late", 1'000'000, 1'001'333, 1'000'900, 48000, 1'000'000, 1'001'333},
      {"late within the cycle", 1'000'000, 1'001'333, 1'001'332, 48000, 1'000'000, 1'001'333},
      {"estimate lags 50 ms", 1'000'000, 1'001'333, 1'050'000, 48000, 1'050'000, 1'051'333},
      {"estimate runs ahead", 1'013'000, 1'014'333, 1'000'000, 48000, 1'000'000, 1'001'333},
      {"no estimate", 0, 0, 1'000'000, 48000, 1'000'000, 1'001'333},
      {"no estimate, 44.1 kHz", 0, 0, 1'000'000, 44100, 1'000'000, 1'001'451},
      {"no rate either", 0, 0, 1'000'000, 0, 1'000'000, 1'000'000},
  };
  for (const Case& c : cases) {
    const JackCycleClock clock = JackCycleClock::Make(64, c.start, c.next, c.now, c.rate, kAhead);
    EXPECT_EQ(clock.startUsecs, c.wantStart) << c.what;
    EXPECT_EQ(clock.nextUsecs, c.wantNext) << c.what;
    EXPECT_EQ(clock.frames, 64u) << c.what;
    EXPECT_EQ(clock.hostMinusJackNs, kAhead) << c.what;
    EXPECT_EQ(clock.nowUsecs, c.now) << c.what;
    // Whatever the estimate did, what is due by now goes first in this
    // cycle, and what is due more than a period later waits.
    const auto nowNs = static_cast<int64_t>(c.now) * 1000;
    EXPECT_EQ(clock.offsetOf(hostTime(nowNs)), 0u) << c.what;
    EXPECT_EQ(clock.offsetOf(hostTime(nowNs - 40'000'000)), 0u) << c.what;
    EXPECT_EQ(clock.offsetOf(hostTime(nowNs + 1'500'000)), 64u) << c.what;
  }
  // Later within the cycle, a time keeps its frame.
  const JackCycleClock late =
      JackCycleClock::Make(64, 1'000'000, 1'001'333, 1'000'300, 48000, kAhead);
  EXPECT_EQ(late.offsetOf(hostTime(1'000'299'000)), 0u);
  EXPECT_EQ(late.offsetOf(hostTime(1'000'666'500)), 32u);
}

}  // namespace
