// The engine's walk: MIDI events through presets and translators (output
// original, stop flags, rules, processing switch, execute contexts and
// delays, show bits), the preset, processing and project-opened events, a
// failing translator, the MIDI input errors, construction and destruction,
// the dispatcher thread's end, and the MIDI path's allocations.
#include "engine/TransEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/FileUtils.h"
#include "engine/EventShows.h"
#include "engine/LogListener.h"
#include "engine/MidiAction.h"
#include "engine/Variables.h"
#include "tests/engine/TransEngineTestKinds.h"
#include "tests/engine/TransMsgTestKinds.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace enginetest;

// Bits expected when a translator matched a MIDI message and an action with MIDI output ran during
// the walk itself. When the action was only queued, the report carries the matched bits alone.
constexpr int32_t kMidiOutBits = esTranslating | esMidiInput | esMidiOutput;
constexpr int32_t kMatchedBits = esTranslating | esMidiInput;
constexpr const char* kSkipAction = "exit rules, skip Outgoing Action";

class TransEngineTest : public EngineFixture {};

// ---- The MIDI walk

struct WalkCase {
  const char* name = "";
  std::vector<Shape> translators{};
  std::vector<uint8_t> bytes = {0x90, 0x3C, 0x7F};
  // The value given to setEnabled before the message is sent: 1 is on, 0 is off.
  int processing = 1;
  // Index of the preset to switch off before the message; a negative value leaves them all active.
  int inactivePreset = -1;
  // Expected handled word after the walk: 0 lets the original message pass on, 1 swallows it.
  int handled = 0;
  int32_t bits = 0;
  // Tags run on the calling thread, in walk order. They are compared as soon as the call returns,
  // whereas queuedRuns is compared after the dispatcher has been flushed.
  Tags inlineRuns{};
  Tags queuedRuns{};
  // Counts triggers that matched, including translators whose rules then skipped the action or
  // that had no action to run.
  int matched = 0;
  // Counts actions run inline and actions queued together, so one inline run plus one queued run
  // gives 2.
  int executed = 0;
};

