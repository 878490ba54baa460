// A MIDI action queued on the dispatcher (delayed) that falls back to its
// preset's or its project's default ports reads them, and sends, under the
// project lock for reading: while an edit holds the write lock it waits, and
// it sends once the edit is over.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/WaitUntil.h"

using namespace mm_fakes;

namespace {

using Bytes = std::vector<uint8_t>;

// Output Synth (0), open, behind the alias "Synth Out"; an engine whose
// project has one preset with a delayed note-off to the default ports.
class MidiActionQueuedTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    factory->SetDevices(false, {{"Synth"}});
    Resume();
    manager->Open(0, false, true);
    TMidiAliasManager::instance()->AddAlias("Synth Out", "Synth", aliasMidiOut);
    synthOut = TMidiAliasManager::instance()->GetAliasByName("Synth Out", aliasMidiOut, false);
    ASSERT_NE(synthOut, nullptr);
    engine = std::make_unique<TTransEngine>();
    ASSERT_EQ(Project().AddPreset("P"), 1);
    auto* translator = new TTransMsg();
    translator->CreateOption("MID1903C7F", "MID1803C00", "Actv01Stop00OutO01Dlay1:Millis");
    translator->SetName("Delayed");
    ASSERT_GE(Project().GetPreset(0)->Add(translator), 0);
  }
  void TearDown() override {
    manager->CloseAll(true);
    engine.reset();
    ManagerTest::TearDown();
  }

  TPresetHandler& Project() { return *engine->GetPresetHandler(); }

  TMidiAlias* synthOut = nullptr;
  std::unique_ptr<TTransEngine> engine;
};

TEST_F(MidiActionQueuedTest, ADelayedActionWaitsForTheWriteLockBeforeUsingTheDefaultPorts) {
  TMidiAliasList ports;
  ports.Add(synthOut);
  for (const bool presetPorts : {true, false}) {
    SCOPED_TRACE(presetPorts ? "preset ports" : "project ports");
    if (presetPorts) {
      Project().GetPreset(0)->SetDefaultOutPorts(&ports);
      Project().SetDefaultOutPorts(nullptr);
    } else {
      Project().GetPreset(0)->SetDefaultOutPorts(nullptr);
      Project().SetDefaultOutPorts(&ports);
    }
    const size_t before = OutDevice(0)->Shorts().size();
    {
      // An edit of the ports in progress; the walk runs on the writing
      // thread, which may read, and queues the action.
      TProjectLockScope edit(Project().getProjectLock(), 1);
      const uint8_t noteOn[] = {0x90, 0x3C, 0x7F};
      int handled = 0;
      engine->HandleMidiInput(0, noteOn, 3, 0, handled);
      // Well past the action's 1 ms delay.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(OutDevice(0)->Shorts().size(), before);
    }
    EXPECT_TRUE(waitUntil([&] { return OutDevice(0)->Shorts().size() == before + 1; }));
    EXPECT_EQ(OutDevice(0)->Shorts().back(), (Bytes{0x80, 0x3C, 0x00}));
  }
}

}  // namespace
