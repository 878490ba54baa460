// The MIDI action without ports: pattern set-up and its errors, the stored
// form, display texts, matching over one or several messages with captures,
// and the log texts.
#include "engine/MidiAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.h"
#include "base/TStringList.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransActionRegistry.h"
#include "engine/VariableNames.h"
#include "tests/support/RecordingLog.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Local and global variables share one index range. An index below the globals selects an entry of
// an event's `localVars`; ga, index 10, lands in `globalVars[0]` of the parameters, as
// GlobalsAreCapturedIntoTheEngine shows.
constexpr int kPP = 1;   // variable index of pp
constexpr int kGA = 10;  // variable index of ga

// Returns a marker text instead of failing, so a missing throw shows up as a readable mismatch in
// the caller's comparison. Any type other than Exception passes through and fails the test.
std::string thrownText(TTransMidiAction& action, const std::string& midiText) {
  try {
    action.SetMidiString(midiText);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

Bytes patternBytes(const TTransMidiAction& action) {
  Bytes bytes;
  for (int32_t i = 0; i < action.GetPattern().getByteCount(); ++i) {
    bytes.push_back(action.GetPattern().getByte(i));
  }
  return bytes;
}

std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// ---- Pattern set-up

TEST(MidiActionSetup, BlanksAreRemovedAndEitherCaseGivesTheSameBytes) {
  // Three forms are compared: the bytes, the stored text and the spaced text. Only the bytes are
  // independent of letter case: "7f" is stored and shown as typed, while blanks are dropped for
  // storage and put back between pairs by GetMidiString.
  TTransMidiAction spaced(1);
  spaced.SetMidiString("90 40 7F");
  TTransMidiAction packed(1);
  packed.SetMidiString("  90407f \t");
  EXPECT_EQ((Bytes{0x90, 0x40, 0x7F}), patternBytes(spaced));
  EXPECT_EQ((Bytes{0x90, 0x40, 0x7F}), patternBytes(packed));
  EXPECT_EQ("MID190407F", spaced.exportToString());
  EXPECT_EQ("MID190407f", packed.exportToString());
  EXPECT_EQ("90 40 7f", packed.GetMidiString());
}

TEST(MidiActionSetup, VariableNamesMarkTheirPositionsInOrder) {
  TTransMidiAction action(1);
  action.SetMidiString("90 PP gA 7F");
  const TMidiPattern& pattern = action.GetPattern();
  ASSERT_EQ(4, pattern.getByteCount());
  // -1 marks a fixed byte. A variable position carries its variable's index whatever the case of
  // its letters, so "PP" and "gA" are found as pp and ga.
  EXPECT_EQ(-1, pattern.getVarIndex(0));
  EXPECT_EQ(kPP, pattern.getVarIndex(1));
  EXPECT_EQ(kGA, pattern.getVarIndex(2));
  EXPECT_EQ(-1, pattern.getVarIndex(3));
  // The output map lists only the variable positions, in byte order: four bytes give two entries,
  // at offsets 1 and 2.
  ASSERT_EQ(2, pattern.getOutMapCount());
  EXPECT_EQ(kPP, pattern.getOutMapEntry(0).varIndex);
  EXPECT_EQ(1, pattern.getOutMapEntry(0).position);
  EXPECT_EQ(kGA, pattern.getOutMapEntry(1).varIndex);
  EXPECT_EQ(2, pattern.getOutMapEntry(1).position);
  EXPECT_EQ("MID190PPgA7F", action.exportToString());
}

TEST(MidiActionSetup, MalformedTextsThrowTheirMessagesAndLeaveThePatternEmpty) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"9G", "\"9G\" is not a valid variable."},
      {"X9", "\"X9\" is not a valid variable."},
      {"90 3C 7G", "\"7G\" is not a valid variable."},
      {"90 ox", "\"ox\" is not a valid variable."},
      {"904", "invalid MIDI message"},
      {"90 4", "invalid MIDI message"},
      {repeat("pp", 201), "Too many variables !"},
  };
  for (const Case& c : cases) {
    TTransMidiAction action(1);
    // A valid pattern is set first, so the zero counts below prove that the failed call cleared
    // the old pattern and did not merely leave a new object empty.
    action.SetMidiString("90 3C 7F");
    EXPECT_EQ(c.message, thrownText(action, c.text)) << c.text;
    EXPECT_EQ(0, action.GetPattern().getByteCount()) << c.text;
    EXPECT_EQ(0, action.GetPattern().getOutMapCount()) << c.text;
  }
}

