// The MIDI service on a real JACK server: other programs' ports as devices,
// our virtual endpoints as ports other programs see, notes and system
// exclusive both ways, time stamps, notices, bounded queues and the server
// going away. The other programs are JACK's example clients and a client of
// the test's own on libjack.
#include "sys/midi/MidiService.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "sys/testing/JackCycleProbe.h"
#include "tests/support/MidiServiceJackTestSupport.h"

namespace jack_test {
namespace {

using namespace sys;
using midi_test::Name;
using midi_test::Recorder;
using Bytes = std::vector<uint8_t>;

// JACK lists a port as its client's name, a colon and the port's own name, so this prefix picks
// out our ports in the server's list. The tests add a short name to it for an exact match, or use
// it alone to show that no port of ours is left.
const char* const kOurs = "Yelo's MIDI:";

// The preparation of JACK's threads as a test sets it: the threads it ran
// on (JACK prepares each thread it starts for the client), and the one it
// took the place of, which it calls in turn.
constexpr int kMaxPrepared = 16;
// Counts every call, also those past the end of the array, so a reader has to clamp it to
// kMaxPrepared before using it as a length.
std::atomic<int> g_preparations{0};
std::atomic<pthread_t> g_prepared[kMaxPrepared];
MIDIRealTimeThreadInit g_preparedBefore = nullptr;
void recordPreparation() {
  // The atomic increment hands each thread its own slot without a lock. The count goes up before
  // the slot is filled, but a thread that looks for itself finds its entry, since it wrote that
  // entry earlier on the same thread.
  const int at = g_preparations.fetch_add(1);
  if (at < kMaxPrepared) g_prepared[at] = pthread_self();
  // Calls the function that was set before this one, so that installing the recorder adds to the
  // preparation and does not replace it. It is null when none was set.
  if (g_preparedBefore != nullptr) g_preparedBefore();
}

// Whether the thread of the first cycle had been prepared before it.
class FirstCycle final : public sys::testing::JackCycleProbe {
 public:
  // Runs on the thread that carries the cycle, so pthread_self() here is the thread in question.
  // Later cycles return at once and cannot change the answer.
  void CycleBegins() override {
    if (seen_.load()) return;
    // With 20 preparations counted, only the 16 stored ones are searched.
    const int count = std::min(g_preparations.load(), kMaxPrepared);
    for (int i = 0; i < count; ++i) {
      if (pthread_equal(g_prepared[i].load(), pthread_self())) prepared_.store(true);
    }
    // Stored last: a test that sees Seen() turn true can then read Prepared() as the final answer.
    seen_.store(true);
  }
  void CycleEnds() override {}
  bool Seen() const { return seen_.load(); }
  bool Prepared() const { return prepared_.load(); }