// Each case is run on a new engine, and one message is checked from five sides: the handled word,
// the show bits, the inline runs, the queued runs and the counters. Take the case where rules also
// skip the stop flag: "a" matches but its rules leave early, so its stop is not honoured; "b" then
// matches and runs, and being the last match it overrides the output original of "a". That gives
// handled 0, matched 2 and executed 1.
TEST_F(TransEngineTest, MidiWalksFollowOutputOriginalStopRulesProcessingAndContexts) {
  const std::vector<WalkCase> cases = {
      {.name = "a message no translator matches goes thru",
       .translators = {{.tag = "a", .accept = acceptNothing()}},
       .bits = esMidiInput},
      {.name = "the last match decides: off then on passes thru",
       .translators = {{.tag = "a", .outputOriginal = 0}, {.tag = "b"}},
       .bits = kMidiOutBits,
       .inlineRuns = {"a", "b"},
       .matched = 2,
       .executed = 2},
      {.name = "the last match decides: on then off swallows",
       .translators = {{.tag = "a"}, {.tag = "b", .outputOriginal = 0}},
       .handled = 1,
       .bits = kMidiOutBits,
       .inlineRuns = {"a", "b"},
       .matched = 2,
       .executed = 2},
      {.name = "a stop flag on the first keeps the second from being tried",
       .translators = {{.tag = "a", .stop = 1, .outputOriginal = 0}, {.tag = "b"}},
       .handled = 1,
       .bits = kMidiOutBits,
       .inlineRuns = {"a"},
       .matched = 1,
       .executed = 1},
      {.name = "a stop flag skips later presets too",
       .translators = {{.tag = "a", .stop = 1}, {.tag = "b", .preset = 1}},
       .bits = kMidiOutBits,
       .inlineRuns = {"a"},
       .matched = 1,
       .executed = 1},
      {.name = "rules that skip the action keep its output original",
       .translators = {{.tag = "a", .stop = 1, .outputOriginal = 0, .rules = kSkipAction}},
       .handled = 1,
       .bits = kMatchedBits,
       .matched = 1},
      {.name = "rules that skip the action also skip its stop flag",
       .translators = {{.tag = "a", .stop = 1, .outputOriginal = 0, .rules = kSkipAction},
                       {.tag = "b"}},
       .bits = kMidiOutBits,
       .inlineRuns = {"b"},
       .matched = 2,
       .executed = 1},
      {.name = "a skipped translator that matched last decides",
       .translators = {{.tag = "a"},
                       {.tag = "b", .stop = 1, .outputOriginal = 0, .rules = kSkipAction},
                       {.tag = "c", .accept = acceptNothing()}},
       .handled = 1,
       .bits = kMidiOutBits,
       .inlineRuns = {"a"},
       .matched = 2,
       .executed = 1},
      {.name = "processing off matches but sends nothing",
       .translators = {{.tag = "a", .outputOriginal = 0}},
       .processing = 0,
       .handled = 1,
       .bits = kMatchedBits,
       .matched = 1},
      {.name = "processing off still runs a processing switch",
       .translators = {{.tag = "a"}, {.tag = "b", .out = ttSpecial}},
       .processing = 0,
       .bits = kMatchedBits | esOtherOut,
       .inlineRuns = {"b"},
       .matched = 2,
       .executed = 1},
      {.name = "an action needing a higher context is queued",
       .translators = {{.tag = "a", .context = 1}, {.tag = "b"}},
       .bits = kMidiOutBits,
       .inlineRuns = {"b"},
       .queuedRuns = {"a"},
       .matched = 2,
       .executed = 2},
      {.name = "a delay queues even where the context allows running now",
       .translators = {{.tag = "a", .delayMs = 1}},
       .bits = kMatchedBits,
       .queuedRuns = {"a"},
       .matched = 1,
       .executed = 1},
      {.name = "no delay and a higher context goes to the immediate queue",
       .translators = {{.tag = "a", .context = 2}},
       .bits = kMatchedBits,
       .queuedRuns = {"a"},
       .matched = 1,
       .executed = 1},
      {.name = "timing clock raises 8 and 2",
       .bytes = {0xF8},
       .bits = esMidiTimeClock | esMidiInput},
      {.name = "active sensing raises 16 and 2",
       .bytes = {0xFE},
       .bits = esMidiActiveSensing | esMidiInput},
      {.name = "an inactive preset is not walked",
       .translators = {{.tag = "a"}},
       .inactivePreset = 0,
       .bits = esMidiInput},
      {.name = "an inactive translator is passed over",
       .translators = {{.tag = "a", .active = 0}, {.tag = "b"}},
       .bits = kMidiOutBits,
       .inlineRuns = {"b"},
       .matched = 1,
       .executed = 1},
      {.name = "a trigger of another type does not match",
       .translators = {{.tag = "a", .in = ttKeystroke}},
       .bits = esMidiInput},
      {.name = "a translator without action still matches and stops",
       .translators = {{.tag = "a", .hasOut = false, .stop = 1, .outputOriginal = 0}, {.tag = "b"}},
       .handled = 1,
       .bits = kMatchedBits,
       .matched = 1},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counters checked below are absolute, for example one incoming MIDI event, so no case may
    // inherit an engine that has already processed messages.
    MakeEngine();
    for (const Shape& shape : c.translators) Add(shape);
    if (c.inactivePreset >= 0) Preset(c.inactivePreset)->SetActive(0);
    AddFlushPreset();
    Params().setEnabled(c.processing);
    // Switching processing queues an event for the dispatcher, and deactivating a preset raises
    // one too. Both must be through before the journal and the shows are cleared, or their traces
    // would mix with those of the message under test.
    ASSERT_TRUE(Flush());
    journal.Clear();
    shows.Clear();

    EXPECT_EQ(c.handled, Midi(c.bytes));
    const auto reports = shows.Mine();
    // One message gives one report, with the bits of all translators merged into it, however many
    // matched.
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(c.bits, reports[0].bits);
    EXPECT_EQ(Sender(), reports[0].sender);
    EXPECT_EQ(c.inlineRuns, Runs(false));
    // Queued actions run on the dispatcher thread at a time of its own, so each is waited for
    // before the order is compared.
    for (const std::string& tag : c.queuedRuns) EXPECT_TRUE(journal.WaitFor(tag));
    // The second flush lets the dispatcher finish whatever else it holds, so that an unexpected
    // extra run would show in the comparison too.
    ASSERT_TRUE(Flush());
    EXPECT_EQ(c.queuedRuns, Runs(true));
    EXPECT_EQ(1, Params().stats.incoming[ttMidi].load());
    EXPECT_EQ(c.matched, Params().stats.matched[ttMidi].load());
    EXPECT_EQ(c.executed, Params().stats.executed[ttMidi].load());
  }
}

