// The input and output devices of the MIDI service back end on simulated
// devices: opening, starting, receiving, sending short and long messages
// with their wire schedule, waiting sysex sends, errors, and devices that
// vanish while open.
#include "midi/MidiMacPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/EMidiError.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/OpenMidiDevices.h"
#include "sys/midi/HostTime.h"
#include "tests/midi/MidiMacTestSupport.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/MidiServiceTestSupport.h"

namespace midi_mac_test {
namespace {

using sys::testing::FailNextCall;
using sys::testing::InjectFromSource;
using sys::testing::MidiOperation;
using sys::testing::SentTo;

// Wire time of one byte in host time units, here nanoseconds: 320 us, which is ten bits at MIDI's
// 31250 baud. A three-byte note takes 960000 and a 100-byte sysex 32000000; the schedule checks
// below are built from such multiples.
constexpr uint64_t kByteTime = 320000;

// The text of the EMidiError that call throws; "" when it throws none.
template <typename Call>
std::string midiErrorOf(Call call) {
  // Only EMidiError is turned into text. An exception of another type leaves this helper and fails
  // the test, so an expected text also pins the type that was thrown.
  try {
    call();
  } catch (const EMidiError& error) {
    return error.what();
  }
  return "";
}

// A sysex message of length bytes.
std::vector<uint8_t> sysexOfLength(std::size_t length) {
  // Length must be at least 2: front() and back() need a non-empty vector, and with one byte the
  // closing 0xF7 would overwrite the 0xF0. The filler stays below 0x80, so it counts as data and
  // not as a new message. Length 4 gives F0 11 11 F7.
  std::vector<uint8_t> bytes(length, 0x11);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// Checks the start time of a send made between the host times before and
// after: the later of the wire's free time and the send's own now.
void ExpectScheduledAt(uint64_t start, uint64_t wireFree, uint64_t before, uint64_t after) {
  // The send read its own now somewhere between before and after, so the exact start is known only
  // if the wire was still busy at after. With wireFree 100, before 80 and after 90 the start must
  // be 100. With after 120 the wire may have come free first, and a start from 100 to 120 is
  // right.
  if (after <= wireFree) {
    EXPECT_EQ(start, wireFree);
  } else {
    EXPECT_GE(start, std::max(wireFree, before));
    EXPECT_LE(start, after);
  }
}

// ---- Input

class MidiMacInputTest : public ::testing::Test {
 protected:
  // Leaves the input closed with its listener set, so each test chooses when to open and start. If
  // the assertion fails, the test body does not run and cannot use a null input.
  void SetUp() override {
    input = InputFor(keys.sources[0]);
    ASSERT_NE(input, nullptr);
    input->SetDataListener(&recorder);
  }

  void OpenAndStart() {
    input->Open();
    input->Start();
    ASSERT_TRUE(input->IsStarted());
  }

  // Injects the packets and returns what the input delivered.
  std::vector<MessageRecorder::Message> Deliver(const std::vector<TimedPacket>& packets) {
    // Delivery takes place on the service's receive thread, so Idle() has to come between the
    // injection and Take(). Take() also empties the recorder: tests that call this several times
    // count the messages of each call on its own.
    EXPECT_EQ(InjectFromSource(keys.sources[0], packets), sys::kMidiOk);
    EXPECT_TRUE(Idle());
    return recorder.Take();
  }

  // The order of these members matters. They are destroyed in reverse, so the input goes before
  // the recorder it delivers to, even when a test ends with the input still started.
  AddedDevice keys = AddKeys();
  MessageRecorder recorder;
  std::unique_ptr<TMidiInputMac> input;
};

TEST_F(MidiMacInputTest, EveryMessageOfAPacketIsDeliveredWithThePacketTime) {
  OpenAndStart();
  EXPECT_EQ(input->GetHandle(), keys.sources[0]);
  // The first packet carries two messages and both get its time, 1000. The note begun at the end
  // of the second packet gets 3000, the time of the packet with its last byte, and not the 2000 at
  // which it started.
  const auto messages = Deliver({{1000, {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F}},
                                 {2000, {0xC0, 0x05, 0x90, 0x3C}},
                                 {3000, {0x64}}});
  // A message cut by the end of its packet is whole with the packet that
  // completes it.
  const std::vector<MessageRecorder::Message> expected = {
      {input.get(), 1000, {0xF0, 0x01, 0x02, 0xF7}},
      {input.get(), 1000, {0x90, 0x3C, 0x7F}},
      {input.get(), 2000, {0xC0, 0x05}},
      {input.get(), 3000, {0x90, 0x3C, 0x64}},
  };
  EXPECT_EQ(messages, expected);
}

TEST_F(MidiMacInputTest, TimingClockAndActiveSensingPassOnlyWhileTheirFlagIsOn) {
  OpenAndStart();
  // One packet with two clocks (F8) around a note and one active sensing byte (FE). Both flags on
  // give four messages, sensing alone two, clock alone three, and neither just the note, which
  // must pass in every case.
  const std::vector<TimedPacket> packets = {{5, {0xF8, 0x90, 0x3C, 0x7F, 0xFE, 0xF8}}};
  struct Case {
    bool clock;
    bool sensing;
    std::vector<std::vector<uint8_t>> delivered;
  };
  const Case cases[] = {
      {true, true, {{0xF8}, {0x90, 0x3C, 0x7F}, {0xFE}, {0xF8}}},
      {false, true, {{0x90, 0x3C, 0x7F}, {0xFE}}},
      {true, false, {{0xF8}, {0x90, 0x3C, 0x7F}, {0xF8}}},
      {false, false, {{0x90, 0x3C, 0x7F}}},
  };
  // The flags are switched on an input that stays started, so they must act on the next packet
  // without a new Start().
  for (const Case& c : cases) {
    input->SetTimingClock(c.clock);
    input->SetActiveSensing(c.sensing);
    std::vector<std::vector<uint8_t>> delivered;
    for (const auto& message : Deliver(packets)) delivered.push_back(message.bytes);
    EXPECT_EQ(delivered, c.delivered) << c.clock << c.sensing;
  }
}

TEST_F(MidiMacInputTest, StartNeedsAnOpenDeviceAndASecondStartChangesNothing) {
  // Starting a closed input is ignored without an exception; a throw here would fail the test.
  input->Start();
  EXPECT_FALSE(input->IsStarted());
  input->Open();
  EXPECT_FALSE(input->IsStarted());
  input->Start();
  input->Start();
  // Exactly one copy is the proof for the second Start(): a source connected twice would deliver
  // the note twice.
  EXPECT_EQ(Deliver({{1, {0x90, 0x3C, 0x7F}}}).size(), 1u);
}

TEST_F(MidiMacInputTest, StopAndCloseEndTheDelivery) {
  OpenAndStart();
  // Stop() ends the delivery but keeps the device open, so the Start() below works without another
  // Open(). Close() ends both states at once, though the input is still started when it is called.
  input->Stop();
  EXPECT_FALSE(input->IsStarted());
  EXPECT_TRUE(input->IsOpen());
  EXPECT_TRUE(Deliver({{1, {0x90, 0x3C, 0x7F}}}).empty());

  input->Start();
  EXPECT_EQ(Deliver({{1, {0x90, 0x3C, 0x7F}}}).size(), 1u);
  input->Close();
  EXPECT_FALSE(input->IsOpen());
  EXPECT_FALSE(input->IsStarted());
  EXPECT_TRUE(Deliver({{1, {0x90, 0x3C, 0x7F}}}).empty());
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys Out"));
}

TEST_F(MidiMacInputTest, ASourceGoneBeforeOpeningFailsWithTheInputTextAndLeavesTheDeviceClosed) {
  // The input was made in SetUp() while the source existed, so the loss shows first in Open(). The
  // failed call must also leave no entry behind in the list of open devices.
  ASSERT_EQ(sys::testing::RemoveDevice(keys.device), sys::kMidiOk);
  EXPECT_EQ(midiErrorOf([&] { input->Open(); }),
            "Cannot open MIDI input device \"Keys Out\": The requested object does not exist.");
  EXPECT_FALSE(input->IsOpen());
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys Out"));
}

TEST_F(MidiMacInputTest, AFailedStartThrowsTheServiceTextAndLeavesTheInputStopped) {
  input->Open();
  // Start() can fail at two service calls, creating the port and connecting the source, and each
  // is made to fail in turn. A status the service has a text for yields that text; -50 has none
  // and falls back to its number.
  FailNextCall(MidiOperation::kInputPortCreate, sys::kMidiInvalidClient);
  EXPECT_EQ(midiErrorOf([&] { input->Start(); }), "An invalid MIDIClientRef was passed.");
  EXPECT_FALSE(input->IsStarted());

  FailNextCall(MidiOperation::kPortConnectSource, -50);
  EXPECT_EQ(midiErrorOf([&] { input->Start(); }), "MIDI ERROR -50");
  EXPECT_FALSE(input->IsStarted());
  EXPECT_TRUE(Deliver({{1, {0x90, 0x3C, 0x7F}}}).empty());

  // Each injected failure hits a single call, so this Start() goes through. One delivered copy
  // shows that neither failed attempt left a connection that would add a second.
  input->Start();
  EXPECT_EQ(Deliver({{1, {0x90, 0x3C, 0x7F}}}).size(), 1u);
}

TEST_F(MidiMacInputTest, ASourceRemovedWhileStartedDeliversNothingMoreAndClosesQuietly) {
  OpenAndStart();
  ASSERT_EQ(sys::testing::RemoveDevice(keys.device), sys::kMidiOk);
  // The injection itself must fail, as the source no longer exists. Stop() and Close() then run on
  // a connection whose source is gone, and neither may throw.
  EXPECT_NE(InjectFromSource(keys.sources[0], {{1, {0x90, 0x3C, 0x7F}}}), sys::kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_NO_THROW(input->Stop());
  EXPECT_NO_THROW(input->Close());
  EXPECT_FALSE(input->IsOpen());
}

TEST_F(MidiMacInputTest, DestroyingAStartedInputClosesItAndNoDeliveryReachesItLater) {
  OpenAndStart();
  EXPECT_TRUE(IsMidiDeviceOpen(1, "Keys Out"));
  // The input is destroyed without Stop() or Close(), so its destructor has to do the work of
  // both. The source is still there and the injection succeeds; the recorder, which outlives the
  // input, would show a late delivery.
  input.reset();
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys Out"));
  EXPECT_EQ(InjectFromSource(keys.sources[0], {{1, {0x90, 0x3C, 0x7F}}}), sys::kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(recorder.Take().empty());
}

// Throws on the first message, records the rest.
class ThrowingListener : public TMidiDeviceDataListener {
 public:
  // Runs on the service's receive thread while the test reads delivered() from its own, hence the
  // mutex. The lock is let go as an exception leaves the method, so the call after a failure does
  // not block. The bytes are copied, as the pointer is good for the duration of the call.
  void OnMidiDeviceMessage(TMidiInputBase*, uint64_t, const uint8_t* bytes, int length) override {
    std::lock_guard hold(mutex_);
    // The library's kind of failure first, then one of no known kind.
    if (++calls_ == 1) throw Exception("listener failed");
    // An int has no message to read, so it can be reported only by a general text. The test
    // expects "unknown exception" for it.
    if (calls_ == 2) throw 42;
    delivered_.emplace_back(bytes, bytes + length);
  }
  std::vector<std::vector<uint8_t>> delivered() {
    std::lock_guard hold(mutex_);
    return delivered_;
  }

 private:
  std::mutex mutex_;
  int calls_ = 0;
  std::vector<std::vector<uint8_t>> delivered_;
};

TEST_F(MidiMacInputTest, AListenerFailureIsReportedAsADeviceErrorAndTheNextPacketStillArrives) {
  ThrowingListener listener;
  RecordingDeviceErrors errors;
  // The error listener belongs to the factory, which outlives this test, while errors is a local.
  // It is therefore taken out again at the end, before errors is destroyed.
  MidiMacFactory::instance()->SetErrorListener(&errors);
  input->SetDataListener(&listener);
  OpenAndStart();
  ASSERT_EQ(
      InjectFromSource(keys.sources[0],
                       {{1, {0x90, 0x3C, 0x7F}}, {2, {0x90, 0x3E, 0x7F}}, {3, {0x80, 0x3C, 0x00}}}),
      sys::kMidiOk);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(listener.delivered(), (std::vector<std::vector<uint8_t>>{{0x80, 0x3C, 0x00}}));
  // One error for each failed packet, in packet order and with the input as the device. The third
  // packet alone reaches the listener's record, so a throw costs its own message and not the
  // connection.
  const std::vector<std::pair<TMidiDeviceBase*, std::string>> expected = {
      {input.get(), "listener failed"}, {input.get(), "unknown exception"}};
  EXPECT_EQ(errors.errors(), expected);
  // The listener is a local and is destroyed before the fixture's input. Closing here ends the
  // delivery while the listener still exists.
  input->Close();
  MidiMacFactory::instance()->SetErrorListener(nullptr);
}

// ---- Output

class MidiMacOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output = OutputFor(keys.destinations[0]);
    ASSERT_NE(output, nullptr);
  }

  // Reading does not clear the list: a later call in the same test returns the earlier packets
  // too. Compare Deliver() of the input fixture, which starts afresh each time.
  std::vector<TimedPacket> Sent() {
    EXPECT_TRUE(Idle());
    return SentTo(keys.destinations[0]);
  }

  AddedDevice keys = AddKeys();
  std::unique_ptr<TMidiOutputMac> output;
};

TEST_F(MidiMacOutputTest, OpeningFailsWithTheOutputTextAndTheServiceText) {
  // Open() creates a port and then prepares the destination, and each step is made to fail once.
  // The same output is opened again after each failure, so a failed Open() must leave it in a
  // state from which the next can begin.
  FailNextCall(MidiOperation::kOutputPortCreate, sys::kMidiServerCommunication);
  EXPECT_EQ(midiErrorOf([&] { output->Open(); }),
            "Cannot open MIDI output device \"Keys In\": Communication with MIDIServer failed.");
  EXPECT_FALSE(output->IsOpen());

  // A destination the service cannot make ready fails the open, not the
  // first send.
  FailNextCall(MidiOperation::kPortPrepareDestination, sys::kMidiServerCommunication);
  EXPECT_EQ(midiErrorOf([&] { output->Open(); }),
            "Cannot open MIDI output device \"Keys In\": Communication with MIDIServer failed.");
  EXPECT_FALSE(output->IsOpen());

  ASSERT_EQ(sys::testing::RemoveDevice(keys.device), sys::kMidiOk);
  EXPECT_EQ(midiErrorOf([&] { output->Open(); }),
            "Cannot open MIDI output device \"Keys In\": The requested object does not exist.");
  EXPECT_FALSE(output->IsOpen());
}

TEST(MidiMacDevices, OpenTheEndpointsTheyWereListedForAfterTheListMoved) {
  const AddedDevice first = AddKeys();
  // Second in the list, so its input and output are made with index 1. The steps below give that
  // index to another device before anything is opened.
  const AddedDevice second = sys::testing::AddDevice(
      {.name = "Pads", .entities = {{.sources = {{"Pads Out"}}, .destinations = {{"Pads In"}}}}});
  auto input = InputFor(second.sources[0]);
  auto output = OutputFor(second.destinations[0]);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  MessageRecorder recorder;
  input->SetDataListener(&recorder);

  // Pads moves to index 0 and another device takes index 1.
  ASSERT_EQ(sys::testing::RemoveDevice(first.device), sys::kMidiOk);
  const AddedDevice third = AddKeys();
  // Makes sure the trap is set: the index held in the descriptor now belongs to the third device.
  // An Open() that looked its endpoint up by index would connect to the wrong keyboard.
  ASSERT_EQ(SourceIndex(third.sources[0]), input->GetDescriptor()->GetIndex());

  input->Open();
  input->Start();
  output->Open();
  EXPECT_EQ(input->GetHandle(), second.sources[0]);
  EXPECT_EQ(output->GetHandle(), second.destinations[0]);
  // Both sources send, with different notes (3C and 3E), so the one message that arrives tells
  // which source the input is connected to.
  ASSERT_EQ(InjectFromSource(third.sources[0], {{1, {0x90, 0x3C, 0x7F}}}), sys::kMidiOk);
  ASSERT_EQ(InjectFromSource(second.sources[0], {{2, {0x90, 0x3E, 0x7F}}}), sys::kMidiOk);
  const uint8_t note[] = {0x80, 0x3C, 0x00};
  EXPECT_EQ(output->SendLong(note, 3), 1);
  ASSERT_TRUE(Idle());
  const std::vector<MessageRecorder::Message> delivered = recorder.Take();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].bytes, (std::vector<uint8_t>{0x90, 0x3E, 0x7F}));
  EXPECT_EQ(Concatenated(SentTo(second.destinations[0])), (std::vector<uint8_t>{0x80, 0x3C, 0x00}));
  EXPECT_TRUE(SentTo(third.destinations[0]).empty());
}

TEST_F(MidiMacOutputTest, AClosedOutputSendsNothing) {
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F};
  // On a closed output the three-byte send returns 0 as well, although it throws when an open one
  // meets a service error.
  EXPECT_EQ(output->SendShort(0x90, 0x3C, 0x7F), 0);
  EXPECT_EQ(output->SendShort(0x7F3C90u), 0);
  EXPECT_EQ(output->SendLong(bytes, 3), 0);
  EXPECT_EQ(output->SendLongWait(bytes, 3, nullptr), 0);
  output->Open();
  output->Close();
  EXPECT_EQ(output->SendLong(bytes, 3), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MidiMacOutputTest, TheThreeByteSendSendsOnePacketOfTheMessageLengthStampedNow) {
  output->Open();
  EXPECT_EQ(output->GetHandle(), keys.destinations[0]);
  // The two clock readings enclose all the sends. A stamp taken from the wire schedule could lie
  // after the second reading; one taken at the time of the call cannot.
  const uint64_t before = sys::AudioGetCurrentHostTime();
  EXPECT_EQ(output->SendShort(0x90, 0x3C, 0x7F), 1);
  // The status byte decides the length, and surplus arguments are dropped: C0 takes two bytes, so
  // 0x63 is not sent, and F8 takes one. F0 has no fixed length and 0x45 is no status byte, so both
  // return 0. That leaves 3 + 2 + 1 bytes.
  EXPECT_EQ(output->SendShort(0xC0, 0x05, 0x63), 1);
  EXPECT_EQ(output->SendShort(0xF8, 0x01, 0x02), 1);
  EXPECT_EQ(output->SendShort(0xF0, 0x01, 0x02), 0);  // no short message
  EXPECT_EQ(output->SendShort(0x45, 0x01, 0x02), 0);
  const uint64_t after = sys::AudioGetCurrentHostTime();
  const std::vector<TimedPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Concatenated(sent), (std::vector<uint8_t>{0x90, 0x3C, 0x7F, 0xC0, 0x05, 0xF8}));
  for (const TimedPacket& packet : sent) {
    EXPECT_GE(packet.time, before);
    EXPECT_LE(packet.time, after);
  }
  // The value stays at its initial 0, as this form of SendShort() books no wire time even toward a
  // cable.
  EXPECT_EQ(output->GetNextFreeTime(), 0u);  // not paced
}

