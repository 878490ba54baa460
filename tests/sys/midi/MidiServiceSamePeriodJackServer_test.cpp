// Same-period delivery on a real JACK server: a cycle read procedure gets
// what arrives inside the period it arrived in, and what it sends comes
// out in that period, at the frame of the note that caused it, as through
// a direct connection; what it hands over goes to the read procedure in
// order, and the connection's later packets follow it there until the
// receive thread has caught up; past the period's budget of processor
// time the rest of the period goes there too; and JACK's thread is
// prepared before its first cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "sys/midi/MidiService.h"
#include "tests/support/MidiServiceJackTestSupport.h"
#include "tests/support/ThreadCpuTime.h"

namespace jack_test {
namespace {

using namespace sys;
using midi_test::Name;
using Bytes = std::vector<uint8_t>;

// Passes each note on to the destination, in the period, except the note
// `handOverAt`, which it hands over and which then holds the receive thread
// for `hold`; records in what order the notes were handled, and where.
class PassOn {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  MIDIPortRef out = 0;
  MIDIEndpointRef destination = 0;
  std::atomic<uint32_t> handOverAt{kNone};
  std::atomic<int> holdMs{0};
  // The processor time each packet taken in its period costs.
  std::atomic<uint64_t> costNanos{0};

  static MIDICycleAnswer InPeriod(const MIDIPacketList* list, void* refCon, void*) {
    auto* self = static_cast<PassOn*>(refCon);
    if (NumberOf(*list->first()) == self->handOverAt) return MIDICycleAnswer::kHandOver;
    testing_support::SpendThreadCpu(self->costNanos.load());
    self->send(*list, true);
    return MIDICycleAnswer::kTaken;
  }

  static void OnReceiveThread(const MIDIPacketList* list, void* refCon, void*) {
    auto* self = static_cast<PassOn*>(refCon);
    if (NumberOf(*list->first()) == self->handOverAt)
      std::this_thread::sleep_for(std::chrono::milliseconds(self->holdMs.load()));
    self->send(*list, false);
  }

  struct Handled {
    uint32_t number;
    bool inPeriod;
  };
  std::vector<Handled> Order() const {
    return std::vector<Handled>(handled_, handled_ + count_.load(std::memory_order_acquire));
  }

 private:
  // JackPeer::StreamNumber, without the vector.
  static uint32_t NumberOf(const MIDIPacket& packet) {
    const uint8_t* bytes = packet.data();
    return packet.length == 3 ? (uint32_t{bytes[1]} << 7) | bytes[2] : kNone;
  }

  // Records without a lock or an allocation, as the real-time side must;
  // the two sides never run at once for one connection.
  void send(const MIDIPacketList& list, bool inPeriod) {
    const MIDIPacket* packet = list.first();
    for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
      const uint32_t at = count_.load(std::memory_order_relaxed);
      if (at < kCapacity) {
        handled_[at] = {NumberOf(*packet), inPeriod};
        count_.store(at + 1, std::memory_order_release);
      }
    }
    MIDISend(out, destination, &list);
  }

  static constexpr uint32_t kCapacity = 20000;
  Handled handled_[kCapacity];
  std::atomic<uint32_t> count_{0};
};

// The world of these tests: `keys` plays into our input port, whose
// procedures pass on to `synth`; `direct` hears `keys` through a direct
// connection.
class SamePeriodTest : public JackServiceTest {
 protected:
  void SetUp() override {
    JackServiceTest::SetUp();
    ASSERT_TRUE(keys.Opened() && synth.Opened() && direct.Opened());
    ASSERT_TRUE(Connect(keys.OutName(), direct.InName()));
    const MIDIEndpointRef source = WaitForEndpoint(true, "qvkeys", "out");
    pass.destination = WaitForEndpoint(false, "qvsynth", "in");
    ASSERT_NE(source, 0u);
    ASSERT_NE(pass.destination, 0u);
    client.emplace();
    ASSERT_EQ(MIDIOutputPortCreate(*client, Name("Output port").get(), &pass.out), kMidiOk);
    ASSERT_EQ(MIDIInputPortCreate(*client, Name("Input port").get(), &PassOn::OnReceiveThread,
                                  &pass, &in),
              kMidiOk);
    ASSERT_EQ(MIDIPortSetCycleReadProc(in, &PassOn::InPeriod), kMidiOk);
    ASSERT_EQ(MIDIPortConnectSource(in, source, nullptr), kMidiOk);
  }

  // Plays one note, once JACK runs both connections of `keys`, and waits
  // until it arrives: the first send makes the route to the destination
  // (on the receive thread) and connects it.
  void Warm() {
    ASSERT_TRUE(waitUntil([&] { return ConnectionsOf(keys.OutName()).size() == 2; }));
    keys.Send({0x90, 0x7F, 0x7F});
    ASSERT_TRUE(synth.WaitForEvents(1));
    ASSERT_TRUE(direct.WaitForEvents(1));
  }