// Locals are handed from translator to translator, across presets. Starting from zeros, "a" makes
// pp 5, "b" makes qq 10, "queued" sets rr to 7 and "later" sets rr to 9. The queued action may run
// after "later" has written its 9, yet it must still see 7, because it took its copy when it was
// queued.
TEST_F(TransEngineTest, RulesChangeTheLocalsLaterTranslatorsSeeAndQueuedActionsKeepACopy) {
  Add({.tag = "a", .rules = "pp=pp+5"});
  Add({.tag = "skipped", .accept = acceptNothing(), .preset = 1});
  Add({.tag = "b", .rules = "qq=pp*2", .preset = 1});
  Add({.tag = "queued", .context = 1, .rules = "rr=7", .preset = 1});
  Add({.tag = "later", .rules = "rr=9", .preset = 1});
  journal.Clear();

  Midi({0x90, 0x3C, 0x7F});
  // Only the queued run needs a wait; the inline ones are complete when the MIDI call returns.
  ASSERT_TRUE(journal.WaitFor("queued"));
  std::map<std::string, Sighting> runs;
  for (const Sighting& s : journal.Entries()) {
    // The journal holds sightings of matches as well as of runs. Only runs are kept here, since
    // the locals at match time are not what is being compared.
    if (!s.matched) runs[s.tag] = s;
  }
  // Five translators were added, but "skipped" never matches and so leaves no run.
  ASSERT_EQ(4u, runs.size());
  EXPECT_EQ((TLocalVars{0, 5}), runs["a"].locals);
  EXPECT_EQ((TLocalVars{0, 5, 10}), runs["b"].locals);
  EXPECT_EQ((TLocalVars{0, 5, 10, 9}), runs["later"].locals);
  EXPECT_EQ((TLocalVars{0, 5, 10, 7}), runs["queued"].locals);
  EXPECT_TRUE(runs["queued"].onDispatcher);
  EXPECT_FALSE(runs["later"].onDispatcher);
  // The call names the preset and translator that ran.
  EXPECT_EQ(0, runs["a"].presetIndex);
  EXPECT_EQ(0, runs["a"].translatorIndex);
  EXPECT_EQ(1, runs["b"].presetIndex);
  // Translators that did not match still count for the index: in preset 1 "skipped" is 0, "b" is 1
  // and "queued" is 2.
  EXPECT_EQ(1, runs["b"].translatorIndex);
  EXPECT_EQ(1, runs["queued"].presetIndex);
  EXPECT_EQ(2, runs["queued"].translatorIndex);
}

TEST_F(TransEngineTest, MidiInputFillsTheEventAndHonoursAHandledWordOnEntry) {
  // Accepting value 3 alone means the first two messages, sent with 7, match nothing, so the
  // handled word that comes back depends only on the one passed in.
  Add({.tag = "a", .accept = [](const TIncomingActionParams& e) { return e.value == 3; }});
  journal.Clear();

  // Handled on entry starts the event with output original off.
  EXPECT_EQ(1, Midi({0x90, 0x3C, 0x7F}, 1, 7));
  EXPECT_EQ(0, Midi({0x90, 0x3C, 0x7F}, 0, 7));
  EXPECT_TRUE(journal.Entries().empty());

  std::vector<uint8_t> clock = {0xF8};
  // This translator refuses each event but sees it first, which lets the test read a field of the
  // event without causing a run.
  Shape seeAll{.tag = "all"};
  int realtime = -1;
  seeAll.accept = [&](const TIncomingActionParams& e) {
    realtime = e.realtime;
    return false;
  };
  Add(seeAll);
  Midi(clock, 0, 3);
  EXPECT_EQ(1, realtime);
  Midi({0x90, 0x3C, 0x7F}, 0, 3);
  EXPECT_EQ(0, realtime);
  const auto entries = journal.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(ttMidi, entries[0].type);
  EXPECT_EQ(0, entries[0].context);
  // The last argument of the MIDI call arrives as the value of the event. The entry comes from
  // translator "a", as "all" matches nothing.
  EXPECT_EQ(3, entries[0].value);
}

