// The engine translating between real JACK clients inside the period a
// note arrives in: what it sends, and what a thru route carries, reaches
// the next program at the frame a direct connection gives; while another
// thread holds the project's write lock the notes take the receive
// thread, in order and none lost, and the close says how many did; a
// translator whose rules loop takes the receive thread while the others
// keep their period; the event feed's log of every note keeps the period
// too; with same-period delivery off, every output keeps its note's place
// in the period, one period later; and JACK's process callback neither
// allocates nor waits for a lock.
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
  // the synth (or the output given); with rules (their stored form) and
  // the one input it hears, when given.
  void Add(const std::string& trigger, const std::string& output, const std::string& rules = "",
           const std::string& input = "", const std::string& to = kSynth) {
    TStringList ports, inputs;
    ports.Add(to);
    if (!input.empty()) inputs.Add(input);
    auto* translator = new TTransMsg();
    translator->CreateOption(TTransMidiAction::GetTransMidiExportString(trigger, "", inputs),
                             TTransMidiAction::GetTransMidiExportString(output, "", ports),
                             "Actv01Stop00OutO00" + rules);
    translator->SetName("T");
    TProjectLockScope edit(engine->GetPresetHandler()->getProjectLock(), 1);
    ASSERT_GE(preset->Add(translator), 0);
  }

  // Plays one note, once JACK runs both connections of `keys`, and waits
  // until it arrives at both ends: the first send makes the route to the
  // synth (on the receive thread) and connects it.
  // The feed logs every message in and out: what the interface does while
  // its log window shows, and qv by default.
  void LogEveryMessage() {
    engine->GlobalTransParams().setLogListener(&feed);
    for (int32_t type : {etLogInAction, etLogOutAction, etMidiIn, etMidiOut}) {
      ASSERT_TRUE(feed.SetEventTypeEnabled(type, true));
    }
  }

  void Warm() {
    ASSERT_TRUE(waitUntil([&] { return ConnectionsOf(keys.OutName()).size() == 2; }));
    keys.Send({0x90, 0x7F, 0x7F});
    ASSERT_TRUE(synth.WaitForEvents(1));
    ASSERT_TRUE(direct.WaitForEvents(1));
  }

  // Whether a cycle's budget was spent since `before`: the thread sanitizer
  // slows a walk that much now and then, and the input's next notes are
  // then handed over too until the receive thread has caught up.
  static bool BudgetSpentSince(const sys::MIDICycleCounts& before) {
    return sys::MIDIGetCycleCounts().overBudget != before.overBudget;
  }

  // Expects every note of `late` in its own period and taken in the cycle,
  // unless a cycle's budget was spent since `before`: then none is lost and
  // none is early.
  static void ExpectEachInItsPeriod(const std::vector<int32_t>& late,
                                    const sys::MIDICycleCounts& before) {
    const sys::MIDICycleCounts after = sys::MIDIGetCycleCounts();
    const uint64_t handedOver = after.handedOver - before.handedOver;
    EXPECT_EQ(after.taken - before.taken + handedOver, late.size());
    if (BudgetSpentSince(before)) {
      for (std::size_t i = 0; i < late.size(); ++i) EXPECT_GE(late[i], 0) << "note " << i;
      return;
    }
    EXPECT_EQ(handedOver, 0u);
    for (std::size_t i = 0; i < late.size(); ++i) EXPECT_EQ(late[i], 0) << "note " << i;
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

  // Stream, while the interface polls the feed: `read` every 30 ms until
  // every note has arrived.
  std::vector<int32_t> StreamPolling(uint32_t count, uint32_t rate,
                                     const std::function<void()>& read) {
    const std::size_t synth0 = synth.Received().size();
    return Stream(count, rate, [&] {
      const auto deadline = std::chrono::steady_clock::now() + kTestPatience;
      while (synth.Received().size() < synth0 + count &&
             std::chrono::steady_clock::now() < deadline) {
        read();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
    });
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
  ExpectEachInItsPeriod(late, before);
  EXPECT_EQ(synth.Received().back().bytes[0], 0x91);
}

TEST_F(SamePeriodJackTest, AThruRouteBetweenJackDevicesCarriesEachNoteInItsOwnPeriod) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiRouter::instance()->AddRoute(aliases->GetAliasByName(kKeys, aliasMidiIn, true),
                                    aliases->GetAliasByName(kSynth, aliasMidiOut, true));
  ASSERT_NO_FATAL_FAILURE(Warm());
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
  constexpr uint32_t kNotes = 300;
  const std::vector<int32_t> late = Stream(kNotes, 1000);
  ASSERT_EQ(late.size(), kNotes);
  ExpectEachInItsPeriod(late, before);
}

TEST_F(SamePeriodJackTest, WhileTheProjectsWriteLockIsHeldNotesComeAPeriodLateInOrderNoneLost) {
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(Warm());
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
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
  if (!BudgetSpentSince(before)) {
    EXPECT_EQ(lastLate - firstLate + 1, latePeriods) << "the late notes are one run";
    for (uint32_t i = kNotes - 200; i < kNotes; ++i) EXPECT_EQ(late[i], 0) << "note " << i;
  }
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
  const std::vector<int32_t> late = StreamPolling(kNotes, 2000, read);
  ASSERT_EQ(late.size(), kNotes);
  // Logging and all.
  ExpectEachInItsPeriod(late, before);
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

// The rules of a loop that runs to the jump limit (each message then takes
// milliseconds), and the number of its messages arriving in order.
constexpr const char* kLoop = "StMa00000003label0004looprr=rr+1goto0004loop";

// How many of `count` numbered notes of status `status` arrived from `from`
// on; `inOrder` false when one came out of order.
std::size_t Arrived(const std::vector<JackPeer::Event>& events, std::size_t from, uint8_t status,
                    bool& inOrder) {
  std::size_t next = 0;
  inOrder = true;
  for (std::size_t i = from; i < events.size(); ++i) {
    if (events[i].bytes.size() != 3 || events[i].bytes[0] != status) continue;
    if (JackPeer::StreamNumber(events[i].bytes) != next) inOrder = false;
    ++next;
  }
  return next;
}

TEST_F(SamePeriodJackTest, RulesThatLoopTakeTheReceiveThreadWhileATranspositionKeepsItsPeriod) {
  // The loop hears an input of its own, `loops`, and sends to `looped`;
  // the transposition hears `keys`.
  JackPeer loops{"qvloops"}, looped{"qvlooped"};
  ASSERT_TRUE(loops.Opened() && looped.Opened());
  const int loopInput = WaitForDevice("qvloops : out", true);
  const int loopOutput = WaitForDevice("qvlooped : in", false);
  ASSERT_GE(loopInput, 0);
  ASSERT_GE(loopOutput, 0);
  manager->Open(loopInput, true, true);
  manager->Open(loopOutput, false, true);
  Add("90ppqq", "91ppqq", "", kKeys);
  Add("90ppqq", "93ppqq", kLoop, "qvloops : out", "qvlooped : in");
  ASSERT_NO_FATAL_FAILURE(Warm());
  ASSERT_TRUE(waitUntil([&] { return !ConnectionsOf(loops.OutName()).empty(); }));
  const std::size_t synth0 = synth.Received().size(), direct0 = direct.Received().size();
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
  JackCycleCounters counters;

  // Both at 1,000 notes a second; each looping note holds the receive
  // thread for milliseconds, so its notes fall behind and arrive late.
  constexpr uint32_t kNotes = 1000, kLoopNotes = 100;
  loops.Stream(kLoopNotes, 1000);
  keys.Stream(kNotes, 1000);
  bool transposedInOrder = false, loopsInOrder = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        return Arrived(synth.Received(), synth0, 0x91, transposedInOrder) == kNotes &&
               Arrived(looped.Received(), 0, 0x93, loopsInOrder) == kLoopNotes;
      },
      kTestPatience * 4))
      << Arrived(synth.Received(), synth0, 0x91, transposedInOrder) << " transposed, "
      << Arrived(looped.Received(), 0, 0x93, loopsInOrder) << " looped";
  ASSERT_TRUE(direct.WaitForEvents(direct0 + kNotes));
  EXPECT_TRUE(transposedInOrder);
  EXPECT_TRUE(loopsInOrder) << "none lost, none reordered";

  // The transposition arrives at the frame of the direct connection.
  std::vector<jack_nframes_t> straight(kNotes, 0);
  for (std::size_t i = direct0; i < direct.Received().size(); ++i) {
    const uint32_t number = JackPeer::StreamNumber(direct.Received()[i].bytes);
    if (number < kNotes) straight[number] = direct.Received()[i].frame;
  }
  uint32_t onTime = 0;
  for (std::size_t i = synth0; i < synth.Received().size(); ++i) {
    const JackPeer::Event& event = synth.Received()[i];
    if (event.bytes[0] != 0x91) continue;
    if (event.frame == straight[JackPeer::StreamNumber(event.bytes)]) ++onTime;
  }
  if (!BudgetSpentSince(before)) {
    EXPECT_GE(onTime, kNotes * 99 / 100);
  }
  // Every looping note went to the receive thread; no cycle of ours ran
  // past its period on them.
  const sys::MIDICycleCounts after = sys::MIDIGetCycleCounts();
  EXPECT_GE(after.handedOver - before.handedOver, kLoopNotes);
  EXPECT_GE(after.taken - before.taken, onTime);
  EXPECT_LT(counters.LongestCycle(),
            std::chrono::microseconds(1'000'000 * kPeriodFrames / kSampleRate));
}

