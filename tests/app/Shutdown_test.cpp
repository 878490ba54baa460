// Shutdown while MIDI input flows through the engine and a thru route: the
// devices close before the route table, the alias manager and the MIDI
// manager go, whichever way the application object is deleted. Run under
// ThreadSanitizer and AddressSanitizer, these catch deliveries into
// deleted objects.
#include <gtest/gtest.h>

#include <cstddef>

#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "base/AutoDelete.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/SimulatedKeysAndSynth.h"

namespace apptest {
namespace {

class ShutdownTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(devices.Add());
  }
  void TearDown() override {
    devices.StopPlaying();
    AppTest::TearDown();
  }

  // Started, with Keys routed thru to Synth and both open.
  void StartRouted() {
    Started();
    ASSERT_TRUE(devices.OpenInMidiManager());
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    ASSERT_GE(
        TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("Keys", aliasMidiIn, false),
                                          aliases->GetAliasByName("Synth", aliasMidiOut, false)),
        0);
  }

  // After the shutdown nothing more reaches Synth.
  void ExpectNothingDeliveredAnyMore() {
    devices.StopPlaying();
    ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    const size_t received = devices.SynthReceived();
    sys::testing::InjectFromSource(devices.Keys(), {{0, {0x90, 0x40, 0x7F}}});
    ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    EXPECT_EQ(devices.SynthReceived(), received);
  }

  SimulatedKeysAndSynth devices;
};

TEST_F(ShutdownTest, TheInterfacesDeleteClosesTheDevicesBeforeTheMidiObjectsGo) {
  StartRouted();
  devices.StartPlaying();
  ASSERT_TRUE(devices.WaitUntilSynthReceived(20));
  FreeQVMaster();
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
  ExpectNothingDeliveredAnyMore();
}

TEST_F(ShutdownTest, TheShutdownRegistryDeletingTheObjectClosesTheDevicesFirstToo) {
  StartRouted();
  devices.StartPlaying();
  ASSERT_TRUE(devices.WaitUntilSynthReceived(20));
  // The application object is the first registered object: the registry
  // deletes it without the interface's Close.
  YeloSystem::shutdown();
  EXPECT_FALSE(isQVMasterAllocated());
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  ExpectNothingDeliveredAnyMore();
}

}  // namespace
}  // namespace apptest