TEST_F(MidiMacOutputTest, TheThreeByteSendThrowsTheServiceTextOnASendError) {
  output->Open();
  FailNextCall(MidiOperation::kSend, -50);
  EXPECT_EQ(midiErrorOf([&] { output->SendShort(0x90, 0x3C, 0x7F); }), "MIDI ERROR -50");
}

TEST_F(MidiMacOutputTest, PackedShortMessagesArePacedLikeLongOnes) {
  output->Open();
  EXPECT_EQ(output->GetByteTime(), kByteTime);
  const uint64_t before = sys::AudioGetCurrentHostTime();
  // The status is the lowest byte and the data follow upward: 0x7F3C90 goes out as 90 3C 7F, and
  // 0x0005C0 as C0 05 with the third byte left out. F0 is refused here as well.
  EXPECT_EQ(output->SendShort(0x7F3C90u), 1);
  EXPECT_EQ(output->SendShort(0x0005C0u), 1);
  EXPECT_EQ(output->SendShort(0x0000F0u), 0);
  const std::vector<TimedPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xC0, 0x05}));
  EXPECT_GE(sent[0].time, before);
  // The second started when the first had left the wire, or later.
  EXPECT_GE(sent[1].time, sent[0].time + 3 * kByteTime);
  // The booking ends with the last byte: two bytes, 640000 units, after the start of the second
  // message.
  EXPECT_EQ(output->GetNextFreeTime(), sent[1].time + 2 * kByteTime);
}