TEST_F(SamePeriodJackTest, WithTheFeedLoggingEveryNoteTheNotesKeepTheirPeriodAndTheLogItsOrder) {
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(LogEveryMessage());
  ASSERT_NO_FATAL_FAILURE(Warm());
  std::vector<std::string> in, out;
  auto read = [&] {
    TGUIEventRecord record;
    while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
      if (record.type == etLogInAction) in.push_back(record.text);
      if (record.type == etLogOutAction) out.push_back(record.text);
    }
  };
  read();
  in.clear();
  out.clear();
  const sys::MIDICycleCounts before = sys::MIDIGetCycleCounts();
  JackCycleCounters counters;
  constexpr uint32_t kNotes = 5000;
  const std::vector<int32_t> late = StreamPolling(kNotes, 2000, read);
  read();
  ASSERT_EQ(late.size(), kNotes);
  if (!BudgetSpentSince(before)) {
    EXPECT_GE(std::count(late.begin(), late.end(), 0), kNotes * 99 / 100);
    EXPECT_GE(sys::MIDIGetCycleCounts().taken - before.taken, kNotes * 99 / 100);
  }
  if (JackCycleCounters::Available()) {
    EXPECT_EQ(counters.Allocations(), 0u);
    EXPECT_EQ(counters.LockWaits(), 0u);
  }
  // One line in and one out for every note, in the order played.
  ASSERT_EQ(in.size(), kNotes);
  ASSERT_EQ(out.size(), kNotes);
  for (uint32_t i = 0; i < kNotes; ++i) {
    const std::string bytes = Format("%02X %02X", (i >> 7) & 0x7F, i & 0x7F);
    const std::string pp = Format("%02X", (i >> 7) & 0x7F), qq = Format("%02X", i & 0x7F);
    EXPECT_EQ(in[i], "MIDI 90 " + bytes + ",  pp=0x" + pp + " qq=0x" + qq) << "note " << i;
    EXPECT_EQ(out[i], "MIDI 91 " + bytes) << "note " << i;
  }
}