 private:
  std::atomic<bool> seen_{false}, prepared_{false};
};

TEST_F(JackServiceTest, JacksThreadIsPreparedBeforeItsFirstCycle) {
  // Before the service's first use: its client opens with it.
  g_preparedBefore = MIDISetRealTimeThreadInit(&recordPreparation);
  FirstCycle probe;
  sys::testing::SetJackCycleProbe(&probe);
  {
    // The inner scope ends the client while the probe and the recorder are still installed; only
    // after it are both taken out. The probe is declared outside the scope, so it outlives the
    // client whose cycles call it.
    ScopedClient client;
    MIDIEndpointRef source = 0;
    ASSERT_EQ(MIDISourceCreate(client, Name("prepared").get(), &source), kMidiOk);
    EXPECT_TRUE(waitUntil([&] { return probe.Seen(); }));
    EXPECT_TRUE(probe.Prepared()) << g_preparations.load() << " threads prepared";
    EXPECT_EQ(MIDIEndpointDispose(source), kMidiOk);
  }
  sys::testing::SetJackCycleProbe(nullptr);
  MIDISetRealTimeThreadInit(g_preparedBefore);
}

TEST_F(JackServiceTest, AnotherProgramsPortsAreOneDeviceWithOneEntity) {
  Recorder recorder;
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  // The first argument is true for a source and false for a destination. The view is ours: a port
  // the other program writes to is a source, and one it reads from is a destination.
  const MIDIEndpointRef out = WaitForEndpoint(true, "qvpeer", "out");
  const MIDIEndpointRef in = WaitForEndpoint(false, "qvpeer", "in");
  ASSERT_NE(out, 0u);
  ASSERT_NE(in, 0u);
  EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(MIDIGetNumberOfDestinations(), 1u);

  MIDIEntityRef outEntity = 0, inEntity = 0;
  MIDIDeviceRef device = 0;
  ASSERT_EQ(MIDIEndpointGetEntity(out, &outEntity), kMidiOk);
  ASSERT_EQ(MIDIEndpointGetEntity(in, &inEntity), kMidiOk);
  EXPECT_EQ(outEntity, inEntity);
  ASSERT_EQ(MIDIEntityGetDevice(outEntity, &device), kMidiOk);
  // The client's name is the device's name and model, so it shows first.
  EXPECT_EQ(Text(device, MidiProperty::kModel), "qvpeer");
  EXPECT_EQ(Text(out, MidiProperty::kModel), "qvpeer");

  // A set drops duplicates, so four entries at the end prove that both endpoints, their entity and
  // the device all have different ids. The loop also rules out 0 and -1 for each of them.
  std::set<int32_t> ids;
  for (MIDIObjectRef object : {MIDIObjectRef{out}, MIDIObjectRef{in}, outEntity, device}) {
    int32_t id = 0;
    ASSERT_EQ(MIDIObjectGetIntegerProperty(object, MidiProperty::kUniqueId, &id), kMidiOk);
    EXPECT_NE(id, 0);
    EXPECT_NE(id, -1);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 4u);

  // The ports we make to connect are ours, not devices.
  MIDIPortRef port = 0;
  ASSERT_EQ(
      MIDIInputPortCreate(client, Name("Input port").get(), &Recorder::Read, &recorder, &port),
      kMidiOk);
  ASSERT_EQ(MIDIPortConnectSource(port, out, nullptr), kMidiOk);
  // The JACK port takes the name of our port object and a number. Although the server now lists
  // one more port, the counts of sources and destinations below stay at one each.
  EXPECT_TRUE(HasPort(std::string(kOurs) + "Input port 1"));
  EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(MIDIGetNumberOfDestinations(), 1u);
}

TEST_F(JackServiceTest, AProgramStartingAndEndingIsADeviceAddedAndRemoved) {
  NoticeRecorder notices;
  const ScopedClient client(&notices);
  // The arguments are the client's name, the length of the loop in frames, and then start, note
  // and length of one note: note 60 sounds from frame 0 to 8000 of every 24000.
  ChildProcess sequencer({"jack_midiseq", "qvseq", "24000", "0", "60", "8000"});
  const MIDIObjectRef added = notices.Seen(kMidiNoticeObjectAdded, MidiObjectType::kDevice);
  ASSERT_NE(added, 0u) << sequencer.Output();
  EXPECT_EQ(Text(added, MidiProperty::kName), "qvseq");
  ASSERT_NE(WaitForEndpoint(true, "qvseq", "out"), 0u);

  sequencer.Stop();
  // With an object as the third argument the recorder is asked for the notice about that very
  // device, the one announced above.
  EXPECT_EQ(notices.Seen(kMidiNoticeObjectRemoved, MidiObjectType::kDevice, added), added);
  EXPECT_EQ(MIDIGetNumberOfSources(), 0u);
}

TEST_F(JackServiceTest, VirtualEndpointsArePortsOfOurClientThatOtherProgramsList) {
  NoticeRecorder notices;
  Recorder recorder;
  const ScopedClient client(&notices);
  MIDIEndpointRef source = 0, destination = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Yelo's Ovanti 1").get(), &source), kMidiOk);
  // The same name as the source on purpose: JACK wants each port name of a client to be unique,
  // and this pair would collide.
  ASSERT_EQ(MIDIDestinationCreate(client, Name("Yelo's Ovanti 1").get(), &Recorder::Read, &recorder,
                                  &destination),
            kMidiOk);
  EXPECT_EQ(notices.Seen(kMidiNoticeObjectAdded, MidiObjectType::kSource), source);
  EXPECT_EQ(notices.Seen(kMidiNoticeObjectAdded, MidiObjectType::kDestination), destination);
  EXPECT_EQ(MIDIGetSource(0), source);
  EXPECT_EQ(MIDIGetDestination(0), destination);
  // The object keeps the name it was given; the ending that tells the two apart appears only in
  // the name of the JACK port.
  EXPECT_EQ(Text(destination, MidiProperty::kName), "Yelo's Ovanti 1");

  // One JACK client holds both, so the second name is told apart; the
  // service tells the names that jack_lsp lists.
  EXPECT_TRUE(MIDIServiceReachesJack());
  const std::string sourceName = std::string(kOurs) + "Yelo's Ovanti 1";
  const std::string destinationName = std::string(kOurs) + "Yelo's Ovanti 1 (in)";
  EXPECT_TRUE(HasPort(sourceName));
  EXPECT_TRUE(HasPort(destinationName));
  // The source was created first and stands at index 0, the destination at index 1. The check
  // after the renaming relies on the source keeping its place.
  std::vector<MIDIOwnPort> own = MIDIGetOwnPorts();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].systemName, sourceName);
  EXPECT_TRUE(own[0].source);
  EXPECT_EQ(own[1].systemName, destinationName);
  EXPECT_FALSE(own[1].source);

  // Setting the name property of a virtual endpoint renames its port on the server as well; the
  // client's part before the colon stays as it is.
  ASSERT_EQ(MIDIObjectSetStringProperty(source, MidiProperty::kName, Name("Renamed").get()),
            kMidiOk);
  EXPECT_TRUE(HasPort(std::string(kOurs) + "Renamed"));
  // The earlier vector is a snapshot with the old name, so the list has to be fetched again.
  own = MIDIGetOwnPorts();
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own[0].systemName, std::string(kOurs) + "Renamed");

  ASSERT_EQ(MIDIEndpointDispose(source), kMidiOk);
  ASSERT_EQ(MIDIEndpointDispose(destination), kMidiOk);
  EXPECT_EQ(notices.Seen(kMidiNoticeObjectRemoved, MidiObjectType::kDestination, destination),
            destination);
  for (const std::string& port : ListPorts()) EXPECT_FALSE(port.starts_with(kOurs)) << port;
  EXPECT_EQ(MIDIGetNumberOfSources(), 0u);
  EXPECT_TRUE(MIDIGetOwnPorts().empty());
}

