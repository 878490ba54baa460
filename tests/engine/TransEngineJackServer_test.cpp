// The engine translating between real JACK clients: a small project turns
// the notes of jack_midiseq into other notes that jack_midi_dump shows, the
// library's virtual ports carry notes while their number changes, and the
// engine keeps running when the server is killed mid-stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/UString.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiDropReport.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiRouter.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"
#include "sys/midi/HostTime.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/MidiDeviceWait.h"
#include "tests/support/MidiServiceJackTestSupport.h"
#include "tests/support/TempDir.h"

namespace jack_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A port list of one device name in its stored form.
std::string portList(const std::string& device) {
  return "MIDA0001" + Format("%04X", static_cast<unsigned>(device.size())) + device;
}

// The engine as the application starts it, on the JACK back end, with a
// project file of one translator 90 3C pp -> 90 3E pp between two ports.
class JackEngineTest : public ::testing::Test {
 protected:
  JackEngineTest() : server(ProcessServer()) {}

  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Log();
    setenv("QV_MIDI_SERVICE", "jack", 1);
    ASSERT_TRUE(dir.made());
    // As the application object does.
    InitMidiManagerVirtualPortID("Yelo's Ovanti");
    SetYMIDI_InputPortNamePrefix("");
    SetYMIDI_OutputPortNamePrefix("");
    TMidiRouter::instance();
    manager = MidiManager::instance();
    engine = std::make_unique<TTransEngine>();
    manager->SetSuspended(false);
  }

  void TearDown() override {
    MidiManager::CloseAll(true);
    engine.reset();
    YeloSystem::shutdown();
  }

  // The slot of the device once the manager lists it as present (after the
  // device-change notice and its delayed refresh); -1 when it does not.
  int WaitForDevice(const std::string& name, bool input) {
    return qvtest::WaitForManagedDevice(*manager, name, input);
  }

  // A project of one translator from the trigger to the output pattern
  // between two ports.
  void LoadTranslator(const std::string& input, const std::string& output,
                      const std::string& trigger, const std::string& action) {
    const std::string file = dir.path("jack.yqvp");
    std::ofstream(file) << "[Preset.0]\nName=JACK\nActive=1\nPresetSwitchIgnore=0\n"
                           "Name0=Translator\nIncoming0=MID1"
                        << trigger << "\nOutgoing0=MID1" << action
                        << "\nOptions0=Actv01Stop00OutO00\n\n"
                           "[Project]\nVersion=2\nDefaultInPorts="
                        << portList(input) << "\nDefaultOutPorts=" << portList(output) << "\n";
    RecordingErrorHandler errors;
    ASSERT_EQ(engine->GetPresetHandler()->Load(file, &errors, 0, 1), 1);
    EXPECT_TRUE(errors.texts().empty()) << errors.texts().front();
  }

  // The two devices, once the manager lists them, open as the engine's
  // input and output (their slots in inputIndex and outputIndex), with a
  // project of one translator between them.
  void WireTranslator(const std::string& input, const std::string& output,
                      const std::string& trigger, const std::string& action) {
    inputIndex = WaitForDevice(input, true);
    outputIndex = WaitForDevice(output, false);
    ASSERT_GE(inputIndex, 0);
    ASSERT_GE(outputIndex, 0);
    manager->Open(inputIndex, true, true);
    manager->Open(outputIndex, false, true);
    LoadTranslator(input, output, trigger, action);
  }
  // C4 up a tone: 90 3C pp -> 90 3E pp.
  void WireTransposition(const std::string& input, const std::string& output) {
    WireTranslator(input, output, "903Cpp", "903Epp");
  }
  // Every note-on passed on as it is.
  void WireNotesThrough(const std::string& input, const std::string& output) {
    WireTranslator(input, output, "90ppqq", "90ppqq");
  }

  int inputIndex = -1, outputIndex = -1;

  JackTestServer& server;
  TempDir dir{"qv_jack_engine"};
  MidiManager* manager = nullptr;
  std::unique_ptr<TTransEngine> engine;
};