  // Streams `count` numbered notes at `rate` and waits for all of them at
  // both ends.
  void Stream(uint32_t count, uint32_t rate) {
    const std::size_t synth0 = synth.Received().size(), direct0 = direct.Received().size();
    keys.Stream(count, rate);
    const auto patience = std::chrono::milliseconds(count * 1000 / rate) + kTestPatience;
    ASSERT_TRUE(synth.WaitForEvents(synth0 + count, patience)) << synth.Received().size();
    ASSERT_TRUE(direct.WaitForEvents(direct0 + count, patience));
  }

  // The frames each numbered note arrived at, by number.
  static std::vector<jack_nframes_t> Frames(const std::vector<JackPeer::Event>& events,
                                            std::size_t from, uint32_t count) {
    std::vector<jack_nframes_t> frames(count, 0);
    for (std::size_t i = from; i < events.size(); ++i) {
      const uint32_t number = JackPeer::StreamNumber(events[i].bytes);
      if (number < count) frames[number] = events[i].frame;
    }
    return frames;
  }

  JackPeer keys{"qvkeys"}, synth{"qvsynth"}, direct{"qvdirect"};
  PassOn pass;
  // Made in SetUp, once the fixture has chosen the service; gone before
  // `pass`, which its procedures use.
  std::optional<ScopedClient> client;
  MIDIPortRef in = 0;
};

TEST_F(SamePeriodTest, WhatAPacketTakenInItsPeriodSendsArrivesAtTheFrameADirectConnectionGives) {
  ASSERT_NO_FATAL_FAILURE(Warm());
  const MIDICycleCounts before = MIDIGetCycleCounts();
  constexpr uint32_t kNotes = 300;
  const std::size_t synth0 = synth.Received().size(), direct0 = direct.Received().size();
  ASSERT_NO_FATAL_FAILURE(Stream(kNotes, 1000));

  const std::vector<jack_nframes_t> through = Frames(synth.Received(), synth0, kNotes);
  const std::vector<jack_nframes_t> straight = Frames(direct.Received(), direct0, kNotes);
  for (uint32_t i = 0; i < kNotes; ++i) {
    EXPECT_EQ(through[i], straight[i]) << "note " << i;
  }
  const MIDICycleCounts after = MIDIGetCycleCounts();
  EXPECT_EQ(after.taken - before.taken, kNotes);
  EXPECT_EQ(after.handedOver, before.handedOver);
  EXPECT_GT(after.periodsTaken, before.periodsTaken);
  EXPECT_EQ(after.periodsHandingOver, before.periodsHandingOver);
  EXPECT_TRUE(MIDISamePeriodEnabled());
}

TEST_F(SamePeriodTest, LaterPacketsFollowAHandOverUntilTheReceiveThreadHasDeliveredIt) {
  ASSERT_NO_FATAL_FAILURE(Warm());
  const MIDICycleCounts before = MIDIGetCycleCounts();
  constexpr uint32_t kNotes = 600;
  // Note 100 is handed over and holds the receive thread for 200 ms: the
  // notes behind it are handed over too, though the procedure would take
  // them, until the receive thread has delivered them all.
  pass.holdMs = 200;
  pass.handOverAt = 100;
  ASSERT_NO_FATAL_FAILURE(Stream(kNotes, 1000));

  const std::vector<PassOn::Handled> order = pass.Order();
  ASSERT_EQ(order.size(), kNotes + 1);
  std::size_t handedOver = 0, backInPeriod = 0;
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(order[i].number, i - 1) << "handled in stream order";
    if (!order[i].inPeriod) ++handedOver;
    if (order[i].inPeriod && order[i].number > 100) ++backInPeriod;
  }
  // The hand-over is one run from note 100 on: every note that arrived
  // while the receive thread was held (how many depends on how fast the
  // machine streams them), and none after it caught up.
  EXPECT_GT(handedOver, 1u);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const uint32_t number = order[i].number;
    EXPECT_EQ(order[i].inPeriod, number < 100 || number >= 100 + handedOver) << "note " << number;
  }
  EXPECT_GT(backInPeriod, 0u) << "delivery in the period came back";
  const MIDICycleCounts after = MIDIGetCycleCounts();
  EXPECT_EQ(after.handedOver - before.handedOver, handedOver);
  EXPECT_GT(after.periodsHandingOver, before.periodsHandingOver);
  // What the receive thread sent went out in order, none lost.
  const std::vector<JackPeer::Event>& received = synth.Received();
  ASSERT_EQ(received.size(), kNotes + 1);
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_EQ(JackPeer::StreamNumber(received[i].bytes), i - 1);
  }
}

