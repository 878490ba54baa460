// The engine translating between real JACK clients inside the period a
// note arrives in: what it sends, and what a thru route carries, reaches
// the next program at the frame a direct connection gives; while another
// thread holds the project's write lock the notes take the receive
// thread, in order and none lost, and the close says how many did; and
// JACK's process callback neither allocates nor waits for a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiRouter.h"
#include "sys/midi/MidiService.h"
#include "tests/support/JackCycleCounters.h"
#include "tests/support/MidiDeviceWait.h"
#include "tests/support/MidiServiceJackTestSupport.h"

namespace jack_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kKeys = "qvkeys : out";
constexpr const char* kSynth = "qvsynth : in";

// The engine on the JACK back end with the peers `keys` (the input),
// `synth` (the output) and `direct`, which hears `keys` through a direct
// connection.
class SamePeriodJackTest : public ::testing::Test {
 protected:
  SamePeriodJackTest() : server(ProcessServer()) {}

  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Log();
    setenv("QV_MIDI_SERVICE", "jack", 1);
    TMidiRouter::instance();
    manager = MidiManager::instance();
    engine = std::make_unique<TTransEngine>();
    feed.Init(engine.get(), true, false, true);
    manager->SetSuspended(false);
    ASSERT_TRUE(keys.Opened() && synth.Opened() && direct.Opened());
    ASSERT_TRUE(Connect(keys.OutName(), direct.InName()));
    const int input = WaitForDevice(kKeys, true);
    const int output = WaitForDevice(kSynth, false);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    manager->Open(input, true, true);
    manager->Open(output, false, true);
    TPresetHandler& project = *engine->GetPresetHandler();
    project.AddPreset("Live");
    preset = project.GetPreset(0);
    preset->SetActive(1);
  }

  void TearDown() override {
    feed.Close();
    MidiManager::CloseAll(true);
    engine.reset();
    YeloSystem::shutdown();
  }

  int WaitForDevice(const std::string& name, bool input) {
    return qvtest::WaitForManagedDevice(*manager, name, input);
  }

  // Appends a translator from the trigger to the output pattern, sent to
  // the synth.
  void Add(const std::string& trigger, const std::string& output) {
    TStringList ports;
    ports.Add(kSynth);
    auto* translator = new TTransMsg();
    translator->CreateOption(TTransMidiAction::GetTransMidiExportString(trigger, ""),
                             TTransMidiAction::GetTransMidiExportString(output, "", ports),
                             "Actv01Stop00OutO00");
    translator->SetName("T");
    TProjectLockScope edit(engine->GetPresetHandler()->getProjectLock(), 1);
    ASSERT_GE(preset->Add(translator), 0);
  }

  // Plays one note, once JACK runs both connections of `keys`, and waits
  // until it arrives at both ends: the first send makes the route to the
  // synth (on the receive thread) and connects it.
  void Warm() {
    ASSERT_TRUE(waitUntil([&] { return ConnectionsOf(keys.OutName()).size() == 2; }));
    keys.Send({0x90, 0x7F, 0x7F});
    ASSERT_TRUE(synth.WaitForEvents(1));
    ASSERT_TRUE(direct.WaitForEvents(1));
  }

  // How late each of `count` numbered notes streamed at `rate` arrived at
  // the synth behind the direct connection, in frames, in the order they
  // arrived; `during` runs while they flow. Fails unless every note arrived.
  std::vector<int32_t> Stream(uint32_t count, uint32_t rate,
                              const std::function<void()>& during = {}) {
    const std::size_t synth0 = synth.Received().size(), direct0 = direct.Received().size();
    keys.Stream(count, rate);
    if (during) during();
    const auto patience = std::chrono::milliseconds(count * 1000 / rate) + kTestPatience;
    EXPECT_TRUE(synth.WaitForEvents(synth0 + count, patience)) << synth.Received().size();
    EXPECT_TRUE(direct.WaitForEvents(direct0 + count, patience));
    std::vector<jack_nframes_t> straight(count, 0);
    const std::vector<JackPeer::Event>& heard = direct.Received();
    for (std::size_t i = direct0; i < heard.size(); ++i) {
      const uint32_t number = JackPeer::StreamNumber(heard[i].bytes);
      if (number < count) straight[number] = heard[i].frame;
    }
    std::vector<int32_t> late;
    const std::vector<JackPeer::Event>& received = synth.Received();
    for (std::size_t i = synth0; i < received.size(); ++i) {
      const uint32_t number = JackPeer::StreamNumber(received[i].bytes);
      EXPECT_EQ(number, i - synth0) << "in order, none lost";
      if (number < count)
        late.push_back(static_cast<int32_t>(received[i].frame - straight[number]));
    }
    return late;
  }

  JackTestServer& server;
  JackPeer keys{"qvkeys"}, synth{"qvsynth"}, direct{"qvdirect"};
  MidiManager* manager = nullptr;
  std::unique_ptr<TTransEngine> engine;
  TMYEventQueue feed;
  TTransList* preset = nullptr;
};

