/*
 * Checks that names map to ids without regard to case, that 0 means unknown, and that all sets
 * draw new ids from one shared counter.
 */
#include "base/THashStringSet.h"

#include <gtest/gtest.h>

TEST(THashStringSet, NamesDifferingOnlyInCaseShareOneId) {
  THashStringSet set;
  const uint32_t id = set.getID("timer", true);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(set.getID("TIMER", false), id);
  EXPECT_EQ(set.getID("Timer", true), id);
}

TEST(THashStringSet, UnknownNamesGiveZeroWithoutCreate) {
  THashStringSet set;
  EXPECT_EQ(set.getID("absent", false), 0u);
  EXPECT_EQ(set.getID("absent", false), 0u);
}

TEST(THashStringSet, IdsComeFromOneCounterAndAreNeverReused) {
  // Other tests may have drawn ids already, so values are relative: with next = 5 the ids are 5, 6
  // and, after Clear, 7.
  const uint32_t next = THashStringSet::IDCounter.load();
  EXPECT_GE(next, 1u);
  THashStringSet first;
  THashStringSet second;
  const uint32_t a = first.getID("a", true);
  const uint32_t b = second.getID("a", true);
  EXPECT_EQ(a, next);
  EXPECT_EQ(b, next + 1);
  first.Clear();
  EXPECT_EQ(first.getID("a", false), 0u);
  EXPECT_EQ(first.getID("a", true), next + 2);
  EXPECT_EQ(THashStringSet::IDCounter.load(), next + 3);
}