TEST_F(JackServiceTest, NotesOfJackMidiseqArriveInOrderOnTheReceiveThread) {
  Recorder recorder;
  const ScopedClient client;
  // The loop is 4800 frames with a note of 2400, so a note on and a note off follow each other at
  // even distances. Note 60 is the 0x3C looked for below.
  ChildProcess sequencer({"jack_midiseq", "qvseq", "4800", "0", "60", "2400"});
  const MIDIEndpointRef source = WaitForEndpoint(true, "qvseq", "out");
  ASSERT_NE(source, 0u) << sequencer.Output();
  MIDIPortRef port = 0;
  ASSERT_EQ(
      MIDIInputPortCreate(client, Name("Input port").get(), &Recorder::Read, &recorder, &port),
      kMidiOk);
  // Only the address matters: it is given with the connection and has to come back with every
  // packet that arrives through it.
  int tag = 0;
  ASSERT_EQ(MIDIPortConnectSource(port, source, &tag), kMidiOk);
  ASSERT_TRUE(waitUntil([&] { return recorder.packets().size() >= 6; }));

  const auto packets = recorder.packets();
  // The connection may be made while a note sounds, and then the first packet is a note off. Pairs
  // are counted from the first note on: with six packets beginning with a note off, the pairs are
  // 1 and 2, then 3 and 4, and packet 5 is left out because it has no partner.
  const std::size_t first = packets[0].bytes[0] == 0x90 ? 0 : 1;
  for (std::size_t i = first; i + 1 < packets.size(); i += 2) {
    EXPECT_EQ(packets[i].bytes, (Bytes{0x90, 0x3C, 0x40})) << i;
    EXPECT_EQ(packets[i + 1].bytes, (Bytes{0x80, 0x3C, 0x40})) << i;
  }
  // Strictly greater, so two packets with the same stamp would fail as well as two in the wrong
  // order.
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_GT(packets[i].time, packets[i - 1].time) << i;
  }
  for (void* connection : recorder.connections()) EXPECT_EQ(connection, &tag);
  // Two claims: no packet is delivered on the test's thread, and all of them come on one and the
  // same thread.
  for (auto thread : recorder.threads()) {
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(thread, recorder.threads()[0]);
  }

  ASSERT_EQ(MIDIPortDisconnectSource(port, source), kMidiOk);
  // Taken after the disconnect has returned. The sequencer goes on playing, so an equal count at
  // the end shows that no packet is delivered once the call is over.
  const std::size_t seen = recorder.packets().size();
  EXPECT_FALSE(HasPort(std::string(kOurs) + "Input port 1"));
  // A second disconnect of the same pair is an error of its own and not a success without effect.
  EXPECT_EQ(MIDIPortDisconnectSource(port, source), kMidiNoConnection);
  EXPECT_EQ(recorder.packets().size(), seen);
}

TEST_F(JackServiceTest, WhatWeSendReachesJackMidiDumpThroughAPortOfOurs) {
  const ScopedClient client;
  ChildProcess dump({"jack_midi_dump", "qvdump"});
  const MIDIEndpointRef destination = WaitForEndpoint(false, "qvdump", "input");
  ASSERT_NE(destination, 0u) << dump.Output();
  MIDIPortRef port = 0;
  ASSERT_EQ(MIDIOutputPortCreate(client, Name("Output port").get(), &port), kMidiOk);
  const auto list = PacketList({{0x90, 0x3C, 0x7F}, {0x80, 0x3C, 0x00}});
  ASSERT_EQ(MIDISend(port, destination, list.list()), kMidiOk);
  // Waits for the second message, since the order can be judged only when both have been printed.
  EXPECT_TRUE(waitUntil([&] { return dump.Output().find("80 3c 00") != std::string::npos; }))
      << dump.Output();
  const std::string output = dump.Output();
  // This also covers a missing note on: find then gives npos, the largest value there is, which is
  // not less than the place of the note off.
  EXPECT_LT(output.find("90 3c 7f"), output.find("80 3c 00"));
  EXPECT_TRUE(HasPort(std::string(kOurs) + "Output port 1"));
}

