// The engine in same-period deliveries: MIDI offered on the real-time
// thread (played here by the test's thread, through the fake input's
// ReceiveInCycle) is walked there when everything the walk can reach may
// run there, and is left to the receive thread otherwise; a walk there
// neither allocates nor waits, and what it has to report is reported
// later by the dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "engine/MidiAction.h"
#include "engine/MidiCyclePlan.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Carries no delay entry, so a MIDI translator built with it can act at once; cases that need a
// delay or rules append their stored form to this prefix.
constexpr const char* kAtOnce = "Actv01Stop00OutO00";

// The options of kAtOnce with the rules' stored form after them.
std::string WithRules(const std::string& storedRules) { return kAtOnce + storedRules; }

// `count` rules that add 1 to pp, in their stored form.
std::string Additions(int count) {
  // The count precedes the rules as four hexadecimal digits and has to equal the number of rules
  // that follow: 3 gives "StMa00000003" and then "pp=pp+1" three times.
  std::string rules = "StMa0000" + Format("%04X", count);
  for (int i = 0; i < count; ++i) rules += "pp=pp+1";
  return rules;
}

// A rule loop that runs to the jump limit: label, addition, goto.
constexpr const char* kLoop = "StMa00000003label0004looprr=rr+1goto0004loop";

// Keys is the input; Synth (serving same-period sends) and Slow (not) are
// the outputs. The project has one active preset.
class SamePeriodEngineTest : public mm_fakes::ManagerTest {
 public:
  // Devices are declared before they are opened, because Open, InDevice and OutDevice address them
  // by their position in these lists: input 0 is Keys, output 0 is Synth, output 1 is Slow.
  void SetUp() override {
    ManagerTest::SetUp();
    factory->SetDevices(true, {{"Keys"}});
    factory->SetDevices(false, {{"Synth"}, {"Slow"}});
    Resume();
    manager->Open(0, true, true);
    manager->Open(0, false, true);
    manager->Open(1, false, true);
    // Set on Synth alone; a test that wants Slow to take sends in the period has to set it there
    // itself.
    OutDevice(0)->servesCycle = true;
    engine = std::make_unique<TTransEngine>();
    // The names 'P' here and 'T' in Translator are not arbitrary: the limited-value test expects
    // both in the reported text.
    ASSERT_EQ(1, project().AddPreset("P"));
    preset = project().GetPreset(0);
    preset->SetActive(1);
  }
  // The error handler is unset first because tests install one that lives in the test body. The
  // ports are closed while the engine still exists, so the engine goes only after its MIDI source
  // has stopped.
  void TearDown() override {
    SetGlobalErrorHandler(nullptr);
    manager->CloseAll(true);
    engine.reset();
    ManagerTest::TearDown();
  }

  TPresetHandler& project() { return *engine->GetPresetHandler(); }

  // A translator from the trigger's MIDI text to the action's stored form.
  static TTransMsg* Translator(const std::string& trigger, const std::string& action,
                               const std::string& options = kAtOnce) {
    // The caller gets a bare pointer and hands it to a list through Add; nothing in these tests
    // deletes a translator afterwards.
    auto* translator = new TTransMsg();
    translator->CreateOption(TTransMidiAction::GetTransMidiExportString(trigger, ""), action,
                             options);
    translator->SetName("T");
    return translator;
  }
  // The stored form of a MIDI action sending to one output.
  static std::string MidiTo(const std::string& output, const std::string& device) {
    // The output is named rather than indexed, so a translator can also point to a port that does
    // not exist, as the tests with "Out%d" and "Nowhere" do.
    TStringList names;
    names.Add(device);
    return TTransMidiAction::GetTransMidiExportString(output, "", names);
  }
  // Returns void because ASSERT_GE needs that. A null list means the current preset, so `preset`
  // has to be fetched again after the project is closed and rebuilt.
  void Add(TTransMsg* translator, TTransList* to = nullptr) {
    ASSERT_GE((to != nullptr ? to : preset)->Add(translator), 0);
  }

  // True means the buffer was dealt with in the period, even if no translator matched. False means
  // it still belongs to the receive thread, which a test plays by calling Receive with the same
  // bytes.
  bool Offer(const Bytes& bytes) { return InDevice(0)->ReceiveInCycle(bytes); }