// A null pointer, a zero length and a negative length must each return before anything is touched:
// no report, no run and no incoming count.
TEST_F(TransEngineTest, MidiInputWithoutBytesIsIgnored) {
  Add({.tag = "a"});
  shows.Clear();
  const uint8_t byte = 0x90;
  for (const auto& [bytes, length] :
       {std::pair<const uint8_t*, int>{nullptr, 3}, std::pair<const uint8_t*, int>{&byte, 0},
        std::pair<const uint8_t*, int>{&byte, -1}}) {
    // The walk answers with 0 or 1, so a 5 that survives the call shows that the handled word was
    // not written at all.
    int handled = 5;
    engine->HandleMidiInput(0, bytes, length, 0, handled);
    EXPECT_EQ(5, handled);
  }
  EXPECT_TRUE(shows.Mine().empty());
  EXPECT_TRUE(journal.Runs().empty());
  EXPECT_EQ(0, Params().stats.incoming[ttMidi].load());
}

TEST_F(TransEngineTest, MidiThruRaisesTheThruBit) {
  shows.Clear();
  engine->OnMidiThru(TMidiAliasList());
  const auto reports = shows.Mine();
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(esMidiThru, reports[0].bits);
  EXPECT_EQ(Sender(), reports[0].sender);
}

// The walk turns most messages away before asking the trigger; this checks
// that what it keeps of each trigger follows the trigger.
TEST_F(TransEngineTest, MidiTriggersMatchAcrossMessagesAndTheWalkFollowsTheirReplacement) {
  TTransMsg* translator = makeTranslator({.tag = "sysex"}, &journal);
  auto* sysex = new TTransMidiAction(1);
  // The pattern is six bytes long, with the fourth captured in pp. The test sends F0 43 10 05 and
  // then 7E F7, so the match has to be carried from one message to the next.
  sysex->SetMidiString("F04310pp7EF7");
  // The translator came with a test trigger, which this one replaces before the translator goes
  // into the preset.
  translator->SetInActionDirect(sysex, 0);
  ASSERT_EQ(0, Preset(0)->Add(translator));
  auto midi = [&](std::vector<uint8_t> bytes) {
    int handled = 0;
    engine->OnMidiMessage(0, 0, bytes.data(), static_cast<int>(bytes.size()), handled);
  };
  auto timer = [&] {
    TIncomingActionParams event{};
    event.type = ttTimer;
    engine->HandleIncomingAction(event);
  };

  midi({0x90, 0x3C, 0x7F});
  midi({0xF0, 0x43, 0x10, 0x05});
  // The note cannot match, and the first four sysex bytes are only a partial match, so nothing may
  // have run yet.
  EXPECT_TRUE(journal.Runs().empty());
  // Cannot begin the pattern, but continues the match in progress.
  midi({0x7E, 0xF7});
  EXPECT_EQ((Tags{"sysex"}), journal.Runs());

  journal.Clear();
  // The trigger is replaced while the translator sits in the preset. The walk must now turn the
  // complete sysex away and let the timer event through; if it went by what it knew of the old
  // trigger, both checks would fail.
  translator->SetInActionDirect(new TestAction(1, "sysex", ttTimer, 0, &journal), 0);
  midi({0xF0, 0x43, 0x10, 0x05, 0x7E, 0xF7});
  EXPECT_TRUE(journal.Runs().empty());
  timer();
  EXPECT_EQ((Tags{"sysex"}), journal.Runs());

  journal.Clear();
  // With the trigger gone, neither kind of event may reach the action, though the translator is
  // still in the preset and active.
  translator->FreeInAction(0);
  timer();
  midi({0xF0, 0x43, 0x10, 0x05, 0x7E, 0xF7});
  EXPECT_TRUE(journal.Runs().empty());
}

