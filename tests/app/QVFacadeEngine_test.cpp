// The facade's engine switch and panic (checked on simulated outputs), the
// variable values, the device lists and the lists of action types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/QVFacade.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TimerManager.h"
#include "engine/TransEngine.h"
#include "keys/KeystrokeOutput.h"
#include "midi/MidiManager.h"
#include "sys/testing/HidServiceControl.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

using sys::testing::AddedDevice;
using sys::testing::TimedPacket;

// Starting a custom timer takes a callback object. The tests only look at the timer count and the
// timer thread, so this one does nothing.
class NeverCalled : public TTimerCustomCallback {
 public:
  void OnTimerCustomCallback(const std::string&) override {}
};

class EngineFacadeTest : public FacadeTest {
 protected:
  // Builds a device with one entity and one destination, all under the same name, so a test can
  // reach the endpoint as destinations[0].
  AddedDevice Output(const std::string& name) {
    AddedDevice device =
        sys::testing::AddDevice({.name = name, .entities = {{.destinations = {{name}}}}});
    EXPECT_NE(device.device, 0u);
    return device;
  }
  // The counterpart for inputs: the single endpoint is a source.
  AddedDevice Input(const std::string& name) {
    AddedDevice device =
        sys::testing::AddDevice({.name = name, .entities = {{.sources = {{name}}}}});
    EXPECT_NE(device.device, 0u);
    return device;
  }
  void OpenOutput(const std::string& name) {
    MidiManager* midi = MidiManager::instance();
    // The false given to both GetDevIndex and Open selects the outputs. The two must agree,
    // because an index is only meaningful within its own direction.
    midi->Open(midi->GetDevIndex(name, false), false, true);
  }
  // Joins the packets in the order sent, so a comparison does not depend on how the messages were
  // split into packets.
  static std::vector<uint8_t> Bytes(const std::vector<TimedPacket>& packets) {
    std::vector<uint8_t> bytes;
    for (const TimedPacket& packet : packets) {
      bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
    }
    return bytes;
  }
  // A reference into the engine itself, so a test can set a global directly and read it back
  // through the facade.
  TGlobalTranslateParams& Params() { return Master().GetEngine()->GlobalTransParams(); }

  // A member and not a local, so that the pointer handed to the timer manager stays valid
  // throughout the test body.
  NeverCalled neverCalled;
};

TEST_F(EngineFacadeTest, PanicSilencesEveryOpenOutputAndStopsTheEngineUntilItIsSwitchedOn) {
  const AddedDevice synth = Output("Synth");
  const AddedDevice drums = Output("Drums");
  // Present but not opened, to show that panic sends to open outputs only.
  const AddedDevice closed = Output("Closed");
  QVFacade& facade = WithProject();
  OpenOutput("Synth");
  OpenOutput("Drums");
  TTTManager* timers = TTTManager::GetTransTimerManager();
  timers->StartCustomTimer("Blink", 100000, 1000, 0, &neverCalled);
  // Makes sure there is a timer to stop; otherwise the count of 0 after the panic would prove
  // nothing.
  ASSERT_EQ(timers->GetActiveCount(), 1);

  facade.panic();
  // Sending is asynchronous, so the packets may be read only after the service has gone idle.
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
  std::vector<uint8_t> expected;
  for (uint8_t channel = 0; channel < 16; ++channel) {
    // Controller 120 is All Sound Off and 123 is All Notes Off. Channel 0 gets B0 78 00 and B0 7B
    // 00, and so on up to BF for channel 15: 32 messages in all.
    for (const uint8_t controller : {120, 123}) {
      expected.insert(expected.end(), {static_cast<uint8_t>(0xB0 + channel), controller, 0});
    }
  }
  EXPECT_EQ(Bytes(sys::testing::SentTo(synth.destinations[0])), expected);
  EXPECT_EQ(Bytes(sys::testing::SentTo(drums.destinations[0])), expected);
  EXPECT_EQ(sys::testing::SentTo(closed.destinations[0]).size(), 0u);
  EXPECT_FALSE(facade.isEngineEnabled());
  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  EXPECT_EQ(timers->GetActiveCount(), 0);

  // Suspended: nothing more goes out, not even a second panic.
  facade.panic();
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
  // One packet for each of the 16 x 2 messages of the first panic; a second round would make it
  // 64.
  EXPECT_EQ(sys::testing::SentTo(synth.destinations[0]).size(), 32u);

  facade.setEngineEnabled(true);
  EXPECT_TRUE(facade.isEngineEnabled());
  // Panic left both the engine off and MIDI suspended; the one switch has to undo both.
  EXPECT_FALSE(MidiManager::instance()->IsSuspended());
}