  std::unique_ptr<TTransEngine> engine;
  TTransList* preset = nullptr;
  RecordingLog log;
};

// pp takes whatever stands in the third byte, here 0x40, and carries it into the output: 90 3C 40
// leaves as 90 3E 40. The second note is taken too but sends nothing, so Synth holds a single
// message.
TEST_F(SamePeriodEngineTest, AMidiTranslationIsWalkedInThePeriodAndSentThere) {
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_TRUE(Offer({0x90, 0x50, 0x40})) << "nothing matches";
  EXPECT_EQ(OutDevice(0)->Shorts(), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());
}

// The cases put one more translator or setting beside a plain transposition that could run in the
// period by itself. The decision covers the whole buffer: if something the note can reach may not
// run there, the transposition must not be sent there either.
TEST_F(SamePeriodEngineTest, WhatMayNotRunInThePeriodLeavesTheBufferToTheReceiveThread) {
  struct Case {
    const char* what;
    std::function<void(SamePeriodEngineTest&)> arrange;
    // When true, exactly one message is expected on Synth, so such a case must not add a second
    // send for the note played.
    bool taken;
  };
  const Case cases[] = {
      {"a MIDI action with a delay on the same note",
       [](SamePeriodEngineTest& t) {
         t.Add(Translator("903Cpp", MidiTo("903Fpp", "Synth"), "Actv01Stop00OutO00Dlay5:Millis"));
       },
       false},
      {"a delay held in a variable",
       [](SamePeriodEngineTest& t) {
         // Refused without regard to the value: nothing in this test sets ga, yet a delay that is
         // only known when the rules have run cannot be ruled out beforehand.
         t.Add(Translator("903Cpp", MidiTo("903Fpp", "Synth"), "Actv01Stop00OutO00Dlayga:Millis"));
       },
       false},
      {"an action of another kind",
       [](SamePeriodEngineTest& t) { t.Add(Translator("903Cpp", "EnDi01")); }, false},
      {"such a translator in an inactive preset",
       [](SamePeriodEngineTest& t) {
         t.project().AddPreset("Off");
         t.Add(Translator("903Cpp", "EnDi01"), t.project().GetPreset(1));
       },
       false},
      {"such a translator switched off",
       [](SamePeriodEngineTest& t) {
         TTransMsg* translator = Translator("903Cpp", "EnDi01");
         // Being switched off does not help: the same action on the same note still sends the
         // buffer to the receive thread.
         translator->SetActive(0);
         t.Add(translator);
       },
       false},
      {"an output that cannot send in the period",
       [](SamePeriodEngineTest& t) { t.Add(Translator("903Cpp", MidiTo("903Fpp", "Slow"))); },
       false},
      {"the incoming log on, into a listener that makes its texts at once",
       [](SamePeriodEngineTest& t) {
         t.engine->GlobalTransParams().setLogListener(&t.log);
         t.engine->GlobalTransParams().setLogIncoming(1);
       },
       false},
      {"the outgoing log on, likewise",
       [](SamePeriodEngineTest& t) {
         t.engine->GlobalTransParams().setLogListener(&t.log);
         t.engine->GlobalTransParams().setLogOutgoing(1);
       },
       false},
      {"both logs on, without a log listener",
       [](SamePeriodEngineTest& t) {
         // The switches alone do not matter. The loop has cleared the listener before this runs,
         // so there is nobody for whom a text would have to be made.
         t.engine->GlobalTransParams().setLogIncoming(1);
         t.engine->GlobalTransParams().setLogOutgoing(1);
       },
       true},
      {"such a translator on another note",
       [](SamePeriodEngineTest& t) { t.Add(Translator("9040pp", "EnDi01")); }, true},
      {"such a translator hearing another input",
       [](SamePeriodEngineTest& t) {
         // The trigger names an input other than Keys, so the note cannot reach this translator,
         // and its action has no say although the note itself would match.
         TStringList elsewhere;
         elsewhere.Add("Elsewhere");
         auto* translator = new TTransMsg();
         translator->CreateOption(
             TTransMidiAction::GetTransMidiExportString("903Cpp", "", elsewhere), "EnDi01",
             kAtOnce);
         translator->SetName("Elsewhere");
         t.Add(translator);
       },
       true},
      {"rules that loop, on the same note",
       [](SamePeriodEngineTest& t) {
         t.Add(Translator("903Cpp", MidiTo("903Fpp", "Synth"), WithRules(kLoop)));
       },
       false},
      {"rules that loop, on another note",
       [](SamePeriodEngineTest& t) {
         // The same loop as in the case before, but behind a trigger the played note does not
         // match. What counts is whether the rules can be reached, not whether the project
         // contains them.
         t.Add(Translator("9040pp", MidiTo("903Fpp", "Synth"), WithRules(kLoop)));
       },
       true},
      {"more rules than a period runs",
       [](SamePeriodEngineTest& t) {
         // One above the limit, with the exact limit in the next case, so the pair pins the
         // boundary from both sides.
         t.Add(Translator("903Cpp", MidiTo("903Fpp", "Synth"),
                          WithRules(Additions(TMidiCyclePlan::kMaxRules + 1))));
       },
       false},
      {"as many rules as a period runs",
       [](SamePeriodEngineTest& t) {
         // The action is "None" so that the rules run without a second send; the loop below
         // expects exactly one message when the buffer is taken.
         t.Add(Translator("903Cpp", "None", WithRules(Additions(TMidiCyclePlan::kMaxRules))));
       },
       true},
      {"the rule log on, without a log listener",
       [](SamePeriodEngineTest& t) { t.engine->GlobalTransParams().setLogRules(1); }, true},
      {"the rule log on, and a translator with rules on the same note",
       [](SamePeriodEngineTest& t) {
         t.engine->GlobalTransParams().setLogListener(&t.log);
         t.engine->GlobalTransParams().setLogRules(1);
         // A single rule is far below the rule limit, so the refusal comes from the rule log
         // having a listener. The next case moves the rule to another note and is taken.
         t.Add(Translator("903Cpp", MidiTo("903Fpp", "Synth"), WithRules(Additions(1))));
       },
       false},
      {"the rule log on, and rules only on another note",
       [](SamePeriodEngineTest& t) {
         t.engine->GlobalTransParams().setLogListener(&t.log);
         t.engine->GlobalTransParams().setLogRules(1);
         t.Add(Translator("9040pp", MidiTo("903Fpp", "Synth"), WithRules(Additions(1))));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closing drops the presets of the case before, so the old `preset` pointer must be replaced
    // before anything is added. The log settings belong to the engine and outlive Close, hence the
    // explicit resets below.
    project().Close();
    ASSERT_EQ(1, project().AddPreset("P"));
    preset = project().GetPreset(0);
    preset->SetActive(1);
    engine->GlobalTransParams().setLogListener(nullptr);
    engine->GlobalTransParams().setLogIncoming(0);
    engine->GlobalTransParams().setLogOutgoing(0);
    engine->GlobalTransParams().setLogRules(0);
    // Added before the case's own translator, so its message is the first one a walk sends. The
    // check at index `sent` relies on this order.
    Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
    ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    // The fake output keeps its messages from case to case, so counts are compared with this
    // starting point.
    const std::size_t sent = OutDevice(0)->Shorts().size();
    EXPECT_EQ(Offer({0x90, 0x3C, 0x40}), c.taken);
    // A refused buffer must have sent nothing. A walk that stopped halfway would make the
    // transposition sound twice once the receive thread walks the same buffer.
    EXPECT_EQ(OutDevice(0)->Shorts().size(), sent + (c.taken ? 1 : 0));
    if (!c.taken) {
      // The receive thread walks it as before.
      InDevice(0)->Receive({0x90, 0x3C, 0x40});
      // Only a minimum is checked, since the case's own translator may send on the receive thread
      // too; the transposition must be the first of them.
      ASSERT_GT(OutDevice(0)->Shorts().size(), sent);
      EXPECT_EQ(OutDevice(0)->Shorts().at(sent), (Bytes{0x90, 0x3E, 0x40}));
    }
  }
}

TEST_F(SamePeriodEngineTest, WhileAnotherThreadHoldsTheProjectsWriteLockTheBufferIsLeftAtOnce) {
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  std::atomic<bool> holding{false}, release{false};
  std::thread editor([&] {
    // Held until the editor thread leaves its function, so after join the lock is free again.
    TProjectLockScope write(project().getProjectLock(), 1);
    holding = true;
    waitUntil([&] { return release.load(); });
  });
  ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
  // `release` is set only after this call returns, so an Offer that waited for the lock would be
  // waiting for a writer that waits for it.
  EXPECT_FALSE(Offer({0x90, 0x3C, 0x40}));
  release = true;
  editor.join();
  // Nothing was kept for later either: the refused buffer leaves no trace on Synth, and the count
  // of 1 below comes from the second Offer alone.
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_EQ(OutDevice(0)->Shorts().size(), 1u);
}

TEST_F(SamePeriodEngineTest, AWalkInThePeriodAllocatesNothingWithThruAndTheFeedsMidiRecords) {
  // 100 translators that do not match, then the transposition; the other
  // notes go thru to Slow, which is made to serve the period too.
  for (int i = 0; i < 100; ++i) {
    // Controller messages B0 00 to B0 63, which a note-on never matches. They make the walk pass
    // 100 translators before it reaches the transposition.
    Add(Translator("B0" + Format("%02X", i) + "pp", MidiTo("B000pp", "Synth")));
  }
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                    aliases->GetAliasByName("Slow", aliasMidiOut, false));
  OutDevice(1)->servesCycle = true;
  // With recording on, the fakes would store messages and their own allocations would be counted;
  // `sends` still counts without it.
  OutDevice(0)->record = false;
  OutDevice(1)->record = false;
  TMYEventQueue feed;
  feed.Init(engine.get(), true, false, true);
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiIn, true));
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiOut, true));
  // This note also goes to Synth and into the feed, which is why one is added to several of the
  // totals below.
  Offer({0x90, 0x3C, 0x40});  // warms what is made once

  constexpr int kNotes = 200;
  // Built before counting starts, because constructing a vector allocates.
  const Bytes matched{0x90, 0x3C, 0x40}, passedThru{0x90, 0x41, 0x40};
  int taken = 0;
  {
    testing_support::AllocationCounter allocations;
    for (int i = 0; i < kNotes; ++i) taken += Offer(i % 2 == 0 ? matched : passedThru) ? 1 : 0;
    EXPECT_EQ(allocations.count(), 0u);
  }
  EXPECT_EQ(taken, kNotes);
  // Of 200 notes the 100 even ones are transposed, and the warming note makes 101. The 100 odd
  // ones go thru to Slow; a transposed note does not go there as well.
  EXPECT_EQ(OutDevice(0)->sends, kNotes / 2 + 1);
  EXPECT_EQ(OutDevice(1)->sends, kNotes / 2);
  // The feed's records wait in its real-time lane, in order.
  TGUIEventRecord record;
  int in = 0, out = 0;
  std::string first;
  while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
    if (first.empty()) first = record.text;
    if (record.type == etMidiIn) ++in;
    if (record.type == etMidiOut) ++out;
  }
  EXPECT_EQ(first, "90 3C 40");
  // 201 notes came in. 201 went out: 101 transposed on Synth and 100 passed thru on Slow.
  EXPECT_EQ(in, kNotes + 1);
  EXPECT_EQ(out, kNotes + 1);
  feed.Close();
}