// ---- Preset, processing and project events

TEST_F(TransEngineTest, ADeactivatedPresetStillSeesItsOwnDeactivationButOtherInactiveOnesDoNot) {
  const auto onDeactivation = [](const TIncomingActionParams& e) { return e.value == 0; };
  for (int preset = 0; preset < 3; ++preset) {
    Add({.tag = "deact" + std::to_string(preset),
         .in = ttPresetChange,
         .accept = onDeactivation,
         .preset = preset});
  }
  Project().GetPreset(0)->Rename("A");
  // This deactivation raises an event of its own, which is why the journal and the shows are
  // cleared before the one under test.
  Project().GetPreset(1)->SetActive(0);
  journal.Clear();
  shows.Clear();

  Project().GetPreset(0)->SetActive(0);
  // Preset 0 is already being switched off but still sees its own event, and preset 2 is active.
  // Preset 1 was inactive beforehand and stays out.
  EXPECT_EQ((Tags{"deact0", "deact2"}), journal.Runs());
  const auto entries = journal.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(ttPresetChange, entries[0].type);
  EXPECT_EQ(0, entries[0].context);
  EXPECT_EQ(0, entries[0].value);
  EXPECT_EQ(0, entries[0].index);
  EXPECT_EQ("A", entries[0].text);
  // The second local, pp, carries the new state: 0 here, and 1 in the activation below.
  EXPECT_EQ(0, entries[0].locals[1]);
  // Preset events are walked at once on the thread that made the change, not on the dispatcher.
  for (const Sighting& s : entries) EXPECT_EQ(std::this_thread::get_id(), s.thread);
  const auto reports = shows.Mine();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(esTranslating | esOtherIn | esMidiOutput, reports.back().bits);

  // Activation: value 1, and the preset, active again, is walked.
  journal.Clear();
  Add({.tag = "act",
       .in = ttPresetChange,
       .accept = [](const TIncomingActionParams& e) { return e.value == 1; },
       .preset = 1});
  Project().GetPreset(1)->SetActive(1);
  EXPECT_EQ((Tags{"act"}), journal.Runs());
  EXPECT_EQ(1, journal.Entries()[0].index);
  EXPECT_EQ(1, journal.Entries()[0].locals[1]);
}

TEST_F(TransEngineTest, APresetEventWithoutIndexLooksThePresetUp) {
  Add({.tag = "a", .in = ttPresetChange, .preset = 1});
  journal.Clear();
  engine->OnPresetActiveChange(&Project(), Project().GetPreset(1), -1);
  ASSERT_FALSE(journal.Entries().empty());
  EXPECT_EQ(1, journal.Entries()[0].index);

  // This preset belongs to no project, so the lookup fails. The event is walked all the same, with
  // index -1.
  TTransList stranger;
  journal.Clear();
  engine->OnPresetActiveChange(&Project(), &stranger, -1);
  ASSERT_FALSE(journal.Entries().empty());
  EXPECT_EQ(-1, journal.Entries()[0].index);
}

TEST_F(TransEngineTest, OpeningAProjectQueuesOneProjectOpenedEvent) {
  Add({.tag = "special", .in = ttSpecial});
  // A leftover value that starting the project has to clear before the event is walked.
  Params().globalVars[5] = 9;
  journal.Clear();

  Project().StartProject();
  ASSERT_TRUE(journal.WaitFor("special"));
  EXPECT_EQ(0, Params().globalVars[5].load());
  const auto entries = journal.Entries();
  // One match and one run: a second project-opened event would add more entries.
  ASSERT_EQ(2u, entries.size());
  EXPECT_TRUE(entries[0].matched);
  EXPECT_TRUE(entries[0].onDispatcher);
  EXPECT_EQ(ttSpecial, entries[0].type);
  EXPECT_EQ(1, entries[0].context);
  EXPECT_EQ(2, entries[0].value);
  // The first local repeats the value of the event, 2, and the next two give the version of the
  // operating system.
  EXPECT_EQ((TLocalVars{2, getOSVersionMajor(), getOSVersionMinor()}), entries[0].locals);
}

