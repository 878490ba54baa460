/*
 * Checks a translator from setup to deletion: its text forms are written and read back, its
 * actions and rules are replaced, and it is then matched, triggered, shared and released. Most
 * tests build one from probe action strings, change it through its setters or ImportOptions, and
 * compare the exported string, the reports collected by a RecordingErrorHandler or the usage
 * counts of a TTransList. Leaks and early deletion show in the process-wide count of live probe
 * actions. A translator added to a TTransList belongs to that list, while the others are held by
 * the test itself.
 */
#include "engine/TransMsg.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EventShows.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectListener.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransStepMath.h"
#include "engine/VariableNames.h"
#include "tests/engine/TransMsgTestKinds.h"
#include "tests/support/ErrorRecorders.h"

using transmsgkinds::ProbeAction;
using transmsgkinds::probeString;

namespace {

// The probe counters are process-wide and are not reset here. Tests that expect an exact number of
// executions or live actions therefore rely on starting from zero, which means one process per
// test. A test that compares these counters must also have destroyed its own translators first, or
// must count their actions in.
class TransMsgTest : public ::testing::Test {
 protected:
  void SetUp() override { transmsgkinds::registerProbeKinds(); }

  // A translator with a MIDI probe trigger and a keystroke probe action.
  static std::unique_ptr<TTransMsg> makeTranslator(const std::string& name = "t") {
    // The flags after Create are the defaults the export test shows: active 1, stop 0, output
    // original 1. The name is set separately because a TTransList refuses a translator without
    // one.
    auto translator = std::make_unique<TTransMsg>();
    translator->Create(probeString("Tmid", "in"), probeString("Tkey", "out"));
    translator->SetName(name);
    return translator;
  }