TEST_F(SamePeriodJackTest, DeviceListRefreshesWhileNotesFlowLoseNone) {
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(LogEveryMessage());
  ASSERT_NO_FATAL_FAILURE(Warm());
  // What a device arriving or leaving sets off, ten times while notes flow;
  // the translator's output alias is resolved again each time.
  constexpr uint32_t kNotes = 5000;
  const std::vector<int32_t> late = Stream(kNotes, 2000, [&] {
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      manager->ClearFactoryCaches();
      manager->RefreshDevList(true, true);
    }
  });
  EXPECT_EQ(late.size(), kNotes);
}

class SamePeriodOffJackTest : public SamePeriodJackTest {
 protected:
  void SetUp() override {
    setenv("QV_MIDI_SAME_PERIOD", "off", 1);
    SamePeriodJackTest::SetUp();
  }
};

TEST_F(SamePeriodOffJackTest, EveryOutputKeepsItsNotesPlaceInThePeriodOnePeriodLater) {
  Add("90ppqq", "91ppqq");
  ASSERT_NO_FATAL_FAILURE(Warm());
  constexpr uint32_t kNotes = 1000;
  std::vector<int32_t> late = Stream(kNotes, 1000);
  ASSERT_EQ(late.size(), kNotes);
  // A period behind the direct connection, give or take the frame that the
  // estimate of two cycles' times may differ by: the spread of the rest is
  // the machine's (a receive thread that came too late).
  std::vector<int32_t> spread;
  for (int32_t frames : late) {
    EXPECT_GE(frames, static_cast<int32_t>(kPeriodFrames) - 2) << "never earlier than a period";
    spread.push_back(std::abs(frames - static_cast<int32_t>(kPeriodFrames)));
  }
  std::sort(spread.begin(), spread.end());
  EXPECT_LE(spread[kNotes * 99 / 100], 2) << "p99 of the spread";
  EXPECT_EQ(sys::MIDIGetCycleCounts().taken, 0u);
}

}  // namespace
}  // namespace jack_test