TEST_F(SamePeriodEngineTest, AValueLimitedInThePeriodIsReportedByTheDispatcherOnce) {
  RecordingErrorHandler errors;
  SetGlobalErrorHandler(&errors);
  // 0x40 is 64, and 64 + 100 = 164 is above 127, so 0x7F is sent. The second note gives 165 and is
  // limited in the same way, but adds no second report.
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth"),
                 std::string(kAtOnce) + "StMa00000001pp=pp+100"));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x41}));
  EXPECT_EQ(OutDevice(0)->Shorts(), (std::vector<Bytes>{{0x90, 0x3E, 0x7F}, {0x90, 0x3E, 0x7F}}));
  // The report comes from another thread after the walk, so it has to be waited for. The text
  // quotes 164, the value of the first note.
  ASSERT_TRUE(waitUntil([&] { return !errors.texts().empty(); }));
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{
                "MIDI output of translator 'T' in preset 'P': pp = 164 does not fit a MIDI data "
                "byte (0 to 127) and is sent as 127. This is reported once per translator."}));
}

TEST_F(SamePeriodEngineTest, AnEditOfTheProjectIsSeenByTheNextPeriod) {
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  // Each edit takes the project's write lock (TTransList does).
  Add(Translator("903Cpp", "EnDi01"));
  // The decision made for the earlier period must not be reused after an edit, or this note would
  // be taken without regard to the new action.
  EXPECT_FALSE(Offer({0x90, 0x3C, 0x40})) << "the new translator switches processing";
  // Index 1 is the translator just added, behind the transposition at 0. With it gone the period
  // takes the note again, and the two taken offers account for the two sends.
  ASSERT_EQ(preset->Delete(1, 1), 1);
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_EQ(OutDevice(0)->Shorts().size(), 2u);
}

