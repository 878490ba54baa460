// Facade edits from one thread while MIDI flows through the engine on the
// receive thread: every edit runs under the project's write lock, so under
// ThreadSanitizer no edit races a walk, and under AddressSanitizer no walk
// reaches a deleted translator or preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "app/QVHighLevel.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/FacadeTestSupport.h"
#include "tests/support/SimulatedKeysAndSynth.h"

namespace apptest {
namespace {

// One preset echoing notes at once and one echoing them later through the
// dispatcher.
const char kLiveProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Live\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
    "Name1=Later\nIncoming1=MID190ppqq\nOutgoing1=MID1B0ppqq\n"
    "Options1=Actv01Stop00OutO01Dlay1:Millis\n"
    "[Preset.1]\nName=Second\nActive=1\n"
    "Name0=Also\nIncoming0=MID190ppqq\nOutgoing0=MID1A0ppqq\nOptions0=Actv01Stop00OutO01\n";

// The same with rules on the echo and a third translator whose trigger
// never arrives, for the action edits.
const char kRulesLiveProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Live\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\n"
    "Options0=Actv01Stop00OutO01StMa00000002rr=pp+1if(rr>200)noexecute\n"
    "Name1=Later\nIncoming1=MID190ppqq\nOutgoing1=MID1B0ppqq\n"
    "Options1=Actv01Stop00OutO01Dlay1:Millis\n"
    "Name2=Spare\nIncoming2=MID1C0pp\nOutgoing2=None\nOptions2=Actv01Stop00OutO01\n";

class ProjectEditTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    ASSERT_TRUE(devices.Add());
  }
  void TearDown() override {
    devices.StopPlaying();
    FacadeTest::TearDown();
  }

  // Waits (bounded) until Synth has received more than count packets.
  bool SynthReceivedMoreThan(size_t count) { return devices.WaitUntilSynthReceived(count + 1); }

  SimulatedKeysAndSynth devices;
};

TEST_F(ProjectEditTest, EditsRaceNoWalkWhileMidiFlows) {
  QVFacade& facade = WithProject(kLiveProject);
  ASSERT_TRUE(devices.OpenInMidiManager());
  // The walks log, so they read the translators' names too.
  TGlobalTranslateParams& params = Master().GetEngine()->GlobalTransParams();
  params.setLogIncoming(1);
  params.setLogOutgoing(1);
  ASSERT_TRUE(Master().StartProject(false, true));
  devices.StartPlaying();
  ASSERT_TRUE(SynthReceivedMoreThan(10));

  TStringList clipboard;
  facade.getTransMsgFromPreset(0, 0)->ExportToStrings(clipboard);
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const bool odd = round % 2 != 0;
    facade.setEnabled(0, 0, !odd);
    facade.setEnableProcessing(0, 0, odd);
    facade.setTranslatorSwallow(0, 1, odd);
    facade.renameTranslator(0, 1, "Later " + std::to_string(round));
    facade.setEnabled(1, !odd);
    facade.renamePreset(1, "Second " + std::to_string(round));
    facade.SetAlwaysActivePresetSwitchIgnore(1, odd);
    // A pasted copy, moved (the lower index goes to the higher one) and
    // deleted again.
    ASSERT_EQ(Master().GetPresetHandler()->GetPreset(0)->InsertTranslatorFromExportedStrings(
                  2, clipboard, nullptr),
              1);
    facade.moveTranslator(0, 1, 2);
    ASSERT_TRUE(facade.delTranslator(0, 1));
    facade.addTranslator(1, "Blank");
    ASSERT_TRUE(facade.delTranslator(1, 1));
    // A preset added, given a translator, and deleted.
    ASSERT_EQ(facade.addPreset("Extra").GetCount(), 2);
    ASSERT_EQ(Master().GetPresetHandler()->GetPreset(2)->InsertTranslatorFromExportedStrings(
                  0, clipboard, nullptr),
              1);
    ASSERT_TRUE(facade.movePreset(1, 2));
    ASSERT_TRUE(facade.delPreset("Extra"));
    EXPECT_EQ(facade.getTranslators(0).GetCount(), 10);
  }
  // MIDI still flows after the edits.
  const size_t received = devices.SynthReceived();
  EXPECT_TRUE(SynthReceivedMoreThan(received));
  EXPECT_EQ(facade.getPresetNames().GetCount(), 2);
}