TEST_F(TransEngineTest, SwitchingProcessingQueuesOneEventWithTheNewState) {
  Add({.tag = "special", .in = ttSpecial});
  AddFlushPreset();
  journal.Clear();

  Params().setEnabled(0);
  // The second argument asks for a match instead of a run. With processing off the translator
  // still matches but its action is not run, so waiting for a run would time out.
  ASSERT_TRUE(journal.WaitFor("special", true));
  Params().setEnabled(0);  // no change, no event
  Params().setEnabled(1);
  ASSERT_TRUE(Flush());
  std::vector<Sighting> seen;
  for (const Sighting& s : journal.Entries()) {
    if (s.matched && s.tag == "special") seen.push_back(s);
  }
  // Three calls but two changes: the repeated 0 must not queue an event.
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(0, seen[0].value);
  EXPECT_EQ(1, seen[1].value);
  for (const Sighting& s : seen) {
    EXPECT_EQ(1, s.context);
    EXPECT_TRUE(s.onDispatcher);
  }
}

TEST_F(TransEngineTest, ResetClearsTheGlobalsAndDropsQueuedWork) {
  // With a delay of a minute the action cannot fall due during the test, so it is still queued
  // when reset is called.
  Add({.tag = "late", .delayMs = 60000});
  Params().globalVars[0] = 1;
  Params().globalVars[359] = 2;
  // Taken after the translator was added, so its trigger and its action are both included; this is
  // where the drop by 2 further down comes from.
  const int before = liveTestActions;
  Midi({0x90, 0x3C, 0x7F});
  ASSERT_EQ(1, Project().GetPreset(0)->Delete(0, 1));
  // The queued action still holds the translator.
  EXPECT_EQ(before, liveTestActions);
  engine->reset();
  EXPECT_EQ(0, Params().globalVars[0].load());
  EXPECT_EQ(0, Params().globalVars[359].load());
  EXPECT_EQ(before - 2, liveTestActions);
  EXPECT_TRUE(journal.Runs().empty());
}

// ---- Failures

TEST_F(TransEngineTest, AFailingTranslatorIsSkippedReportedAndTheWalkGoesOn) {
  Add({.tag = "t1", .failure = Failure::InMatch});
  Add({.tag = "t2"});
  Add({.tag = "t3", .failure = Failure::InExecute, .thrown = Thrown::StdException});
  Add({.tag = "t4", .failure = Failure::InMatch, .thrown = Thrown::Other});
  Add({.tag = "t5", .outputOriginal = 0, .preset = 1});
  journal.Clear();

  // The second round shows that a failure does not switch a translator off: it is tried and
  // reported again. The error list is not cleared between rounds, hence 3 texts per round and 6 in
  // all.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    journal.Clear();
    shows.Clear();
    EXPECT_EQ(1, Midi({0x90, 0x3C, 0x7F}));
    EXPECT_EQ((Tags{"t2", "t5"}), journal.Runs());
    const auto reports = shows.Mine();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(kMidiOutBits, reports[0].bits);
  }
  EXPECT_EQ((Tags{"t1 failed", "t3 failed", "unknown exception", "t1 failed", "t3 failed",
                  "unknown exception"}),
            errors.texts());
  // The read lock was released: an edit goes through.
  EXPECT_EQ(1, Project().AddPreset("after"));
}