// The order of the pair decides: "G9" is a variable, whereas "9G" is rejected in the malformed
// cases above.
TEST(MidiActionSetup, ADigitAfterAGlobalLetterNamesAGlobal) {
  TTransMidiAction action(1);
  action.SetMidiString("G9");
  ASSERT_EQ(1, action.GetPattern().getByteCount());
  EXPECT_EQ(getVariableIndex("g9"), action.GetPattern().getVarIndex(0));
}

// 200 is the largest accepted count; the malformed cases above show 201 throwing.
TEST(MidiActionSetup, TwoHundredVariablesAreAccepted) {
  TTransMidiAction action(0);
  action.SetMidiString(repeat("pp", 200));
  EXPECT_EQ(200, action.GetPattern().getByteCount());
  EXPECT_EQ(200, action.GetPattern().getOutMapCount());
  // The output-map step alone makes the same map again.
  action.CreateOutMapping();
  // Still 200 and not 400: the map is rebuilt from the start, not appended to.
  ASSERT_EQ(200, action.GetPattern().getOutMapCount());
  EXPECT_EQ(199, action.GetPattern().getOutMapEntry(199).position);
}

TEST(MidiActionSetup, OnlyTheFirstSixHundredBytesAreRead) {
  TTransMidiAction action(0);
  action.SetMidiString(repeat("F0", 600) + "G9");  // 1202 characters, the last pair bad
  // Pair 601 is dropped without an error, so a text that is too long is cut and not refused.
  EXPECT_EQ(600, action.GetPattern().getByteCount());
  // Variables beyond the first 600 bytes do not count against the limit.
  action.SetMidiString(repeat("7F", 599) + repeat("pp", 201));
  // 599 fixed bytes plus the first pp fill the 600 places. The other 200 pp are never counted,
  // which leaves one map entry and no "Too many variables !".
  EXPECT_EQ(600, action.GetPattern().getByteCount());
  EXPECT_EQ(1, action.GetPattern().getOutMapCount());
}

TEST(MidiActionSetup, FreeingTheVariableTableLeavesAnEmptyPattern) {
  TTransMidiAction action(1);
  action.SetMidiString("90 3C pp");
  action.FreeVarIndex();
  EXPECT_EQ(0, action.GetPattern().getByteCount());
  TIncomingActionParams event{};
  const uint8_t note[] = {0x90, 0x3C, 0x40};
  // The event only points at the bytes, so `note` has to outlive the call to matches.
  event.midiData = note;
  event.midiLength = 3;
  // This note would have matched "90 3C pp" before the table was freed; now it meets an empty
  // pattern, which matches nothing.
  EXPECT_EQ(0, action.matches(event));
}

// ---- Stored form

TEST(MidiActionStoredForm, TheExportFunctionsWriteTheDocumentedParts) {
  // Aliases decide the code: none gives MID1, at least one gives MID2. A description is stored as
  // MIDD, four digits of length and the text. Aliases are stored as MIDA, a four-digit count, then
  // a length and name for each: MIDA 0002, 0001 A, 0002 Bb. The MIDI text comes last and has no
  // length of its own.
  TStringList synth;
  synth.Add("Synth");
  TStringList two;
  two.Add("A");
  two.Add("Bb");
  EXPECT_EQ("MID1903C7F", TTransMidiAction::GetTransMidiExportString("903C7F", ""));
  EXPECT_EQ("MID1MIDD0005Hello903C7F",
            TTransMidiAction::GetTransMidiExportString("903C7F", "Hello"));
  EXPECT_EQ("MID2MIDA00010005Synth903Cpp",
            TTransMidiAction::GetTransMidiExportString("903Cpp", "", synth));
  EXPECT_EQ("MID2MIDD0002HiMIDA00020001A0002Bb903C7F",
            TTransMidiAction::GetTransMidiExportString("903C7F", "Hi", two));
  EXPECT_EQ("MID1903C7F", TTransMidiAction::GetTransMidiExportString("903C7F", "", TStringList()));
  EXPECT_EQ("MID1903C7F",
            TTransMidiAction::GetTransMidiExportString2("903C7F", "", TMidiAliasList()));
}