TEST_F(EngineFacadeTest, PanicAndClosingReleaseTheKeysKeyActionsHold) {
  // Key events are then collected in the process, where the test can read them back.
  sys::testing::UseInProcessHidService();
  QVFacade& facade = WithProject();
  // Panic comes first because closing ends the project; each round presses the keys anew.
  for (const bool closing : {false, true}) {
    // Flags of 0 mean a press. No release is sent for any of the three keys, so they count as
    // held.
    keybd_event(0x10, 0, 0, 0);  // Shift
    keybd_event(0xA3, 0, 0, 0);  // Right Ctrl
    keybd_event(0x41, 0, 0, 0);  // A
    // Drops the events of the presses, so that only the releases are counted below.
    sys::testing::ClearPostedHidEvents();
    if (closing)
      Master().Close();
    else
      facade.panic();
    const std::vector<sys::HidEvent> posted = sys::testing::PostedHidEvents();
    // Three held keys make two events: a key up for A, then a single flags change that releases
    // both modifiers together. The assertion also guards the indexing that follows.
    ASSERT_EQ(posted.size(), 2u) << closing;
    EXPECT_EQ(posted[0].type, sys::kHidKeyUp);
    EXPECT_EQ(posted[0].keyCode, 0x00);  // A
    EXPECT_EQ(posted[1].type, sys::kHidFlagsChanged);
    EXPECT_EQ(posted[1].eventFlags, 0u);
    // The tracked modifier state must be reset too, or the next key action would still carry Shift
    // and Ctrl.
    EXPECT_EQ(CurrentModifiers(), 0u);
  }
}

TEST_F(EngineFacadeTest, TheEngineSwitchSuspendsTimersWhenOffAndResumesThemAndMidiWhenOn) {
  QVFacade& facade = WithProject();
  TTTManager* timers = TTTManager::GetTransTimerManager();
  facade.setEngineEnabled(false);
  EXPECT_FALSE(facade.isEngineEnabled());
  // Switching off leaves MIDI running, unlike panic, which suspends it as well.
  EXPECT_FALSE(MidiManager::instance()->IsSuspended());
  // Timers started while off stay until switched on.
  timers->StartCustomTimer("Blink", 100000, 1000, 0, &neverCalled);
  EXPECT_FALSE(timers->IsThreadActive());
  // Sets by hand the state that panic leaves, so that switching on has a suspension to lift.
  MidiManager::instance()->SetSuspended(true);

  facade.setEngineEnabled(true);
  EXPECT_TRUE(facade.isEngineEnabled());
  EXPECT_TRUE(timers->IsThreadActive());
  // The timer started while off was kept, not dropped, and is still there once the thread runs.
  EXPECT_EQ(timers->GetActiveCount(), 1);
  EXPECT_FALSE(MidiManager::instance()->IsSuspended());
}

