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
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kAtOnce = "Actv01Stop00OutO00";

// Keys is the input; Synth (serving same-period sends) and Slow (not) are
// the outputs. The project has one active preset.
class SamePeriodEngineTest : public mm_fakes::ManagerTest {
 public:
  void SetUp() override {
    ManagerTest::SetUp();
    factory->SetDevices(true, {{"Keys"}});
    factory->SetDevices(false, {{"Synth"}, {"Slow"}});
    Resume();
    manager->Open(0, true, true);
    manager->Open(0, false, true);
    manager->Open(1, false, true);
    OutDevice(0)->servesCycle = true;
    engine = std::make_unique<TTransEngine>();
    ASSERT_EQ(1, project().AddPreset("P"));
    preset = project().GetPreset(0);
    preset->SetActive(1);
  }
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
    auto* translator = new TTransMsg();
    translator->CreateOption(TTransMidiAction::GetTransMidiExportString(trigger, ""), action,
                             options);
    translator->SetName("T");
    return translator;
  }
  // The stored form of a MIDI action sending to one output.
  static std::string MidiTo(const std::string& output, const std::string& device) {
    TStringList names;
    names.Add(device);
    return TTransMidiAction::GetTransMidiExportString(output, "", names);
  }
  void Add(TTransMsg* translator, TTransList* to = nullptr) {
    ASSERT_GE((to != nullptr ? to : preset)->Add(translator), 0);
  }

  bool Offer(const Bytes& bytes) { return InDevice(0)->ReceiveInCycle(bytes); }

  std::unique_ptr<TTransEngine> engine;
  TTransList* preset = nullptr;
};

TEST_F(SamePeriodEngineTest, AMidiTranslationIsWalkedInThePeriodAndSentThere) {
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_TRUE(Offer({0x90, 0x50, 0x40})) << "nothing matches";
  EXPECT_EQ(OutDevice(0)->Shorts(), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  EXPECT_TRUE(OutDevice(1)->Shorts().empty());
}

TEST_F(SamePeriodEngineTest, WhatMayNotRunInThePeriodLeavesTheBufferToTheReceiveThread) {
  struct Case {
    const char* what;
    std::function<void(SamePeriodEngineTest&)> arrange;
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
         translator->SetActive(0);
         t.Add(translator);
       },
       false},
      {"an output that cannot send in the period",
       [](SamePeriodEngineTest& t) { t.Add(Translator("903Cpp", MidiTo("903Fpp", "Slow"))); },
       false},
      {"the incoming log on",
       [](SamePeriodEngineTest& t) { t.engine->GlobalTransParams().setLogIncoming(1); }, false},
      {"the outgoing log on",
       [](SamePeriodEngineTest& t) { t.engine->GlobalTransParams().setLogOutgoing(1); }, false},
      {"such a translator on another note",
       [](SamePeriodEngineTest& t) { t.Add(Translator("9040pp", "EnDi01")); }, true},
      {"the rule log on, without a log listener",
       [](SamePeriodEngineTest& t) { t.engine->GlobalTransParams().setLogRules(1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    project().Close();
    ASSERT_EQ(1, project().AddPreset("P"));
    preset = project().GetPreset(0);
    preset->SetActive(1);
    engine->GlobalTransParams().setLogIncoming(0);
    engine->GlobalTransParams().setLogOutgoing(0);
    engine->GlobalTransParams().setLogRules(0);
    Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
    ASSERT_NO_FATAL_FAILURE(c.arrange(*this));
    const std::size_t sent = OutDevice(0)->Shorts().size();
    EXPECT_EQ(Offer({0x90, 0x3C, 0x40}), c.taken);
    EXPECT_EQ(OutDevice(0)->Shorts().size(), sent + (c.taken ? 1 : 0));
    if (!c.taken) {
      // The receive thread walks it as before.
      InDevice(0)->Receive({0x90, 0x3C, 0x40});
      EXPECT_EQ(OutDevice(0)->Shorts().at(sent), (Bytes{0x90, 0x3E, 0x40}));
    }
  }
}

TEST_F(SamePeriodEngineTest, WhileAnotherThreadHoldsTheProjectsWriteLockTheBufferIsLeftAtOnce) {
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  std::atomic<bool> holding{false}, release{false};
  std::thread editor([&] {
    TProjectLockScope write(project().getProjectLock(), 1);
    holding = true;
    waitUntil([&] { return release.load(); });
  });
  ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
  EXPECT_FALSE(Offer({0x90, 0x3C, 0x40}));
  release = true;
  editor.join();
  EXPECT_TRUE(OutDevice(0)->Shorts().empty());
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_EQ(OutDevice(0)->Shorts().size(), 1u);
}

TEST_F(SamePeriodEngineTest, AWalkInThePeriodAllocatesNothingWithThruAndTheFeedsMidiRecords) {
  // 100 translators that do not match, then the transposition; the other
  // notes go thru to Slow, which is made to serve the period too.
  for (int i = 0; i < 100; ++i) {
    Add(Translator("B0" + Format("%02X", i) + "pp", MidiTo("B000pp", "Synth")));
  }
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth")));
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                    aliases->GetAliasByName("Slow", aliasMidiOut, false));
  OutDevice(1)->servesCycle = true;
  OutDevice(0)->record = false;
  OutDevice(1)->record = false;
  TMYEventQueue feed;
  feed.Init(engine.get(), true, false, true);
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiIn, true));
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiOut, true));
  Offer({0x90, 0x3C, 0x40});  // warms what is made once

  constexpr int kNotes = 200;
  const Bytes matched{0x90, 0x3C, 0x40}, passedThru{0x90, 0x41, 0x40};
  int taken = 0;
  {
    testing_support::AllocationCounter allocations;
    for (int i = 0; i < kNotes; ++i) taken += Offer(i % 2 == 0 ? matched : passedThru) ? 1 : 0;
    EXPECT_EQ(allocations.count(), 0u);
  }
  EXPECT_EQ(taken, kNotes);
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
  EXPECT_EQ(in, kNotes + 1);
  EXPECT_EQ(out, kNotes + 1);
  feed.Close();
}

TEST_F(SamePeriodEngineTest, AValueLimitedInThePeriodIsReportedByTheDispatcherOnce) {
  RecordingErrorHandler errors;
  SetGlobalErrorHandler(&errors);
  Add(Translator("903Cpp", MidiTo("903Epp", "Synth"),
                 std::string(kAtOnce) + "StMa00000001pp=pp+100"));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x40}));
  EXPECT_TRUE(Offer({0x90, 0x3C, 0x41}));
  EXPECT_EQ(OutDevice(0)->Shorts(), (std::vector<Bytes>{{0x90, 0x3E, 0x7F}, {0x90, 0x3E, 0x7F}}));
  ASSERT_TRUE(waitUntil([&] { return !errors.texts().empty(); }));
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{
                "MIDI output of translator 'T' in preset 'P': pp = 164 does not fit a MIDI data "
                "byte (0 to 127) and is sent as 127. This is reported once per translator."}));
}

}  // namespace