TEST(MidiActionStoredForm, ReadingWithoutAliasesRestoresTextAndDescription) {
  TTransMidiAction action(1);
  const std::string stored = "MID1MIDD0007My note903Cpp";
  // The result is the number of characters read, here the whole text: the code, MIDD, 0007, the
  // seven characters of "My note" and the MIDI text up to the end.
  EXPECT_EQ(static_cast<int>(stored.size()), action.importFromString(stored));
  EXPECT_EQ("My note", action.GetDescription());
  EXPECT_EQ("90 3C pp", action.GetMidiString());
  EXPECT_EQ(3, action.GetPattern().getByteCount());
  EXPECT_EQ(0, action.GetAliasList().getCount());
  EXPECT_EQ(stored, action.exportToString());
}

TEST(MidiActionStoredForm, ReadingErrorsThrowTheirMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "invalid MIDI message"},
      {"MID", "invalid MIDI message"},
      {"mid1903C7F", "invalid MIDI message"},
      {"MID3903C7F", "invalid MIDI message"},
      {"MID1MIDD00", "Wrong string format"},
      {"MID1MIDD0009abc", "Wrong string format"},
      {"MID2MIDAzz", "Wrong string format"},
      {"MID2MIDA0002", "Wrong string format"},
      {"MID1903C7", "invalid MIDI message"},
      // "MID1" takes no alias list: it is read as MIDI text.
      {"MID1MIDA00010004Synt903C7F", "\"Sy\" is not a valid variable."},
  };
  // The message tells which stage failed. A wrong code, including one in lower case, and an
  // incomplete MIDI text give "invalid MIDI message"; a field cut short, such as 0009 followed by
  // three characters, gives "Wrong string format". In the last case MI, DA, 00, 01, 00 and 04 all
  // pass as pairs, so the error only comes at "Sy".
  for (const Case& c : cases) {
    TTransMidiAction action(1);
    std::string message = "(nothing thrown)";
    try {
      action.importFromString(c.text);
    } catch (const Exception& e) {
      message = e.what();
    }
    EXPECT_EQ(c.message, message) << c.text;
  }
}

// The writer puts a zero-length description field in front of such a text. Without it the reader
// would take the text's own MIDD for the field code and "7F" for the start of a length.
TEST(MidiActionStoredForm, AMidiTextThatBeginsLikeTheDescriptionFieldReadsBackAsText) {
  // "MIDD" is the global variable mi and the byte DD, a valid MIDI text.
  EXPECT_EQ("MID1MIDD0000MIDD7F", TTransMidiAction::GetTransMidiExportString("MIDD7F", ""));
  for (const char* description : {"", "Note"}) {
    TTransMidiAction action(1);
    action.SetMidiString("MI DD 7F");
    action.SetDescription(description);
    TTransMidiAction back(1);
    const std::string stored = action.exportToString();
    ASSERT_NO_THROW(back.importFromString(stored)) << stored;
    EXPECT_EQ("MI DD 7F", back.GetMidiString()) << stored;
    EXPECT_EQ(description, back.GetDescription()) << stored;
    EXPECT_EQ(3, back.GetPattern().getByteCount()) << stored;
    EXPECT_EQ(stored, back.exportToString());
  }
}

TEST(MidiActionStoredForm, BothCodesCreateTheMidiActionWithItsProperties) {
  for (const char* code : {"MID1", "MID2"}) {
    // The caller owns the action that CreateTransAction returns. MID2 is accepted here without an
    // alias field after it.
    std::unique_ptr<TTransAction> action(CreateTransAction(std::string(code) + "903C7F", 1));
    ASSERT_NE(nullptr, dynamic_cast<TTransMidiAction*>(action.get())) << code;
    EXPECT_EQ(ttMidi, action->getActionType());
    EXPECT_EQ(0, action->getOutgoingContext());
    EXPECT_EQ(3, action->getProperties());
    EXPECT_EQ(1, action->isIncoming());
  }
  EXPECT_EQ(ttMidi, getTransActionTypeFromMagic("MID2"));
}

