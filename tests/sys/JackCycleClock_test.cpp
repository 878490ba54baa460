// Where host times fall within one JACK cycle.
#include "sys/JackCycleClock.h"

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

TEST(JackCycleClock, WithoutTheCycleTimesEverythingIsDueAtOnce) {
  const JackCycleClock none{64, 1'000'000, 1'000'000, kAhead};
  EXPECT_EQ(none.offsetOf(hostTime(5'000'000'000)), 0u);
  EXPECT_EQ(none.hostTimeOf(10), hostTime(1'000'000'000));
}

}  // namespace