TEST_F(JackServiceTest, APreparedDestinationIsConnectedBeforeAnySendAndTheFirstSendAddsNoPort) {
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  const MIDIEndpointRef destination = WaitForEndpoint(false, "qvpeer", "in");
  const MIDIEndpointRef source = WaitForEndpoint(true, "qvpeer", "out");
  ASSERT_NE(destination, 0u);
  MIDIPortRef port = 0;
  ASSERT_EQ(MIDIOutputPortCreate(client, Name("Output port").get(), &port), kMidiOk);
  const std::string ours = std::string(kOurs) + "Output port 1";
  // Creating an output port makes no port on the server. That happens when a destination is
  // prepared, or at the first send to one that was not.
  EXPECT_FALSE(HasPort(ours));

  ASSERT_EQ(MIDIPortPrepareDestination(port, destination), kMidiOk);
  EXPECT_EQ(ConnectionsOf(ours), std::vector<std::string>{"qvpeer:in"});
  // Preparing the same destination again succeeds. The list is taken after it and compared after
  // the send, so a port added by the send would show.
  ASSERT_EQ(MIDIPortPrepareDestination(port, destination), kMidiOk);
  const std::vector<std::string> ports = ListPorts();
  ASSERT_EQ(MIDISend(port, destination, PacketList({{0x90, 0x3C, 0x7F}}).list()), kMidiOk);
  ASSERT_TRUE(peer.WaitForEvents(1));
  EXPECT_EQ(peer.Received().front().bytes, (Bytes{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(ListPorts(), ports);

  // Three refusals: an endpoint that is a source, an unknown endpoint and an unknown port. The
  // comparison after them shows that a refused call leaves no port behind.
  EXPECT_EQ(MIDIPortPrepareDestination(port, source), kMidiWrongEndpointType);
  EXPECT_EQ(MIDIPortPrepareDestination(port, 0xBAD), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDIPortPrepareDestination(0xBAD, destination), kMidiInvalidPort);
  EXPECT_EQ(ListPorts(), ports);
}

TEST_F(JackServiceTest, SystemExclusiveArrivesWholeOnAVirtualDestination) {
  Recorder recorder;
  const ScopedClient client;
  MIDIEndpointRef destination = 0;
  ASSERT_EQ(MIDIDestinationCreate(client, Name("SysEx in").get(), &Recorder::Read, &recorder,
                                  &destination),
            kMidiOk);
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  ASSERT_TRUE(Connect(peer.OutName(), std::string(kOurs) + "SysEx in"));
  // A short one, and one too long for a cycle, which JACK carries in chunks.
  const Bytes small = Sysex(300), large = Sysex(20000, 0x33);
  peer.Send(small);
  peer.Send({0x90, 0x3C, 0x7F});
  peer.Send(large);
  const std::size_t total = small.size() + 3 + large.size();
  // Waits for a number of bytes and not of packets, because a long message may arrive in several
  // packets and their number is not fixed.
  ASSERT_TRUE(waitUntil([&] {
    std::size_t bytes = 0;
    for (const auto& packet : recorder.packets()) bytes += packet.bytes.size();
    return bytes >= total;
  }));
  // Joined in the order of arrival, so a lost, doubled or misplaced chunk, or the note landing
  // inside a long message, makes the comparison fail.
  Bytes joined;
  for (const auto& packet : recorder.packets()) {
    joined.insert(joined.end(), packet.bytes.begin(), packet.bytes.end());
  }
  Bytes expected = small;
  expected.insert(expected.end(), {0x90, 0x3C, 0x7F});
  expected.insert(expected.end(), large.begin(), large.end());
  EXPECT_EQ(joined, expected);
  // A virtual destination is reached without a connection of an input port, so there is no
  // connection pointer to hand back and it is null.
  for (void* connection : recorder.connections()) EXPECT_EQ(connection, nullptr);
}

std::atomic<int> g_completions{0};
std::atomic<bool> g_completedOffMainThread{false};
// A plain variable is enough: it is set before the request is sent and only read by the
// completion.
std::thread::id g_mainThread;

void countCompletion(MIDISysexSendRequest*) {
  // The flag is stored before the counter goes up, so a test that has seen the count of 1 reads
  // the flag of that completion.
  g_completedOffMainThread.store(std::this_thread::get_id() != g_mainThread);
  g_completions.fetch_add(1);
}

TEST_F(JackServiceTest, SystemExclusiveGoesOutWholeAndTheRequestCompletesAfterwards) {
  g_mainThread = std::this_thread::get_id();
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  const MIDIEndpointRef destination = WaitForEndpoint(false, "qvpeer", "in");
  ASSERT_NE(destination, 0u);

  const Bytes data = Sysex(20000, 0x44);
  // The request has to stay alive until its completion, as the service still sets its complete
  // flag after MIDISendSysex has returned. The buffer it points to is kept just as long.
  MIDISysexSendRequest request;
  request.destination = destination;
  request.data = data.data();
  request.bytesToSend = static_cast<uint32_t>(data.size());
  request.completionProc = &countCompletion;
  ASSERT_EQ(MIDISendSysex(&request), kMidiOk);
  ASSERT_TRUE(waitUntil([] { return g_completions.load() == 1; }));
  EXPECT_TRUE(request.complete.load());
  EXPECT_TRUE(g_completedOffMainThread.load());
  // The completion tells about the request, not about what the peer has read, so the arrival is
  // awaited separately.
  ASSERT_TRUE(peer.WaitForBytes(data.size()));
  EXPECT_EQ(peer.ReceivedBytes(), data);

  // A long message sent through a port goes out whole as well.
  MIDIPortRef port = 0;
  ASSERT_EQ(MIDIOutputPortCreate(client, Name("Output port").get(), &port), kMidiOk);
  const Bytes message = Sysex(3000, 0x55);
  ASSERT_EQ(MIDISend(port, destination, PacketList({message}).list()), kMidiOk);
  // The peer's record grows over the whole test, so the wait is for the sum of both messages, and
  // the second one is what follows the first data.size() bytes.
  ASSERT_TRUE(peer.WaitForBytes(data.size() + message.size()));
  const Bytes bytes = peer.ReceivedBytes();
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<long>(data.size()), bytes.end()), message);
}

// Sends to the input "in" of the peer program "qvpeer" through an output
// port of the test's client.
class JackSendTest : public JackServiceTest {
 protected:
  // An ASSERT in a helper leaves only the helper. Callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // so that the test itself stops too and does not go on with a destination or port of 0.
  void OpenPortToPeer(const ScopedClient& client, const JackPeer& peer) {
    ASSERT_TRUE(peer.Opened());
    destination = WaitForEndpoint(false, "qvpeer", "in");
    ASSERT_NE(destination, 0u);
    ASSERT_EQ(MIDIOutputPortCreate(client, Name("Output port").get(), &port), kMidiOk);
  }
  // The same, and an active sensing sent and received, so that the port of
  // ours is connected before the test sends.
  void ConnectPortToPeer(const ScopedClient& client, JackPeer& peer) {
    ASSERT_NO_FATAL_FAILURE(OpenPortToPeer(client, peer));
    // This message stays in the peer's record as event 0. Tests that use this helper therefore
    // wait for one event more than they send and read their own from index 1.
    ASSERT_EQ(MIDISend(port, destination, PacketList({{0xFE}}).list()), kMidiOk);
    ASSERT_TRUE(peer.WaitForEvents(1));
  }

  MIDIEndpointRef destination = 0;
  MIDIPortRef port = 0;
};

TEST_F(JackSendTest, AMessageStampedLaterLeavesInTheCycleOfItsTime) {
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_NO_FATAL_FAILURE(ConnectPortToPeer(client, peer));

  // JACK's clock and the host clock differ by an offset, taken here to map
  // the stamp onto JACK's time.
  const uint64_t stamp = AudioGetCurrentHostTime() + 50'000'000;
  // jack_get_time() counts microseconds, hence the factor 1000. If the host clock reads
  // 5,000,000,000 ns and JACK's 3,000,000 us, the offset is 2,000,000,000 ns, and a stamp of
  // 5,050,000,000 is due at 3,050,000,000 on JACK's clock.
  const int64_t offsetNs = static_cast<int64_t>(AudioGetCurrentHostTime()) -
                           static_cast<int64_t>(jack_get_time()) * 1000;
  ASSERT_EQ(MIDISend(port, destination, PacketList({{0x90, 0x3C, 0x7F}}, stamp).list()), kMidiOk);
  ASSERT_TRUE(peer.WaitForEvents(2));
  const auto due = static_cast<int64_t>(stamp) - offsetNs;
  const auto arrived = peer.Received()[1];
  EXPECT_EQ(arrived.bytes, (Bytes{0x90, 0x3C, 0x7F}));
  // Never early: at the earliest in the cycle before its time.
  const int64_t periodNs = 1'000'000'000LL * kPeriodFrames / kSampleRate;
  const int64_t lateNs = static_cast<int64_t>(arrived.usecs) * 1000 - due;
  EXPECT_GE(lateNs, -periodNs);
  // The late side is a full second wide, so a slow machine has room; the strict side is the one
  // against leaving early.
  EXPECT_LT(lateNs, 1'000'000'000);
}

// JACK's estimate of its cycles' times lags the clock by about as long as
// the server stood still and catches up only over a second or more; what is
// due now still leaves in the next cycle. Counted in cycles (frames), so
// that a slow machine, which only adds cycles between the send and the
// question below, cannot make it fail.
TEST_F(JackSendTest, AfterTheServerStoodStillWhatIsDueNowLeavesInTheNextCycle) {
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_NO_FATAL_FAILURE(ConnectPortToPeer(client, peer));

  ASSERT_TRUE(server.Stall(std::chrono::milliseconds(50)));
  // The counter is the third byte of each note, so a note that is missing or out of order is
  // noticed in its own round. Thirty rounds follow a single stall, to cover the time in which the
  // estimate catches up.
  for (uint8_t i = 0; i < 30; ++i) {
    const auto note = PacketList({{0x90, 0x3C, i}}, AudioGetCurrentHostTime());
    ASSERT_EQ(MIDISend(port, destination, note.list()), kMidiOk);
    // A cycle the peer ran after the send was queued, or the one before.
    const std::optional<jack_nframes_t> asked = peer.LastFrame();
    ASSERT_TRUE(asked);
    // The first event is the active sensing of the setup. For i = 4 the wait is for 6 events and
    // the note is at index 5.
    ASSERT_TRUE(peer.WaitForEvents(2u + i));
    const JackPeer::Event arrived = peer.Received()[1u + i];
    EXPECT_EQ(arrived.bytes, (Bytes{0x90, 0x3C, i}));
    // Written in the cycle after the one it was queued in, at the latest.
    EXPECT_LT(static_cast<int32_t>(arrived.frame - *asked), static_cast<int32_t>(3 * kPeriodFrames))
        << "note " << int{i};
  }
}

TEST_F(JackSendTest, AFlushDropsWhatWaitsForItsTime) {
  const ScopedClient client;
  JackPeer peer("qvpeer");
  // Opens the port without the active sensing, so the peer's record starts empty and the first
  // event is the test's own.
  ASSERT_NO_FATAL_FAILURE(OpenPortToPeer(client, peer));
  const uint64_t now = AudioGetCurrentHostTime();
  const auto early = PacketList({{0x90, 0x3C, 0x7F}}, now + 2'000'000'000);
  ASSERT_EQ(MIDISend(port, destination, early.list()), kMidiOk);
  // The flush drops what is queued at this moment; what is sent to the same destination afterwards
  // goes out normally.
  ASSERT_EQ(MIDIFlushOutput(destination), kMidiOk);
  const auto later = PacketList({{0xB0, 0x7B, 0x00}}, now + 2'500'000'000);
  ASSERT_EQ(MIDISend(port, destination, later.list()), kMidiOk);
  // The flushed note was due at 2 seconds and this message is due at 2.5, so a note that had
  // survived would have arrived first and made the count 2.
  ASSERT_TRUE(peer.WaitForEvents(1));
  EXPECT_EQ(peer.Received().size(), 1u);
  EXPECT_EQ(peer.Received()[0].bytes, (Bytes{0xB0, 0x7B, 0x00}));
}

TEST_F(JackServiceTest, AFullQueueRefusesTheSendAndCountsTheDroppedMessages) {
  const ScopedClient client;
  MIDIEndpointRef source = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Busy").get(), &source), kMidiOk);
  // Messages due in a minute stay queued; a few thousand fill the queue.
  const uint64_t later = AudioGetCurrentHostTime() + 60'000'000'000;
  const auto list = PacketList({{0x90, 0x3C, 0x7F}}, later);
  int refused = 0;
  for (int i = 0; i < 10000; ++i) {
    // For a virtual source this call is the sending direction, which is why refusals are counted
    // as outgoing drops.
    const MIDIStatus status = MIDIReceived(source, list.list());
    ASSERT_TRUE(status == kMidiOk || status == kMidiQueueFull) << status;
    if (status == kMidiQueueFull) ++refused;
  }
  // Both bounds matter: some messages must be refused, or the queue has no limit, and some must be
  // accepted, or it was never usable.
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, 10000);
  // Each refused list held one message, so the number of refused calls and of dropped messages
  // must agree.
  EXPECT_EQ(MIDIGetDropCounts().outgoing, static_cast<uint64_t>(refused));
  EXPECT_EQ(MIDIFlushOutput(source), kMidiOk);
}

TEST_F(JackServiceTest, WhatArrivesWhileTheReceiveThreadIsBusyIsDroppedWhenItFindsNoRoom) {
  // Declared before the client and so destroyed after it: the read procedure reaches this state
  // through its pointer for as long as the destination exists.
  struct Held {
    midi_test::Gate gate;
    std::atomic<int> packets{0};
    std::atomic<bool> holding{false};
  } held;
  const ScopedClient client;
  // A lambda without captures, as it has to convert to a plain function pointer; its state comes
  // in through refCon.
  auto read = [](const MIDIPacketList* list, void* refCon, void*) {
    auto* self = static_cast<Held*>(refCon);
    // exchange returns false only to the first call, so just that one waits at the gate. The
    // receive thread stands still in it, and since packets are counted after the gate, the count
    // stays 0 until it opens.
    if (!self->holding.exchange(true)) self->gate.Wait();
    self->packets.fetch_add(static_cast<int>(list->numPackets));
  };
  MIDIEndpointRef destination = 0;
  ASSERT_EQ(MIDIDestinationCreate(client, Name("Slow").get(), read, &held, &destination), kMidiOk);
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  ASSERT_TRUE(Connect(peer.OutName(), std::string(kOurs) + "Slow"));
  constexpr int kSent = 30000;
  for (int i = 0; i < kSent; ++i) {
    // The mask keeps the key a valid data byte: message 130 carries key 2.
    peer.Send({0x90, static_cast<uint8_t>(i & 0x7F), 0x7F});
  }
  ASSERT_TRUE(waitUntil([] { return MIDIGetDropCounts().incoming > 0; }, std::chrono::seconds(30)));
  // The gate stays closed until the peer has sent everything, so the whole burst meets a receive
  // thread that is not reading.
  ASSERT_TRUE(waitUntil([&] { return peer.Sent().size() == kSent; }, std::chrono::seconds(30)));
  held.gate.Open();
  // Each message is either delivered or counted as dropped, so the sum must come to exactly kSent.
  // This relies on one message per packet, since packets are what the procedure counts.
  EXPECT_TRUE(waitUntil([&] {
    return held.packets.load() + static_cast<int64_t>(MIDIGetDropCounts().incoming) == kSent;
  }));
}

TEST_F(JackServiceTest, RenamesAndConnectionsOfOtherProgramsBecomeNotices) {
  NoticeRecorder notices;
  const ScopedClient client(&notices);
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  const MIDIEndpointRef out = WaitForEndpoint(true, "qvpeer", "out");
  ASSERT_NE(out, 0u);

  // Both ports belong to the other program. A connection in which we have no part still gives a
  // notice, and it names no object.
  ASSERT_TRUE(Connect(peer.OutName(), peer.InName()));
  EXPECT_TRUE(notices.WaitFor(kMidiNoticeSetupChanged, MidiObjectType::kNone));

  peer.Rename("renamed");
  // The endpoint keeps its reference through the renaming, so a program holding it only has to
  // read the name again.
  EXPECT_EQ(notices.Seen(kMidiNoticePropertyChanged, MidiObjectType::kSource, out), out);
  EXPECT_EQ(Text(out, MidiProperty::kName), "renamed");
  EXPECT_EQ(MIDIGetSource(0), out);
}

TEST_F(JackServiceTest, TheServerGoingAwayRemovesItsDevicesAndLeavesOurObjectsUsable) {
  NoticeRecorder notices;
  Recorder recorder;
  const ScopedClient client(&notices);
  ChildProcess sequencer({"jack_midiseq", "qvseq", "4800", "0", "60", "2400"});
  const MIDIEndpointRef source = WaitForEndpoint(true, "qvseq", "out");
  ASSERT_NE(source, 0u);
  MIDIPortRef input = 0;
  ASSERT_EQ(
      MIDIInputPortCreate(client, Name("Input port").get(), &Recorder::Read, &recorder, &input),
      kMidiOk);
  ASSERT_EQ(MIDIPortConnectSource(input, source, nullptr), kMidiOk);
  MIDIEndpointRef ours = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Ours").get(), &ours), kMidiOk);
  // Packets must be flowing before the server is killed, so that it ends in the middle of a
  // stream.
  ASSERT_TRUE(waitUntil([&] { return recorder.packets().size() >= 2; }));
  // Asked for while the server runs: the source's reference is invalid once its device is gone,
  // and the removal notice is compared with this device.
  MIDIEntityRef entity = 0;
  MIDIDeviceRef device = 0;
  ASSERT_EQ(MIDIEndpointGetEntity(source, &entity), kMidiOk);
  ASSERT_EQ(MIDIEntityGetDevice(entity, &device), kMidiOk);

  EXPECT_TRUE(MIDIServiceReachesJack());
  server.Kill();  // mid-stream
  EXPECT_EQ(notices.Seen(kMidiNoticeObjectRemoved, MidiObjectType::kDevice, device), device);
  EXPECT_FALSE(MIDIServiceReachesJack());
  // Two sources before, one now: the sequencer's went with its device and our virtual one stays in
  // the list.
  EXPECT_EQ(MIDIGetNumberOfSources(), 1u);
  EXPECT_EQ(MIDIGetSource(0), ours);
  const auto list = PacketList({{0x90, 0x3C, 0x7F}});
  // Our source is still a valid object, so the error is about the missing server and not about the
  // endpoint. Creating a new one fails in the same way.
  EXPECT_EQ(MIDIReceived(ours, list.list()), kMidiServerCommunication);
  MIDIEndpointRef another = 0;
  EXPECT_EQ(MIDISourceCreate(client, Name("Another").get(), &another), kMidiServerCommunication);
  // The disconnect names an endpoint that no longer exists. Disposing our own objects below needs
  // no server and still succeeds.
  EXPECT_EQ(MIDIPortDisconnectSource(input, source), kMidiInvalidEndpoint);
  EXPECT_EQ(MIDIPortDispose(input), kMidiOk);
  EXPECT_EQ(MIDIEndpointDispose(ours), kMidiOk);
  EXPECT_EQ(MIDIClientDispose(client), kMidiOk);
}

TEST_F(JackServiceTest, AServerStartedAgainGetsOurPortsAndTheirConnectionsBack) {
  NoticeRecorder notices;
  Recorder fromPeer, fromOurs;
  const ScopedClient client(&notices);
  MIDIEndpointRef source = 0, destination = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Yelo's Ovanti 1").get(), &source), kMidiOk);
  ASSERT_EQ(MIDIDestinationCreate(client, Name("Yelo's Ovanti 1").get(), &Recorder::Read, &fromPeer,
                                  &destination),
            kMidiOk);
  // An input port of ours reads our own virtual source as well.
  MIDIPortRef input = 0;
  ASSERT_EQ(
      MIDIInputPortCreate(client, Name("Input port").get(), &Recorder::Read, &fromOurs, &input),
      kMidiOk);
  ASSERT_EQ(MIDIPortConnectSource(input, source, nullptr), kMidiOk);
  const std::string sourceName = std::string(kOurs) + "Yelo's Ovanti 1";
  const std::string destinationName = std::string(kOurs) + "Yelo's Ovanti 1 (in)";
  auto peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  ASSERT_TRUE(Connect(peer->OutName(), destinationName));
  ASSERT_TRUE(Connect(sourceName, peer->InName()));
  // The notice of the second connection was made after it was listed.
  ASSERT_TRUE(notices.WaitForCount(kMidiNoticeSetupChanged, 2));
  // Notes both ways: from the other program to our destination, from our
  // source to the other program and to our own input port.
  const auto playBothWays = [&](uint8_t key) {
    const std::size_t heard = fromPeer.packets().size();
    const std::size_t sent = peer->Received().size();
    const std::size_t ours = fromOurs.packets().size();
    peer->Send({0x90, key, 0x7F});
    // The last byte tells the directions apart: 0x7F comes from the peer and 0x40 from our source.
    EXPECT_EQ(MIDIReceived(source, PacketList({{0x90, key, 0x40}}).list()), kMidiOk);
    EXPECT_TRUE(waitUntil([&] { return fromPeer.packets().size() > heard; }));
    EXPECT_TRUE(peer->WaitForEvents(sent + 1));
    EXPECT_TRUE(waitUntil([&] { return fromOurs.packets().size() > ours; }));
    // The EXPECTs above do not stop the function, so the size is tested again before back(), which
    // must not be called on an empty record.
    if (fromPeer.packets().size() > heard) {
      EXPECT_EQ(fromPeer.packets().back().bytes, (Bytes{0x90, key, 0x7F}));
    }
    if (peer->Received().size() > sent) {
      EXPECT_EQ(peer->Received().back().bytes, (Bytes{0x90, key, 0x40}));
    }
  };
  playBothWays(0x3C);

  ASSERT_TRUE(server.KillAndStartAgain()) << server.Log();
  // Both notices are about the server and not about an object, hence the comparison with 0.
  EXPECT_EQ(notices.WaitFor(kMidiNoticeServerGone, MidiObjectType::kNone), 0u);
  EXPECT_EQ(notices.WaitFor(kMidiNoticeServerBack, MidiObjectType::kNone), 0u);
  EXPECT_TRUE(MIDIServiceReachesJack());
  EXPECT_EQ(MIDIGetJackClientName(), "Yelo's MIDI");
  // Another program sees our ports again under their names, and the same
  // objects carry them.
  EXPECT_TRUE(HasPort(sourceName));
  EXPECT_TRUE(HasPort(destinationName));
  EXPECT_EQ(MIDIGetSource(0), source);
  EXPECT_EQ(MIDIGetDestination(0), destination);

  // The other program comes back: it is a device again, and the
  // connections it had to our ports are made again.
  peer = std::make_unique<JackPeer>("qvpeer");
  ASSERT_TRUE(peer->Opened());
  EXPECT_NE(WaitForEndpoint(true, "qvpeer", "out"), 0u);
  // Polled, because the connections may follow a little after the device appears. The test calls
  // no Connect here, so finding them shows that the service made them.
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<std::string> in = ConnectionsOf(destinationName);
    const std::vector<std::string> out = ConnectionsOf(sourceName);
    return std::find(in.begin(), in.end(), peer->OutName()) != in.end() &&
           std::find(out.begin(), out.end(), peer->InName()) != out.end();
  }));
  // Another key than before the restart, so a note left over from the first round cannot pass for
  // this one.
  playBothWays(0x3E);
}