TEST_F(TransEngineTest, AFailingReportOfTheErrorHandlerDoesNotEscapeTheWalk) {
  class Throwing : public ErrorMessageCallback {
   public:
    void OnErrorMessage(void*, ErrorMessageType, const std::string&) override {
      throw Exception("handler down");
    }
  } throwing;
  SetGlobalErrorHandler(&throwing);
  Add({.tag = "t1", .failure = Failure::InExecute});
  Add({.tag = "t2"});
  journal.Clear();
  EXPECT_NO_THROW(Midi({0x90, 0x3C, 0x7F}));
  EXPECT_EQ((Tags{"t2"}), journal.Runs());
  // The throwing handler is a local object, so the global pointer has to go back to the fixture's
  // handler before the test returns.
  SetGlobalErrorHandler(&errors);
}

class LogLines : public TDefaultLogListener {
 public:
  void OnLogMsg(const std::string& text) override { lines.push_back(text); }
  Tags lines;
};

class ThrowingShows : public TShowEventsListener {
 public:
  void OnShowEvents(void*, int32_t) override {
    // The flag picks which kind of exception leaves the listener: the library's own, which the
    // MIDI input catches, or a standard one, which it lets through.
    if (library) throw Exception("lights out");
    throw std::runtime_error("lights out");
  }
  bool library = true;
};

TEST_F(TransEngineTest, MidiInputLogsALibraryExceptionAndPassesOthersOn) {
  Add({.tag = "a", .outputOriginal = 0});
  LogLines log;
  ThrowingShows throwing;
  Params().setLogListener(&log);
  engine->SetShowEventsListener(&throwing);

  // The listener throws here as well. The exception is swallowed without a log line, and the
  // handled word still comes back as 1.
  EXPECT_EQ(1, Midi({0x90, 0x3C, 0x7F}));  // switch off: nothing logged
  EXPECT_TRUE(log.lines.empty());
  Params().setLogGeneral(1);
  EXPECT_EQ(1, Midi({0x90, 0x3C, 0x7F}));
  EXPECT_EQ((Tags{"Error in MIDI IN: lights out"}), log.lines);

  throwing.library = false;
  int handled = 0;
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  EXPECT_THROW(engine->OnMidiMessage(0, 0, bytes, 3, handled), std::runtime_error);
  // Both listeners are locals of this test while the engine lives on in the fixture, so they are
  // detached before they go out of scope.
  engine->SetShowEventsListener(nullptr);
  Params().setLogListener(nullptr);
}

// ---- Construction, destruction, the dispatcher thread

TEST_F(TransEngineTest, ConstructionWiresParametersProjectDispatcherAndListeners) {
  EXPECT_EQ(&Project(), Params().GetProject());
  EXPECT_EQ(engine.get(), Params().GetEngine());
  EXPECT_EQ(&Params(), engine->GetGlobalTransParams());
  // The cast turns the project pointer into one to its callback base, which is the address to
  // compare with.
  EXPECT_EQ(static_cast<TEngineEnabledCallback*>(&Project()), Params().getPresetChangeCallback());
  EXPECT_EQ(1, Params().isEnabled());
  EXPECT_EQ(1, Project().GetProjectListenerCount());
  TRuntimeDispatcherImpl* dispatcher = engine->GetRuntimeDispatcher();
  ASSERT_NE(nullptr, dispatcher);
  EXPECT_EQ("QV Runtime Dispatcher", dispatcher->getName());
  EXPECT_EQ(1, dispatcher->isActive());
  EXPECT_EQ(&Params(), Project().GetTranslateParams());
}

TEST_F(TransEngineTest, DestructionReleasesQueuedWorkWithoutRunningIt) {
  const int before = liveTestActions;
  Add({.tag = "late", .delayMs = 60000});
  Add({.tag = "later", .delayMs = 120000});
  Midi({0x90, 0x3C, 0x7F});
  // Two translators with a trigger and an action each make four live test actions.
  EXPECT_EQ(before + 4, liveTestActions);
  // This is the reset of the smart pointer, which destroys the engine; engine->reset() would only
  // clear the globals and the queue.
  engine.reset();
  EXPECT_EQ(before, liveTestActions);
  EXPECT_TRUE(journal.Runs().empty());
}

