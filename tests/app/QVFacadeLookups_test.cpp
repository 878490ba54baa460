// What the facade's operations give for a position or a name that the
// project does not have: the exact failure text, and a project that is
// unchanged. The project has two presets: "Verse" with the translators 0
// and 1 (1 without outgoing action) and an unnamed one without translators.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/QVFacade.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// Runs one facade call for each row of a table and checks that it fails with the row's exact text
// and leaves the project as it was. The parameterised test takes a snapshot, makes the call
// through FailureOf, compares the text and then compares a second snapshot with the first. Among
// the rows are positions just outside the presets and translators, names that nothing has, and
// empty names. Two single tests cover what does not fit a row: a new translator whose sides are
// still empty, and calls made after the application object is closed.
struct BadLookup {
  const char* name;
  std::function<void(QVFacade&)> call;
  std::string failure;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of BadLookup. With it a failed row is reported by its name; without it the struct would be
// printed as raw bytes.
void PrintTo(const BadLookup& lookup, std::ostream* out) { *out << lookup.name; }

// FacadeTest already brings the GoogleTest base class, so only the parameter interface is added
// here; TestWithParam would bring in that base a second time.
class BadLookupTest : public FacadeTest, public ::testing::WithParamInterface<BadLookup> {};

// GoogleTest builds a new fixture for each row, so a row cannot see what an earlier one did to the
// project.
TEST_P(BadLookupTest, FailsWithItsTextAndChangesNothing) {
  QVFacade& facade = WithProject();
  // Taken after the project is set up and before the call, so that a difference found later can
  // only come from the call.
  const Lines before = Snapshot();
  // The row's function returns void, so a value the operation gives back is dropped; only the
  // failure text counts. The comparison covers the whole text, including the operation's tag in
  // square brackets.
  EXPECT_EQ(FailureOf([&] { GetParam().call(facade); }), GetParam().failure);
  // Catches an operation that changes something first and only then finds that its target is
  // missing.
  EXPECT_EQ(Snapshot(), before);
}

// Index 2 is one past the end, as the presets are 0 and 1. The text ends in a space because each
// row appends its own tag: with "[delPreset]" it becomes "preset with index '2' not found
// [delPreset]".
const std::string kNoPreset2 = "internal error: preset with index '2' not found ";
// The second wording for a missing preset, also completed by a tag. The two are not
// interchangeable: delPreset and getTranslators report the preset, while renamePreset, movePreset
// and the flag operations report its translator list.
const std::string kNoListIn2 =
    "internal error: translator list in preset with index '2' not found ";
// Complete with its tag, unlike the two texts above. The rows for getTranslator, setEnabled,
// getAction and others expect this same tag and not their own name, so renaming it in the facade
// changes the expected text of all of them.
const std::string kLookupPast =
    "internal error: Translator with index '2' not found [getTransMsgFromPreset]";
// A negative position gives a different text from one past the end, and also names the preset. In
// preset 0, translator 2 gives "Translator with index '2' not found", while translator -1 gives
// the longer text about the translator list.
const std::string kLookupNegative =
    "internal error: Translator list for Translator with index '-1', in preset with index '0' "
    "not found [getTransMsgFromPreset]";

// To add a row, give it a unique name of letters, digits or underscores, since the last argument
// makes it part of the test's name. Copy the tag from what the facade reports, not from the
// method's name: getTranslatorCount gives "[getPresetCount]" and addTranslator gives "[add
// Translator]", with a space. For moveTranslator the index in the text is the one that is out of
// range: moving 2 to 0 reports '2', moving 0 to -1 reports '-1'.
INSTANTIATE_TEST_SUITE_P(
    Operations, BadLookupTest,
    ::testing::Values(
        // Presets by index: negative and one past the end.
        BadLookup{"CountOfNegativePreset", [](QVFacade& m) { m.getTranslatorCount(-1); },
                  "internal error: preset with index '-1' not found [getPresetCount]"},
        BadLookup{"CountPastTheEnd", [](QVFacade& m) { m.getTranslatorCount(2); },
                  kNoPreset2 + "[getPresetCount]"},
        BadLookup{"IsEnabled", [](QVFacade& m) { m.isEnabled(2); }, kNoListIn2 + "[isEnabled]"},
        BadLookup{"SetEnabled", [](QVFacade& m) { m.setEnabled(-1, false); },
                  "internal error: translator list in preset with index '-1' not found "
                  "[setEnabled]"},
        BadLookup{"IsAlwaysActive", [](QVFacade& m) { m.IsAlwaysActivePresetSwitchIgnore(2); },
                  kNoListIn2 + "[IsAlwaysActivePresetSwitchIgnore]"},
        BadLookup{"SetAlwaysActive",
                  [](QVFacade& m) { m.SetAlwaysActivePresetSwitchIgnore(2, true); },
                  kNoListIn2 + "[SetAlwaysActivePresetSwitchIgnore]"},
        BadLookup{"RenamePreset", [](QVFacade& m) { m.renamePreset(2, "X"); },
                  kNoListIn2 + "[renamePreset]"},
        BadLookup{"MovePreset", [](QVFacade& m) { m.movePreset(2, 0); },
                  kNoListIn2 + "[movePreset]"},
        BadLookup{"DelPreset", [](QVFacade& m) { m.delPreset(2); }, kNoPreset2 + "[delPreset]"},
        BadLookup{"GetTranslators", [](QVFacade& m) { m.getTranslators(2); },
                  kNoPreset2 + "[getTranslators]"},
        BadLookup{"AddTranslator", [](QVFacade& m) { m.addTranslator(2, "X"); },
                  kNoPreset2 + "[add Translator]"},
        BadLookup{"DelTranslatorInNoPreset", [](QVFacade& m) { m.delTranslator(2, 0); },
                  kNoPreset2 + "[delTranslator]"},
        BadLookup{"MoveTranslatorInNoPreset", [](QVFacade& m) { m.moveTranslator(2, 0, 1); },
                  kNoPreset2 + "[moveTranslator]"},
        // Translators by position: no preset, negative, one past the end,
        // a preset without translators.
        BadLookup{"TranslatorInNoPreset", [](QVFacade& m) { m.getTranslator(2, 0); },
                  kNoPreset2 + "[getTransMsgFromPreset]"},
        BadLookup{"NegativeTranslator", [](QVFacade& m) { m.getTranslator(0, -1); },
                  kLookupNegative},
        BadLookup{"TranslatorPastTheEnd", [](QVFacade& m) { m.getTranslator(0, 2); }, kLookupPast},
        BadLookup{"TranslatorOfEmptyPreset", [](QVFacade& m) { m.getTranslator(1, 0); },
                  "internal error: Translator with index '0' not found [getTransMsgFromPreset]"},
        BadLookup{"GeneralInfo", [](QVFacade& m) { m.getTranslatorGeneralInfo(0, 2); },
                  kLookupPast},
        BadLookup{"IsTranslatorEnabled", [](QVFacade& m) { m.isEnabled(0, -1); }, kLookupNegative},
        BadLookup{"SetTranslatorEnabled", [](QVFacade& m) { m.setEnabled(0, 2, false); },
                  kLookupPast},
        BadLookup{"SetStop", [](QVFacade& m) { m.setEnableProcessing(0, 2, true); }, kLookupPast},
        BadLookup{"RenameTranslator", [](QVFacade& m) { m.renameTranslator(0, -1, "X"); },
                  kLookupNegative},
        BadLookup{"IsOutputOriginal", [](QVFacade& m) { m.isOutputOriginal(0, 2); }, kLookupPast},
        BadLookup{"SetSwallow", [](QVFacade& m) { m.setTranslatorSwallow(0, 2, true); },
                  kLookupPast},
        BadLookup{"GetAction", [](QVFacade& m) { m.getAction(0, 2, true); }, kLookupPast},
        BadLookup{"GetInAction", [](QVFacade& m) { m.getInAction(1, 0); },
                  "internal error: Translator with index '0' not found [getTransMsgFromPreset]"},
        BadLookup{"GetOutAction", [](QVFacade& m) { m.getOutAction(0, -1); }, kLookupNegative},
        BadLookup{"MissingOutgoingAction", [](QVFacade& m) { m.getAction(0, 1, false); },
                  "internal error: outgoing action not found in translator with index '1' in "
                  "preset with index '0' [getAction]"},
        // Deleting and moving a translator that does not exist fails.
        BadLookup{"DelTranslatorPastTheEnd", [](QVFacade& m) { m.delTranslator(0, 2); },
                  "internal error: translator with index '2' not found [delTranslator]"},
        BadLookup{"DelNegativeTranslator", [](QVFacade& m) { m.delTranslator(0, -1); },
                  "internal error: translator with index '-1' not found [delTranslator]"},
        BadLookup{"MoveFromPastTheEnd", [](QVFacade& m) { m.moveTranslator(0, 2, 0); },
                  "internal error: translator with index '2' not found [moveTranslator]"},
        BadLookup{"MoveToNegative", [](QVFacade& m) { m.moveTranslator(0, 0, -1); },
                  "internal error: translator with index '-1' not found [moveTranslator]"},
        BadLookup{"NoTranslatorForClipboard", [](QVFacade& m) { m.getClipboardString(nullptr, 0); },
                  "internal error: translator not found [getClipboardString]"},
        // A translator without a name cannot be made.
        BadLookup{"RenameToNothing", [](QVFacade& m) { m.renameTranslator(0, 0, ""); },
                  "internal error: a translator needs a name [renameTranslator]"},
        BadLookup{"AddWithoutName", [](QVFacade& m) { m.addTranslator(0, ""); },
                  "internal error: a translator needs a name [add Translator]"},
        // By name: names match exactly.
        BadLookup{"PresetNamedForEnable", [](QVFacade& m) { m.setEnabled("verse", false); },
                  "internal error: preset named 'verse' not found [setEnabled]"},
        BadLookup{"PresetNamedForDelete", [](QVFacade& m) { m.delPreset("Chorus"); },
                  "internal error: preset named 'Chorus' not found [delPreset]"},
        BadLookup{"PresetOfTranslatorToEnable",
                  [](QVFacade& m) { m.setEnabled("Chorus", "Echo", false); },
                  "internal error: preset named 'Chorus' not found [setEnabled]"},
        BadLookup{"TranslatorNamedForEnable",
                  [](QVFacade& m) { m.setEnabled("Verse", "echo", false); },
                  "internal error: translator named 'echo' not found [setEnabled]"},
        BadLookup{"PresetOfTranslatorToDelete",
                  [](QVFacade& m) { m.delTranslator("Chorus", "Echo"); },
                  "internal error: preset named 'Chorus' not found [delTranslator]"},
        BadLookup{"TranslatorNamedForDelete",
                  [](QVFacade& m) { m.delTranslator("Verse", "Nothing"); },
                  "internal error: translator named 'Nothing' not found [delTranslator]"},
        BadLookup{"PresetNamedForAdd", [](QVFacade& m) { m.addTranslator("Chorus", "X"); },
                  "internal error: preset named 'Chorus' not found [add Translator]"},
        BadLookup{"PresetWithName", [](QVFacade& m) { m.getTransMsgFromPreset("Chorus", "Echo"); },
                  "internal error: preset with name 'Chorus' not found [getTransMsgFromPreset]"},
        BadLookup{"TranslatorWithName",
                  [](QVFacade& m) { m.getTransMsgFromPreset("Verse", "Loud"); },
                  "internal error: Translator with name 'Loud' not found [getTransMsgFromPreset]"}),
    [](const ::testing::TestParamInfo<BadLookup>& info) { return std::string(info.param.name); });

// The same empty side is a failure for getAction but a null pointer from getInAction, so callers
// of getInAction have to check the result. A translator that does not exist is a failure for both,
// as the table above shows.
TEST_F(FacadeTest, AnEmptySideOfANewTranslatorIsNotFoundByGetAction) {
  QVFacade& facade = WithProject();
  // Preset 1 has no translators, so the new one gets index 0 there.
  facade.addTranslator(1, "Blank");
  // The last argument chooses the side: true asks for the incoming trigger, false for the outgoing
  // action, as in the row MissingOutgoingAction.
  EXPECT_EQ(FailureOf([&] { facade.getAction(1, 0, true); }),
            "internal error: incoming trigger not found in translator with index '0' in preset "
            "with index '1' [getAction]");
  EXPECT_EQ(facade.getInAction(1, 0), nullptr);
}

// Samples a read, an edit, a MIDI command and a file operation. The arguments would be acceptable
// on an open project, for example preset 0 for the new translator, so the failure comes from the
// closing alone.
TEST_F(FacadeTest, AfterCloseEveryOperationFailsInsteadOfReachingTheDeletedEngine) {
  QVFacade& facade = WithProject();
  // The reference to the facade is taken before this and used after it, as a caller that outlives
  // the engine would do.
  Master().Close();
  // This text carries no tag of the operation, so one string serves all four calls.
  const std::string closed = "internal error: the application object is closed";
  EXPECT_EQ(FailureOf([&] { facade.getPresetNames(); }), closed);
  EXPECT_EQ(FailureOf([&] { facade.addTranslator(0, "X"); }), closed);
  EXPECT_EQ(FailureOf([&] { facade.panic(); }), closed);
  EXPECT_EQ(FailureOf([&] { facade.saveProject(path("after.yqvp")); }), closed);
}

}  // namespace
}  // namespace apptest