TEST_F(MidiMacOutputTest, TwoLongSendsIssuedTogetherAreScheduledOneAfterTheOther) {
  output->Open();
  const std::vector<uint8_t> message = sysexOfLength(100);
  const uint64_t before = sys::AudioGetCurrentHostTime();
  ASSERT_EQ(output->SendLong(message.data(), 100), 1);
  // Each send needs its own pair of readings, since its start depends on the now it read itself.
  // This one closes the first interval and opens the second.
  const uint64_t between = sys::AudioGetCurrentHostTime();
  ASSERT_EQ(output->SendLong(message.data(), 100), 1);
  const uint64_t after = sys::AudioGetCurrentHostTime();
  const std::vector<TimedPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  ExpectScheduledAt(sent[0].time, 0, before, between);
  // 100 bytes at 320 us: the second starts 32 ms after the first.
  ExpectScheduledAt(sent[1].time, sent[0].time + 32000000u, between, after);
  EXPECT_EQ(sent[1].bytes, message);
  EXPECT_EQ(output->GetNextFreeTime(), sent[1].time + 32000000u);
}

TEST_F(MidiMacOutputTest, EachMessageOfALongSendIsAPacketTimedByTheBytesBeforeIt) {
  output->Open();
  const std::vector<uint8_t> data = {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C,
                                     0x7F, 0x01, 0x02, 0xF8, 0xC0, 0x05};
  ASSERT_EQ(output->SendLong(data.data(), static_cast<int>(data.size())), 1);
  const std::vector<TimedPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  const uint64_t start = sent[0].time;
  // The offsets are the running byte count: 4, then 4 + 3 = 7, 7 + 2 = 9 and 9 + 1 = 10, with 12
  // bytes in all. The 01 02 after the note have no status byte of their own; they go out as they
  // stand, in a packet of their own.
  const std::vector<TimedPacket> expected = {
      {start, {0xF0, 0x01, 0x02, 0xF7}},      {start + 4 * kByteTime, {0x90, 0x3C, 0x7F}},
      {start + 7 * kByteTime, {0x01, 0x02}},  {start + 9 * kByteTime, {0xF8}},
      {start + 10 * kByteTime, {0xC0, 0x05}},
  };
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(output->GetNextFreeTime(), start + 12 * kByteTime);
}

