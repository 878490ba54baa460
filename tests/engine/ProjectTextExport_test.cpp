// The readable text export of a project, its presets and translators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TStringList.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiAliasManager.h"
#include "tests/engine/TransActionTestKinds.h"

namespace {

using Lines = std::vector<std::string>;

// Copies the entries into a vector so that gtest can compare the whole export at once. An entry
// that holds line breaks itself stays one element.
Lines linesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

// A translator whose actions display as "test <name>"; the trigger counts as
// a MIDI trigger, so that a cleared output-original flag shows "swallow".
TTransMsg* translator(const std::string& name, const std::string& in, const std::string& out) {
  auto* t = new TTransMsg();
  t->CreateEmpty(name);
  // An empty name sets no action at all rather than an action with an empty name, and the tests
  // below depend on that difference.
  if (!in.empty()) {
    auto* trigger = new testkinds::TestAction(1, "tst1", ttMidi);
    trigger->name = in;
    t->SetInActionDirect(trigger, 0);
  }
  if (!out.empty()) {
    auto* action = new testkinds::TestAction(0);
    action->name = out;
    t->SetOutActionDirect(action, 0);
  }
  return t;
}

TMidiAlias* alias(const std::string& name, TAliasType type) {
  return TMidiAliasManager::instance()->GetAliasByName(name, type, true);
}

class TextExportTest : public ::testing::Test {
 protected:
  TextExportTest() : project(&params, nullptr) {}

  // Starts from a new list each time, because exporting appends to what the list already holds.
  Lines exported() {
    TStringList list;
    project.ExportAsText(list);
    return linesOf(list);
  }

