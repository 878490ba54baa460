// The devices of the library's virtual ports: other programs sending to our
// virtual inputs, our virtual outputs sending to other programs, long
// messages in parts, the pass flags, opening failures, listener errors, and
// closing an input while its reader waits or delivers.
#include "midi/YMidiDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "midi/EYMIDIError.h"
#include "midi/MidiManager.h"
#include "tests/midi/YMidiDevicesTestSupport.h"
#include "tests/support/ErrorRecorders.h"

namespace ymidi_devices_test {
namespace {

using ymidilib::kYMIDILongMessage;
using ymidilib::kYMIDIMessageTruncated;
using ymidilib::kYMIDIShortMessage;
using ymidilib::YMIDI_MESSAGE;

// The two public names of our one port with the default prefixes. Other programs send to the "To"
// name, a destination, and listen to the "From" name, a source, so the prefix tells the direction
// as they see it.
constexpr const char* kToPort1 = "To Yelo's Ovanti 1";
constexpr const char* kFromPort1 = "From Yelo's Ovanti 1";

class VirtualDevicesTest : public VirtualPortTest {
 protected:
  // The base fixture is set up first, then one port is published, which is why the tests use index
  // 0. A failed assertion here makes the test framework skip the test body.
  void SetUp() override {
    VirtualPortTest::SetUp();
    ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  }

  // An open, started input of port 0 delivering to the recorder.
  std::unique_ptr<TVMidiInput> StartedInput(MessageRecorder& recorder) {
    auto input = InputAt(0);
    // The assertion macros that end a test need a function returning void, so a missing device is
    // handed on as null and each caller asserts on it.
    if (!input) return nullptr;
    // The listener is in place before the reader starts, so even the first message has somewhere
    // to go.
    input->SetDataListener(&recorder);
    input->Open();
    input->Start();
    return input;
  }
};

TEST_F(VirtualDevicesTest, AnotherProgramSendingToOurInputReachesTheDataListenerMessageByMessage) {
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->IsOpen());
  EXPECT_TRUE(input->IsStarted());
  // The first packet carries two messages in five bytes, a note-on of three and a program change
  // of two, so the reader has to split it by the length each status calls for. The long message
  // arrives whole.
  SendToUs(kToPort1, {{5, {0x90, 0x3C, 0x7F, 0xC0, 0x05}}, {6, SysEx(10)}});

  EXPECT_EQ(recorder.WaitFor(3), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}, {0xC0, 0x05}, SysEx(10)}));
  EXPECT_EQ(recorder.Devices(), (std::vector<TMidiInputBase*>(3, input.get())));
  // The packets were sent with times 5 and 6, yet the listener is given 0 for all three messages.
  // The parentheses matter: braces would make a list of the two values 3 and 0.
  EXPECT_EQ(recorder.Times(), (std::vector<uint64_t>(3, 0)));
  input->Close();
  EXPECT_FALSE(input->IsOpen());
  EXPECT_FALSE(input->IsStarted());
}

TEST_F(VirtualDevicesTest, AShortMessageCutShortByTheNextStatusIsDroppedAndNeverPadded) {
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  // The first packet lacks its second data byte when 0xB0 begins the next message, so 0x90 0x3C is
  // dropped. The 0xC0 that ends the second packet has no data before 0x80 arrives and goes the
  // same way. Two complete messages remain of the four begun.
  SendToUs(kToPort1, {{0, {0x90, 0x3C}}, {0, {0xB0, 0x07, 0x40, 0xC0}}, {0, {0x80, 0x3C, 0x00}}});
  EXPECT_EQ(recorder.WaitFor(2), (std::vector<Bytes>{{0xB0, 0x07, 0x40}, {0x80, 0x3C, 0x00}}));
  input->Close();
}

TEST_F(VirtualDevicesTest, ARealTimeByteInsideAMessageArrivesOnItsOwnAndTheMessageWhole) {
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  // A short message is held until it is complete, so 0xF8 overtakes the note it interrupts. A long
  // message is not held: the bytes before 0xFE go out as one part and those after it as another,
  // which makes five deliveries from two packets.
  SendToUs(kToPort1, {{0, {0x90, 0x3C, 0xF8, 0x64}}, {0, {0xF0, 0x01, 0xFE, 0x02, 0xF7}}});
  EXPECT_EQ(recorder.WaitFor(5),
            (std::vector<Bytes>{{0xF8}, {0x90, 0x3C, 0x64}, {0xF0, 0x01}, {0xFE}, {0x02, 0xF7}}));
  input->Close();
}