TEST_F(JackEngineTest, ANoteOfJackMidiseqIsTranslatedByTheProjectAndShownByJackMidiDump) {
  ChildProcess sequencer({"jack_midiseq", "qvseq", "4800", "0", "60", "2400"});
  ChildProcess dump({"jack_midi_dump", "qvdump"});
  ASSERT_NO_FATAL_FAILURE(WireTransposition("qvseq : out", "qvdump : input"))
      << sequencer.Output() << dump.Output();

  EXPECT_TRUE(waitUntil([&] { return dump.Output().find(" 90 3e 40") != std::string::npos; }))
      << dump.Output();
  // Note off has no translator and no thru route: it goes nowhere.
  EXPECT_EQ(dump.Output().find(" 80 "), std::string::npos) << dump.Output();
}

TEST_F(JackEngineTest, AnOpenedOutputIsAPortOfOursConnectedToItsDestinationBeforeAnyNote) {
  JackPeer synth("qvsynth");
  ASSERT_TRUE(synth.Opened());
  const int output = WaitForDevice("qvsynth : in", false);
  ASSERT_GE(output, 0);
  auto connectedToSynth = [] {
    for (const std::string& port : ListPorts()) {
      if (!port.starts_with("Yelo's MIDI:")) continue;
      const std::vector<std::string> connections = ConnectionsOf(port);
      if (std::find(connections.begin(), connections.end(), "qvsynth:in") != connections.end()) {
        return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(connectedToSynth());
  manager->Open(output, false, true);
  ASSERT_TRUE(manager->GetDevDescriptor(output, false)->IsOpen());
  EXPECT_TRUE(connectedToSynth());
  EXPECT_TRUE(synth.Received().empty());
}

// A cable carries 3 bytes in 960 us: 46 frames at 48 kHz.
constexpr int32_t kFramesPerNoteOnACable = 46;
constexpr uint64_t kNoteOnACableNs = 960'000;

TEST_F(JackEngineTest, AFloodToAnotherProgramsPortArrivesWholeAndIsNotSpacedOut) {
  JackPeer keys("qvkeys"), synth("qvsynth");
  ASSERT_TRUE(keys.Opened() && synth.Opened());
  ASSERT_NO_FATAL_FAILURE(WireNotesThrough("qvkeys : out", "qvsynth : in"));

  constexpr uint32_t kNotes = 3000;
  keys.Stream(kNotes, 30000);
  ASSERT_TRUE(synth.WaitForEvents(kNotes, std::chrono::seconds(60))) << synth.Received().size();
  const std::vector<JackPeer::Event>& received = synth.Received();
  EXPECT_EQ(received.size(), kNotes);
  uint32_t inOrder = 0;
  while (inOrder < received.size() && JackPeer::StreamNumber(received[inOrder].bytes) == inOrder) {
    ++inOrder;
  }
  EXPECT_EQ(inOrder, kNotes);
  // On a cable they would take 3,000 x 46 frames; a slow machine only
  // shortens the span in frames, as the server then runs fewer cycles.
  const auto span = static_cast<int32_t>(received.back().frame - keys.Sent().front().frame);
  EXPECT_LT(span, static_cast<int32_t>(kNotes) * kFramesPerNoteOnACable / 2);
  EXPECT_EQ(manager->GetDroppedOutCounts().at(static_cast<std::size_t>(outputIndex)), 0u);
}

TEST_F(JackEngineTest, AFloodToAPortFlaggedPhysicalGoesAtTheCablesRateAndItsLossesAreReported) {
  TMYEventQueue feed;
  feed.Init(engine.get(), true, false, true);
  JackPeer keys("qvkeys"), wire("qvwire", {.physical = true});
  ASSERT_TRUE(keys.Opened() && wire.Opened());
  ASSERT_NO_FATAL_FAILURE(WireNotesThrough("qvkeys : out", "qvwire : in"));

  constexpr uint32_t kNotes = 3000;
  const uint64_t start = sys::AudioGetCurrentHostTime();
  keys.Stream(kNotes, 30000);
  // Each note leaves at the earliest one cycle before its time on the
  // wire, and each time is a note's wire time after the one before: what
  // has arrived by now is bounded by the time since the start.
  uint64_t told = 0;
  std::vector<std::string> reports;
  auto settled = [&] {
    const std::size_t arrived = wire.Received().size();
    const uint64_t elapsed = sys::AudioGetCurrentHostTime() - start;
    EXPECT_LE(arrived, (elapsed + 1'400'000) / kNoteOnACableNs + 1);
    TGUIEventRecord record;
    while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
      if (record.type != etError) continue;
      reports.push_back(record.text);
      told += std::stoull(record.text.substr(record.text.find("\": ") + 3));
    }
    return arrived + told == kNotes;
  };
  EXPECT_TRUE(waitUntil(settled, std::chrono::seconds(60)))
      << wire.Received().size() << " arrived, " << told << " told";
  EXPECT_GT(told, 0u);
  for (const std::string& report : reports) {
    const uint64_t count = std::stoull(report.substr(report.find("\": ") + 3));
    EXPECT_EQ(report, MidiDropReport::OutputText("qvwire : in", count));
  }
  // In order, with gaps where notes were dropped.
  const std::vector<JackPeer::Event>& received = wire.Received();
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_LT(JackPeer::StreamNumber(received[i - 1].bytes),
              JackPeer::StreamNumber(received[i].bytes))
        << i;
  }
  feed.Close();
}

// Holds the first message until the gate opens, then counts what comes.
class HeldListener : public MidiManagerDataListener {
 public:
  void OnMidiMessage(int, uint64_t, const uint8_t*, int, int&) override {
    if (!holding_.exchange(true)) gate.Wait();
    messages.fetch_add(1);
  }
  midi_test::Gate gate;
  std::atomic<uint64_t> messages{0};

 private:
  std::atomic<bool> holding_{false};
};

TEST_F(JackEngineTest, WhatTheServiceDropsOnTheWayInIsReportedWithItsNumber) {
  TMYEventQueue feed;
  feed.Init(engine.get(), true, false, true);
  JackPeer keys("qvkeys");
  ASSERT_TRUE(keys.Opened());
  const int input = WaitForDevice("qvkeys : out", true);
  ASSERT_GE(input, 0);
  manager->Open(input, true, true);
  HeldListener held;
  manager->SetMidiDataListener(&held);

  // Far more than the way in holds while the receive thread is held up.
  constexpr uint64_t kSent = 30000;
  keys.Stream(kSent, 100000);
  ASSERT_TRUE(waitUntil([&] { return keys.Sent().size() == kSent; }, std::chrono::seconds(30)));
  ASSERT_GT(sys::MIDIGetDropCounts().incoming, 0u);
  held.gate.Open();
  uint64_t told = 0;
  EXPECT_TRUE(waitUntil(
      [&] {
        TGUIEventRecord record;
        while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
          if (record.type != etError) continue;
          const uint64_t count = std::stoull(record.text.substr(record.text.find(": ") + 2));
          EXPECT_EQ(record.text, MidiDropReport::IncomingText(count));
          told += count;
        }
        return held.messages.load() + told == kSent;
      },
      std::chrono::seconds(30)))
      << held.messages.load() << " handled, " << told << " told";
  EXPECT_EQ(told, sys::MIDIGetDropCounts().incoming);
  manager->SetMidiDataListener(nullptr);
  feed.Close();
}

