// The facade's preset operations: the preset lists the interface shows, the
// edits by index and by name, copy and paste of presets, and what an index
// without a preset gives.
#include <gtest/gtest.h>

#include <string>

#include "app/QVHighLevel.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

using PresetsTest = FacadeTest;

TEST_F(PresetsTest, TheListsShowEachPresetsActiveFlagAndDisplayName) {
  QVHighLevel& master = WithProject();
  TStringList list;
  master.getPresetList(list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "(unnamed)"}));
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"Verse", "(unnamed)"}));
  EXPECT_EQ(LinesOf(master.getPreset(1)), (Lines{"false", "(unnamed)"}));
  for (const int32_t outside : {-1, 2}) {
    EXPECT_EQ(LinesOf(master.getPreset(outside)), Lines{}) << outside;
    EXPECT_FALSE(master.isPresetIndexValid(outside)) << outside;
    master.getPresetInfo(outside, list);
  }
  // Appended to what the list held; nothing for the indexes outside.
  master.getPresetInfo(0, list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "(unnamed)", "true", "Verse"}));
  EXPECT_TRUE(master.isPresetIndexValid(1));
  EXPECT_EQ(master.getTranslatorCount(0), 2);
  EXPECT_EQ(master.getTranslatorCount(1), 0);
}

TEST_F(PresetsTest, PresetsAreFoundByExactNameOrAsTheFirstAlwaysActiveOne) {
  QVHighLevel& master = WithProject();
  EXPECT_EQ(master.isPreset("Verse", false), 0);
  EXPECT_EQ(master.isPreset("verse", false), -1);
  EXPECT_EQ(master.isPreset("", false), 1);
  // The name is not looked at then.
  EXPECT_EQ(master.isPreset("Verse", true), 1);
  master.SetAlwaysActivePresetSwitchIgnore(1, false);
  EXPECT_EQ(master.isPreset("Verse", true), -1);
  EXPECT_EQ(master.getAlwaysActivePresetName(), "(always active)");
}

TEST_F(PresetsTest, FlagsAndNamesChangeByIndexAndByName) {
  QVHighLevel& master = WithProject();
  master.setEnabled(0, false);
  master.setEnabled(1, true);
  EXPECT_FALSE(master.isEnabled(0));
  EXPECT_TRUE(master.isEnabled(1));
  master.SetAlwaysActivePresetSwitchIgnore(0, true);
  EXPECT_TRUE(master.IsAlwaysActivePresetSwitchIgnore(0));
  master.renamePreset(1, "Chorus");
  master.setEnabled("Verse", true);
  master.setEnabled("Chorus", false);
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"Verse", "Chorus"}));
  TStringList list;
  master.getPresetList(list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "Chorus"}));
}

TEST_F(PresetsTest, AddMoveAndDeleteChangeThePresetList) {
  QVHighLevel& master = WithProject();
  EXPECT_EQ(LinesOf(master.addPreset("Bridge")), (Lines{"true", "Bridge"}));
  // A second preset of that name is refused.
  EXPECT_EQ(LinesOf(master.addPreset("Bridge")), Lines{});
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"Verse", "(unnamed)", "Bridge"}));

  EXPECT_TRUE(master.movePreset(0, 2));
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"(unnamed)", "Bridge", "Verse"}));
  // The target is clamped to the list, and the preset at the lower of the
  // two indexes goes to the higher one.
  EXPECT_TRUE(master.movePreset(2, -5));
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"Bridge", "Verse", "(unnamed)"}));
  EXPECT_FALSE(master.movePreset(2, 9));

  EXPECT_TRUE(master.delPreset(1));
  EXPECT_TRUE(master.delPreset("Bridge"));
  EXPECT_EQ(LinesOf(master.getPresetNames()), (Lines{"(unnamed)"}));
}

TEST_F(PresetsTest, APastedCopyOfAPresetTakesTheNextFreeNumberedName) {
  QVHighLevel& master = WithProject();
  TStringList clipboard;
  Project().GetPreset(0)->ExportToStrings(clipboard);
  ASSERT_EQ(Project().InsertPresetFromExportedStrings(1, clipboard, nullptr), 1);
  ASSERT_EQ(Project().InsertPresetFromExportedStrings(3, clipboard, nullptr), 1);
  EXPECT_EQ(LinesOf(master.getPresetNames()),
            (Lines{"Verse", "Verse (1)", "(unnamed)", "Verse (2)"}));
  // The copies hold the translators of the original.
  EXPECT_EQ(LinesOf(master.getTranslators(1)), LinesOf(master.getTranslators(0)));
  EXPECT_EQ(LinesOf(master.getTranslators(3)), LinesOf(master.getTranslators(0)));
}

}  // namespace
}  // namespace apptest