TEST_F(VirtualDevicesTest, ALongMessageAboveTheReadersBufferArrivesInPartsOfAtMost15360Bytes) {
  // The recorder is declared before the input and so destroyed after it. That matters here, where
  // the test ends without closing the input itself.
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  const Bytes sysex = SysEx(20000);
  SendToUs(kToPort1, {{0, sysex}});

  // 20000 bytes make one full part of 15360 and a rest of 4640. Only the first part starts with
  // the opening status byte and only the second has the closing one, so a listener must join them
  // itself.
  const std::vector<Bytes> parts = recorder.WaitFor(2);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0], Bytes(sysex.begin(), sysex.begin() + 15360));
  EXPECT_EQ(parts[1], Bytes(sysex.begin() + 15360, sysex.end()));
}

TEST_F(VirtualDevicesTest, TimingClockAndActiveSensingPassOnlyWhileTheirFlagsAreOn) {
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  input->SetTimingClock(false);
  input->SetActiveSensing(false);
  SendToUs(kToPort1, {{0, {0xF8}}, {0, {0xFE}}, {0, {0x90, 0x40, 0x7F}}});
  // One reader delivers in order: once the note is there, the bytes before
  // it have been dropped.
  EXPECT_EQ(recorder.WaitFor(1), (std::vector<Bytes>{{0x90, 0x40, 0x7F}}));

  // The flags are changed while the input is open and started, and they apply to what is sent
  // afterwards without a restart.
  input->SetTimingClock(true);
  input->SetActiveSensing(true);
  SendToUs(kToPort1, {{0, {0xF8}}, {0, {0xFE}}, {0, {0x80, 0x40, 0x00}}});
  // The recorder keeps what it had, so the wait is for four messages: the note from the first half
  // and the three just sent.
  EXPECT_EQ(recorder.WaitFor(4),
            (std::vector<Bytes>{{0x90, 0x40, 0x7F}, {0xF8}, {0xFE}, {0x80, 0x40, 0x00}}));
}

TEST_F(VirtualDevicesTest, DispatchDeliversShortMessagesByTheirStatusAndLongOnesAsTheyAre) {
  auto input = InputAt(0);
  ASSERT_NE(input, nullptr);
  uint8_t buffer[] = {0xF0, 0x01, 0x02, 0x03};
  struct Case {
    YMIDI_MESSAGE message;
    Bytes delivered;
  };
  // A short message is packed with its status in the lowest byte: 0x7F3C90 unpacks to 0x90, 0x3C,
  // 0x7F. The status decides the length, so the 0x77 in 0x7705C0 is left out, since a program
  // change has one data byte. Long messages are passed on by pointer and length, whether marked as
  // truncated or starting in the middle of a message.
  const Case cases[] = {
      {{kYMIDIShortMessage, 0, 0x7F3C90, nullptr, 0, 0}, {0x90, 0x3C, 0x7F}},
      {{kYMIDIShortMessage, 0, 0x7705C0, nullptr, 0, 0}, {0xC0, 0x05}},
      {{kYMIDIShortMessage, 0, 0xF8, nullptr, 0, 0}, {0xF8}},
      {{kYMIDILongMessage, kYMIDIMessageTruncated, 0, buffer, 4, 4}, {0xF0, 0x01, 0x02, 0x03}},
      {{kYMIDILongMessage, 0, 0, buffer + 1, 3, 3}, {0x01, 0x02, 0x03}},
  };
  // Without a data listener nothing is delivered.
  input->DispatchMidiMessage(cases[0].message);
  // The input is never opened here. Dispatching calls the listener before it returns, so the
  // recorder can be read at once with no wait.
  for (const Case& c : cases) {
    MessageRecorder recorder;
    input->SetDataListener(&recorder);
    input->DispatchMidiMessage(c.message);
    EXPECT_EQ(recorder.Messages(), (std::vector<Bytes>{c.delivered}));
  }
  // The last recorder went out of scope with the loop, so the input must not keep its address.
  input->SetDataListener(nullptr);
}

