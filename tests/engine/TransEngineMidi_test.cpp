// The engine as the MIDI manager's data and thru listener: messages from a
// (fake) input device reach the walk, and what the walk leaves unhandled
// goes on to the thru route, which raises the thru bit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/EventShows.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"
#include "tests/engine/TransEngineTestKinds.h"
#include "tests/support/MidiManagerFakes.h"

namespace {

using namespace enginetest;
using Bytes = std::vector<uint8_t>;

// Keys is routed thru to Synth; the engine is built after the MIDI fakes.
class TransEngineMidiTest : public mm_fakes::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    engine = std::make_unique<TTransEngine>();
    engine->SetShowEventsListener(&shows);
    factory->SetDevices(true, {{"Keys"}});
    factory->SetDevices(false, {{"Synth"}});
    Resume();
    manager->Open(0, true, true);
    manager->Open(0, false, true);
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                      aliases->GetAliasByName("Synth", aliasMidiOut, false));
  }
  void TearDown() override {
    manager->CloseAll(true);
    engine.reset();
    ManagerTest::TearDown();
  }

  int32_t allBits() {
    int32_t bits = 0;
    for (const auto& report : shows.Mine()) bits |= report.bits;
    return bits;
  }

  Journal journal;
  ShowRecorder shows;
  std::unique_ptr<TTransEngine> engine;
};

TEST_F(TransEngineMidiTest, AnUnmatchedMessageGoesThruAndAMatchedOneIsSwallowed) {
  InDevice(0)->Receive({0x90, 0x3C, 0x7F});
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x7F}}), OutDevice(0)->Shorts());
  EXPECT_EQ(esMidiInput | esMidiThru, allBits());

  ASSERT_EQ(1, engine->GetPresetHandler()->AddPreset("P"));
  TTransList* preset = engine->GetPresetHandler()->GetPreset(0);
  ASSERT_GE(preset->Add(makeTranslator({.tag = "swallow", .outputOriginal = 0}, &journal)), 0);
  shows.Clear();
  InDevice(0)->Receive({0x90, 0x3D, 0x7F});
  EXPECT_EQ((std::vector<Bytes>{{0x90, 0x3C, 0x7F}}), OutDevice(0)->Shorts());
  EXPECT_EQ((Tags{"swallow"}), journal.Runs());
  EXPECT_EQ(0, allBits() & esMidiThru);
}

}  // namespace