TEST_F(JackEngineTest, VirtualPortsCarryNotesWhileTheirNumberChanges) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  for (const char* port :
       {"Yelo's Ovanti 1", "Yelo's Ovanti 1 (in)", "Yelo's Ovanti 2", "Yelo's Ovanti 2 (in)"}) {
    EXPECT_TRUE(HasPort(std::string("Yelo's MIDI:") + port)) << port;
  }
  ASSERT_NO_FATAL_FAILURE(
      WireTransposition("Yelo's Ovanti 1 Virtual In", "Yelo's Ovanti 1 Virtual Out"));

  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  ASSERT_TRUE(Connect(peer.OutName(), "Yelo's MIDI:Yelo's Ovanti 1 (in)"));
  ASSERT_TRUE(Connect("Yelo's MIDI:Yelo's Ovanti 1", peer.InName()));
  ASSERT_TRUE(Connect(peer.OutName(), "Yelo's MIDI:Yelo's Ovanti 2 (in)"));
  std::size_t expected = 0;
  auto playAndHear = [&](uint8_t velocity) {
    peer.Send({0x90, 0x3C, velocity});
    ++expected;
    return peer.WaitForEvents(expected) &&
           peer.Received()[expected - 1].bytes == Bytes{0x90, 0x3E, velocity};
  };
  EXPECT_TRUE(playAndHear(0x50));

  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 3));
  EXPECT_TRUE(HasPort("Yelo's MIDI:Yelo's Ovanti 3 (in)"));
  EXPECT_TRUE(playAndHear(0x51));

  // Port 2, still connected, goes; port 1 keeps its connections.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  for (const std::string& port : ListPorts()) {
    EXPECT_EQ(port.find("Yelo's Ovanti 2"), std::string::npos) << port;
    EXPECT_EQ(port.find("Yelo's Ovanti 3"), std::string::npos) << port;
  }
  EXPECT_TRUE(playAndHear(0x52));

  // Unwired, a note goes nowhere; wired again, the next one arrives alone.
  ASSERT_TRUE(Disconnect(peer.OutName(), "Yelo's MIDI:Yelo's Ovanti 1 (in)"));
  peer.Send({0x90, 0x3C, 0x53});
  ASSERT_TRUE(waitUntil([&] { return peer.Sent().size() == expected + 1; }));
  ASSERT_TRUE(Connect(peer.OutName(), "Yelo's MIDI:Yelo's Ovanti 1 (in)"));
  EXPECT_TRUE(playAndHear(0x54));
  EXPECT_EQ(peer.Received().size(), expected);
}