TEST_F(SamePeriodJackTest, ATranslationArrivesAtTheFrameOfADirectConnection) {
  // Channel 1 to channel 2: the note numbers stay as they are.
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(Warm());
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
  constexpr uint32_t kNotes = 500;
  const std::vector<int32_t> late = Stream(kNotes, 1000);
  ASSERT_EQ(late.size(), kNotes);
  for (uint32_t i = 0; i < kNotes; ++i) EXPECT_EQ(late[i], 0) << "note " << i;
  EXPECT_EQ(synth.Received().back().bytes[0], 0x91);
  const sys::MIDICycleCounts after = sys::MIDIGetCycleCounts();
  EXPECT_EQ(after.taken - before.taken, kNotes);
  EXPECT_EQ(after.handedOver, before.handedOver);
}

TEST_F(SamePeriodJackTest, AThruRouteBetweenJackDevicesCarriesEachNoteInItsOwnPeriod) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiRouter::instance()->AddRoute(aliases->GetAliasByName(kKeys, aliasMidiIn, true),
                                    aliases->GetAliasByName(kSynth, aliasMidiOut, true));
  ASSERT_NO_FATAL_FAILURE(Warm());
  constexpr uint32_t kNotes = 300;
  const std::vector<int32_t> late = Stream(kNotes, 1000);
  ASSERT_EQ(late.size(), kNotes);
  for (uint32_t i = 0; i < kNotes; ++i) EXPECT_EQ(late[i], 0) << "note " << i;
  EXPECT_EQ(sys::MIDIGetCycleCounts().handedOver, 0u);
}

TEST_F(SamePeriodJackTest, WhileTheProjectsWriteLockIsHeldNotesComeAPeriodLateInOrderNoneLost) {
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(Warm());
  constexpr uint32_t kNotes = 1500;
  const std::size_t synth0 = synth.Received().size();
  const std::vector<int32_t> late = Stream(kNotes, 1000, [&] {
    // An edit from another thread holds the lock for 100 ms mid-stream.
    ASSERT_TRUE(waitUntil([&] { return synth.Received().size() >= synth0 + 400; }));
    TProjectLockScope edit(engine->GetPresetHandler()->getProjectLock(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  ASSERT_EQ(late.size(), kNotes);
  uint32_t latePeriods = 0, firstLate = kNotes, lastLate = 0;
  for (uint32_t i = 0; i < kNotes; ++i) {
    EXPECT_GE(late[i], 0);
    if (late[i] < static_cast<int32_t>(kPeriodFrames)) continue;
    ++latePeriods;
    firstLate = std::min(firstLate, i);
    lastLate = i;
  }
  // The notes of the 100 ms came at least a period late, one run of them
  // (how many depends on how fast the machine streams them); those at the
  // end, once the receive thread had caught up, in their own period again.
  EXPECT_GT(latePeriods, 1u);
  EXPECT_EQ(lastLate - firstLate + 1, latePeriods) << "the late notes are one run";
  for (uint32_t i = kNotes - 200; i < kNotes; ++i) EXPECT_EQ(late[i], 0) << "note " << i;
  const sys::MIDICycleCounts counts = sys::MIDIGetCycleCounts();
  EXPECT_GE(counts.handedOver, latePeriods);
  EXPECT_GT(counts.periodsHandingOver, 0u);

  // Closing tells how many were handed over.
  MidiManager::CloseAll(true);
  const std::string told =
      MidiManager::HandOverText(counts.handedOver, counts.handedOver + counts.taken);
  bool found = false;
  TGUIEventRecord record;
  while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
    if (record.type == etLogMessage && record.text == told) found = true;
  }
  EXPECT_TRUE(found) << told;
}

TEST_F(SamePeriodJackTest, TheProcessCallbackNeitherAllocatesNorWaitsForALock) {
  for (int i = 0; i < 100; ++i) Add("B0" + Format("%02X", i) + "pp", "B000pp");
  Add("90ppqq", "91ppqq");
  // The feed's MIDI records are made too, in its real-time lane.
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiIn, true));
  ASSERT_TRUE(feed.SetEventTypeEnabled(etMidiOut, true));
  ASSERT_NO_FATAL_FAILURE(Warm());
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
  JackCycleCounters counters;
  constexpr uint32_t kNotes = 2000;
  uint32_t in = 0, out = 0;
  auto read = [&] {
    TGUIEventRecord record;
    while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
      if (record.type == etMidiIn) ++in;
      if (record.type == etMidiOut) ++out;
    }
  };
  // The interface polls the feed meanwhile.
  const std::size_t synth0 = synth.Received().size();
  const std::vector<int32_t> late = Stream(kNotes, 2000, [&] {
    const auto deadline = std::chrono::steady_clock::now() + kTestPatience;
    while (synth.Received().size() < synth0 + kNotes &&
           std::chrono::steady_clock::now() < deadline) {
      read();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  });
  ASSERT_EQ(late.size(), kNotes);
  EXPECT_EQ(sys::MIDIGetCycleCounts().taken - before.taken, kNotes);
  EXPECT_GT(counters.Cycles(), 500u);
  if (JackCycleCounters::Available()) {
    EXPECT_EQ(counters.Allocations(), 0u);
    EXPECT_EQ(counters.LockWaits(), 0u);
  }
  read();
  // The warming note's records came before these.
  EXPECT_EQ(in, kNotes + 1);
  EXPECT_EQ(out, kNotes + 1);
}

}  // namespace
}  // namespace jack_test