TEST_F(MidiMacOutputTest, ManyShortMessagesGoInSeveralListsWhoseTimesKeepRising) {
  // A virtual destination, given a cable's speed, shows where the lists
  // begin and end.
  sys::MIDIClientRef client = 0;
  ASSERT_EQ(sys::MIDIClientCreate(nullptr, nullptr, nullptr, &client), sys::kMidiOk);
  midi_test::Recorder lists;
  sys::MIDIEndpointRef destination = 0;
  ASSERT_EQ(sys::MIDIDestinationCreate(client, midi_test::Name("Catcher").get(),
                                       &midi_test::Recorder::Read, &lists, &destination),
            sys::kMidiOk);
  // Without a speed the destination would not count as a cable, the output would not pace, and the
  // even spacing checked below would be missing.
  ASSERT_EQ(sys::MIDIObjectSetIntegerProperty(destination, sys::MidiProperty::kMaxSysExSpeed,
                                              sys::kMidiCableBytesPerSecond),
            sys::kMidiOk);
  auto catcher = OutputFor(destination);
  ASSERT_NE(catcher, nullptr);
  catcher->Open();

  std::vector<uint8_t> data;
  // 200 notes make 600 bytes. The remainder keeps the note number below 0x80, where it is a data
  // byte, and the changing numbers let the comparison with data catch notes out of order.
  for (int i = 0; i < 200; ++i)
    data.insert(data.end(), {0x90, static_cast<uint8_t>(i % 128), 0x40});
  ASSERT_EQ(catcher->SendLong(data.data(), static_cast<int>(data.size())), 1);
  ASSERT_TRUE(Idle());

  const std::vector<uint32_t> perList = lists.packetsPerList();
  EXPECT_GT(perList.size(), 1u);
  uint32_t total = 0;
  for (uint32_t count : perList) total += count;
  EXPECT_EQ(total, 200u);
  const std::vector<TimedPacket> packets = lists.packets();
  ASSERT_EQ(packets.size(), 200u);
  EXPECT_EQ(Concatenated(packets), data);
  // The step is exactly 960000 everywhere, also from the last packet of one list to the first of
  // the next. A gap or an overlap at a list boundary would show at that index.
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].time, packets[i - 1].time + 3 * kByteTime) << i;
  }
  // The output is closed while its destination still exists. Disposing of the client then ends the
  // deliveries before the recorder they write to is destroyed.
  catcher->Close();
  sys::MIDIClientDispose(client);
}