TEST_F(EngineFacadeTest, VariableValuesAreTheTenLocalsAtZeroOrTheGlobals) {
  QVFacade& facade = WithProject();
  // The array holds globals only, so its index is the facade's variable index less 10: 0 is ga and
  // 359 is z9.
  Params().globalVars[0] = 5;
  Params().globalVars[359] = -7;
  TStringList list;
  // An entry from before the call shows that the list is emptied and not appended to.
  list.Add("stale");
  facade.getVariableValues(list, false, false);
  EXPECT_EQ(LinesOf(list), (Lines{"oo=0", "pp=0", "qq=0", "rr=0", "ss=0", "tt=0", "uu=0", "vv=0",
                                  "ww=0", "xx=0"}));
  // The first flag selects the globals, the second leaves out the zeros: 2 of 360 remain.
  facade.getVariableValues(list, true, true);
  EXPECT_EQ(LinesOf(list), (Lines{"ga=5", "z9=-7"}));
  facade.getVariableValues(list, true, false);
  // Stops the test on a wrong count before the last line is read at index 359.
  ASSERT_EQ(list.GetCount(), 360);
  EXPECT_EQ(list.GetString(0), "ga=5");
  EXPECT_EQ(list.GetString(1), "gb=0");
  EXPECT_EQ(list.GetString(359), "z9=-7");
}

TEST_F(EngineFacadeTest, DeviceListsHaveALinePerDeviceIndexOrOnlyTheOpenDevices) {
  Input("Keys");
  const AddedDevice pads = Input("Pads");
  Input("Pipes");
  Output("Synth");
  QVFacade& facade = WithProject();
  MidiManager* midi = MidiManager::instance();
  midi->Open(midi->GetDevIndex("Pipes", true), true, true);
  // Removed after the manager has seen the device, so that its index stays behind without a
  // device.
  ASSERT_EQ(sys::testing::RemoveDevice(pads.device), 0);
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
  // As the device-change notice does: the next refresh asks the service.
  midi->ClearFactoryCaches();

  TStringList list;
  list.Add("stale");
  facade.getDeviceList(list, true, false, true);
  const int keys = midi->GetDevIndex("Keys", true);
  const int pipes = midi->GetDevIndex("Pipes", true);
  const int gone = midi->GetDevIndex("Pads", true);
  // In this mode the line number is the device index. The removed device therefore keeps an empty
  // line, without which the indexes of those after it would shift.
  ASSERT_EQ(list.GetCount(), midi->GetDevCount(true));
  EXPECT_EQ(list.GetString(keys), "Keys");
  EXPECT_EQ(list.GetString(pipes), "Pipes");
  ASSERT_GE(gone, 0);
  EXPECT_EQ(list.GetString(gone), "");

  // Only "Pipes" was opened, so the compact form has a single line and its position is no longer a
  // device index.
  facade.getDeviceList(list, true, true, false);
  EXPECT_EQ(LinesOf(list), (Lines{"Pipes"}));
  facade.getDeviceList(list, false, true, false);
  // No output is open, which gives an empty list and not a failure.
  EXPECT_EQ(LinesOf(list), Lines{});
  facade.getDeviceList(list, false, false, false);
  const Lines outputs = LinesOf(list);
  // Searches for the name instead of comparing the whole list, so further outputs do not matter.
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "Synth"), outputs.end());
}

TEST_F(EngineFacadeTest, TheActionTypeListsNameEachRegisteredTypeOnce) {
  QVFacade& facade = WithProject();
  const std::vector<TTransType> outgoing = facade.getOutgoingPlugins();
  const std::vector<TTransType> incoming = facade.getIncomingPlugins();
  // A count of exactly 1 catches both a missing and a doubled type. Types outside the two lists
  // are not checked, and "none" is asked for on the outgoing side only.
  for (const TTransType type : {ttMidi, ttTimer, ttPresetChange, ttSpecial, ttNone}) {
    EXPECT_EQ(std::count(outgoing.begin(), outgoing.end(), type), 1) << type;
  }
  for (const TTransType type : {ttMidi, ttTimer, ttPresetChange, ttSpecial}) {
    EXPECT_EQ(std::count(incoming.begin(), incoming.end(), type), 1) << type;
  }
}

}  // namespace
}  // namespace apptest
