// Shutdown while MIDI input flows through the engine and a thru route: the
// devices close before the route table, the alias manager and the MIDI
// manager go, whichever way the application object is deleted. Run under
// ThreadSanitizer and AddressSanitizer, these catch deliveries into
// deleted objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "base/AutoDelete.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/AppTestSupport.h"

namespace apptest {
namespace {

using sys::testing::AddedDevice;

class ShutdownTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    keys = sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}});
    synth = sys::testing::AddDevice({.name = "Synth", .entities = {{.destinations = {{"Synth"}}}}});
    ASSERT_NE(keys.device, 0u);
    ASSERT_NE(synth.device, 0u);
  }
  void TearDown() override {
    StopPlaying();
    AppTest::TearDown();
  }

  // Started, with Keys routed thru to Synth and both open.
  void StartRouted() {
    Started();
    MidiManager* midi = MidiManager::instance();
    midi->Open(midi->GetDevIndex("Keys", true), true, true);
    midi->Open(midi->GetDevIndex("Synth", false), false, true);
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    ASSERT_GE(
        TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                          aliases->GetAliasByName("Synth", aliasMidiOut, false)),
        0);
  }

  // A thread that plays notes on Keys until StopPlaying.
  void StartPlaying() {
    player = std::thread([this] {
      uint8_t note = 0;
      while (!stop.load()) {
        sys::testing::InjectFromSource(keys.sources[0], {{0, {0x90, note, 0x7F}}});
        note = static_cast<uint8_t>((note + 1) & 0x7F);
      }
    });
  }
  void StopPlaying() {
    stop.store(true);
    if (player.joinable()) player.join();
  }

  // Waits (bounded) until Synth has received at least count packets.
  bool SynthReceived(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sys::testing::SentTo(synth.destinations[0]).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // After the shutdown nothing more reaches Synth.
  void ExpectNothingDeliveredAnyMore() {
    StopPlaying();
    ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    const size_t received = sys::testing::SentTo(synth.destinations[0]).size();
    sys::testing::InjectFromSource(keys.sources[0], {{0, {0x90, 0x40, 0x7F}}});
    ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    EXPECT_EQ(sys::testing::SentTo(synth.destinations[0]).size(), received);
  }

  AddedDevice keys;
  AddedDevice synth;
  std::atomic<bool> stop{false};
  std::thread player;
};

TEST_F(ShutdownTest, TheInterfacesDeleteClosesTheDevicesBeforeTheMidiObjectsGo) {
  StartRouted();
  StartPlaying();
  ASSERT_TRUE(SynthReceived(20));
  FreeQVMaster();
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
  ExpectNothingDeliveredAnyMore();
}

TEST_F(ShutdownTest, TheShutdownRegistryDeletingTheObjectClosesTheDevicesFirstToo) {
  StartRouted();
  StartPlaying();
  ASSERT_TRUE(SynthReceived(20));
  // The application object is the first registered object: the registry
  // deletes it without the interface's Close.
  YeloSystem::shutdown();
  EXPECT_FALSE(isQVMasterAllocated());
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  ExpectNothingDeliveredAnyMore();
}

}  // namespace
}  // namespace apptest