TEST(MidiActionStoredForm, CloneAndAssignCopyTextAndDescription) {
  TTransMidiAction action(0);
  action.SetMidiString("90 3C pp");
  action.SetDescription("Note");
  std::unique_ptr<TTransAction> copy(action.clone());
  auto* midi = dynamic_cast<TTransMidiAction*>(copy.get());
  ASSERT_NE(nullptr, midi);
  EXPECT_EQ(0, midi->isIncoming());
  EXPECT_EQ("MID1MIDD0004Note903Cpp", midi->exportToString());
  // The clone has a working pattern as well as the text, so it can be used without another Setup.
  EXPECT_EQ(3, midi->GetPattern().getByteCount());

  TTransUnknownAction unknown(0, "XXXX");
  // Assigning from an action of another class changes nothing and does not throw.
  midi->assign(unknown);
  EXPECT_EQ("MID1MIDD0004Note903Cpp", midi->exportToString());
}

TEST(MidiActionStoredForm, AnActionWithABadTextClonesAsItIs) {
  TTransMidiAction action(1);
  // Called only to swallow the exception; the returned text is not needed. The action now holds a
  // bad text and an empty pattern.
  thrownText(action, "90 3");
  std::unique_ptr<TTransAction> copy(action.clone());
  ASSERT_NE(nullptr, copy);
  // The text survives the failed set-up, and cloning does not throw for it a second time.
  EXPECT_EQ("MID1903", copy->exportToString());
}

// ---- Display texts

TEST(MidiActionDisplay, ShowsTheBytesTheNamesOrTheDescription) {
  TTransMidiAction action(1);
  // With no bytes even the "MIDI" prefix is left out.
  EXPECT_EQ("", action.getDisplayText());
  action.SetMidiString("90 3C 7F");
  EXPECT_EQ("MIDI 90 3C 7F", action.getDisplayText());
  // This flag is static and so shared by all actions. It must be set back at the end of the test,
  // or later display tests would get the friendly names.
  TTransAction::hasFriendlyDisplayText = 1;
  EXPECT_EQ("Note On ch.1: C4 (#60), vel 127", action.getDisplayText());
  action.SetDescription("Start");
  // The description takes the place of the whole generated text, prefix included.
  EXPECT_EQ("Start", action.getDisplayText());
  TTransAction::hasFriendlyDisplayText = 0;
}

TEST(MidiActionDisplay, AnOutgoingDelayFollowsTheText) {
  // The action is outgoing here (constructed with 0).
  TTransMidiAction action(0);
  action.SetMidiString("F8");
  action.setDelayUnit(DelayUnitMilliseconds);
  action.setDelay(TVarOrNumber(false, 250));
  EXPECT_EQ("MIDI F8, delay:250 millisec", action.getDisplayText());
}

// ---- Matching

class MidiActionMatch : public ::testing::Test {
 protected:
  // Feeds one message from port 0 with the fixture's parameters; the
  // event's locals stay in `event`.
  int Feed(TTransMidiAction& action, const Bytes& bytes) {
    // Clears the captures of the previous call, so a value read through Local comes from the
    // latest Feed. A partial match is not lost by this, because it is kept in the action and not
    // in the event.
    event = TIncomingActionParams{};
    event.type = ttMidi;
    event.globalParams = &params;
    // Points into the caller's vector, often a temporary that is gone after the statement. Tests
    // may read the locals of `event` afterwards, but not its bytes.
    event.midiData = bytes.data();
    event.midiLength = static_cast<int32_t>(bytes.size());
    return action.matches(event);
  }
  int32_t Local(int index) const { return event.localVars[static_cast<size_t>(index)]; }

  // Lives for the whole test, so unlike the locals, captured globals stay from one Feed to the
  // next.
  TGlobalTranslateParams params;
  TIncomingActionParams event{};
};

TEST_F(MidiActionMatch, OneMessageMatchesWhenItsFixedBytesAgree) {
  TTransMidiAction action(1);
  action.SetMidiString("90 3c pp");
  EXPECT_EQ(1, Feed(action, {0x90, 0x3C, 0x40}));
  EXPECT_EQ(0x40, Local(kPP));
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0xFF})) << "a status byte at a data position";
  EXPECT_EQ(0, Feed(action, {0x90, 0x3D, 0x40}));
  EXPECT_EQ(0, Feed(action, {0x80, 0x3C, 0x40}));
  // The length must agree too: the first three bytes fit, but the fourth has no place in the
  // pattern.
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0x40, 0x00}));
}

