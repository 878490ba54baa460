// The facade's preset operations: the preset lists the interface shows, the
// edits by index and by name, copy and paste of presets, and what an index
// without a preset gives.
#include <gtest/gtest.h>

#include <string>

#include "app/QVFacade.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

using PresetsTest = FacadeTest;

TEST_F(PresetsTest, TheListsShowEachPresetsActiveFlagAndDisplayName) {
  QVFacade& facade = WithProject();
  TStringList list;
  facade.getPresetList(list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "(unnamed)"}));
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"Verse", "(unnamed)"}));
  EXPECT_EQ(LinesOf(facade.getPreset(1)), (Lines{"false", "(unnamed)"}));
  for (const int32_t outside : {-1, 2}) {
    EXPECT_EQ(LinesOf(facade.getPreset(outside)), Lines{}) << outside;
    EXPECT_FALSE(facade.isPresetIndexValid(outside)) << outside;
    facade.getPresetInfo(outside, list);
  }
  // Appended to what the list held; nothing for the indexes outside.
  facade.getPresetInfo(0, list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "(unnamed)", "true", "Verse"}));
  EXPECT_TRUE(facade.isPresetIndexValid(1));
  EXPECT_EQ(facade.getTranslatorCount(0), 2);
  EXPECT_EQ(facade.getTranslatorCount(1), 0);
}

TEST_F(PresetsTest, PresetsAreFoundByExactNameOrAsTheFirstAlwaysActiveOne) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(facade.isPreset("Verse", false), 0);
  EXPECT_EQ(facade.isPreset("verse", false), -1);
  EXPECT_EQ(facade.isPreset("", false), 1);
  // The name is not looked at then.
  EXPECT_EQ(facade.isPreset("Verse", true), 1);
  facade.SetAlwaysActivePresetSwitchIgnore(1, false);
  EXPECT_EQ(facade.isPreset("Verse", true), -1);
  EXPECT_EQ(facade.getAlwaysActivePresetName(), "(always active)");
}

TEST_F(PresetsTest, FlagsAndNamesChangeByIndexAndByName) {
  QVFacade& facade = WithProject();
  facade.setEnabled(0, false);
  facade.setEnabled(1, true);
  EXPECT_FALSE(facade.isEnabled(0));
  EXPECT_TRUE(facade.isEnabled(1));
  facade.SetAlwaysActivePresetSwitchIgnore(0, true);
  EXPECT_TRUE(facade.IsAlwaysActivePresetSwitchIgnore(0));
  facade.renamePreset(1, "Chorus");
  facade.setEnabled("Verse", true);
  facade.setEnabled("Chorus", false);
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"Verse", "Chorus"}));
  TStringList list;
  facade.getPresetList(list);
  EXPECT_EQ(LinesOf(list), (Lines{"true", "Verse", "false", "Chorus"}));
}

TEST_F(PresetsTest, AddMoveAndDeleteChangeThePresetList) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(LinesOf(facade.addPreset("Bridge")), (Lines{"true", "Bridge"}));
  // A second preset of that name is refused.
  EXPECT_EQ(LinesOf(facade.addPreset("Bridge")), Lines{});
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"Verse", "(unnamed)", "Bridge"}));

  EXPECT_TRUE(facade.movePreset(0, 2));
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"(unnamed)", "Bridge", "Verse"}));
  // The target is clamped to the list, and the preset at the lower of the
  // two indexes goes to the higher one.
  EXPECT_TRUE(facade.movePreset(2, -5));
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"Bridge", "Verse", "(unnamed)"}));
  EXPECT_FALSE(facade.movePreset(2, 9));

  EXPECT_TRUE(facade.delPreset(1));
  EXPECT_TRUE(facade.delPreset("Bridge"));
  EXPECT_EQ(LinesOf(facade.getPresetNames()), (Lines{"(unnamed)"}));
}

TEST_F(PresetsTest, APastedCopyOfAPresetTakesTheNextFreeNumberedName) {
  QVFacade& facade = WithProject();
  const TStringList clipboard = facade.getPresetClipboardData(0).value();
  ASSERT_TRUE(facade.addPresetFromClipboardData(clipboard, 1));
  ASSERT_TRUE(facade.addPresetFromClipboardData(clipboard, 3));
  EXPECT_EQ(LinesOf(facade.getPresetNames()),
            (Lines{"Verse", "Verse (1)", "(unnamed)", "Verse (2)"}));
  // The copies hold the translators of the original.
  EXPECT_EQ(LinesOf(facade.getTranslators(1)), LinesOf(facade.getTranslators(0)));
  EXPECT_EQ(LinesOf(facade.getTranslators(3)), LinesOf(facade.getTranslators(0)));
}

// What the model classes show of a preset; nothing for an index without
// one.
TEST_F(PresetsTest, TheModelClassesSeeCountNamesAndExports) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(facade.getPresetCount(), 2);
  EXPECT_EQ(facade.getPresetName(1), "(unnamed)");
  TStringList exported;
  Project().GetPreset(0)->ExportAsText(exported, 0);
  EXPECT_EQ(LinesOf(facade.exportPresetAsText(0).value()), LinesOf(exported));
  for (const int32_t missing : {-1, 2}) {
    EXPECT_EQ(facade.getPresetName(missing), std::nullopt);
    EXPECT_EQ(facade.exportPresetAsText(missing), std::nullopt);
    EXPECT_EQ(facade.getPresetClipboardData(missing), std::nullopt);
  }
}

}  // namespace
}  // namespace apptest