  static std::unique_ptr<TTransStepMath> makeRules(const std::string& code) {
    auto rules = std::make_unique<TTransStepMath>();
    // A failed SetCode is recorded with EXPECT because the ASSERT macros return void and cannot be
    // used in a function with a result. Callers often pass the temporary's get() straight to
    // SetStepMath, which works because SetStepMath copies the rules before the temporary dies at
    // the end of the statement.
    EXPECT_TRUE(rules->SetCode(code, nullptr));
    return rules;
  }
};

// ---- Options string

TEST_F(TransMsgTest, OptionsExportWritesFlagsDelayRulesAndTheKeptTail) {
  // The expected rules text comes from the rules' own export, so this test fixes where the rules
  // stand in the options string, not how they are written.
  const std::string rulesString = makeRules("pp=1")->ExportToString();
  struct Case {
    const char* what;
    void (*setup)(TTransMsg&);
    std::string expected;
  };
  // Flags come first, then the delay, the rules and last the kept tail. A flag is written as 00 or
  // 01 whatever its stored value, so 7 and -1 both give 01. The delay depends on its unit: 250
  // with the millisecond unit gives Dlay250:Millis, while 40 without a unit gives nothing.
  const Case cases[] = {
      {"defaults", [](TTransMsg&) {}, "Actv01Stop00OutO01"},
      {"cleared and set flags",
       [](TTransMsg& t) {
         t.SetActive(0);
         t.SetStop(1);
         t.SetOutputOriginal(0);
       },
       "Actv00Stop01OutO00"},
      {"any non-zero flag is 01",
       [](TTransMsg& t) {
         t.SetActive(7);
         t.SetStop(-1);
       },
       "Actv01Stop01OutO01"},
      {"delay in milliseconds",
       [](TTransMsg& t) {
         t.GetOutAction()->setDelay(TVarOrNumber(false, 250));
         t.GetOutAction()->setDelayUnit(DelayUnitMilliseconds);
       },
       "Actv01Stop00OutO01Dlay250:Millis"},
      {"delay in a variable, seconds",
       [](TTransMsg& t) {
         // A delay held in a variable is written by the variable's name, not by its index, so the
         // index of ga comes out as Dlayga:Seconds.
         t.GetOutAction()->setDelay(TVarOrNumber(true, getVariableIndex("ga")));
         t.GetOutAction()->setDelayUnit(DelayUnitSeconds);
       },
       "Actv01Stop00OutO01Dlayga:Seconds"},
      {"negative delay",
       [](TTransMsg& t) {
         t.GetOutAction()->setDelay(TVarOrNumber(false, -5));
         t.GetOutAction()->setDelayUnit(DelayUnitMilliseconds);
       },
       "Actv01Stop00OutO01Dlay-5:Millis"},
      {"a delay value without unit is not written",
       [](TTransMsg& t) { t.GetOutAction()->setDelay(TVarOrNumber(false, 40)); },
       "Actv01Stop00OutO01"},
      {"rules", [](TTransMsg& t) { t.SetStepMath(makeRules("pp=1").get()); },
       "Actv01Stop00OutO01" + rulesString},
      {"an empty rule list is not written",
       [](TTransMsg& t) {
         TTransStepMath empty;
         t.SetStepMath(&empty);
       },
       "Actv01Stop00OutO01"},
      {"unknown tail after the rules",
       [](TTransMsg& t) {
         // The import leaves XxYz0000 as the kept tail, and the rules are set only afterwards.
         // They must still be written before the tail, because reading stops at the first option
         // it does not know and would never reach rules placed behind it.
         t.ImportOptions("Actv01XxYz0000", nullptr);
         t.SetStepMath(makeRules("pp=1").get());
       },
       "Actv01Stop00OutO01" + rulesString + "XxYz0000"},
  };
  for (const Case& c : cases) {
    auto translator = makeTranslator();
    c.setup(*translator);
    EXPECT_EQ(translator->GetOptionsExportString(), c.expected) << c.what;
  }
}

TEST_F(TransMsgTest, OptionsImportReadsValidStringsAndKeepsTheFirstUnreadableOption) {
  // Reading stops at the first option that cannot be read, and everything from its name onwards is
  // kept and reported once. A delay without an outgoing action is kept in the same way, but gets
  // its own message.
  const std::string corrupt = "corrupt options: ";
  const std::string noAction =
      "[internal error] cannot specify delay if no outgoing action is defined.";
  struct Case {
    std::string options;
    bool withOutAction;
    int active, stop, outputOriginal;
    int unit;
    std::string delay;   // text of the delay when unit != 0
    std::string kept;    // unrecognised options
    std::string report;  // empty: none
  };
  // Options may come in any order and flag values are hexadecimal in either case, so Ff and aA
  // both mean 1. In Actv00OutO00Actv0G the first two options are applied, then 0G fails: active
  // stays 0 and Actv0G is kept. Option names are case-sensitive, and a delay needs a number or
  // variable as well as a full unit word, so Dlay1:Milli is kept whole. Unit 2 stands for Millis,
  // 1 for Seconds and 0 for no delay.
  const Case cases[] = {
      {"", true, 1, 0, 1, 0, "", "", ""},
      {"Actv00Stop01OutO00", true, 0, 1, 0, 0, "", "", ""},
      {"OutO00Actv02", true, 1, 0, 0, 0, "", "", ""},
      {"ActvFfStopaA", true, 1, 1, 1, 0, "", "", ""},
      {"Actv01XxYz0000", true, 1, 0, 1, 0, "", "XxYz0000", corrupt + "XxYz0000"},
      // A flag whose value cannot be read keeps the value it had.
      {"Actv0", true, 1, 0, 1, 0, "", "Actv0", corrupt + "Actv0"},
      {"Stop01Actv0G", true, 1, 1, 1, 0, "", "Actv0G", corrupt + "Actv0G"},
      {"Actv00OutO00Actv0G", true, 0, 0, 0, 0, "", "Actv0G", corrupt + "Actv0G"},
      {"actv00", true, 1, 0, 1, 0, "", "actv00", corrupt + "actv00"},
      {"Actv00Stop", true, 0, 0, 1, 0, "", "Stop", corrupt + "Stop"},
      {"Actv00Stop01ZZZZ", true, 0, 1, 1, 0, "", "ZZZZ", corrupt + "ZZZZ"},
      {"Dlay100:Millis", true, 1, 0, 1, 2, "100", "", ""},
      {"Dlay2:SecondsStop01", true, 1, 1, 1, 1, "2", "", ""},
      {"Dlayga:Seconds", true, 1, 0, 1, 1, "ga", "", ""},
      {"Dlay-7:Millis", true, 1, 0, 1, 2, "-7", "", ""},
      {"Dlay1:Millis", true, 1, 0, 1, 2, "1", "", ""},
      {"Dlay1:Milli", true, 1, 0, 1, 0, "", "Dlay1:Milli", corrupt + "Dlay1:Milli"},
      {"Dlay100:Minutes", true, 1, 0, 1, 0, "", "Dlay100:Minutes", corrupt + "Dlay100:Minutes"},
      {"Dlay:Millis0000", true, 1, 0, 1, 0, "", "Dlay:Millis0000", corrupt + "Dlay:Millis0000"},
      {"Stop01Dlay100:Millis", false, 1, 1, 1, 0, "", "Dlay100:Millis", noAction},
  };
  for (const Case& c : cases) {
    auto translator = makeTranslator();
    // The delay is stored in the outgoing action, so without one the Dlay option has nowhere to
    // go. Options before it still count: Stop01 is applied in that case.
    if (!c.withOutAction) translator->FreeOutAction(0);
    RecordingErrorHandler errors;
    // An import gives the translator a new serial number even if the string is empty or partly
    // unreadable, so the old number is saved for the comparison below.
    const int serial = translator->GetSerialID();
    translator->ImportOptions(c.options, &errors);
    SCOPED_TRACE(c.options);
    EXPECT_EQ(translator->IsActive(), c.active);
    EXPECT_EQ(translator->GetStop(), c.stop);
    EXPECT_EQ(translator->GetOutputOriginal(), c.outputOriginal);
    EXPECT_EQ(translator->GetUnrecognizedOptions(), c.kept);
    EXPECT_NE(translator->GetSerialID(), serial);
    if (c.withOutAction) {
      EXPECT_EQ(translator->GetOutAction()->getDelayUnit(), c.unit);
      if (c.unit != 0) {
        EXPECT_EQ(translator->GetOutAction()->getDelay().toString(), c.delay);
      }
    }
    if (c.report.empty()) {
      EXPECT_TRUE(errors.reports().empty());
    } else {
      // The size is asserted before the reports are indexed, since a missing report would
      // otherwise lead to a read past the end of the vector.
      ASSERT_EQ(errors.reports().size(), 1u);
      EXPECT_EQ(errors.reports()[0].text, c.report);
      EXPECT_EQ(errors.reports()[0].type, 1);
      EXPECT_EQ(errors.reports()[0].sender, translator.get());
    }
  }
}

TEST_F(TransMsgTest, OptionsImportReadsRulesAndKeepsWhatARulesExceptionInterrupts) {
  const std::string rulesString = makeRules("pp=1\nqq=pp+2")->ExportToString();
  auto translator = makeTranslator();
  // The rules stand in the middle on purpose: the rules reader has to stop where OutO00 begins and
  // hand the rest back. The export then moves the rules behind the flags, so the written string
  // differs in order from the one read.
  translator->ImportOptions("Stop01" + rulesString + "OutO00", nullptr);
  ASSERT_NE(translator->GetStepMath(), nullptr);
  EXPECT_EQ(translator->GetStepMath()->ExportToString(), rulesString);
  EXPECT_EQ(translator->GetOutputOriginal(), 0);
  EXPECT_EQ(translator->GetOptionsExportString(), "Actv01Stop01OutO00" + rulesString);

  RecordingErrorHandler errors;
  // Here the rules reader throws instead of merely failing to recognise the text. The report then
  // has type 0 and carries the exception's message, while ordinary unreadable options give type 1.
  // The option is kept from its name onwards, as StMaXYZW0001, and Actv00 before it stays applied.
  translator->ImportOptions("Actv00StMaXYZW0001", &errors);
  ASSERT_EQ(errors.reports().size(), 1u);
  EXPECT_EQ(errors.reports()[0].type, 0);
  EXPECT_EQ(errors.reports()[0].text, "corrupt options: Wrong string format");
  EXPECT_EQ(translator->IsActive(), 0);
  EXPECT_EQ(translator->GetUnrecognizedOptions(), "StMaXYZW0001");
  // Stop was 1 and output original 0 before this import. Neither is named in the new string, so
  // both are back at their defaults. The two rules read earlier are not written any more either:
  // only the kept text follows the flags.
  EXPECT_EQ(translator->GetOptionsExportString(), "Actv00Stop00OutO01StMaXYZW0001");
}

TEST_F(TransMsgTest, OptionsImportKeepsDelayAndRulesTheStringDoesNotSet) {
  auto translator = makeTranslator();
  translator->GetOutAction()->setDelay(TVarOrNumber(false, 250));
  translator->GetOutAction()->setDelayUnit(DelayUnitMilliseconds);
  translator->SetStepMath(makeRules("pp=1").get());
  // Flags missing from the string go back to their defaults, but a missing delay or missing rules
  // leave the present ones alone. Code that wants the rules gone has to call SetStepMath(nullptr)
  // or set the translator up again.
  translator->ImportOptions("Actv00", nullptr);
  EXPECT_EQ(translator->IsActive(), 0);
  EXPECT_EQ(translator->GetOutAction()->getDelayUnit(), DelayUnitMilliseconds);
  EXPECT_EQ(translator->GetStepMath()->GetCount(), 1);

  translator->ImportOptions("Dlay3:Seconds", nullptr);
  // The new delay replaces the old 250 milliseconds in both value and unit: 3 seconds are returned
  // as 3 * 1000 = 3000.
  EXPECT_EQ(translator->getOutActionDelayMillis(_TOutgoingActionParams{}), 3000);
}

TEST_F(TransMsgTest, AnUnknownTailSurvivesRepeatedExportAndImport) {
  auto translator = makeTranslator();
  RecordingErrorHandler errors;
  translator->ImportOptions("Actv00Dlay5:MillisNew1abcdef", &errors);
  const std::string first = translator->GetOptionsExportString();
  EXPECT_EQ(first, "Actv00Stop00OutO01Dlay5:MillisNew1abcdef");
  auto copy = makeTranslator();
  copy->ImportOptions(first, &errors);
  EXPECT_EQ(copy->GetOptionsExportString(), first);
  // Both imports share one recorder. The tail is reported again on the second load, since the
  // exported string still contains it, which makes two reports in all.
  ASSERT_EQ(errors.reports().size(), 2u);
  EXPECT_EQ(errors.reports()[1].text, "corrupt options: New1abcdef");
}

TEST_F(TransMsgTest, AKeptTailThatWouldRunIntoTheRulesStaysApartFromThem) {
  // The rules end with an operand and have no end mark: written straight
  // before a tail that begins with a digit or an operator code, pp=1 would
  // read back as pp=17 or pp=1+5.
  for (const std::string tail : {"7abc", "+5zzzz", "-1Stop", "0x1Fxx"}) {
    auto translator = makeTranslator();
    // Stop01 separates the rules from the tail in this first string, so the starting state is
    // certain. The export writes the rules after the flags and so removes that separation, which
    // is what puts the tail next to pp=1.
    translator->ImportOptions("StMa00000001pp=1Stop01" + tail, nullptr);
    ASSERT_EQ(translator->GetUnrecognizedOptions(), tail);
    const std::string written = translator->GetOptionsExportString();
    auto copy = makeTranslator();
    RecordingErrorHandler errors;
    copy->ImportOptions(written, &errors);
    ASSERT_NE(copy->GetStepMath(), nullptr) << written;
    EXPECT_EQ(copy->GetStepMath()->ExportToString(), "StMa00000001pp=1") << written;
    EXPECT_EQ(copy->GetUnrecognizedOptions(), tail) << written;
    EXPECT_EQ(copy->GetStop(), 1) << written;
    // Exporting the copy has to give the same text again. Whatever keeps the tail apart must
    // therefore not pile up with each save and load.
    EXPECT_EQ(copy->GetOptionsExportString(), written);
    ASSERT_EQ(errors.reports().size(), 1u) << written;
    EXPECT_EQ(errors.reports()[0].text, "corrupt options: " + tail);
  }
  // A tail that cannot run on follows the rules directly.
  auto translator = makeTranslator();
  translator->ImportOptions("StMa00000001pp=1New1abcdef", nullptr);
  EXPECT_EQ(translator->GetOptionsExportString(), "Actv01Stop00OutO01StMa00000001pp=1New1abcdef");
}

TEST_F(TransMsgTest, AFlagSetAfterLoadingSurvivesAKeptCorruptFlagOption) {
  // The kept option is written after the flags and read again on the next
  // load: reading it must not undo the flag written before it.
  for (const std::string options : {"Stop0", "Actv00StopXY", "OutO00Stop0G"}) {
    auto translator = makeTranslator();
    translator->ImportOptions(options, nullptr);
    // The broken option must have left stop at its default of 0, otherwise setting it to 1 below
    // would prove nothing.
    ASSERT_EQ(translator->GetStop(), 0) << options;
    // For the first string the export becomes Actv01Stop01OutO01Stop0. Reading it sets stop to 1
    // from Stop01, and the unreadable Stop0 at the end must leave that 1 in place. If a failed
    // read reset the flag, the user's change would be lost on the next load.
    translator->SetStop(1);
    const std::string written = translator->GetOptionsExportString();
    auto copy = makeTranslator();
    copy->ImportOptions(written, nullptr);
    EXPECT_EQ(copy->GetStop(), 1) << written;
    EXPECT_EQ(copy->IsActive(), translator->IsActive()) << written;
    EXPECT_EQ(copy->GetOutputOriginal(), translator->GetOutputOriginal()) << written;
    EXPECT_EQ(copy->GetUnrecognizedOptions(), translator->GetUnrecognizedOptions()) << written;
    EXPECT_EQ(copy->GetOptionsExportString(), written);
  }
}

// ---- Setting up from action strings

TEST_F(TransMsgTest, ActionStringsNoClassReadsAreKeptVerbatimAndReported) {
  struct Case {
    std::string in, out;
    TTransType inType, outType;
    std::vector<std::string> reports;
  };
  // The mouse probe is registered for actions only, so the same string is refused as a trigger and
  // accepted as an action.
  const std::string mouse = probeString("Mse1", "click");
  // A refused string still produces an action object, of type ttUnknown, that exports the text
  // unchanged. Refusal has several causes: no class for the code, a class that does not allow this
  // direction, a class of type 0, or an import that throws. The report names the first four
  // characters, or the whole text if it is shorter, as with ab. An empty string gives no action
  // and no report.
  const Case cases[] = {
      {probeString("Tmid", "a"), probeString("Tkey", "b"), ttMidi, ttKeystroke, {}},
      {mouse, mouse, ttUnknown, ttMouse, {"Incoming Action corrupt or not supported: Mse1"}},
      {"Qqqq0001x", "", ttUnknown, ttUnknown, {"Incoming Action corrupt or not supported: Qqqq"}},
      {probeString("Tmid", "throw"),
       probeString("Tzer", "z"),
       ttUnknown,
       ttUnknown,
       {"Incoming Action corrupt or not supported: Tmid",
        "Outgoing Action corrupt or not supported: Tzer"}},
      {"", "ab", ttUnknown, ttUnknown, {"Outgoing Action corrupt or not supported: ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " / " + c.out);
    // The translator is declared inside the loop so that it is destroyed before the live count is
    // checked at the end.
    TTransMsg translator;
    RecordingErrorHandler errors;
    translator.CreateOptionErrors(c.in, c.out, "Stop01", &errors);
    EXPECT_EQ(translator.GetInExportString(), c.in);
    EXPECT_EQ(translator.GetOutExportString(), c.out);
    EXPECT_EQ(translator.GetTransInType(), c.inType);
    EXPECT_EQ(translator.GetTransOutType(), c.outType);
    EXPECT_EQ(translator.GetInAction() != nullptr, !c.in.empty());
    EXPECT_EQ(translator.GetOutAction() != nullptr, !c.out.empty());
    if (translator.GetInAction() != nullptr) {
      EXPECT_EQ(translator.GetInAction()->isIncoming(), 1);
      EXPECT_EQ(translator.GetInAction()->getOwner(), &translator);
    }
    if (translator.GetOutAction() != nullptr) {
      EXPECT_EQ(translator.GetOutAction()->isIncoming(), 0);
    }
    // The options are read even when one or both actions were refused.
    EXPECT_EQ(translator.GetStop(), 1);
    ASSERT_EQ(errors.reports().size(), c.reports.size());
    for (size_t i = 0; i < c.reports.size(); ++i) {
      EXPECT_EQ(errors.reports()[i].text, c.reports[i]);
      EXPECT_EQ(errors.reports()[i].type, 1);
      EXPECT_EQ(errors.reports()[i].sender, &translator);
    }
  }
  // This covers refused probes as well: a probe with the payload throw is already constructed when
  // its import fails, so it has to be deleted on that path.
  EXPECT_EQ(transmsgkinds::liveActions.load(), 0);
}

TEST_F(TransMsgTest, SetupReplacesRulesAndActionsAndFreesTheOldOnes) {
  auto translator = makeTranslator();
  translator->SetStepMath(makeRules("pp=1").get());
  // Unlike ImportOptions, this call drops the old rules although it is given none. Both old probes
  // are freed and one new action is made, because the empty trigger string creates nothing, which
  // leaves a live count of 1.
  translator->SetupFromExportedStrings("", probeString("Tmid", "x"), nullptr);
  EXPECT_EQ(translator->GetStepMath(), nullptr);
  EXPECT_EQ(translator->GetInAction(), nullptr);
  EXPECT_EQ(translator->GetTransOutType(), ttMidi);
  EXPECT_EQ(transmsgkinds::liveActions.load(), 1);
}

// ---- Clipboard form

TEST_F(TransMsgTest, ClipboardLinesRoundTripInAnyOrder) {
  auto translator = makeTranslator("Drum pad");
  translator->GetOutAction()->setDelay(TVarOrNumber(false, 20));
  translator->GetOutAction()->setDelayUnit(DelayUnitMilliseconds);
  translator->SetStepMath(makeRules("pp=1").get());
  translator->SetStop(1);
  TStringList lines;
  translator->ExportToStrings(lines);
  ASSERT_EQ(lines.GetCount(), 4);
  EXPECT_EQ(lines.GetString(0), "Name=Drum pad");
  EXPECT_EQ(lines.GetString(1), "Incoming=" + probeString("Tmid", "in"));
  EXPECT_EQ(lines.GetString(2), "Outgoing=" + probeString("Tkey", "out"));
  EXPECT_EQ(lines.GetString(3), "Options=" + translator->GetOptionsExportString());

  // The extra first line checks that reading starts at the given index and not at the top. Four
  // lines are then taken in whatever order they come, so the index goes from 1 to 5.
  TStringList shuffled;
  shuffled.Add("leading line");
  shuffled.Add(lines.GetString(3));
  shuffled.Add(lines.GetString(2));
  shuffled.Add(lines.GetString(0));
  shuffled.Add(lines.GetString(1));
  TTransMsg copy;
  int index = 1;
  EXPECT_EQ(copy.ImportFromStrings(shuffled, index, nullptr), 1);
  EXPECT_EQ(index, 5);
  TStringList again;
  copy.ExportToStrings(again);
  EXPECT_EQ(again.GetText(), lines.GetText());
  // A newly constructed translator is inactive, so the 1 can only come from the Options line.
  EXPECT_EQ(copy.IsActive(), 1);
}

TEST_F(TransMsgTest, IncompleteClipboardLinesReadNothingButAdvanceTheIndex) {
  auto translator = makeTranslator("keep");
  const std::string before = translator->GetOptionsExportString();
  TStringList lines;
  lines.Add("Name=other");
  lines.Add("Incoming=" + probeString("Tkey", "x"));
  lines.Add("Options=Actv00");
  // With this line unmatched, one of the four parts is missing and none may be applied. The three
  // good lines before it must leave the name, the trigger and the options as they were.
  lines.Add("outgoing=");  // prefixes are matched exactly
  int index = 0;
  EXPECT_EQ(translator->ImportFromStrings(lines, index, nullptr), 0);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(translator->GetName(), "keep");
  EXPECT_EQ(translator->GetTransInType(), ttMidi);
  EXPECT_EQ(translator->GetOptionsExportString(), before);

  // Lines beyond the end are empty, so three lines read nothing either.
  index = 1;
  EXPECT_EQ(translator->ImportFromStrings(lines, index, nullptr), 0);
  // The index moves on by four even past the end of the list: 1 + 4 = 5 with only four lines. A
  // caller that reads in a loop has to compare it with the line count, not wait for an exact
  // match.
  EXPECT_EQ(index, 5);
}

TEST_F(TransMsgTest, ClipboardImportReportsToTheCallback) {
  TStringList lines;
  lines.Add("Name=n");
  lines.Add("Incoming=" + probeString("Mse1", "m"));
  // An Outgoing line with nothing after the equals sign still counts as present, so the import
  // succeeds. It leaves no outgoing action, which is why the delay in the Options line is reported
  // and kept. The actions are set up before the options, and the two reports come in that order.
  lines.Add("Outgoing=");
  lines.Add("Options=Dlay1:Millis");
  TTransMsg translator;
  RecordingErrorHandler errors;
  int index = 0;
  EXPECT_EQ(translator.ImportFromStrings(lines, index, &errors), 1);
  ASSERT_EQ(errors.reports().size(), 2u);
  EXPECT_EQ(errors.reports()[0].text, "Incoming Action corrupt or not supported: Mse1");
  EXPECT_EQ(errors.reports()[1].text,
            "[internal error] cannot specify delay if no outgoing action is defined.");
  EXPECT_EQ(translator.GetName(), "n");
  EXPECT_EQ(translator.GetUnrecognizedOptions(), "Dlay1:Millis");
}

// ---- Life cycle, assignment and cloning

TEST_F(TransMsgTest, NewTranslatorsTakeSerialIdsAndDefaultOptions) {
  TTransMsg fresh;
  EXPECT_EQ(fresh.IsActive(), 0);
  EXPECT_EQ(fresh.GetOutputOriginal(), 1);
  // The constructor takes no serial number. MakeDefaultOptions and CreateEmpty do, from one shared
  // sequence, so the second translator gets the number after the first as long as nothing in
  // between asks for one.
  EXPECT_EQ(fresh.GetSerialID(), 0);
  fresh.SetStop(1);
  const int first = fresh.MakeDefaultOptions();
  EXPECT_EQ(fresh.GetSerialID(), first);
  EXPECT_EQ(fresh.IsActive(), 1);
  EXPECT_EQ(fresh.GetStop(), 0);
  TTransMsg named;
  named.CreateEmpty("x");
  EXPECT_EQ(named.GetName(), "x");
  EXPECT_EQ(named.GetSerialID(), first + 1);
  // A name alone does not make a translator count as filled.
  EXPECT_EQ(named.IsEmpty(), 1);
}

TEST_F(TransMsgTest, AssignCopiesFlagsActionsAndRulesButNotNameSerialOrTail) {
  auto source = makeTranslator("source");
  source->SetActive(0);
  source->SetStop(1);
  source->SetOutputOriginal(0);
  source->SetStepMath(makeRules("pp=1").get());
  source->GetOutAction()->setDelay(TVarOrNumber(false, 9));
  source->GetOutAction()->setDelayUnit(DelayUnitSeconds);
  TTransMsg target;
  // The target starts with an unknown tail of its own, to show that Assign leaves it alone. The
  // export afterwards is the source's options followed by Junk1234.
  target.CreateOption("", "", "Actv01Junk1234");
  target.SetName("target");
  const int serial = target.GetSerialID();
  target.Assign(source.get(), 0);
  EXPECT_EQ(target.GetName(), "target");
  EXPECT_EQ(target.GetSerialID(), serial);
  EXPECT_EQ(target.GetUnrecognizedOptions(), "Junk1234");
  EXPECT_EQ(target.GetInExportString(), source->GetInExportString());
  EXPECT_NE(target.GetInAction(), source->GetInAction());
  EXPECT_EQ(target.GetInAction()->getOwner(), &target);
  EXPECT_EQ(target.GetOptionsExportString(), source->GetOptionsExportString() + "Junk1234");
  EXPECT_NE(target.GetStepMath(), source->GetStepMath());

  // Assigning a translator to itself has to change nothing. Freeing the old actions and rules
  // before copying would destroy the very objects to be copied.
  target.Assign(&target, 0);
  EXPECT_EQ(target.GetStop(), 1);
  // A null source resets the flags to their defaults and removes the actions and rules, while the
  // target's own tail stays.
  target.Assign(nullptr, 0);
  EXPECT_EQ(target.GetOptionsExportString(), "Actv01Stop00OutO01Junk1234");
  EXPECT_EQ(target.GetInAction(), nullptr);
  EXPECT_EQ(target.GetOutAction(), nullptr);
  EXPECT_EQ(target.GetStepMath(), nullptr);
}

TEST_F(TransMsgTest, ActionSettersCloneOrAdoptAndFreeTheReplacedAction) {
  auto translator = makeTranslator();
  auto* adopted = new ProbeAction(1, "Tkey", ttKeystroke, 3);
  // The Direct setter takes over the pointer it is given, so the test must not delete it. The old
  // trigger is freed, which leaves two live probes: this one and the keystroke action.
  translator->SetInActionDirect(adopted, 0);
  EXPECT_EQ(translator->GetInAction(), adopted);
  EXPECT_EQ(adopted->getOwner(), translator.get());
  EXPECT_EQ(transmsgkinds::liveActions.load(), 2);

  // This probe lives on the stack, so the translator must work with a clone. Adopting it would
  // delete an object that was never allocated with new. The three live probes are the adopted
  // trigger, the clone and this one.
  ProbeAction outside(0, "Tmid", ttMidi, 3);
  translator->SetOutAction(&outside, 0);
  EXPECT_NE(translator->GetOutAction(), &outside);
  EXPECT_EQ(translator->GetTransOutType(), ttMidi);
  EXPECT_EQ(outside.getOwner(), nullptr);
  EXPECT_EQ(transmsgkinds::liveActions.load(), 3);

  // Passing the translator its own trigger must keep the same object. Freeing it first and cloning
  // afterwards would read deleted memory.
  translator->SetInAction(translator->GetInAction(), 0);
  EXPECT_EQ(translator->GetInAction(), adopted);
  translator->SetInAction(nullptr, 0);
  EXPECT_EQ(translator->GetInAction(), nullptr);
  translator->FreeObjects(0);
  EXPECT_EQ(transmsgkinds::liveActions.load(), 1);
}

TEST_F(TransMsgTest, SetStepMathCopiesReplacesAndDeletes) {
  TTransMsg translator;
  const auto rules = makeRules("pp=1\nqq=2");
  translator.SetStepMath(rules.get());
  ASSERT_NE(translator.GetStepMath(), nullptr);
  EXPECT_NE(translator.GetStepMath(), rules.get());
  EXPECT_EQ(translator.GetStepMath()->GetCount(), 2);
  // The rules passed in are the ones already held, so they must not be deleted before they are
  // copied.
  translator.SetStepMath(translator.GetStepMath());
  EXPECT_EQ(translator.GetStepMath()->GetCount(), 2);
  translator.SetStepMath(nullptr);
  EXPECT_EQ(translator.GetStepMath(), nullptr);
}

// ---- Usage counts follow the preset that holds the translator

TEST_F(TransMsgTest, UsageCountsFollowActionChangesAndOwnerMoves) {
  TTransList first;
  TTransList second;
  auto* translator = new TTransMsg();
  translator->Create(probeString("Tmid", "a"), probeString("Tkey", "b"));
  translator->SetName("t");
  ASSERT_EQ(first.Add(translator), 0);
  EXPECT_EQ(first.getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(first.getOutActionTypeUsage(ttKeystroke), 1);

  // Replacing an action in a held translator has to take the old type out of the list's count and
  // add the new one: MIDI goes from 1 to 0 and keystroke from 0 to 1.
  translator->SetInActionDirect(new ProbeAction(1, "Tkey", ttKeystroke, 3), 0);
  EXPECT_EQ(first.getInActionTypeUsage(ttMidi), 0);
  EXPECT_EQ(first.getInActionTypeUsage(ttKeystroke), 1);

  // SetOwner moves the usage counts of both actions but does not put the translator into the
  // second list. It is set back to the first one below so that owner and list agree again before
  // Delete.
  translator->SetOwner(&second);
  EXPECT_EQ(first.getInActionTypeUsage(ttKeystroke), 0);
  EXPECT_EQ(first.getOutActionTypeUsage(ttKeystroke), 0);
  EXPECT_EQ(second.getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(second.getOutActionTypeUsage(ttKeystroke), 1);
  translator->SetOwner(&first);

  translator->FreeObjects(0);
  EXPECT_EQ(first.getInActionTypeUsage(ttKeystroke), 0);
  // The unreadable Zzzz is kept as an action of type ttUnknown and counted under that type, so
  // removal has to subtract it there too.
  translator->SetupFromExportedStrings(probeString("Tmid", "a"), "Zzzz", nullptr);
  EXPECT_EQ(first.getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(first.getOutActionTypeUsage(ttUnknown), 1);
  first.Delete(0, 1);
  EXPECT_EQ(first.getInActionTypeUsage(ttMidi), 0);
  EXPECT_EQ(first.getOutActionTypeUsage(ttUnknown), 0);
}

TEST_F(TransMsgTest, ACloneNamesThePresetButCountsOnlyOnceInserted) {
  TTransList source;
  auto* original = new TTransMsg();
  original->Create(probeString("Tmid", "a"), probeString("Tkey", "b"));
  original->SetName("orig");
  ASSERT_EQ(source.Add(original), 0);

  TTransMsg* clone = original->Clone();
  // The clone already points to the preset, yet the counts stay at 1 until Add takes it in. An
  // owner pointer alone therefore does not tell whether a translator has been counted.
  EXPECT_EQ(clone->GetOwner(), &source);
  EXPECT_EQ(clone->GetName(), "orig");
  EXPECT_NE(clone->GetSerialID(), original->GetSerialID());
  EXPECT_EQ(source.getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(source.getOutActionTypeUsage(ttKeystroke), 1);

  ASSERT_EQ(source.Add(clone), 1);
  EXPECT_EQ(source.getInActionTypeUsage(ttMidi), 2);
  EXPECT_EQ(source.getOutActionTypeUsage(ttKeystroke), 2);

  // A clone that is never inserted leaves no counts behind when deleted.
  TTransMsg* stray = original->Clone();
  // Removing the trigger of an uncounted clone must not lower the preset's count, which would
  // otherwise fall from 2 to 1 for an action that was never added.
  stray->SetInActionDirect(nullptr, 0);
  delete stray;
  EXPECT_EQ(source.getInActionTypeUsage(ttMidi), 2);

  // One made for the preset and discarded before insertion neither.
  auto* discarded = new TTransMsg();
  // SetOwner, unlike Clone, makes the translator count at once, so the trigger made by Create
  // shows up before any Add. The destructor then has to take it out again.
  discarded->SetOwner(&source);
  discarded->Create(probeString("Tkey", "x"), "");
  EXPECT_EQ(source.getInActionTypeUsage(ttKeystroke), 1);
  delete discarded;
  EXPECT_EQ(source.getInActionTypeUsage(ttKeystroke), 0);
}

TEST_F(TransMsgTest, AHeldTranslatorAssignedFromAnotherPresetStaysWithItsOwn) {
  TTransList home;
  TTransList elsewhere;
  auto* held = new TTransMsg();
  held->Create(probeString("Tmid", "a"), "");
  held->SetName("held");
  ASSERT_EQ(home.Add(held), 0);
  auto* foreign = new TTransMsg();
  foreign->Create(probeString("Tkey", "k"), "");
  foreign->SetName("foreign");
  ASSERT_EQ(elsewhere.Add(foreign), 0);

  // The types change but the owner does not: the new keystroke trigger is counted in the target's
  // own list, and the source's list keeps its count of 1.
  held->Assign(foreign, 0);
  EXPECT_EQ(held->GetOwner(), &home);
  EXPECT_EQ(home.getInActionTypeUsage(ttMidi), 0);
  EXPECT_EQ(home.getInActionTypeUsage(ttKeystroke), 1);
  EXPECT_EQ(elsewhere.getInActionTypeUsage(ttKeystroke), 1);
}

TEST_F(TransMsgTest, AssigningAPresetWithAnUnnamedTranslatorLeaksNothing) {
  TTransList source;
  auto* named = new TTransMsg();
  named->Create(probeString("Tmid", "a"), "");
  named->SetName("named");
  ASSERT_EQ(source.Add(named), 0);
  TTransList target;
  {
    TTransList other;
    auto* unnamed = new TTransMsg();
    unnamed->Create(probeString("Tmid", "b"), probeString("Tkey", "c"));
    // A refused Add leaves the translator with the caller, so it can be given a name and added
    // again.
    ASSERT_EQ(other.Add(unnamed), -1);  // refused: no name
    unnamed->SetName("u");
    ASSERT_EQ(other.Add(unnamed), 0);
    // Clearing the name after insertion is the way to get an unnamed translator into a list. When
    // the list is then assigned, the target ends up without it, and the copy made on the way has
    // to be freed.
    unnamed->SetName("");
    target.Assign(other);
  }
  EXPECT_EQ(target.GetCount(), 0);
  EXPECT_EQ(target.getInActionTypeUsage(ttMidi), 0);
  target.Assign(source);
  EXPECT_EQ(target.GetCount(), 1);
  EXPECT_EQ(target.getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(source.getInActionTypeUsage(ttMidi), 1);
  // Two probes remain: the trigger of the named translator and the one in its copy. The two
  // actions of the unnamed translator went with the inner list.
  EXPECT_EQ(transmsgkinds::liveActions.load(), 2);
}

// ---- Engine operations

TEST_F(TransMsgTest, MatchesNeedsActiveTriggerOfTheEventTypeThatAccepts) {
  auto translator = makeTranslator();
  translator->SetOutputOriginal(0);
  TIncomingActionParams event{};
  event.type = ttMidi;
  event.value = 1;
  event.outputOriginal = 1;
  // The event bits are added to, not overwritten: the input bit set here is still there after the
  // match, next to esTranslating.
  int32_t bits = esMidiInput;
  EXPECT_EQ(translator->Matches(event, bits), 1);
  // A match hands the translator's output original setting to the event, here 0 over the 1 it came
  // with. The misses below check that a translator that does not match leaves this field and the
  // bits untouched.
  EXPECT_EQ(event.outputOriginal, 0);
  EXPECT_EQ(bits, esMidiInput | esTranslating);

  struct Case {
    const char* what;
    int active;
    int32_t type;
    int32_t value;
  };
  // Each row breaks exactly one condition and keeps the other two, so a wrong match points to the
  // check that failed.
  const Case misses[] = {{"inactive", 0, ttMidi, 1},
                         {"other type", 1, ttKeystroke, 1},
                         {"trigger declines", 1, ttMidi, 2}};
  for (const Case& c : misses) {
    translator->SetActive(c.active);
    TIncomingActionParams miss{};
    miss.type = c.type;
    miss.value = c.value;
    miss.outputOriginal = 1;
    int32_t none = 0;
    EXPECT_EQ(translator->Matches(miss, none), 0) << c.what;
    EXPECT_EQ(none, 0) << c.what;
    EXPECT_EQ(miss.outputOriginal, 1) << c.what;
  }
  translator->SetActive(1);
  translator->FreeInAction(0);
  int32_t none = 0;
  // The event is the one that matched above, so the missing trigger is the only reason left for
  // the 0.
  EXPECT_EQ(translator->Matches(event, none), 0);
}

TEST_F(TransMsgTest, DoTriggerRunsOnlyWhenActiveAndShowsSuccess) {
  auto translator = makeTranslator();
  _TOutgoingActionParams call{};
  int32_t bits = 0;
  translator->doTrigger(call, bits);
  EXPECT_EQ(transmsgkinds::executions.load(), 1);
  EXPECT_EQ(bits, TransType2EventShows(ttKeystroke, 0));

  // The cast is valid because the action string Tkey creates a ProbeAction. With a result of 0 the
  // action has still run and is counted, but no event bits are shown for it.
  static_cast<ProbeAction*>(translator->GetOutAction())->executeResult = 0;
  bits = 0;
  translator->doTrigger(call, bits);
  EXPECT_EQ(transmsgkinds::executions.load(), 2);
  EXPECT_EQ(bits, 0);

  translator->SetActive(0);
  translator->doTrigger(call, bits);
  EXPECT_EQ(transmsgkinds::executions.load(), 2);
}

TEST_F(TransMsgTest, OutgoingDelayIsMillisecondsSecondsOrNothing) {
  auto translator = makeTranslator();
  TLocalVars locals{};
  // The variable delay below has index 0 and reads this slot of the call's local variables, so 7
  // with the seconds unit gives 7000.
  locals[0] = 7;
  _TOutgoingActionParams call{};
  call.localVars = &locals;
  TTransAction* action = translator->GetOutAction();
  struct Case {
    TVarOrNumber delay;
    int unit;
    int millis;
  };
  // Seconds are multiplied by 1000, which can exceed an int: 5000000 seconds would be 5000000000
  // milliseconds, above 2147483647. The result is held at INT_MAX or INT_MIN instead of wrapping
  // round to the opposite sign.
  const Case cases[] = {
      {TVarOrNumber(false, 250), DelayUnitNone, 0},
      {TVarOrNumber(false, 250), DelayUnitMilliseconds, 250},
      {TVarOrNumber(false, 3), DelayUnitSeconds, 3000},
      {TVarOrNumber(true, 0), DelayUnitSeconds, 7000},
      {TVarOrNumber(false, 5000000), DelayUnitSeconds, INT_MAX},
      {TVarOrNumber(false, -5000000), DelayUnitSeconds, INT_MIN},
  };
  for (const Case& c : cases) {
    action->setDelay(c.delay);
    action->setDelayUnit(c.unit);
    EXPECT_EQ(translator->getOutActionDelayMillis(call), c.millis) << c.delay.toString();
  }
  translator->FreeOutAction(0);
  EXPECT_EQ(translator->getOutActionDelayMillis(call), 0);
}

// ---- Reference counting

TEST_F(TransMsgTest, TheLastReleaseDeletesATranslatorThePresetDropped) {
  TTransList preset;
  auto* translator = new TTransMsg();
  translator->Create(probeString("Tmid", "a"), probeString("Tkey", "b"));
  translator->SetName("queued");
  ASSERT_EQ(preset.Add(translator), 0);
  // A new translator starts with one hold, which passes to the preset. The two added here make
  // three, Delete gives up the preset's own, and the two releases below bring the number to zero.
  translator->AddRef();  // a queued action
  translator->AddRef();  // and another one

  ASSERT_EQ(preset.Delete(0, 1), 1);
  // The dropped translator must not keep a pointer to the preset, since it may outlive it.
  EXPECT_EQ(translator->GetOwner(), nullptr);
  EXPECT_EQ(transmsgkinds::liveActions.load(), 2);

  _TOutgoingActionParams call{};
  int32_t bits = 0;
  translator->doTrigger(call, bits);  // the queued action still runs
  EXPECT_EQ(transmsgkinds::executions.load(), 1);
  translator->RemoveRef();
  EXPECT_EQ(transmsgkinds::liveActions.load(), 2);
  // This release deletes the translator, so the pointer must not be used after it.
  translator->RemoveRef();
  EXPECT_EQ(transmsgkinds::liveActions.load(), 0);
  EXPECT_EQ(preset.getInActionTypeUsage(ttMidi), 0);
}

TEST_F(TransMsgTest, ReleasingTheOnlyHoldDeletesAtOnce) {
  auto* translator = new TTransMsg();
  translator->Create(probeString("Tmid", "a"), "");
  // With no preset and no AddRef there is just the hold from construction, so one release is
  // enough to delete the object and its trigger.
  translator->RemoveRef();
  EXPECT_EQ(transmsgkinds::liveActions.load(), 0);
}

TEST_F(TransMsgTest, QueuedHoldsReleasedOnManyThreadsDeleteTheTranslatorOnce) {
  constexpr int kThreads = 8;
  constexpr int kRoundsPerThread = 200;
  TTransList preset;
  auto* translator = new TTransMsg();
  translator->Create(probeString("Tmid", "a"), probeString("Tkey", "b"));
  translator->SetName("busy");
  ASSERT_EQ(preset.Add(translator), 0);
  // The holds are taken before any thread starts. If each thread took its own, the Delete below
  // could free the translator before a slow thread had reached it.
  for (int i = 0; i < kThreads; ++i) translator->AddRef();

  std::vector<std::thread> dispatchers;
  for (int i = 0; i < kThreads; ++i) {
    dispatchers.emplace_back([translator] {
      for (int round = 0; round < kRoundsPerThread; ++round) {
        // Each of these rounds leaves the number of holds unchanged, and the thread's own hold
        // keeps it above zero meanwhile. They are there to make the changes of many threads
        // overlap.
        translator->AddRef();
        translator->RemoveRef();
      }
      _TOutgoingActionParams call{};
      int32_t bits = 0;
      translator->doTrigger(call, bits);
      translator->RemoveRef();
    });
  }
  // The preset lets go while the threads may still be running, so the last release can come from
  // this thread or from any of them.
  ASSERT_EQ(preset.Delete(0, 0), 1);
  for (std::thread& thread : dispatchers) thread.join();
  // The counters are read only after all threads have been joined. Zero live actions means the
  // translator was deleted, and 8 executions mean that each queued trigger still ran after or
  // during the removal.
  EXPECT_EQ(transmsgkinds::liveActions.load(), 0);
  EXPECT_EQ(transmsgkinds::executions.load(), kThreads);
}

// ---- Notices

class ActionChangeRecorder : public TProjectRawListener {
 public:
  // These notices are ignored, so the count covers action changes alone.
  void OnProjectLoaded(TPresetHandler*) override {}
  void OnProjectClosed(TPresetHandler*) override {}
  void OnProjectPropertyChange(TPresetHandler*) override {}
  void OnProjectPresetListChange(TPresetHandler*) override {}
  void OnPresetActiveChange(TPresetHandler*, TTransList*, int32_t) override {}
  void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
  void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override {}
  void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                TTransMsg* translator) override {
    ++count;
    lastProject = project;
    lastPreset = preset;
    lastTranslator = translator;
  }
  int count = 0;
  TPresetHandler* lastProject = nullptr;
  TTransList* lastPreset = nullptr;
  TTransMsg* lastTranslator = nullptr;
};

TEST_F(TransMsgTest, ActionNoticesReachProjectListenersOutsideUpdates) {
  // The listener is declared before the project so that it is destroyed after it, and the project
  // never holds a pointer to a dead listener.
  ActionChangeRecorder listener;
  TPresetHandler project(nullptr, &listener);
  TTransList* preset = project.CreatePreset(0);
  auto* translator = new TTransMsg();
  translator->CreateEmpty("n");
  ASSERT_EQ(preset->Add(translator), 0);

  // The second argument decides whether listeners are told: 1 sends the notice, 0 makes the change
  // silently, as the FreeInAction(0) below shows.
  translator->SetInActionDirect(new ProbeAction(1, "Tmid", ttMidi, 3), 1);
  EXPECT_EQ(listener.count, 1);
  EXPECT_EQ(listener.lastProject, &project);
  EXPECT_EQ(listener.lastPreset, preset);
  EXPECT_EQ(listener.lastTranslator, translator);
  translator->SetInActionDirect(translator->GetInAction(), 1);  // unchanged, still told
  translator->SetOutAction(nullptr, 1);                         // nothing to remove, not told
  translator->FreeInAction(0);
  EXPECT_EQ(listener.count, 2);

  project.BeginUpdate();
  // Notices are asked for here, but inside BeginUpdate and EndUpdate the change does not reach the
  // listener.
  translator->FreeObjects(1);
  EXPECT_EQ(listener.count, 2);
  project.EndUpdate();

  TTransMsg loose;
  loose.FreeObjects(1);  // no owner: no notice, no crash
  EXPECT_EQ(listener.count, 2);
}

// ---- Display texts

TEST_F(TransMsgTest, OptionsDisplayJoinsStopDisabledSwallowAndRules) {
  struct Case {
    int stop, active, outputOriginal;
    bool midiTrigger;
    bool withRules;
    int showDisabled, showRules;
    std::string expected;
  };
  // Swallow appears only for a MIDI trigger whose original is not passed on, so the keystroke row
  // with output original 0 stays empty. The two show arguments hide the disabled and rules parts,
  // but not stop or swallow. The number of rules is followed by the same word even when it is 1.
  const Case cases[] = {
      {0, 1, 1, true, false, 1, 1, ""},
      {1, 0, 0, true, true, 1, 1, "stop,disabled,swallow,1 rules"},
      {1, 0, 0, true, true, 0, 0, "stop,swallow"},
      {0, 1, 0, false, false, 1, 1, ""},
      {0, 0, 1, true, true, 1, 1, "disabled,1 rules"},
  };
  for (const Case& c : cases) {
    auto translator = makeTranslator();
    if (!c.midiTrigger)
      translator->SetInActionDirect(new ProbeAction(1, "Tkey", ttKeystroke, 3), 0);
    translator->SetStop(c.stop);
    translator->SetActive(c.active);
    translator->SetOutputOriginal(c.outputOriginal);
    if (c.withRules) translator->SetStepMath(makeRules("pp=1").get());
    EXPECT_EQ(translator->GetOptionsDisplayString(c.showDisabled, c.showRules), c.expected);
  }
}

TEST_F(TransMsgTest, AllDisplayStringsAreNameTriggerActionAndOptions) {
  auto translator = makeTranslator("shown");
  translator->SetStop(1);
  TStringList lines;
  translator->GetAllDisplayStrings(lines);
  ASSERT_EQ(lines.GetCount(), 4);
  EXPECT_EQ(lines.GetString(0), "shown");
  EXPECT_EQ(lines.GetString(1), "Tmid in");
  EXPECT_EQ(lines.GetString(2), "Tkey out");
  // Only stop differs from the defaults in this translator, so it is the whole options text.
  EXPECT_EQ(lines.GetString(3), "stop");
  EXPECT_EQ(translator->GetRulesDisplayString(), "");
  TTransMsg empty;
  EXPECT_EQ(empty.GetInDisplayString(), "");
  EXPECT_EQ(empty.GetOutDisplayString(), "");
}

TEST_F(TransMsgTest, IsEmptyNeedsNoTriggerNoRulesAndNoTail) {
  TTransMsg translator;
  EXPECT_EQ(translator.IsEmpty(), 1);
  translator.CreateOption("Zzzz", "", "");
  EXPECT_EQ(translator.IsEmpty(), 1);  // an unknown trigger counts as none
  translator.ImportOptions("Xtra00", nullptr);
  EXPECT_EQ(translator.IsEmpty(), 0);
  // An empty options string clears the kept tail. Without this step the next check could pass
  // because of Xtra00 rather than the rules.
  translator.ImportOptions("", nullptr);
  translator.SetStepMath(makeRules("pp=1").get());
  EXPECT_EQ(translator.IsEmpty(), 0);
  translator.SetStepMath(nullptr);
  translator.SetupFromExportedStrings(probeString("Tmid", "a"), "", nullptr);
  EXPECT_EQ(translator.IsEmpty(), 0);
}

TEST(IsMIDIStringTest, BlanksAmongTheFirstFiveGoAndTwoPairsAreChecked) {
  struct Case {
    std::string text;
    int result;
    std::string after;
  };
  // Blanks are removed from the first five characters only, then the first four must form two
  // valid pairs. 90 40 7F becomes 9040 7F and passes. In 9 0 4 0 the first five characters give
  // 904, the blank before the last 0 stays, and the second pair fails. A pair may be two hex
  // digits or a variable name such as pp.
  const Case cases[] = {
      {"90 40 7F", 1, "9040 7F"},
      {"b0pp", 1, "b0pp"},
      {"ga qq", 1, "gaqq"},
      {"9 0 4 0", 0, "904 0"},
      {"90", 0, "90"},
      {"90 4", 0, "904"},
      {"9G40", 0, "9G40"},
      {"90zz", 1, "90zz"},
      {"90qz", 0, "90qz"},
      {"", 0, ""},
      {"     9040", 1, "9040"},
  };
  for (const Case& c : cases) {
    // The function edits its argument in place, even when the answer is 0, so it is given a copy
    // and the changed text is checked too.
    std::string text = c.text;
    EXPECT_EQ(isMIDIString(text), c.result) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

}  // namespace