TEST_F(VirtualDevicesTest, OurOutputSendsToAnotherProgramListeningToThePortsSource) {
  auto output = OutputAt(0);
  ASSERT_NE(output, nullptr);
  // A send returns 1 when it went out and 0 when the output is closed, without throwing. The same
  // call is repeated after the close at the end.
  EXPECT_EQ(output->SendShort(0x90, 0x3C, 0x7F), 0) << "closed";
  output->Open();
  ASSERT_TRUE(output->IsOpen());
  const sys::testing::ListenerRef listener =
      sys::testing::ListenAsOtherProgram(EndpointNamed(true, kFromPort1));
  ASSERT_NE(listener, 0u);

  // The first data byte has its top bit set, which would make it a status byte. It is sent with
  // that bit cleared, so 0xBC is heard as 0x3C.
  EXPECT_EQ(output->SendShort(0x90, 0xBC, 0x7F), 1);
  // The packed form has the status in the lowest byte, as in received short messages, so this goes
  // out as the two bytes 0xC0, 0x05.
  EXPECT_EQ(output->SendShort(0x000005C0u), 1);
  const Bytes sysex = SysEx(8);
  EXPECT_EQ(output->SendLong(sysex.data(), static_cast<int>(sysex.size())), 1);
  EXPECT_EQ(output->SendLongWait(sysex.data(), static_cast<int>(sysex.size()), nullptr), 1);
  // Sending does not mean the other program has heard it yet. The service must be idle before the
  // packets are collected.
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());

  std::vector<Bytes> heard;
  for (const TimedPacket& packet : sys::testing::HeardBy(listener)) heard.push_back(packet.bytes);
  EXPECT_EQ(heard, (std::vector<Bytes>{{0x90, 0x3C, 0x7F}, {0xC0, 0x05}, sysex, sysex}));
  sys::testing::StopListening(listener);
  output->Close();
  EXPECT_EQ(output->SendShort(0x90, 0x3C, 0x7F), 0);
}

TEST_F(VirtualDevicesTest, APortOfAnotherProgramIsNeitherListedNorOpened) {
  // Our own port holds index 0, so the other program's port gets index 1, the one used below.
  ASSERT_EQ(AddPort("OtherProgram0100", "From Other 1", "To Other 1"), 0);
  YMIDIFactory* factory = YMIDIFactory::instance();
  EXPECT_EQ(std::unique_ptr<MidiDeviceDescriptor>(factory->CreateDescriptor(true, 1)), nullptr);
  EXPECT_EQ(std::unique_ptr<MidiDeviceDescriptor>(factory->CreateDescriptor(false, 1)), nullptr);

  // Devices made for the port's index by hand.
  TVMidiInput input(MidiDeviceDescriptor(factory, true, 1, "Other 1", "", "", ""));
  // The two directions refuse differently. The input throws and names the port by its identifier,
  // while the output returns normally and just stays closed, so its caller has to ask IsOpen().
  try {
    input.Open();
    FAIL() << "opened";
  } catch (const EMidiError& error) {
    EXPECT_STREQ(error.what(), "Cannot open virtual MIDI port 'OtherProgram0100'.");
  }
  EXPECT_FALSE(input.IsOpen());
  TVMidiOutput output(MidiDeviceDescriptor(factory, false, 1, "Other 1", "", "", ""));
  EXPECT_NO_THROW(output.Open());
  EXPECT_FALSE(output.IsOpen());
}

