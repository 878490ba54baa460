// The facade's translator operations: the display lists, the lookups, the
// edits by position and by name, add, copy, paste, move and delete.
#include <gtest/gtest.h>

#include <string>

#include "app/QVFacade.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// A translator fills five strings of a display list: active flag, name, incoming action, outgoing
// action and options. Lists of several translators put such groups end to end, so an empty string
// still has to hold its place.
const Lines kEchoLines = {"true", "Echo", "Note On ch.1: Note pp, vel qq",
                          "Note Off ch.1: Note pp, vel qq", ""};
// Being disabled shows twice, as "false" in front and as "disabled" among the options. The fourth
// string is empty because Quiet has no outgoing action. The edit test takes the three options away
// one by one and relies on this order.
const Lines kQuietLines = {"false", "Quiet", "CC ch.1: Channel Volume (#7), 127", "",
                           "stop,disabled,swallow"};

using TranslatorsTest = FacadeTest;

Lines joined(const Lines& first, const Lines& second) {
  Lines all = first;
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

TEST_F(TranslatorsTest, TheDisplayListsGiveFlagNameTriggerActionAndOptions) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(LinesOf(facade.getTranslators(0)), joined(kEchoLines, kQuietLines));
  // A preset without translators gives an empty list, not a failure.
  EXPECT_EQ(LinesOf(facade.getTranslators(1)), Lines{});
  EXPECT_EQ(LinesOf(facade.getTranslator(0, 1)), kQuietLines);
  // Starts with a line of its own to show that the call adds to the caller's list and does not
  // clear it.
  TStringList appended;
  appended.Add("before");
  facade.getTransMsgDisplayStrings(*facade.getTransMsgFromPreset(0, 0), appended);
  EXPECT_EQ(LinesOf(appended), joined({"before"}, kEchoLines));
  // The third string follows the stop option, not swallow: Echo still shows "false" there after
  // the edit test has set its swallow flag.
  EXPECT_EQ(LinesOf(facade.getTranslatorGeneralInfo(0, 0)), (Lines{"Echo", "true", "false"}));
  EXPECT_EQ(LinesOf(facade.getTranslatorGeneralInfo(0, 1)), (Lines{"Quiet", "false", "true"}));
  EXPECT_TRUE(facade.isEnabled(0, 0));
  EXPECT_FALSE(facade.isEnabled(0, 1));
  // The opposite of the "swallow" option: Quiet swallows its trigger, so the original is not
  // passed on.
  EXPECT_TRUE(facade.isOutputOriginal(0, 0));
  EXPECT_FALSE(facade.isOutputOriginal(0, 1));
}

TEST_F(TranslatorsTest, WithoutFriendlyDescriptionsTheActionsShowTheirTechnicalForm) {
  QVFacade& facade = WithProject();
  facade.setFriendlyDescription(false);
  EXPECT_EQ(LinesOf(facade.getTranslator(0, 0)),
            (Lines{"true", "Echo", "MIDI 90 pp qq", "MIDI 80 pp qq", ""}));
  // Switching back gives the friendly texts again, so the setting changes how actions are shown
  // and not the actions themselves.
  facade.setFriendlyDescription(true);
  EXPECT_EQ(LinesOf(facade.getTranslator(0, 0)), kEchoLines);
}

TEST_F(TranslatorsTest, TheLookupsGiveTheTranslatorAndItsTwoSides) {
  QVFacade& facade = WithProject();
  TTransMsg* echo = Project().GetPreset(0)->GetTransMsg(0);
  // These checks compare pointers: the lookups by index and by name must give the preset's own
  // translator, not a copy.
  EXPECT_EQ(facade.getTransMsgFromPreset(0, 0), echo);
  EXPECT_EQ(facade.getTransMsgFromPreset("Verse", "Echo"), echo);
  EXPECT_EQ(facade.getAction(0, 0, true), echo->GetInAction());
  EXPECT_EQ(facade.getAction(0, 0, false), echo->GetOutAction());
  EXPECT_EQ(facade.getInAction(0, 1), Project().GetPreset(0)->GetTransMsg(1)->GetInAction());
  // A translator without an outgoing action gives null here and does not fail, so callers have to
  // check the result.
  EXPECT_EQ(facade.getOutAction(0, 1), nullptr);
}

// The edits build on each other: Quiet goes from "stop,disabled,swallow" to "stop,swallow", then
// "swallow", then no options at all, so the order of the steps matters.
TEST_F(TranslatorsTest, EditsChangeTheFlagsAndNameAndAnswerWithTheDisplayStrings) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(LinesOf(facade.setEnabled(0, 1, true)),
            (Lines{"true", "Quiet", kQuietLines[2], "", "stop,swallow"}));
  // The flag given is the stop option itself: false removes "stop" from the options.
  EXPECT_EQ(LinesOf(facade.setEnableProcessing(0, 1, false)),
            (Lines{"true", "Quiet", kQuietLines[2], "", "swallow"}));
  facade.setTranslatorSwallow(0, 1, false);
  EXPECT_TRUE(facade.isOutputOriginal(0, 1));
  EXPECT_EQ(LinesOf(facade.renameTranslator(0, 1, "Loud")),
            (Lines{"true", "Loud", kQuietLines[2], "", ""}));
  facade.setTranslatorSwallow(0, 0, true);
  EXPECT_EQ(LinesOf(facade.setEnabled("Verse", "Echo", false)),
            (Lines{"false", "Echo", kEchoLines[2], kEchoLines[3], "disabled,swallow"}));
  EXPECT_EQ(LinesOf(facade.getTranslatorGeneralInfo(0, 0)), (Lines{"Echo", "false", "false"}));
}