TEST_F(TransEngineTest, OnceTheDispatcherThreadEndedNothingIsQueued) {
  YThread other(0, "other");
  // The end of an unrelated thread must leave the dispatcher in place, so the engine has to
  // compare the thread it is told about with its own.
  engine->OnThreadTerminated(&other);
  TRuntimeDispatcherImpl* dispatcher = engine->GetRuntimeDispatcher();
  ASSERT_NE(nullptr, dispatcher);

  Add({.tag = "queued", .context = 1});
  Add({.tag = "inline"});
  journal.Clear();
  dispatcher->Terminate();  // it frees itself once it has told the engine
  // The dispatcher ends on its own thread, so the test waits until the engine has let go of it.
  // The local pointer must not be used after this.
  ASSERT_TRUE(waitUntil([&] { return engine->GetRuntimeDispatcher() == nullptr; }));

  EXPECT_EQ(0, Midi({0x90, 0x3C, 0x7F}));
  // The action that needs the dispatcher is dropped, while the one that can run inline is not
  // affected.
  EXPECT_EQ((Tags{"inline"}), journal.Runs());
  // The next three calls would normally reach the dispatcher. There is nothing to compare; they
  // only have to return without it.
  Params().setEnabled(0);
  engine->HandleIncomingActionAsync(TIncomingActionParams{});
  engine->reset();
}

// ---- Allocations on the MIDI path

// Whether this build counts allocations (a sanitizer runtime may keep its
// own operator new).
bool allocationsAreCounted() {
  testing_support::AllocationCounter counter;
  // C++ allows a compiler to drop such a matching pair, in which case the count stays 0 and the
  // allocation tests are skipped instead of passing without having measured anything.
  delete new int(1);
  return counter.count() > 0;
}

TEST_F(TransEngineTest, AMidiWalkThatRunsAnActionInlineAllocatesNothing) {
  if (!allocationsAreCounted()) GTEST_SKIP() << "allocations are not counted in this build";
  // Recording a report could itself allocate and be counted, so the listener is removed first.
  engine->SetShowEventsListener(nullptr);
  auto* translator = new TTransMsg();
  translator->CreateEmpty("probe");
  translator->SetInActionDirect(transmsgkinds::createMidiProbe(1), 0);
  translator->SetOutActionDirect(transmsgkinds::createMidiProbe(0), 0);
  TTransStepMath rules;
  ASSERT_TRUE(rules.SetCode("pp=pp+1", nullptr));
  translator->SetStepMath(&rules);
  ASSERT_EQ(0, Preset(0)->Add(translator));
  // Probes accept the events of device 1.
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  int handled = 0;
  const int executions = transmsgkinds::executions;

  std::size_t allocations = 0;
  {
    testing_support::AllocationCounter counter;
    engine->OnMidiMessage(1, 0, bytes, 3, handled);
    // The count is read inside the block, and the counter is gone before the expectations run,
    // since those may allocate.
    allocations = counter.count();
  }
  EXPECT_EQ(0u, allocations);
  // Shows that the action really ran; without it, a walk that matched nothing would also report 0
  // allocations. The counter is shared, so the difference is compared.
  EXPECT_EQ(executions + 1, transmsgkinds::executions);
  EXPECT_EQ(0, handled);
}

TEST_F(TransEngineTest, AMidiWalkThatQueuesAnActionAllocatesNothingOnTheReceiveThread) {
  if (!allocationsAreCounted()) GTEST_SKIP() << "allocations are not counted in this build";
  engine->SetShowEventsListener(nullptr);
  // No journal is passed, because recording a sighting would allocate. The action's own counter
  // shows the run instead.
  TTransMsg* translator = makeTranslator({.tag = "queued", .context = 1}, nullptr);
  ASSERT_EQ(0, Preset(0)->Add(translator));
  const auto* action = static_cast<const TestAction*>(translator->GetOutAction());
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  int handled = 0;

  std::size_t allocations = 0;
  {
    testing_support::AllocationCounter counter;
    engine->OnMidiMessage(0, 0, bytes, 3, handled);
    allocations = counter.count();
  }
  EXPECT_EQ(0u, allocations);
  // The run happens on the dispatcher thread, outside the measured block, so it is waited for.
  EXPECT_TRUE(waitUntil([&] { return action->executions.load() == 1; }));
}

}  // namespace
