#include "base/MilliTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>

namespace {

using Clock = std::chrono::steady_clock;

long long millisSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(MilliTimeDeathTest, TwoCallsInTheFirstSecondGiveGrowingValuesBelow1000) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this in a fresh process, so its first call starts the clock.
  EXPECT_EXIT(
      {
        const uint32_t first = getMilliTime();
        const uint32_t second = getMilliTime();
        std::exit(first < 1000 && second < 1000 && second >= first ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MilliTime, AdvancesWithTheTimeSlept) {
  const uint32_t before = getMilliTime();
  const auto start = Clock::now();
  sleepMillis(50);
  const uint32_t elapsed = getMilliTime() - before;
  EXPECT_GE(millisSince(start), 50);
  EXPECT_GE(elapsed, 49u);  // both readings are cut to whole milliseconds
}

struct DueCase {
  uint32_t now;
  uint32_t due;
  bool isDue;
};

void PrintTo(const DueCase& c, std::ostream* os) { *os << "now " << c.now << " due " << c.due; }

class MilliTimeDue : public ::testing::TestWithParam<DueCase> {};

TEST_P(MilliTimeDue, IsASigned32BitDifferenceSoTheWrapIsHarmless) {
  EXPECT_EQ(milliTimeIsDue(GetParam().now, GetParam().due), GetParam().isDue);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MilliTimeDue,
    ::testing::Values(DueCase{1000, 1000, true}, DueCase{999, 1000, false},
                      DueCase{1001, 1000, true},
                      DueCase{5, 0xFFFFFFF0u, true},   // due just before the wrap
                      DueCase{0xFFFFFFF0u, 5, false},  // due just after the wrap
                      DueCase{0x7FFFFFFFu, 0, true}));

}  // namespace