TEST_F(MidiActionMatch, GlobalsAreCapturedIntoTheEngine) {
  TTransMidiAction action(1);
  action.SetMidiString("B0 07 ga");
  EXPECT_EQ(1, Feed(action, {0xB0, 0x07, 0x64}));
  EXPECT_EQ(0x64, params.globalVars[0].load());
}

TEST_F(MidiActionMatch, AnEmptyPatternOrNoMessageNeverMatches) {
  TTransMidiAction action(1);
  EXPECT_EQ(0, Feed(action, {0xF8}));
  action.SetMidiString("F8");
  EXPECT_EQ(0, Feed(action, {}));
  // The empty message before this one left nothing behind that could hinder a match.
  EXPECT_EQ(1, Feed(action, {0xF8}));
}

TEST_F(MidiActionMatch, ASystemExclusiveMessageInTwoPartsIsCapturedWhenComplete) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 pp F7");
  // Returns 0 because two of the four bytes are still to come; the action remembers how far it
  // got.
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  EXPECT_EQ(1, Feed(action, {0x10, 0xF7}));
  EXPECT_EQ(0x10, Local(kPP));
  // The match is over: the next first part starts again.
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  EXPECT_EQ(1, Feed(action, {0x22, 0xF7}));
  EXPECT_EQ(0x22, Local(kPP));
}

TEST_F(MidiActionMatch, CapturesWaitForTheLastPart) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 pp 43 F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x55}));
  // pp was already met in the first part, but its value is held back in the action. It reaches the
  // event only with the call that completes the match, so an abandoned match leaves no captures.
  EXPECT_EQ(0, Local(kPP));
  EXPECT_EQ(1, Feed(action, {0x43, 0xF7}));
  EXPECT_EQ(0x55, Local(kPP));
}

TEST_F(MidiActionMatch, AChannelMessageAbandonsAPartialMatchWithoutStartingANewOne) {
  TTransMidiAction action(1);
  action.SetMidiString("90 3C 7F 90 3E 7F");
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0x7F}));
  // Would start the pattern, but it breaks the match in progress instead.
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0x7F}));
  // Only the second half of the pattern, and the progress made by the first message is gone.
  EXPECT_EQ(0, Feed(action, {0x90, 0x3E, 0x7F}));
  // From the start again.
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0x7F}));
  EXPECT_EQ(1, Feed(action, {0x90, 0x3E, 0x7F}));
}

TEST_F(MidiActionMatch, ANoteThatOverrunsTheRestAbandonsThePartialMatch) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 pp F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  // Two bytes of the pattern are left and this message has three, so it cannot be a continuation.
  EXPECT_EQ(0, Feed(action, {0x90, 0x3C, 0x7F}));
  // These bytes would have completed the pattern; 0 shows that the partial match was dropped.
  EXPECT_EQ(0, Feed(action, {0x10, 0xF7}));
}

TEST_F(MidiActionMatch, RealtimeMessagesInBetweenLeaveThePartialMatch) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 10 F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  // A single-byte realtime message neither advances nor resets the match, since it may arrive in
  // the middle of a system exclusive one.
  EXPECT_EQ(0, Feed(action, {0xF8}));
  EXPECT_EQ(0, Feed(action, {0xFE}));
  EXPECT_EQ(1, Feed(action, {0x10, 0xF7}));
}

TEST_F(MidiActionMatch, ANewSystemExclusiveEndsTheOpenOneAndIsMatchedOnItsOwn) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 10 F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  // Unlike the channel message above, which only breaks the match, F0 drops the old progress and
  // is itself compared from the start of the pattern.
  EXPECT_EQ(1, Feed(action, {0xF0, 0x43, 0x10, 0xF7}));
  EXPECT_EQ(0, Feed(action, {0x10, 0xF7})) << "the first one was cut short";
}

TEST_F(MidiActionMatch, SetupForgetsAPartialMatch) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 10 F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  // The text is unchanged; rebuilding the pattern is enough to reset the progress.
  action.Setup();
  EXPECT_EQ(0, Feed(action, {0x10, 0xF7}));
}