TEST_F(JackEngineTest, AProgramLeavingAndComingBackKeepsItsSlotAndIsOpenedAgain) {
  auto sequencer = std::make_unique<ChildProcess>(
      std::vector<std::string>{"jack_midiseq", "qvseq", "4800", "0", "60", "2400"});
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  ASSERT_NO_FATAL_FAILURE(WireTransposition("qvseq : out", "qvpeer : in"));
  ASSERT_TRUE(peer.WaitForEvents(1));

  // Unplugged: the slot stays, closed and waiting.
  sequencer.reset();
  MidiManagerDev* slot = manager->GetDevDescriptor(inputIndex, true);
  // The notification thread closes the slot before it marks it pending.
  EXPECT_TRUE(waitUntil([&] { return !slot->Exists() && !slot->IsOpen() && slot->IsPending(); }));

  // Plugged in again: the same slot opens again and translates.
  sequencer = std::make_unique<ChildProcess>(
      std::vector<std::string>{"jack_midiseq", "qvseq", "4800", "0", "60", "2400"});
  ASSERT_TRUE(waitUntil([&] { return slot->Exists() && slot->IsOpen(); }));
  EXPECT_EQ(manager->GetDevIndex("qvseq : out", true), inputIndex);
  const std::size_t before = peer.Received().size();
  EXPECT_TRUE(peer.WaitForEvents(before + 1));
  EXPECT_EQ(peer.Received().back().bytes, (Bytes{0x90, 0x3E, 0x40}));
}

// The peer plays C4 with the velocity and hears D4 with it back, from a
// transposition between its two ports.
bool playsAndHearsATone(JackPeer& peer, uint8_t velocity) {
  const std::size_t heard = peer.Received().size();
  peer.Send({0x90, 0x3C, velocity});
  return peer.WaitForEvents(heard + 1) &&
         peer.Received()[heard].bytes == Bytes{0x90, 0x3E, velocity};
}

