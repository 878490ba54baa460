// Several walks at once against project edits: MIDI receive threads walk
// while another thread adds and removes translators and presets, switches
// presets and processing; queued and delayed actions hold translators that
// the edits drop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/EventShows.h"
#include "engine/TransEngine.h"
#include "tests/engine/TransEngineTestKinds.h"

namespace {

using namespace enginetest;

// Counts the walks of MIDI input that ended: each reports its show bits once.
class MidiWalkCounter : public TShowEventsListener {
 public:
  void OnShowEvents(void*, int32_t bits) override {
    if ((bits & esMidiInput) != 0) walks.fetch_add(1);
  }
  std::atomic<int> walks{0};
};

class TransEngineConcurrencyTest : public EngineFixture {
 protected:
  // Outlives the engine, which the fixture's TearDown deletes.
  MidiWalkCounter walkCounter;
};

TEST_F(TransEngineConcurrencyTest, WalksOnSeveralThreadsRunAgainstProjectEdits) {
  engine->SetShowEventsListener(&walkCounter);
  std::vector<TestAction*> steady;
  for (int preset = 0; preset < 2; ++preset) {
    for (const Shape& shape : {Shape{.tag = "inline", .rules = "pp=pp+1", .preset = preset},
                               Shape{.tag = "queued", .context = 1, .preset = preset},
                               Shape{.tag = "delayed", .delayMs = 1, .preset = preset}}) {
      TTransMsg* translator = makeTranslator(shape, nullptr);
      ASSERT_GE(Preset(preset)->Add(translator), 0);
      steady.push_back(static_cast<TestAction*>(translator->GetOutAction()));
    }
  }

  constexpr int kReceivers = 4;
  constexpr int kRounds = 400;
  std::atomic<bool> editing{true};
  std::atomic<int> sent{0};
  std::thread editor([&] {
    for (int round = 0; round < kRounds; ++round) {
      TTransList* preset = Project().GetPreset(1);
      const std::string tag = "edit" + std::to_string(round);
      ASSERT_GE(preset->Add(makeTranslator({.tag = tag, .context = round % 2, .delayMs = round % 3},
                                           nullptr)),
                0);
      ASSERT_EQ(1, Project().AddPreset(tag));
      Project().GetPreset(Project().GetCount() - 1)->Add(makeTranslator({.tag = tag}, nullptr));
      Project().GetPreset(0)->SetActive(round % 2);
      Params().setEnabled(round % 4 != 0 ? 1 : 0);
      ASSERT_EQ(1, preset->Delete(preset->GetCount() - 1, 1));
      ASSERT_EQ(1, Project().DelPreset(Project().GetCount() - 1));
      Project().MovePreset(0, 1, 1);
    }
    Params().setEnabled(1);
    editing = false;
  });
  std::vector<std::thread> receivers;
  for (int device = 0; device < kReceivers; ++device) {
    receivers.emplace_back([&, device] {
      for (int i = 0; editing.load() || i < 100; ++i) {
        const uint8_t bytes[] = {0x90, static_cast<uint8_t>(i % 128), 0x7F};
        int handled = 0;
        engine->OnMidiMessage(device, 0, bytes, 3, handled);
        sent.fetch_add(1);
        // About the pace of a busy MIDI cable; walks that overlap without a
        // gap would keep the editor's writes out (readers go first).
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  editor.join();
  for (std::thread& receiver : receivers) receiver.join();

  AddFlushPreset();
  ASSERT_TRUE(Flush());
  int runs = 0;
  for (const TestAction* action : steady) runs += action->executions.load();
  EXPECT_GT(runs, 0);
  EXPECT_EQ(sent.load(), walkCounter.walks.load());
  // A flood may fill the immediate queue; nothing else may fail.
  for (const std::string& text : errors.texts()) EXPECT_EQ("message queue overflow", text);
}

}  // namespace
