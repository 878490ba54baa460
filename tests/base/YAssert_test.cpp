// The assertion hook: it stops a debug build at a broken condition and lets
// a release build run on.
#include "base/YAssert.h"

#include <gtest/gtest.h>

#include <string>

TEST(YAssert, HoldingConditionsAndPointersPass) {
  int value = 3;
  yassert(value == 3);
  yassert(&value);
}

#ifndef NDEBUG
TEST(YAssertDeathTest, ADebugBuildAbortsAtABrokenConditionAndTellsWhere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string here = std::string("assertion failed at .*YAssert_test.cpp:");
  EXPECT_DEATH(yassert(1 + 1 == 3), here);
  EXPECT_DEATH(yassert(static_cast<const void*>(nullptr)), here);
}
#else
TEST(YAssert, AReleaseBuildRunsOnPastABrokenCondition) {
  yassert(0);
  yassert(static_cast<const void*>(nullptr));
}
#endif