TEST_F(SamePeriodEngineTest, APeriodWalksAProjectOfBoundedSizeSendingToAFewGroupsOfPorts) {
  // A translator that is not MIDI, and one on another note that sends to
  // its own port, `count` times beside the transposition.
  auto notMidi = [] {
    // Neither side is MIDI, so these count towards the limit on translators without reaching the
    // separate limit on MIDI translators first.
    auto* translator = new TTransMsg();
    translator->CreateOption("None", "None", kAtOnce);
    translator->SetName("N");
    return translator;
  };
  // A different port name for each i makes each translator a group of its own. These ports are not
  // open, which does not matter as long as the note played cannot reach them.
  auto toPort = [](int i) { return Translator("9040pp", MidiTo("9040pp", Format("Out%d", i))); };
  struct Case {
    const char* what;
    std::function<TTransMsg*(int)> make;
    int count;
    bool taken;
  };
  const Case cases[] = {
      {"as many translators as a period walks", [&](int) { return notMidi(); },
       TMidiCyclePlan::kMaxTranslators - 1, true},
      {"one translator more", [&](int) { return notMidi(); }, TMidiCyclePlan::kMaxTranslators,
       false},
      {"as many MIDI translators as a period walks",
       [](int) { return Translator("9040pp", "None"); }, TMidiCyclePlan::kMaxMidiTranslators - 1,
       true},
      {"one MIDI translator more", [](int) { return Translator("9040pp", "None"); },
       TMidiCyclePlan::kMaxMidiTranslators, false},
      // The transposition's port is the first group.
      {"as many groups of ports as a period asks about", toPort,
       TMidiCyclePlan::kMaxOutputGroups - 1, true},
      // The group that finds no room is asked about through its trigger.
      {"one group more, on the note played",
       [&](int i) {
         // Synth fills the first group and the indexes 0 to kMaxOutputGroups - 2 fill the rest.
         // The last index, kMaxOutputGroups - 1, finds no room and listens to the played note, so
         // the buffer is refused.
         return i < TMidiCyclePlan::kMaxOutputGroups - 1
                    ? toPort(i)
                    : Translator("903Cpp", MidiTo("903Fpp", Format("Out%d", i)));
       },
       TMidiCyclePlan::kMaxOutputGroups, false},
      {"one group more, on another note", toPort, TMidiCyclePlan::kMaxOutputGroups, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project().Close();
    ASSERT_EQ(1, project().AddPreset("P"));
    preset = project().GetPreset(0);
    preset->SetActive(1);
    {
      // Holds the write lock across the whole batch while the adds take it again inside, so the
      // lock has to admit its own holder. The scope ends before the note is offered.
      TProjectLockScope edit(project().getProjectLock(), 1);
      Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
      for (int i = 0; i < c.count; ++i) Add(c.make(i));
    }
    EXPECT_EQ(Offer({0x90, 0x3C, 0x40}), c.taken);
  }
  // Presets are visited too, empty ones as well.
  project().Close();
  ASSERT_EQ(1, project().AddPreset("P"));
  project().GetPreset(0)->SetActive(1);
  // The list is passed explicitly because `preset` still points into the project that was just
  // closed.
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")), project().GetPreset(0));
  // The smaller number has to come first: the loop only adds presets, growing the project to the
  // limit and then by one more.
  for (const bool more : {false, true}) {
    SCOPED_TRACE(more ? "one preset more" : "as many presets as a period walks");
    while (project().GetCount() < TMidiCyclePlan::kMaxPresets + (more ? 1 : 0)) {
      ASSERT_EQ(1, project().AddPreset("Empty" + std::to_string(project().GetCount())));
    }
    EXPECT_EQ(Offer({0x90, 0x3C, 0x40}), !more);
  }
}

TEST_F(SamePeriodEngineTest, WithTheFeedLoggingAWalkInThePeriodLogsAsTheReceiveThreadWould) {
  // A transposition, a send to a port that is not open, and a long system
  // exclusive message: its log line shows the first 19 bytes and the last.
  Add(Translator("90ppqq", MidiTo("91ppqq", "Synth")));
  Add(Translator("90pp40", MidiTo("92pp40", "Nowhere")));
  // F0, 23 data bytes, the variable rr and F7 make a trigger of 26 bytes, the length of the
  // message built below.
  std::string sysex = "F0";
  for (int i = 0; i < 23; ++i) sysex += Format("%02X", i);
  sysex += "rrF7";
  Add(Translator(sysex, "None"));
  OutDevice(0)->record = false;
  TMYEventQueue feed;
  feed.Init(engine.get(), true, true, true);
  for (int32_t type : {etLogInAction, etLogOutAction, etMidiIn, etMidiOut}) {
    ASSERT_TRUE(feed.SetEventTypeEnabled(type, true));
  }
  std::vector<Bytes> messages;
  for (int i = 0; i < 20; ++i) {
    // The last byte alternates between 0x40 and 0x41. Both match the first translator, but only
    // 0x40 matches the second, so the log has to differ from note to note.
    messages.push_back({0x90, static_cast<uint8_t>(0x30 + i), static_cast<uint8_t>(0x40 + i % 2)});
  }
  Bytes longOne{0xF0};
  for (uint8_t i = 0; i < 23; ++i) longOne.push_back(i);
  longOne.insert(longOne.end(), {0x55, 0xF7});
  messages.push_back(longOne);
  // Empties the feed's buffer as it reads, so each call returns just what was logged since the
  // call before. Type and values go into the line, so a comparison covers more than the text.
  auto records = [&] {
    std::vector<std::string> lines;
    TGUIEventRecord record;
    while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
      lines.push_back(
          Format("%d %d.%d.%d ", record.type, record.value1, record.value2, record.value3) +
          record.text);
    }
    return lines;
  };
  Offer({0x90, 0x7F, 0x40});  // warms what is made once
  // Throws away the warming note's records, which would otherwise stand in front of the first
  // run's and break the comparison.
  records();

  {
    testing_support::AllocationCounter allocations;
    for (const Bytes& message : messages) EXPECT_TRUE(Offer(message));
    EXPECT_EQ(allocations.count(), 0u);
  }
  const std::vector<std::string> inPeriod = records();
  // The same messages again by the other path. The records are read straight afterwards, so
  // Receive must have finished its walk when it returns.
  for (const Bytes& message : messages) InDevice(0)->Receive(message);
  const std::vector<std::string> onTheReceiveThread = records();
  EXPECT_EQ(inPeriod, onTheReceiveThread);
  // Guards the ranges below, which take the first six lines and the last one.
  ASSERT_GE(inPeriod.size(), 7u);
  // The third number is the translator's index in the preset: 0 for the transposition, 1 for the
  // send to the closed port, 2 for the system exclusive trigger. The raw MIDI records carry zeros.
  EXPECT_EQ(std::vector<std::string>(inPeriod.begin(), inPeriod.begin() + 4),
            (std::vector<std::string>{"9 0.0.0 90 30 40", "6 1.0.0 MIDI 90 30 40,  pp=0x30 qq=0x40",
                                      "10 0.0.0 91 30 40", "7 1.0.0 MIDI 91 30 40"}));
  EXPECT_EQ(std::vector<std::string>(inPeriod.begin() + 4, inPeriod.begin() + 6),
            (std::vector<std::string>{"6 1.0.1 MIDI 90 30 40,  pp=0x30",
                                      "7 1.0.1 MIDI 92 30 40 [port closed]"}));
  // F0 and the 18 bytes 00 to 11 make the 19 shown before the dots. The byte 0x55 falls in the
  // part left out, yet still appears as the value of rr.
  EXPECT_EQ(inPeriod.end()[-1],
            "6 1.0.2 MIDI 26 bytes F0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11..."
            "F7,  rr=0x55");
  // The feed was set up with the engine, so it is closed here while the engine still exists.
  feed.Close();
}

}  // namespace