// The rule and action edits replace the actions that walks match and that
// queued runs of the delayed translator play without the project lock.
TEST_F(ProjectEditTest, RuleAndActionEditsRaceNoWalkOrQueuedRunWhileMidiFlows) {
  QVFacade& facade = WithProject(kRulesLiveProject);
  ASSERT_TRUE(devices.OpenInMidiManager());
  ASSERT_TRUE(Master().StartProject(false, true));
  devices.StartPlaying();
  ASSERT_TRUE(SynthReceivedMoreThan(10));

  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const bool odd = round % 2 != 0;
    facade.createMIDITranslation(0, 0, true, odd ? "90 pp qq" : "90pp qq", "");
    facade.createMIDITranslation(0, 1, false, odd ? "B0 pp qq" : "B1 pp qq", odd ? "Later" : "");
    facade.setRuleAssigment(0, 0, 0, true, 3, false, round);
    facade.setRuleExpression(0, 0, 0, true, 3, true, 1, false, 1, odd ? 1 : 2);
    facade.setRuleConditional(0, 0, 1, odd ? 5 : 3, odd ? 13 : 12, true, 3, false, 200, false, 0,
                              false, 0, false, 0, "");
    facade.moveRule(0, 0, 0, false);
    facade.moveRule(0, 0, 1, true);
    facade.createTimerTranslation(0, 2, "Pulse", 0, false, 0, false, 1, false, 3);
    facade.executeTimer(0, 2, false, odd);
    facade.createChangePresetTranslation(0, 2, false, 4, "Live", false, 0);
    facade.createNoneTranslation(0, 2, false);
    facade.createKeyTranslation(0, 2, false, 0, 'K', 0, false, 33, 500);
    facade.removeLastKeySequence(0, 2, false);
    facade.clearKeyTranslation(0, 2, false);
    facade.removeAction(0, 2, false);
    facade.createKeyTranslation(0, 2, true, 0, 'K', 0, false, 33, 500);
    facade.createMIDITranslation(0, 2, true, "C0 pp", "");
    EXPECT_EQ(facade.getRules(0, 0).GetCount(), 2);
  }
  const size_t received = devices.SynthReceived();
  EXPECT_TRUE(SynthReceivedMoreThan(received));
  EXPECT_EQ(facade.getTransMsgFromPreset(0, 1)->GetOutExportString(), "MID1MIDD0005LaterB0ppqq");
}

// A queued run takes the translator's outgoing action when it starts: while
// edits replace that action, each run plays the old one or the new one and
// none is lost. The notes are paced so that the dispatcher's queue never
// overflows.
TEST_F(ProjectEditTest, EveryQueuedRunPlaysTheOldOrTheNewActionWhileItIsReplaced) {
  QVFacade& facade = WithProject(kLiveProject);
  ASSERT_TRUE(devices.OpenInMidiManager());
  ASSERT_TRUE(Master().StartProject(false, true));

  constexpr int kNotes = 300;
  std::atomic<bool> played{false};
  std::atomic<bool> lost{false};
  std::thread pacer([&] {
    for (size_t note = 1; note <= kNotes; ++note) {
      sys::testing::InjectFromSource(devices.Keys(), {{0, {0x90, 0x40, 0x7F}}});
      // Two echoes at once and the delayed one.
      if (!SynthReceivedMoreThan(3 * note - 1)) {
        lost.store(true);
        break;
      }
    }
    played.store(true);
  });
  for (int round = 0; !played.load(); ++round) {
    facade.createMIDITranslation(0, 1, false, round % 2 != 0 ? "B0 pp qq" : "B1 pp qq", "");
  }
  pacer.join();
  EXPECT_FALSE(lost.load());
  size_t delayed = 0;
  for (const auto& packet : sys::testing::SentTo(devices.Synth())) {
    if ((packet.bytes.at(0) & 0xF0) == 0xB0) ++delayed;
  }
  EXPECT_EQ(delayed, static_cast<size_t>(kNotes));
}

}  // namespace
}  // namespace apptest