  // Must stay declared above project: members are built in declaration order and destroyed in
  // reverse, so the address passed to the project's constructor outlives the project.
  TGlobalTranslateParams params;
  TPresetHandler project;
};

// The parentheses matter: with braces the initializer list constructor would win and give the two
// characters "=_" instead of 61 underscores.
const std::string kRule(61, '_');

TEST_F(TextExportTest, AProjectExportsItsTextsPortsPresetsAndTranslators) {
  // Directory and extension are dropped for the heading, leaving "My Project".
  project.SetFilename("/some/dir/My Project.yqvp");
  project.SetAuthorName("A");
  project.SetAuthorWWW("w");
  project.SetAuthorCopyright("c");
  project.SetComments("  one line  ");
  TMidiAliasList in;
  in.Add(alias("Keys", aliasMidiIn));
  // Only the IN ports are set on the project and only the OUT ports on the preset, so the export
  // has one port line for each and none for the direction left unset.
  project.SetDefaultInPorts(&in);

  project.AddPreset("Live");
  TTransList* live = project.GetPreset(0);
  TMidiAliasList out;
  out.Add(alias("Synth", aliasMidiOut));
  live->SetDefaultOutPorts(&out);
  TTransMsg* note = translator("Note", "n", "o");
  // Two options at once show that they share one line, joined by a comma without a space.
  note->SetStop(1);
  note->SetOutputOriginal(0);
  TTransStepMath rules;
  // The line break separates two rules, which come out as two entries indented by two spaces.
  ASSERT_TRUE(rules.SetCode(std::string("pp=1\nqq=2"), nullptr));
  note->SetStepMath(&rules);
  live->Add(note);
  // Has an outgoing action but no incoming one, so its export ends after the heading and
  // "Outgoing: test o" does not appear.
  TTransMsg* quiet = translator("Quiet", "", "o");
  quiet->SetActive(0);
  live->Add(quiet);
  project.AddPreset("");
  project.GetPreset(1)->SetActive(0);

  // The underscore rule stands before each preset, while an empty entry closes the preset's own
  // lines and each translator's block.
  EXPECT_EQ(exported(), (Lines{"Project: My Project",
                               " Author:   A",
                               " Website:  w",
                               " Copyright:c",
                               " Comments: one line",
                               " Project MIDI IN ports:   Keys",
                               kRule,
                               "[x] Preset 0: Live",
                               " Default MIDI OUT ports:  Synth",
                               "",
                               "[x] Translator 0.0: Note",
                               "Options: stop,swallow",
                               "Incoming: test n",
                               "Rules:",
                               "  pp=1",
                               "  qq=2",
                               "Outgoing: test o",
                               "",
                               "[ ] Translator 0.1: Quiet",
                               "",
                               kRule,
                               "[ ] Preset 1: (unnamed)",
                               ""}));
}

TEST_F(TextExportTest, AnEmptyProjectExportsOnlyItsNameLine) {
  EXPECT_EQ(exported(), (Lines{"Project: "}));
}

TEST_F(TextExportTest, CommentsWithLineBreaksAreOneEntryBetweenAHeadingAndAnEmptyLine) {
  // Outer blanks and line breaks are trimmed first, and what remains decides the form. "\n  single
  // \r\n" becomes "single" and fits on the heading's line, a lone \r inside still counts as a
  // break, and " \n " leaves nothing, so even the heading is omitted.
  const std::pair<std::string, Lines> cases[] = {
      {"first\nsecond", {" Comments:", "first\nsecond", ""}},
      {"first\rsecond\n", {" Comments:", "first\rsecond", ""}},
      {"\n  single \r\n", {" Comments: single"}},
      {" \n ", {}},
  };
  for (const auto& [comments, expected] : cases) {
    SCOPED_TRACE(comments);
    project.SetComments(comments);
    Lines lines = exported();
    // Drops the "Project: " line, which is present even when no file name is set.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(TextExportTest, ATranslatorsHeadingNamesThePresetAndTranslatorNumbersGiven) {
  TTransMsg* t = translator("Name", "n", "");
  struct Case {
    int translatorIndex;
    int presetIndex;
    int active;
    std::string heading;
  };
  // The heading puts the preset first although the call passes the translator first: indexes 2 and
  // 1 give "1.2". A preset of -1 leaves just the translator number, and a translator of -1 removes
  // the number altogether, even with preset 4.
  const Case cases[] = {
      {2, 1, 0, "[ ] Translator 1.2: Name"},
      {3, -1, 1, "[x] Translator 3: Name"},
      {-1, 4, 1, "[x] Translator: Name"},
      {-1, -1, 1, "[x] Translator: Name"},
  };
  for (const Case& c : cases) {
    t->SetActive(c.active);
    TStringList list;
    t->ExportAsText(list, c.translatorIndex, c.presetIndex);
    EXPECT_EQ(linesOf(list), (Lines{c.heading, "Incoming: test n", "Outgoing: "}));
  }

  // A list that already has entries gets an empty one as separator before the heading; the empty
  // lists above got none.
  TStringList nonEmpty;
  nonEmpty.Add("before");
  t->ExportAsText(nonEmpty, 0, 0);
  EXPECT_EQ(linesOf(nonEmpty),
            (Lines{"before", "", "[x] Translator 0.0: Name", "Incoming: test n", "Outgoing: "}));
  // This translator was never added to a preset, so the test has to delete it itself.
  delete t;
}

TEST_F(TextExportTest, WithoutIncomingDisplayTextRulesAndOutgoingAreLeftOut) {
  TTransMsg* t = translator("Name", "", "o");
  t->SetStop(1);
  TTransStepMath rules;
  ASSERT_TRUE(rules.SetCode(std::string("pp=1"), nullptr));
  t->SetStepMath(&rules);
  TStringList list;
  t->ExportAsText(list, 0, 0);
  // Options do not depend on the incoming action and still appear, unlike the rule "pp=1" and the
  // outgoing "o".
  EXPECT_EQ(linesOf(list), (Lines{"[x] Translator 0.0: Name", "Options: stop"}));
  delete t;
}

TEST_F(TextExportTest, APresetWithoutIndexLeavesTheNumberOutAndItsTranslatorsTooAreUnnumbered) {
  project.AddPreset("Solo");
  TTransList* preset = project.GetPreset(0);
  preset->Add(translator("T", "n", "o"));
  TStringList list;
  preset->ExportAsText(list, -1);
  // The translator keeps its position 0 in the preset and loses only the preset part, giving "0"
  // instead of "0.0". No underscore rule precedes the preset here.
  EXPECT_EQ(linesOf(list), (Lines{"[x] Preset: Solo", "", "[x] Translator 0: T", "Incoming: test n",
                                  "Outgoing: test o", ""}));
}

}  // namespace