TEST_F(JackServiceTest, DisposingAClientTakesItsPortsFromTheServer) {
  Recorder recorder;
  const ScopedClient client;
  JackPeer peer("qvpeer");
  ASSERT_TRUE(peer.Opened());
  const MIDIEndpointRef destination = WaitForEndpoint(false, "qvpeer", "in");
  const MIDIEndpointRef source = WaitForEndpoint(true, "qvpeer", "out");
  ASSERT_NE(destination, 0u);
  MIDIPortRef output = 0, input = 0;
  ASSERT_EQ(MIDIOutputPortCreate(client, Name("Output port").get(), &output), kMidiOk);
  ASSERT_EQ(
      MIDIInputPortCreate(client, Name("Input port").get(), &Recorder::Read, &recorder, &input),
      kMidiOk);
  ASSERT_EQ(MIDIPortConnectSource(input, source, nullptr), kMidiOk);
  ASSERT_EQ(MIDISend(output, destination, PacketList({{0x90, 0x3C, 0x7F}}).list()), kMidiOk);
  MIDIEndpointRef virtualSource = 0;
  ASSERT_EQ(MIDISourceCreate(client, Name("Mine").get(), &virtualSource), kMidiOk);
  // The arrival proves that the output port existed and was connected, so the client has ports of
  // three kinds to lose: output, input and virtual source.
  ASSERT_TRUE(peer.WaitForEvents(1));

  ASSERT_EQ(MIDIClientDispose(client), kMidiOk);
  // Checked without waiting: the ports must be gone when the dispose call returns.
  for (const std::string& port : ListPorts()) EXPECT_FALSE(port.starts_with(kOurs)) << port;
  // The destination belongs to the peer and is still there; it is the port that went with its
  // client, and the status says so.
  EXPECT_EQ(MIDISend(output, destination, PacketList({{0x90, 0x3C, 0x7F}}).list()),
            kMidiInvalidPort);
}

}  // namespace
}  // namespace jack_test
