/*
 * Covers the mapping between two-character variable names and the indexes 0 to 369. Doubled
 * letters oo to xx are the locals 0 to 9. Globals start with one of g to n, y or z, and each first
 * letter spans 36 names, a to z and then 0 to 9. Failed lookups give -1, and an index out of range
 * gives an empty name.
 */
#include "engine/VariableNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace {

struct NameCase {
  const char* text;
  int index;
};

TEST(VariableNames, NamesGiveTheirIndexWithoutRegardToCase) {
  // For n9 the sum is 10 + 7 * 36 + 35 = 297, and y follows directly at 298. Characters after the
  // second are ignored, as ga7 shows.
  const NameCase cases[] = {
      {"oo", 0},   {"OO", 0},   {"Oo", 0},   {"pp", 1},   {"xx", 9},   {"XX", 9},
      {"ga", 10},  {"GA", 10},  {"gz", 35},  {"g0", 36},  {"g9", 45},  {"ha", 46},
      {"n9", 297}, {"ya", 298}, {"yb", 299}, {"Z9", 369}, {"z9", 369}, {"ga7", 10},
  };
  for (const NameCase& c : cases) EXPECT_EQ(getVariableIndex(c.text), c.index) << c.text;
}

TEST(VariableNames, PairsThatAreNoVariableGiveMinusOne) {
  // A local needs the same letter twice, so ox fails although both letters are in range. The last
  // entry starts with a byte outside ASCII, which is negative where char is signed.
  const char* const cases[] = {"ox", "og", "oa", "po", "y!", "oz", "xo", "o",
                               "",   "g",  "ag", "fa", "g-", "9a", "a0", "\347a"};
  for (const char* text : cases) EXPECT_EQ(getVariableIndex(text), -1) << text;
}

TEST(VariableNames, ExactMatchingAcceptsOnlyLowerCase) {
  EXPECT_EQ(getVariableIndexImpl('o', 'o'), 0);
  EXPECT_EQ(getVariableIndexImpl('z', '9'), 369);
  EXPECT_EQ(getVariableIndexImpl('O', 'O'), -1);
  EXPECT_EQ(getVariableIndexImpl('G', 'a'), -1);
  EXPECT_EQ(getVariableIndexImpl('g', 'A'), -1);
}

TEST(VariableNames, PositionalLookupStaysInsideTheText) {
  const std::string text = "1+Ga*pp";
  EXPECT_EQ(getVariableIndexStr(text, 3), 10);
  EXPECT_EQ(getVariableIndexStr(text, 6), 1);
  EXPECT_EQ(getVariableIndexStr(text, 7), -1);  // second character beyond the end
  EXPECT_EQ(getVariableIndexStr(text, 8), -1);
  EXPECT_EQ(getVariableIndexStr(text, 0), -1);
  EXPECT_EQ(getVariableIndexStr(text, -5), -1);
  // The largest int must be refused without stepping to a position after it.
  EXPECT_EQ(getVariableIndexStr(text, INT_MAX), -1);
  EXPECT_EQ(getVariableIndexStr("", 1), -1);
}

TEST(VariableNames, EveryIndexHasADistinctLowerCaseNameThatReadsBack) {
  std::set<std::string> names;
  for (int index = 0; index < VariableCount; ++index) {
    const std::string name = getVariableFromIndex(index);
    // Stops the test before name[0] and name[1] are used on a name of the wrong length.
    ASSERT_EQ(name.size(), 2u) << index;
    EXPECT_EQ(getVariableIndexImpl(name[0], name[1]), index) << name;
    names.insert(name);
  }
  // The set drops duplicates, so a full count means that no two indexes share a name.
  EXPECT_EQ(names.size(), static_cast<size_t>(VariableCount));
  EXPECT_EQ(getVariableFromIndex(0), "oo");
  EXPECT_EQ(getVariableFromIndex(9), "xx");
  EXPECT_EQ(getVariableFromIndex(10), "ga");
  EXPECT_EQ(getVariableFromIndex(35), "gz");
  EXPECT_EQ(getVariableFromIndex(36), "g0");
  EXPECT_EQ(getVariableFromIndex(297), "n9");
  EXPECT_EQ(getVariableFromIndex(298), "ya");
  EXPECT_EQ(getVariableFromIndex(369), "z9");
}

TEST(VariableNames, IndexesOutsideTheRangeHaveNoName) {
  for (int index : {-1, 370, INT_MIN, INT_MAX}) {
    EXPECT_EQ(getVariableFromIndex(index), "") << index;
    EXPECT_FALSE(isValidVariableIndex(index)) << index;
    EXPECT_FALSE(isLocalVariableIndex(index)) << index;
    EXPECT_FALSE(isGlobalVariableIndex(index)) << index;
  }
}

TEST(VariableNames, IndexClassesSplitAtTenAndEndAt369) {
  EXPECT_TRUE(isLocalVariableIndex(0));
  EXPECT_TRUE(isLocalVariableIndex(9));
  EXPECT_FALSE(isLocalVariableIndex(10));
  EXPECT_FALSE(isGlobalVariableIndex(9));
  EXPECT_TRUE(isGlobalVariableIndex(10));
  EXPECT_TRUE(isGlobalVariableIndex(369));
  EXPECT_TRUE(isValidVariableIndex(0));
  EXPECT_TRUE(isValidVariableIndex(369));
  EXPECT_TRUE(isLocalVariable("Xx"));
  EXPECT_FALSE(isLocalVariable("ga"));
  EXPECT_TRUE(isGlobalVariable("Z9"));
  EXPECT_FALSE(isGlobalVariable("pp"));
  // A pair that names no variable is not taken for a global.
  EXPECT_FALSE(isGlobalVariable("ox"));
}

}  // namespace