TEST_F(VirtualDevicesTest, OpeningAPortThatIsGoneThrowsTheLibrarysErrorWithItsContext) {
  auto input = InputAt(0);
  auto output = OutputAt(0);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  // Both devices are made while the port exists and only then is it removed, so the failure comes
  // from opening and not from creating them.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 0));

  try {
    input->Open();
    FAIL() << "opened";
  } catch (const EYMIDIError& error) {
    // The text is the context, a line break and the error text for code 3. The output's context
    // below is worded differently and ends with a full stop.
    EXPECT_STREQ(error.what(), "getting info about virtual input port\r\nport does not exist");
    EXPECT_EQ(error.GetErrorCode(), 3u);
  }
  try {
    output->Open();
    FAIL() << "opened";
  } catch (const EYMIDIError& error) {
    EXPECT_STREQ(error.what(), "getting info for virtual output port.\r\nport does not exist");
  }
  try {
    // The failed open left the input closed, so starting it is refused with an error of the device
    // layer that carries no port library code.
    input->Start();
    FAIL() << "started";
  } catch (const EMidiError& error) {
    EXPECT_STREQ(error.what(), "Cannot start virtual MIDI IN if port not opened.");
  }
}

// Throws for the first message, records the rest.
class FailingOnceListener : public MessageRecorder {
 public:
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    // The exchange returns the old value, so just the first call sees false and throws, before
    // anything is recorded. The flag is atomic because the reader's thread makes the call.
    if (!failed_.exchange(true)) throw Exception("boom");
    MessageRecorder::OnMidiDeviceMessage(device, time, bytes, length);
  }

 private:
  std::atomic<bool> failed_{false};
};

TEST_F(VirtualDevicesTest, AFailingDataListenerIsReportedAsTheInputsErrorAndReadingGoesOn) {
  RecordingDeviceErrors errors;
  // The factory outlives this test while the recorder of errors is local, so the listener is taken
  // off again at the end.
  YMIDIFactory::instance()->SetErrorListener(&errors);
  FailingOnceListener listener;
  auto input = InputAt(0);
  ASSERT_NE(input, nullptr);
  input->SetDataListener(&listener);
  input->Open();
  input->Start();
  SendToUs(kToPort1, {{0, {0x90, 0x3C, 0x7F}}, {0, {0x80, 0x3C, 0x00}}});

  // One reader handles the messages in order. Once the second has arrived, the error from the
  // first has already been reported and can be checked without waiting.
  EXPECT_EQ(listener.WaitFor(1), (std::vector<Bytes>{{0x80, 0x3C, 0x00}}));
  const std::vector<std::pair<TMidiDeviceBase*, std::string>> expected{
      {input.get(), "Error in virtual MIDI input: boom"}};
  EXPECT_EQ(errors.errors(), expected);
  input->Close();
  YMIDIFactory::instance()->SetErrorListener(nullptr);
}

TEST_F(VirtualDevicesTest, AReaderWhosePortIsRemovedUnderItStopsAndSaysSoOnce) {
  RecordingDeviceErrors errors;
  YMIDIFactory::instance()->SetErrorListener(&errors);
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  SendToUs(kToPort1, {{0, {0xC0, 0x01}}});
  // The message proves that the reader is running on a working handle before the port is taken
  // away.
  ASSERT_EQ(recorder.WaitFor(1).size(), 1u);

  // Removed behind the device's back: its handle is refused from now on.
  ymidilib::YMIDI_PORT_INFO* record = nullptr;
  ASSERT_EQ(ymidilib::YMIDI_GetPortInfo(0, &record), 0);
  const ymidilib::ref_PYMIDI_PORT_INFO info(record);
  ASSERT_EQ(ymidilib::YMIDI_RemovePort(record), 0);
  ASSERT_TRUE(waitUntil([&] { return !errors.errors().empty(); }));
  // A new port with the same name gives the following message a destination. Were the reader to
  // find its way to that port, the message count at the end would be 2.
  ASSERT_TRUE(SetVirtualMidiPortCount("Yelo's Ovanti", 1));
  SendToUs(kToPort1, {{0, {0xC0, 0x02}}});
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());

  // The reader left its loop at the first error: one report, nothing read
  // from the new port, and the close does not wait for anything.
  EXPECT_TRUE(input->IsOpen());
  // The input still counts as open although its reader has ended. It is closed before the errors
  // are compared, so a second report made by the close would show up too.
  input->Close();
  const std::vector<std::pair<TMidiDeviceBase*, std::string>> expected{
      {input.get(), "Error in virtual MIDI input: invalid handle"}};
  EXPECT_EQ(errors.errors(), expected);
  EXPECT_EQ(recorder.Messages().size(), 1u);
  YMIDIFactory::instance()->SetErrorListener(nullptr);
}