bool holds(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

TEST_F(JackEngineTest, AProgramOnAServerStartedAgainIsInItsOldSlotsAndTranslatedAsBefore) {
  TMYEventQueue feed;
  feed.Init(engine.get(), true, false, true);
  ASSERT_TRUE(feed.SetEventTypeEnabled(etLogMessage, true));
  auto peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  ASSERT_NO_FATAL_FAILURE(WireTransposition("qvpeer : out", "qvpeer : in"));
  ASSERT_TRUE(playsAndHearsATone(*peer, 0x50));

  ASSERT_TRUE(server.KillAndStartAgain()) << server.Log();
  MidiManagerDev* in = manager->GetDevDescriptor(inputIndex, true);
  MidiManagerDev* out = manager->GetDevDescriptor(outputIndex, false);
  EXPECT_TRUE(waitUntil([&] { return !in->Exists() && !out->Exists() && in->IsPending(); }));
  peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  ASSERT_TRUE(waitUntil([&] { return in->IsOpen() && out->IsOpen(); }));
  EXPECT_EQ(manager->GetDevIndex("qvpeer : out", true), inputIndex);
  EXPECT_EQ(manager->GetDevIndex("qvpeer : in", false), outputIndex);
  EXPECT_TRUE(playsAndHearsATone(*peer, 0x51));

  // The feed told when the server went and when it came back.
  std::vector<std::string> errors, lines;
  EXPECT_TRUE(waitUntil([&] {
    TGUIEventRecord record;
    while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
      (record.type == etError ? errors : lines).push_back(record.text);
    }
    return holds(lines, "Opened MIDI OUT: qvpeer : in");
  }));
  const std::string name = " (JACK_DEFAULT_SERVER=" + server.Name() + ")";
  EXPECT_TRUE(holds(errors, "The JACK server went away: MIDI devices are closed")) << errors.size();
  EXPECT_TRUE(holds(errors, name));
  EXPECT_TRUE(holds(lines, "The JACK server runs again: the virtual ports are back on it"));
  feed.Close();
}

TEST_F(JackEngineTest, VirtualPortsOnAServerStartedAgainAreConnectedAgainAndTranslateAsBefore) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  ASSERT_NO_FATAL_FAILURE(
      WireTransposition("Yelo's Ovanti 1 Virtual In", "Yelo's Ovanti 1 Virtual Out"));
  const std::string in = "Yelo's MIDI:Yelo's Ovanti 1 (in)", out = "Yelo's MIDI:Yelo's Ovanti 1";
  auto peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  ASSERT_TRUE(Connect(peer->OutName(), in));
  ASSERT_TRUE(Connect(out, peer->InName()));
  ASSERT_TRUE(playsAndHearsATone(*peer, 0x50));
  // Made again just before the server goes: JACK's graph shows a connection
  // from a later cycle on, its news comes at once.
  ASSERT_TRUE(Disconnect(out, peer->InName()));
  ASSERT_TRUE(Connect(out, peer->InName()));

  ASSERT_TRUE(server.KillAndStartAgain()) << server.Log();
  // jack_lsp lists our ports again, before the other program is back.
  EXPECT_TRUE(waitUntil([&] { return HasPort(in) && HasPort(out); }));
  peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<std::string> from = ConnectionsOf(peer->OutName());
    const std::vector<std::string> to = ConnectionsOf(peer->InName());
    return std::find(from.begin(), from.end(), in) != from.end() &&
           std::find(to.begin(), to.end(), out) != to.end();
  }));
  EXPECT_TRUE(playsAndHearsATone(*peer, 0x51));
}

TEST_F(JackEngineTest, TheEngineKeepsRunningWhenTheServerIsKilledMidStream) {
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  ChildProcess sequencer({"jack_midiseq", "qvseq", "2400", "0", "60", "1200"});
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  ASSERT_NO_FATAL_FAILURE(WireTransposition("qvseq : out", "qvpeer : in"));
  ASSERT_TRUE(peer.WaitForEvents(3));

  server.Kill();
  // The devices of the server's clients vanish and are closed; their slots
  // wait for them to come back. The notification thread closes a slot before
  // it marks it pending.
  EXPECT_TRUE(waitUntil([&] {
    MidiManagerDev* in = manager->GetDevDescriptor(inputIndex, true);
    MidiManagerDev* out = manager->GetDevDescriptor(outputIndex, false);
    return !in->Exists() && !out->Exists() && !in->IsOpen() && !out->IsOpen() && in->IsPending();
  }));
  // The engine still answers: sending finds no device, a new virtual port
  // cannot be made, the project is edited and translated as before.
  const uint8_t note[3] = {0x90, 0x3C, 0x7F};
  EXPECT_EQ(manager->SendMessageAllDevs(note, 3), 0);
  EXPECT_FALSE(SetVirtualMidiPortCount("Yelo's Ovanti", 2));
  EXPECT_EQ(engine->GetPresetHandler()->AddPreset("After"), 1);
  int handled = 0;
  engine->OnMidiMessage(inputIndex, 0, note, 3, handled);
  EXPECT_EQ(engine->GetPresetHandler()->GetCount(), 2);
}

}  // namespace
}  // namespace jack_test