TEST_F(TranslatorsTest, AddCopyPasteMoveAndDeleteChangeThePresetsTranslators) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(LinesOf(facade.addTranslator(0, "Hit")), (Lines{"true", "Hit", "", "", ""}));
  // The empty name addresses the unnamed preset, which is the one at index 1.
  EXPECT_EQ(LinesOf(facade.addTranslator("", "Empty")), (Lines{"true", "Empty", "", "", ""}));
  EXPECT_EQ(facade.getTranslatorCount(1), 1);
  // Hit was added at the end, after Echo and Quiet, so it is at index 2.
  const TTransMsg* hit = facade.getTransMsgFromPreset(0, 2);
  const TTransMsg* echo = facade.getTransMsgFromPreset(0, 0);
  EXPECT_TRUE(hit->IsActive());
  EXPECT_TRUE(hit->GetOutputOriginal());
  EXPECT_FALSE(hit->GetStop());
  // A translator made later has the greater serial ID, whatever its position in the preset.
  EXPECT_GT(hit->GetSerialID(), echo->GetSerialID());

  // Copy Echo, paste it into the other preset: the copy keeps the name.
  const TStringList clipboard = facade.getTranslatorClipboardData(0, 0);
  // The last argument is the position: 0 puts the copy in front of Empty, as the list below shows.
  EXPECT_TRUE(facade.addTranslatorFromClipboardData(1, clipboard, 0));
  // There are two presets, so index 2 has none; pasting there answers false and does not fail.
  EXPECT_FALSE(facade.addTranslatorFromClipboardData(2, clipboard, 0));
  EXPECT_EQ(LinesOf(facade.getTranslators(1)), joined(kEchoLines, {"true", "Empty", "", "", ""}));

  // The translator at the lower index goes to the higher one.
  facade.moveTranslator(0, 2, 0);
  // Before the move the order was Echo, Quiet, Hit. Echo goes from 0 to 2 and the other two close
  // up, although the call names 2 first.
  EXPECT_EQ(LinesOf(facade.getTranslators(0)),
            joined(joined(kQuietLines, {"true", "Hit", "", "", ""}), kEchoLines));
  // Index 1 is Hit after the move; deleting Quiet by name then leaves Echo alone.
  EXPECT_TRUE(facade.delTranslator(0, 1));
  EXPECT_TRUE(facade.delTranslator("Verse", "Quiet"));
  EXPECT_EQ(LinesOf(facade.getTranslators(0)), kEchoLines);
}

TEST_F(TranslatorsTest, TheClipboardStringIsTheTranslatorsReadableTextWithTheIndexGiven) {
  QVFacade& facade = WithProject();
  // The 7 is printed as given and need not be the translator's position, which is 1. Unlike in the
  // display list, "disabled" is not among the options.
  EXPECT_EQ(facade.getClipboardString(facade.getTransMsgFromPreset(0, 1), 7),
            "[ ] Translator 7: Quiet\nOptions: stop,swallow\nIncoming: CC ch.1: Channel Volume "
            "(#7), 127\nOutgoing: \n");
}

// What the model classes show of a translator; a preset index without a
// preset counts no translators, a position without a translator fails as
// the lookup.
TEST_F(TranslatorsTest, TheModelClassesSeeNamesExportsAndActionTypes) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(facade.countTranslators(0), 2);
  EXPECT_EQ(facade.countTranslators(-1), 0);
  EXPECT_EQ(facade.countTranslators(2), 0);
  EXPECT_EQ(facade.getTranslatorName(0, 1), "Quiet");
  EXPECT_EQ(facade.getActionType(0, 1, true), ttMidi);
  // A missing action has type 0, where the action lookup gives null.
  EXPECT_EQ(facade.getActionType(0, 1, false), 0);
  TStringList exported;
  // Exporting the translator directly, with its position as the index, gives the text the facade
  // has to match.
  facade.getTransMsgFromPreset(0, 1)->ExportAsText(exported, 1, 0);
  EXPECT_EQ(LinesOf(facade.exportTranslatorAsText(0, 1)), LinesOf(exported));
  // Index 2 is one past the last translator.
  EXPECT_EQ(FailureOf([&] { facade.getTranslatorName(0, 2); }),
            "internal error: Translator with index '2' not found [getTransMsgFromPreset]");
  // The message names the preset, the part of the position that does not exist, and not the
  // translator.
  EXPECT_EQ(FailureOf([&] { facade.getActionType(3, 0, true); }),
            "internal error: preset with index '3' not found [getTransMsgFromPreset]");
}

}  // namespace
}  // namespace apptest