// Notes a delivery that begins, or is still running, after the input's
// close returned; each delivery lingers a little, so that closes meet some.
class LateDeliveryDetector : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase*, uint64_t, const uint8_t*, int) override {
    // This check catches a delivery that begins after the close, the one after the pause a
    // delivery that was under way when the close returned. The flag for lateness is only ever set,
    // so one case among many is enough.
    if (closed.load()) late.store(true);
    delivered.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (closed.load()) late.store(true);
  }
  // Set by the test once Close() has returned. All three fields are atomic because the test and
  // the reader's thread use them together.
  std::atomic<bool> closed{false};
  std::atomic<bool> late{false};
  std::atomic<int> delivered{0};
};

TEST_F(VirtualDevicesTest, ClosingWhileAnotherProgramKeepsSendingStopsEveryDeliveryFirst) {
  std::atomic<bool> stop{false};
  const sys::MIDIEndpointRef destination = EndpointNamed(false, kToPort1);
  ASSERT_NE(destination, 0u);
  std::thread sender([&] {
    while (!stop.load()) {
      sys::testing::SendAsOtherProgram(destination, {{0, {0x90, 0x3C, 0x7F}}, {0, SysEx(300)}});
      std::this_thread::yield();
    }
  });
  int delivered = 0;
  // Rounds 0, 3, 6 and so on, ten of the thirty, close without waiting. The other twenty first
  // wait for a delivery, so both timings are met.
  for (int round = 0; round < 30; ++round) {
    LateDeliveryDetector detector;
    auto input = InputAt(0);
    ASSERT_NE(input, nullptr);
    input->SetDataListener(&detector);
    input->Open();
    input->Start();
    // Most rounds close while messages are being delivered.
    if (round % 3 != 0) waitUntil([&] { return detector.delivered.load() > 0; });
    input->Close();
    // The flag must follow the close. Set earlier, it would mark deliveries as late that Close()
    // is still rightly waiting for.
    detector.closed.store(true);
    input.reset();  // at once, as the MIDI manager does
    EXPECT_FALSE(detector.late.load()) << "round " << round;
    delivered += detector.delivered.load();
  }
  // The sender loops until this flag is set, so joining it first would never return.
  stop.store(true);
  sender.join();
  // Without a single delivery the rounds would have shown nothing about closing.
  EXPECT_GT(delivered, 0);
}

// Holds the first delivery until released.
class BlockingListener : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase*, uint64_t, const uint8_t*, int) override {
    std::unique_lock hold(mutex_);
    // The state changes under the mutex and is then announced. The wait gives the mutex up, so
    // other threads can look inside and release the delivery. Since the release is permanent,
    // later deliveries pass straight through, and the time limit keeps a failed test from hanging.
    inside_ = true;
    changed_.notify_all();
    changed_.wait_for(hold, kTimeout, [&] { return released_; });
    inside_ = false;
  }
  bool WaitUntilInside() {
    std::unique_lock hold(mutex_);
    // Returns false if no delivery has begun by the time limit, so callers can assert on it.
    return changed_.wait_for(hold, kTimeout, [&] { return inside_; });
  }
  void Release() {
    std::lock_guard hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool Inside() {
    std::lock_guard hold(mutex_);
    return inside_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool inside_ = false;
  bool released_ = false;
};

TEST_F(VirtualDevicesTest, CloseWaitsForALongDeliveryHoweverLongItTakes) {
  BlockingListener listener;
  auto input = InputAt(0);
  ASSERT_NE(input, nullptr);
  input->SetDataListener(&listener);
  input->Open();
  input->Start();
  SendToUs(kToPort1, {{0, {0x90, 0x3C, 0x7F}}});
  ASSERT_TRUE(listener.WaitUntilInside());

  std::atomic<bool> closed{false};
  // The close runs on a thread of its own, because it blocks until the delivery ends and this
  // thread is the one that has to release it.
  std::thread closer([&] {
    input->Close();
    closed.store(true);
  });
  // Longer than the reader thread's own wait limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_FALSE(closed.load());
  EXPECT_TRUE(listener.Inside());
  listener.Release();
  closer.join();
  EXPECT_TRUE(closed.load());
  EXPECT_FALSE(listener.Inside());
}

// Records every message; the first delivery is held until released.
class HoldingRecorder : public MessageRecorder {
 public:
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    // The message is recorded before it is held, so the held one is already first in the record.
    // Just the first delivery enters the blocking listener.
    MessageRecorder::OnMidiDeviceMessage(device, time, bytes, length);
    if (!first_.exchange(true)) hold.OnMidiDeviceMessage(device, time, bytes, length);
  }
  BlockingListener hold;

 private:
  std::atomic<bool> first_{false};
};