TEST_F(MidiMacOutputTest, LongSendFailuresAreReportedByTheResultOnly) {
  output->Open();
  const std::vector<uint8_t> message = {0x90, 0x3C, 0x7F};
  FailNextCall(MidiOperation::kSend, sys::kMidiInvalidPort);
  // SendLong() turns a service error into 0, where the three-byte SendShort() throws. Empty data
  // and a null pointer give the same 0, so the caller cannot tell the causes apart.
  EXPECT_EQ(output->SendLong(message.data(), 3), 0);
  EXPECT_EQ(output->SendLong(message.data(), 0), 0);
  EXPECT_EQ(output->SendLong(nullptr, 3), 0);
  // Longer than a packet can be: nothing can be sent.
  const std::vector<uint8_t> huge = sysexOfLength(70000);
  EXPECT_EQ(output->SendLong(huge.data(), static_cast<int>(huge.size())), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MidiMacOutputTest, ALongSendThatGoesOutOnlyInPartIsAFailure) {
  output->Open();
  // A note that fits, then a message above the largest packet.
  std::vector<uint8_t> data = {0x90, 0x3C, 0x7F};
  const std::vector<uint8_t> huge = sysexOfLength(70000);
  data.insert(data.end(), huge.begin(), huge.end());
  // The result is 0 although the note has gone out, so 0 does not mean that nothing was sent: a
  // caller who repeats the whole buffer would send the note twice.
  EXPECT_EQ(output->SendLong(data.data(), static_cast<int>(data.size())), 0);
  EXPECT_EQ(Concatenated(Sent()), (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));

  // Far more notes than a packet list holds: the service refuses the first
  // list; the rest is not sent after it and the send fails.
  std::vector<uint8_t> notes;
  for (int i = 0; i < 3000; ++i) {
    notes.insert(notes.end(), {0x90, static_cast<uint8_t>(i % 128), 0x40});
  }
  FailNextCall(MidiOperation::kSend, sys::kMidiServerCommunication);
  EXPECT_EQ(output->SendLong(notes.data(), static_cast<int>(notes.size())), 0);
  // Still the note from the first half of the test, so no list followed the refused one.
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(output->SendLong(notes.data(), static_cast<int>(notes.size())), 1);
  // The injected failure was spent on the call before, so all 3000 notes now follow the one
  // already there.
  EXPECT_EQ(Sent().size(), 3001u);
}

TEST_F(MidiMacOutputTest, ADestinationRemovedWhileOpenMakesSendsFail) {
  output->Open();
  ASSERT_EQ(sys::testing::RemoveDevice(keys.device), sys::kMidiOk);
  const std::vector<uint8_t> message = {0x90, 0x3C, 0x7F};
  // SendLong(), the packed SendShort() and SendLongWait() report the lost destination by 0; the
  // three-byte SendShort() throws. Close() must stay quiet, though its destination is gone.
  EXPECT_EQ(output->SendLong(message.data(), 3), 0);
  EXPECT_EQ(output->SendShort(0x7F3C90u), 0);
  EXPECT_EQ(midiErrorOf([&] { output->SendShort(0x90, 0x3C, 0x7F); }),
            "An invalid MIDIEndpointRef was passed.");
  EXPECT_EQ(output->SendLongWait(message.data(), 3, nullptr), 0);
  EXPECT_NO_THROW(output->Close());
  EXPECT_FALSE(output->IsOpen());
}

TEST_F(MidiMacOutputTest, AWaitingSendReturnsOnceTheServiceHasSentTheData) {
  output->Open();
  const std::vector<uint8_t> message = sysexOfLength(300);
  // A waiting send returns the number of bytes sent, not the 1 of the other sends. A refused or an
  // empty one gives 0.
  EXPECT_EQ(output->SendLongWait(message.data(), 300, nullptr), 300);
  EXPECT_EQ(Concatenated(Sent()), message);

  FailNextCall(MidiOperation::kSendSysex, sys::kMidiServerCommunication);
  EXPECT_EQ(output->SendLongWait(message.data(), 300, nullptr), 0);
  EXPECT_EQ(output->SendLongWait(message.data(), 0, nullptr), 0);
}

TEST_F(MidiMacOutputTest, WaitingSendsFromSeveralThreadsEachFreeTheirBlockOnce) {
  output->Open();
  const std::vector<uint8_t> message = sysexOfLength(8);
  constexpr int kThreads = 4;
  constexpr int kSends = 50;
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each call adds its 8 bytes, so 4 threads with 50 sends must reach 1600 and leave 200
      // packets. The sum is atomic because the threads add to it at the same time; the message is
      // shared but only read.
      for (int i = 0; i < kSends; ++i) sent += output->SendLongWait(message.data(), 8, nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sent.load(), kThreads * kSends * 8);
  EXPECT_EQ(Sent().size(), static_cast<std::size_t>(kThreads * kSends));
}

TEST_F(MidiMacOutputTest, LongSendsFromSeveralThreadsReserveSeparateWireTime) {
  output->Open();
  const std::vector<uint8_t> message = sysexOfLength(10);
  // 600 bytes in all, 192 ms of wire: within what the wire may hold ahead.
  constexpr int kThreads = 4;
  constexpr int kSends = 15;
  std::vector<std::thread> threads;
  std::atomic<int> accepted{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // SendLong() gives 1 for each send taken, so accepted must reach 60. Fewer would mean that a
      // send was refused.
      for (int i = 0; i < kSends; ++i) accepted += output->SendLong(message.data(), 10);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(accepted.load(), kThreads * kSends);
  std::vector<TimedPacket> sent = Sent();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kThreads * kSends));
  std::vector<uint64_t> times;
  for (const TimedPacket& packet : sent) times.push_back(packet.time);
  // The threads book in no fixed order, and the packets need not be listed by time. Once sorted,
  // each start must lie at least 3200000 units, ten bytes, after the one before.
  std::sort(times.begin(), times.end());
  // No two spans of wire time overlap.
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_GE(times[i], times[i - 1] + 10 * kByteTime) << i;
  }
  EXPECT_GE(output->GetNextFreeTime(), times.back() + 10 * kByteTime);
}

