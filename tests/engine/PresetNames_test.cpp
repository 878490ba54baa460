/*
 * Checks that a preset's stored and shown names are the plain name, blanks kept, and that an
 * always-on name is matched whole, in either bracket style.
 */
#include "engine/PresetNames.h"

#include <gtest/gtest.h>

namespace {

TEST(PresetNames, StoredAndDisplayedNamesAreTheNameItself) {
  EXPECT_EQ(GetRawPresetName("Main Preset "), "Main Preset ");
  EXPECT_EQ(GetDisplayPresetName("[always active]"), "[always active]");
  EXPECT_EQ(GetRawPresetName(""), "");
}

TEST(PresetNames, AlwaysOnNamesAreRecognisedWithoutRegardToCase) {
  for (const char* name :
       {"(always active)", "[always active]", "(ALWAYS Active)", "[Always Active]"}) {
    EXPECT_TRUE(IsAlwaysOnPresetName(name)) << name;
  }
  // Mixed brackets, an outer blank or a doubled inner blank each break the match.
  for (const char* name : {"always active", "(always active", "[always active)", " (always active)",
                           "(always active) ", "", "(always  active)"}) {
    EXPECT_FALSE(IsAlwaysOnPresetName(name)) << name;
  }
}

}  // namespace