TEST_F(VirtualDevicesTest, WhatDoesNotFitThePortsQueueWhileTheReaderLagsIsDroppedAndCounted) {
  HoldingRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  SendToUs(kToPort1, {{0, {0xC0, 0x00}}});
  ASSERT_TRUE(recorder.hold.WaitUntilInside());

  // The reader is held with the first message taken off the queue.
  const int32_t sent = ymidilib::Port::kMaxQueuedPackets + 3;
  std::vector<Bytes> expected = {{0xC0, 0x00}};
  for (int32_t i = 0; i < sent; ++i) {
    // Key and velocity together number the notes, so a lost or misplaced one is noticed: note 130
    // becomes key 2 with velocity 2. Velocity starts at 1.
    const Bytes note = {0x90, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(1 + i / 128)};
    SendToUs(kToPort1, {{0, note}});
    // The held message no longer takes up room, so exactly the queue's capacity fits and the
    // newest three are dropped, not the oldest.
    if (i < ymidilib::Port::kMaxQueuedPackets) expected.push_back(note);
  }
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
  // Three notes of three bytes each were dropped, which gives 9 bytes. Both counts read 0 again
  // after the close.
  EXPECT_EQ(input->GetDroppedPacketCount(), 3u);
  EXPECT_EQ(input->GetDroppedByteCount(), 9u);

  recorder.hold.Release();
  EXPECT_EQ(recorder.WaitFor(expected.size()), expected);
  input->Close();
  EXPECT_EQ(input->GetDroppedPacketCount(), 0u);
}

TEST_F(VirtualDevicesTest, AnInputClosesAtOnceWhetherOrNotItsReaderHasStartedWaiting) {
  for (int round = 0; round < 20; ++round) {
    MessageRecorder recorder;
    auto input = StartedInput(recorder);
    ASSERT_NE(input, nullptr);
    // Odd rounds give the reader 2 milliseconds to reach its wait, while even rounds close
    // straight after the start.
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    input->Close();
    EXPECT_FALSE(input->IsOpen());
  }
  // The port is free for a new reader afterwards.
  MessageRecorder recorder;
  auto input = StartedInput(recorder);
  ASSERT_NE(input, nullptr);
  SendToUs(kToPort1, {{0, {0xC0, 0x01}}});
  EXPECT_EQ(recorder.WaitFor(1), (std::vector<Bytes>{{0xC0, 0x01}}));
}

// Closes the input from inside its first delivery.
class ClosingListener : public TMidiDeviceDataListener {
 public:
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t, const uint8_t*, int) override {
    calls.fetch_add(1);
    // This runs on the reader's own thread, so a close that waited for the current delivery would
    // wait for itself. The second flag is set only after the close has returned, which shows that
    // it did not.
    device->Close();
    closedInside.store(true);
  }
  std::atomic<int> calls{0};
  std::atomic<bool> closedInside{false};
};

TEST_F(VirtualDevicesTest, AnInputClosedFromInsideItsOwnDeliveryStopsReading) {
  ClosingListener listener;
  auto input = InputAt(0);
  ASSERT_NE(input, nullptr);
  input->SetDataListener(&listener);
  input->Open();
  input->Start();
  SendToUs(kToPort1, {{0, {0x90, 0x3C, 0x7F}}, {0, {0x80, 0x3C, 0x00}}});
  ASSERT_TRUE(waitUntil([&] { return listener.closedInside.load(); }));
  EXPECT_FALSE(input->IsOpen());
  // The second message was sent along with the first, but the reader must not deliver it once the
  // input is closed.
  EXPECT_EQ(listener.calls.load(), 1);
  input.reset();
}