TEST_F(MidiActionMatch, ThreadsMatchingOneTriggerShareItsPartialMatchSafely) {
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 pp F7");
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> matched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint8_t first[] = {0xF0, 0x43};
      const uint8_t second[] = {static_cast<uint8_t>(t), 0xF7};
      for (int i = 0; i < kRounds; ++i) {
        // The halves of different threads interleave, so one thread's second part may complete
        // another's first. Each thread has its own event; the partial match in `action` is the
        // only state they share.
        for (const auto& [bytes, length] : {std::pair{first, 2}, std::pair{second, 2}}) {
          TIncomingActionParams local{};
          local.midiData = bytes;
          local.midiLength = length;
          if (action.matches(local) != 0) {
            // The captured byte is the number of whichever thread sent the second part, hence 0 to
            // 3.
            EXPECT_LT(local.localVars[kPP], kThreads);
            ++matched;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GT(matched.load(), 0);
  // Each match uses up one second part, so 4 * 2000 = 8000 is the most there can be. Interleaving
  // breaks many matches, which is why the lower bound is only one.
  EXPECT_LE(matched.load(), kThreads * kRounds);
}

// ---- Log texts

TEST(MidiActionLog, MessageTextsShowTheBytesAndCountLongOnes) {
  Bytes bytes(25);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // A last byte that breaks the counting sequence shows that the shortened text ends with the real
  // final byte.
  bytes[24] = 0xF7;
  struct Case {
    int count;
    std::string text;
  };
  const Case cases[] = {
      {1, "MIDI 00"},
      {3, "MIDI 00 01 02"},
      {4, "MIDI 4 bytes 00 01 02 03"},
      {20, "MIDI 20 bytes 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13"},
      {25, "MIDI 25 bytes 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12...F7"},
  };
  // Up to three bytes appear without a count, and from four on the count comes first. At 25 bytes
  // the text holds the first 19, then "..." and the last one.
  for (const Case& c : cases) {
    std::string text;
    TTransMidiAction::getLogMidiMessageText(text, bytes.data(), c.count);
    EXPECT_EQ(c.text, text) << c.count;
  }
}

TEST_F(MidiActionMatch, AMatchIsLoggedWithItsCapturesWhenIncomingLoggingIsOn) {
  RecordingLog log;
  // A listener alone is not enough: the first match below is not logged until setLogIncoming turns
  // logging on.
  params.setLogListener(&log);
  TTransMidiAction action(1);
  action.SetMidiString("F0 43 pp ga F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  EXPECT_EQ(1, Feed(action, {0x40, 0x0A, 0xF7}));
  EXPECT_TRUE(log.in.empty());  // logging off

  params.setLogIncoming(1);
  action.SetMidiString("90 3C pp");
  EXPECT_EQ(1, Feed(action, {0x90, 0x3C, 0x40}));
  action.SetMidiString("F0 43 pp ga F7");
  EXPECT_EQ(0, Feed(action, {0xF0, 0x43}));
  EXPECT_EQ(1, Feed(action, {0x40, 0x0A, 0xF7}));
  action.SetMidiString("F8");
  EXPECT_EQ(1, Feed(action, {0xF8}));
  EXPECT_EQ(0, Feed(action, {0xFE}));
  // Five messages arrive while logging is on, but only the three completed matches are logged. The
  // two-part message gives one entry with its 2 + 3 = 5 bytes joined, and its local and global
  // captures are listed together.
  EXPECT_EQ((std::vector<std::string>{"MIDI 90 3C 40,  pp=0x40",
                                      "MIDI 5 bytes F0 43 40 0A F7,  pp=0x40 ga=0x0A", "MIDI F8"}),
            log.in);
  EXPECT_EQ((std::vector<TTransType>{ttMidi, ttMidi, ttMidi}), log.inTypes);
}

TEST(MidiActionExecute, AnEmptyPatternSendsNothing) {
  TGlobalTranslateParams params;
  RecordingLog log;
  params.setLogListener(&log);
  // Outgoing logging is on so that the empty log below means that nothing was sent, not that
  // logging was off.
  params.setLogOutgoing(1);
  TTransMidiAction action(0);
  _TOutgoingActionParams call{};
  call.globalParams = &params;
  EXPECT_EQ(0, action.execute(call));
  EXPECT_TRUE(log.out.empty());
}

}  // namespace