// Which destinations lead to a cable, by their maximum speed: those are
// paced, the others take every message stamped with its time of sending.
TEST(MidiMacOutputPacing, OnlyADestinationAsSlowAsACableIsPaced) {
  struct Case {
    const char* what;
    int32_t speed;  // 0: not set
    bool cable;
  };
  const Case cases[] = {
      {"a MIDI cable", sys::kMidiCableBytesPerSecond, true},
      {"slower than a cable", 1000, true},
      {"twice a cable", 2 * sys::kMidiCableBytesPerSecond, false},
      {"a virtual port of the library", 0x400000, false},
      {"a port of another program", 0, false},
  };
  // A speed up to that of a cable is paced; twice that speed is not, nor is a destination with no
  // speed set. Each case adds its own device, so the packets counted are those of its five sends.
  for (const Case& c : cases) {
    const AddedDevice device = sys::testing::AddDevice(
        {.name = c.what, .maxSysExSpeed = c.speed, .entities = {{.destinations = {{c.what}}}}});
    auto output = OutputFor(device.destinations[0]);
    ASSERT_NE(output, nullptr) << c.what;
    output->Open();
    EXPECT_EQ(output->LeadsToCable(), c.cable) << c.what;
    const uint64_t before = sys::AudioGetCurrentHostTime();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(output->SendShort(0x7F3C90u), 1) << c.what;
    const uint64_t after = sys::AudioGetCurrentHostTime();
    ASSERT_TRUE(Idle());
    const std::vector<TimedPacket> sent = SentTo(device.destinations[0]);
    ASSERT_EQ(sent.size(), 5u) << c.what;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      if (c.cable) {
        // The readings enclose all five sends, not this one alone, so the range is wider than in
        // the tests above. When the five are quicker than the wire, each start must still be
        // exactly 960000 after the last.
        ExpectScheduledAt(sent[i].time, sent[i - 1].time + 3 * kByteTime, before, after);
      } else {
        EXPECT_GE(sent[i].time, before) << c.what;
        EXPECT_LE(sent[i].time, after) << c.what;
      }
    }
    // An output that does not pace leaves the value at 0, so the test against 0 alone tells
    // whether wire time was booked.
    EXPECT_EQ(output->GetNextFreeTime() != 0, c.cable) << c.what;
    output->Close();
  }
}