TEST_F(VirtualDevicesTest, OfTwoReadersOfOnePortTheClosedOneGetsNothingMoreAndTheOtherReadsOn) {
  LateDeliveryDetector first;
  auto firstInput = InputAt(0);
  MessageRecorder second;
  auto secondInput = InputAt(0);
  ASSERT_NE(firstInput, nullptr);
  ASSERT_NE(secondInput, nullptr);
  // Both listeners are converted to the common base pointer, so one loop can set up the two inputs
  // in the same order: listener, open, start.
  for (auto& [input, listener] :
       {std::pair<TVMidiInput*, TMidiDeviceDataListener*>{firstInput.get(), &first},
        {secondInput.get(), &second}}) {
    input->SetDataListener(listener);
    input->Open();
    input->Start();
  }
  // The disconnect does not wake the first reader while the second stays
  // connected; the close must not wait for it.
  firstInput->Close();
  first.closed.store(true);
  firstInput.reset();

  // The first reader may still take a message off the port and drop it.
  ASSERT_TRUE(waitUntil([&] {
    // A single message could be the one the first reader takes and drops, so sending is repeated
    // until the second reader has received one.
    SendToUs(kToPort1, {{0, {0xC0, 0x02}}});
    return !second.Messages().empty();
  }));
  EXPECT_FALSE(first.late.load());
  secondInput->Close();
}

// The engine behind the MIDI manager.
class EngineRecorder : public MidiManagerDataListener {
 public:
  void OnMidiMessage(int deviceIndex, uint64_t, const uint8_t* bytes, int length, int&) override {
    std::lock_guard hold(mutex_);
    // The bytes are copied during the call, under the mutex, since the test reads the list from
    // another thread. Messages() returns a copy for the same reason.
    messages_.push_back({deviceIndex, Bytes(bytes, bytes + length)});
  }
  std::vector<std::pair<int, Bytes>> Messages() {
    std::lock_guard hold(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int, Bytes>> messages_;
};

TEST_F(VirtualDevicesTest, ThroughTheMidiManagerOurPortsCarryDataBothWays) {
  MidiManager* manager = MidiManager::instance();
  EngineRecorder engine;
  manager->SetMidiDataListener(&engine);
  // The port was published by the fixture, so cached device lists are cleared before the manager
  // is asked for its index.
  manager->ClearFactoryCaches();
  manager->SetSuspended(false);
  // The manager knows the devices by their internal names with the display suffix. Other programs
  // use the public names, as in the sends below.
  const int in = manager->GetDevIndex("Yelo's Ovanti 1 Virtual In", true);
  const int out = manager->GetDevIndex("Yelo's Ovanti 1 Virtual Out", false);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  manager->Open(in, true, true);
  manager->Open(out, false, true);

  SendToUs(kToPort1, {{0, {0x90, 0x3C, 0x7F}}});
  ASSERT_TRUE(waitUntil([&] { return !engine.Messages().empty(); }));
  // The engine is told the manager's own index of the input, the same number that was used to open
  // it.
  EXPECT_EQ(engine.Messages(), (std::vector<std::pair<int, Bytes>>{{in, {0x90, 0x3C, 0x7F}}}));

  const sys::testing::ListenerRef listener =
      sys::testing::ListenAsOtherProgram(EndpointNamed(true, kFromPort1));
  const uint8_t note[] = {0x80, 0x3C, 0x00};
  EXPECT_EQ(manager->SendMessage(out, note, 3), 1);
  ASSERT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
  const std::vector<TimedPacket> heard = sys::testing::HeardBy(listener);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].bytes, (Bytes{0x80, 0x3C, 0x00}));
  sys::testing::StopListening(listener);

  // Both devices are closed before the engine is unregistered, and that must happen before the
  // engine goes out of scope, because the manager lives on.
  manager->Close(in, true, true, true);
  manager->Close(out, false, true, true);
  manager->SetMidiDataListener(nullptr);
}

}  // namespace
}  // namespace ymidi_devices_test