TEST_F(SamePeriodTest, SendsToADestinationWithoutARouteYetGoOutInOrderAPeriodLater) {
  // No warm-up: the first notes find no route to the destination. JACK
  // runs the connections of `keys` only from a later cycle, so the stream
  // waits for them as a warm-up does.
  ASSERT_TRUE(waitUntil([&] { return ConnectionsOf(keys.OutName()).size() == 2; }));
  constexpr uint32_t kNotes = 200;
  ASSERT_NO_FATAL_FAILURE(Stream(kNotes, 2000));
  const std::vector<JackPeer::Event>& received = synth.Received();
  ASSERT_EQ(received.size(), kNotes);
  for (uint32_t i = 0; i < kNotes; ++i) EXPECT_EQ(JackPeer::StreamNumber(received[i].bytes), i);
  EXPECT_EQ(MIDIGetDropCounts().outgoingLater, 0u);
  // Taken all the same: only the sends waited.
  EXPECT_EQ(MIDIGetCycleCounts().taken, kNotes);
}

TEST_F(SamePeriodTest, PastThePeriodsBudgetItsPacketsGoToTheReceiveThreadInOrder) {
  ASSERT_NO_FATAL_FAILURE(Warm());
  // Each packet taken costs 40 % of the period's processor time: past the
  // first, the quarter of the budget is spent. A note every frame: a
  // period brings 64.
  pass.costNanos = uint64_t{1'000'000'000} * kPeriodFrames / kSampleRate * 4 / 10;
  const MIDICycleCounts before = MIDIGetCycleCounts();
  constexpr uint32_t kNotes = 640;
  ASSERT_NO_FATAL_FAILURE(Stream(kNotes, kSampleRate));

  const std::vector<PassOn::Handled> order = pass.Order();
  ASSERT_EQ(order.size(), kNotes + 1);
  std::size_t inPeriod = 0;
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_EQ(order[i].number, i - 1) << "handled in stream order";
    if (order[i].inPeriod) ++inPeriod;
  }
  const MIDICycleCounts after = MIDIGetCycleCounts();
  // A period took one packet, or two when its first came late in it.
  EXPECT_GE(inPeriod, 1u);
  EXPECT_LE(inPeriod, 2 * kNotes / 64 + 2);
  EXPECT_EQ(after.taken - before.taken, inPeriod);
  EXPECT_EQ(after.handedOver - before.handedOver, kNotes - inPeriod);
  EXPECT_GT(after.overBudget - before.overBudget, 0u);
  EXPECT_LE(after.overBudget - before.overBudget, after.handedOver - before.handedOver);
  const std::vector<JackPeer::Event>& received = synth.Received();
  ASSERT_EQ(received.size(), kNotes + 1);
  for (std::size_t i = 1; i < received.size(); ++i) {
    EXPECT_EQ(JackPeer::StreamNumber(received[i].bytes), i - 1) << "none lost";
  }
}

class SamePeriodSwitchedOffTest : public SamePeriodTest {
 protected:
  void SetUp() override {
    setenv("QV_MIDI_SAME_PERIOD", "Off", 1);
    SamePeriodTest::SetUp();
  }
};

TEST_F(SamePeriodSwitchedOffTest, EverythingGoesToTheReadProcedure) {
  ASSERT_NO_FATAL_FAILURE(Warm());
  ASSERT_NO_FATAL_FAILURE(Stream(100, 1000));
  for (const PassOn::Handled& handled : pass.Order()) EXPECT_FALSE(handled.inPeriod);
  EXPECT_FALSE(MIDISamePeriodEnabled());
  const MIDICycleCounts counts = MIDIGetCycleCounts();
  EXPECT_EQ(counts.taken + counts.handedOver + counts.periodsTaken + counts.periodsHandingOver, 0u);
}

TEST_F(SamePeriodTest, AnOutputPortTakesNoCycleReadProcedure) {
  EXPECT_EQ(MIDIPortSetCycleReadProc(pass.out, &PassOn::InPeriod), kMidiInvalidPort);
  EXPECT_EQ(MIDIPortSetCycleReadProc(0, &PassOn::InPeriod), kMidiInvalidPort);
  // Taken away again, the packets go to the read procedure.
  ASSERT_EQ(MIDIPortSetCycleReadProc(in, nullptr), kMidiOk);
  ASSERT_NO_FATAL_FAILURE(Warm());
  ASSERT_EQ(pass.Order().size(), 1u);
  EXPECT_FALSE(pass.Order().front().inPeriod);
  EXPECT_EQ(MIDIGetCycleCounts().taken, 0u);
}

}  // namespace
}  // namespace jack_test