TEST_F(MidiMacOutputTest, AFloodTowardACableNeverBooksMoreThanTheBacklogLimitAhead) {
  output->Open();
  const uint64_t limit = TMidiOutputMac::kWireBacklogNanos;
  // 10,000 notes are 9.6 s of wire; sent at once, most cannot be carried.
  int accepted = 0, refused = 0;
  uint64_t furthest = 0;
  for (int i = 0; i < 10000; ++i) {
    (output->SendShort(0x7F3C90u) == 1 ? accepted : refused)++;
    // Read after the send, so it is no earlier than the now the send used. The distance computed
    // from it can come out too small but not too large, and a slow test run raises no false alarm.
    const uint64_t after = sys::AudioGetCurrentHostTime();
    const uint64_t free = output->GetNextFreeTime();
    // The times are unsigned: if the wire is already free, the subtraction would wrap to a huge
    // number and spoil the maximum.
    if (free > after) furthest = std::max(furthest, free - after);
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  // The last booking may start at the limit and take one note's time.
  EXPECT_LE(furthest, limit + 3 * kByteTime);
  const std::vector<TimedPacket> sent = Sent();
  // A refused note must leave no packet, so the packets match the accepted count exactly.
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(accepted));
}

TEST_F(MidiMacOutputTest, ASendThatIsRefusedBooksNoWireTime) {
  output->Open();
  // The temporary vector lives until the end of this statement, so its data is good for the call
  // and no longer.
  ASSERT_EQ(output->SendLong(sysexOfLength(100).data(), 100), 1);
  // The service refuses the next list: the 96 ms it would take stay free.
  const uint64_t free = output->GetNextFreeTime();
  const std::vector<uint8_t> message = sysexOfLength(300);
  FailNextCall(MidiOperation::kSend, sys::kMidiQueueFull);
  EXPECT_EQ(output->SendLong(message.data(), 300), 0);
  const uint64_t after = sys::AudioGetCurrentHostTime();
  // Had the 300 bytes been booked, the value would be at least free plus 96 ms. It may lie as late
  // as the present, but not beyond both.
  EXPECT_LE(output->GetNextFreeTime(), std::max(free, after));

  // Refused for the backlog, a send books nothing either: 10,000 bytes keep
  // the wire busy for 3.2 s, however slowly this test runs.
  ASSERT_EQ(output->SendLong(sysexOfLength(10000).data(), 10000), 1);
  // With the wire booked so far ahead, the value is compared exactly, where the check above could
  // only set an upper bound.
  const uint64_t booked = output->GetNextFreeTime();
  EXPECT_EQ(output->SendLong(message.data(), 300), 0);
  EXPECT_EQ(output->GetNextFreeTime(), booked);
}

}  // namespace
}  // namespace midi_mac_test
