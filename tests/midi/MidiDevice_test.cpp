/*
 * Exercises the device base classes through fakes: splitting raw input bytes into messages,
 * opening and closing with the registry of open devices, and delivery inside a real-time period.
 * An input keeps stream state between buffers, such as running status, a half-received message or
 * an open system exclusive, and most splitting tests probe how that state is carried, ended or
 * reset. SplitAndDispatchMidiMessage is the receive thread's way in and DispatchInCycle the
 * real-time one; both work on the same state, so a buffer has to go through exactly one of them.
 * The tests feed bytes directly, and mostly without opening the device, since splitting does not
 * require it.
 */
#include "midi/MidiDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "MidiDeviceFakes.h"
#include "base/RealTimeSection.h"
#include "midi/OpenMidiDevices.h"

using midi_fakes::FakeInput;
using midi_fakes::FakeOutput;
using midi_fakes::RecordingDataListener;
using Bytes = std::vector<uint8_t>;

namespace {

// Has no factory, so errors of such an input are reported nowhere and two inputs differ just by
// name and index.
MidiDeviceDescriptor inputDescriptor(const std::string& name, int32_t index = 0) {
  return MidiDeviceDescriptor(nullptr, true, index, name, "", "", "");
}

class SplitTest : public ::testing::Test {
 protected:
  // Feeds the fixture's one input, so stream state carries over from call to call within a test.
  int split(const Bytes& bytes, uint64_t time = 77) {
    return input.SplitAndDispatchMidiMessage(time, bytes.data(), static_cast<int>(bytes.size()));
  }

  FakeInput input{inputDescriptor("Keys")};
  RecordingDataListener listener;
  void SetUp() override { input.SetDataListener(&listener); }
};

// Runs f on another thread; false when it did not finish in time (a lock
// left held would block it).
template <typename F>
bool finishesOnAnotherThread(F f) {
  // A separate thread is needed because a lock that its owner may take again would let the test's
  // own thread through. The launch policy makes sure that one is started.
  auto done = std::async(std::launch::async, f);
  return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

}  // namespace

// The status byte fixes the length: 0x90 and 0xB0 take two data bytes, 0xC0 one, 0xF6 none. The
// first buffer of 8 bytes thus splits as 3 + 2 + 3. System exclusive runs to 0xF7, to another
// status byte or to the end of the buffer, and is delivered in each case.
TEST_F(SplitTest, DeliversEachMessageOfABufferOnItsOwn) {
  struct Case {
    Bytes buffer;
    std::vector<Bytes> messages;
  };
  const Case cases[] = {
      {{0x90, 0x3C, 0x7F, 0xC0, 0x05, 0xB0, 0x07, 0x64},
       {{0x90, 0x3C, 0x7F}, {0xC0, 0x05}, {0xB0, 0x07, 0x64}}},
      {{0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x7F}, {{0xF0, 0x01, 0x02, 0xF7}, {0x90, 0x3C, 0x7F}}},
      {{0xF0, 0x01, 0x90, 0x3C, 0x7F}, {{0xF0, 0x01}, {0x90, 0x3C, 0x7F}}},
      {{0xF0, 0x7E, 0x00}, {{0xF0, 0x7E, 0x00}}},
      {{0xF6, 0xF1, 0x10, 0xF2, 0x01, 0x02, 0xF3, 0x05},
       {{0xF6}, {0xF1, 0x10}, {0xF2, 0x01, 0x02}, {0xF3, 0x05}}},
  };
  for (const Case& c : cases) {
    // A new input for each case, because running status or an open system exclusive from one case
    // would change how the next is split.
    FakeInput fresh(inputDescriptor("Keys"));
    fresh.SetDataListener(&listener);
    listener.messages.clear();
    EXPECT_EQ(
        static_cast<int>(c.messages.size()),
        fresh.SplitAndDispatchMidiMessage(77, c.buffer.data(), static_cast<int>(c.buffer.size())));
    EXPECT_EQ(c.messages, listener.bytes());
  }
  listener.messages.clear();
  // The fixture's own input now checks what the table leaves out, the device pointer and the time
  // stamp given to the listener.
  split({0x90, 0x3C, 0x7F});
  ASSERT_EQ(1u, listener.messages.size());
  EXPECT_EQ(&input, listener.messages[0].device);
  EXPECT_EQ(77u, listener.messages[0].time);
}

// What a sloppy or hostile device sends never reaches the listener with a
// status byte where a data byte belongs.
TEST_F(SplitTest, FollowsTheByteStreamRulesOfMidi) {
  // Each inner buffer is one call, so a case with several shows what the input remembers between
  // calls.
  struct Case {
    const char* what;
    std::vector<Bytes> buffers;
    std::vector<Bytes> messages;
  };
  // Two rules explain most rows. Short messages are held back until complete, so in 90 3C F8 64
  // the clock arrives first and the whole note after it. System exclusive is not held back but
  // passed on in pieces: F0 01 F8 02 F7 becomes F0 01, then F8, then 02 F7. A listener therefore
  // has to join the pieces itself and accept a piece that is just F7.
  const Case cases[] = {
      {"a timing clock between a note's bytes",
       {{0x90, 0x3C, 0xF8, 0x64}},
       {{0xF8}, {0x90, 0x3C, 0x64}}},
      {"a timing clock between a controller's bytes",
       {{0xB0, 0x01, 0xF8, 0x7F}},
       {{0xF8}, {0xB0, 0x01, 0x7F}}},
      {"a note cut short by the next status", {{0x90, 0x3C, 0x90}}, {}},
      {"the next status after the cut begins its own message",
       {{0x90, 0x3C, 0x80, 0x3C, 0x00}},
       {{0x80, 0x3C, 0x00}}},
      {"every real-time byte, also right after the status",
       {{0x90, 0xFE, 0x3C, 0xFA, 0xFF, 0x40}},
       {{0xFE}, {0xFA}, {0xFF}, {0x90, 0x3C, 0x40}}},
      {"running status",
       {{0x90, 0x3C, 0x7F, 0x3E, 0x7F, 0x40, 0x00}},
       {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x7F}, {0x90, 0x40, 0x00}}},
      {"running status across a real-time byte",
       {{0xC0, 0x05, 0xF8, 0x06}},
       {{0xC0, 0x05}, {0xF8}, {0xC0, 0x06}}},
      {"running status across buffers",
       {{0x90, 0x3C, 0x7F}, {0x3E, 0x7F}},
       {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x7F}}},
      {"a system-common message ends running status",
       {{0x90, 0x3C, 0x7F, 0xF3, 0x01, 0x3E, 0x7F}},
       {{0x90, 0x3C, 0x7F}, {0xF3, 0x01}}},
      {"data bytes without a status", {{0x3C, 0x7F, 0x90, 0x3C, 0x7F}}, {{0x90, 0x3C, 0x7F}}},
      {"a message cut by the end of a buffer is completed by the next",
       {{0x90, 0x3C}, {0x64}},
       {{0x90, 0x3C, 0x64}}},
      {"a message cut by the end of a buffer is dropped by a new status",
       {{0x90, 0x3C}, {0xC0, 0x05}},
       {{0xC0, 0x05}}},
      {"a real-time byte inside system exclusive",
       {{0xF0, 0x01, 0xF8, 0x02, 0xF7}},
       {{0xF0, 0x01}, {0xF8}, {0x02, 0xF7}}},
      {"a real-time byte right before the end of system exclusive",
       {{0xF0, 0x01, 0xF8, 0xF7}},
       {{0xF0, 0x01}, {0xF8}, {0xF7}}},
      {"system exclusive across buffers",
       {{0xF0, 0x43, 0x10}, {0x11, 0x12}, {0x13, 0xF7, 0xC0, 0x01}},
       {{0xF0, 0x43, 0x10}, {0x11, 0x12}, {0x13, 0xF7}, {0xC0, 0x01}}},
      {"system exclusive ended by a status byte, then data bytes",
       {{0xF0, 0x43, 0x90, 0x3C, 0x7F, 0x01}},
       {{0xF0, 0x43}, {0x90, 0x3C, 0x7F}}},
      {"data bytes after the end of system exclusive",
       {{0xF0, 0x01, 0xF7, 0x02, 0x03}},
       {{0xF0, 0x01, 0xF7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInput fresh(inputDescriptor("Keys"));
    fresh.SetDataListener(&listener);
    listener.messages.clear();
    // The return values are added up over the buffers. A call that merely stores part of a message
    // contributes 0, and the call that completes it counts it.
    int passed = 0;
    for (const Bytes& buffer : c.buffers) {
      passed +=
          fresh.SplitAndDispatchMidiMessage(0, buffer.data(), static_cast<int>(buffer.size()));
    }
    EXPECT_EQ(c.messages, listener.bytes());
    EXPECT_EQ(static_cast<int>(c.messages.size()), passed);
  }
}

// What MIDI 1.0 receivers ignore reaches no listener, is counted, and
// disturbs what stands around it only as a status byte of its kind would.
TEST_F(SplitTest, DropsAndCountsWhatReceiversIgnore) {
  struct Case {
    const char* what;
    std::vector<Bytes> buffers;
    std::vector<Bytes> messages;
    // Counts bytes, not messages, and includes the bytes of a message that was begun and then
    // dropped.
    uint64_t ignored;
  };
  // The count can be followed byte by byte. In F4 10 20 and 30 F5 01 C0 05, the six bytes before
  // C0 are dropped. In 90 3C F4 7F all four are: the unfinished note, the status that ended it and
  // the data byte left without a status. Undefined real-time bytes count alone and leave messages
  // and running status intact, yet they still cut system exclusive into pieces.
  const Case cases[] = {
      {"the undefined status bytes alone", {{0xF4, 0xF5, 0xF9, 0xFD}}, {}, 4},
      {"a lone end of system exclusive", {{0xF7, 0x90, 0x3C, 0x7F}}, {{0x90, 0x3C, 0x7F}}, 1},
      {"an end of system exclusive after a complete one",
       {{0xF0, 0x01, 0xF7}, {0xF7}},
       {{0xF0, 0x01, 0xF7}},
       1},
      {"data bytes after an undefined system-common status",
       {{0xF4, 0x10, 0x20}, {0x30, 0xF5, 0x01, 0xC0, 0x05}},
       {{0xC0, 0x05}},
       6},
      {"an undefined system-common status ends running status",
       {{0x90, 0x3C, 0x7F, 0xF5, 0x3E, 0x7F}},
       {{0x90, 0x3C, 0x7F}},
       3},
      {"an undefined system-common status ends a message in progress",
       {{0x90, 0x3C, 0xF4, 0x7F}},
       {},
       4},
      {"an undefined system-common status ends system exclusive",
       {{0xF0, 0x43, 0x10}, {0x11, 0xF4, 0x12, 0xF7}},
       {{0xF0, 0x43, 0x10}, {0x11}},
       3},
      {"an undefined real-time byte inside a message and in running status",
       {{0x90, 0x3C, 0xF9, 0x7F, 0xFD, 0x3E, 0x7F}},
       {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x7F}},
       2},
      {"an undefined real-time byte inside system exclusive",
       {{0xF0, 0x01, 0xFD, 0x02, 0xF9, 0xF7}},
       {{0xF0, 0x01}, {0x02}, {0xF7}},
       2},
      {"data bytes without a status and an incomplete message",
       {{0x3C, 0x7F, 0x90, 0x3C, 0xB0, 0x07, 0x64}},
       {{0xB0, 0x07, 0x64}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeInput fresh(inputDescriptor("Keys"));
    fresh.SetDataListener(&listener);
    listener.messages.clear();
    for (const Bytes& buffer : c.buffers) {
      fresh.SplitAndDispatchMidiMessage(0, buffer.data(), static_cast<int>(buffer.size()));
    }
    EXPECT_EQ(c.messages, listener.bytes());
    EXPECT_EQ(c.ignored, fresh.GetIgnoredByteCount());
  }
}

// Each reopening comes while a different kind of state is pending, and the bytes after it would be
// delivered if that state survived. 02 03 would continue the system exclusive, 40 would complete
// the note 90 3C, and 3E 7F would be a further note by running status.
TEST_F(SplitTest, ReopeningStartsAFreshStream) {
  const auto reopen = [this] {
    input.Close();
    input.Open();
  };
  input.Open();
  split({0xF0, 0x01});
  reopen();
  split({0x02, 0x03});
  split({0x90, 0x3C});
  reopen();
  split({0x40});
  split({0x90, 0x3C, 0x7F});
  reopen();
  split({0x3E, 0x7F});
  EXPECT_EQ((std::vector<Bytes>{{0xF0, 0x01}, {0x90, 0x3C, 0x7F}}), listener.bytes())
      << "an open system exclusive, a cut note and running status end with the session";
}

// After each delivery the input may already be gone, so the splitting loop must find that out
// without touching the object. It then stops and still returns the 1 message it delivered,
// although a note-off and a system exclusive follow in the buffer.
TEST(TMidiInputBase, AListenerMayCloseAndDestroyTheInputInsideItsDelivery) {
  class ClosingListener : public TMidiDeviceDataListener {
   public:
    void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t, const uint8_t*, int) override {
      ++calls;
      device->Close();
      delete device;
    }
    int calls = 0;
  } listener;
  // Held by a plain pointer because the listener deletes it. After the dispatch call the test must
  // not use it again.
  auto* input = new FakeInput(inputDescriptor("Keys"));
  input->SetDataListener(&listener);
  input->Open();
  const Bytes buffer = {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00, 0xF0, 0x01};
  EXPECT_EQ(1,
            input->SplitAndDispatchMidiMessage(0, buffer.data(), static_cast<int>(buffer.size())));
  EXPECT_EQ(1, listener.calls) << "the rest of the buffer is not delivered";
}

// The two answers mean different things: 0 says that there was nothing to deliver, -1 that nobody
// was there to receive it. A null buffer counts as empty whatever length is given.
TEST_F(SplitTest, ReturnsMinusOneWithoutDataListenerAndZeroForAnEmptyBuffer) {
  EXPECT_EQ(0, split({}));
  EXPECT_EQ(0, input.SplitAndDispatchMidiMessage(0, nullptr, 3));
  input.SetDataListener(nullptr);
  EXPECT_EQ(-1, split({0x90, 0x3C, 0x7F}));
  EXPECT_TRUE(listener.messages.empty());
}

// The first argument of the registry query is the direction, 1 for inputs and 0 for outputs, so an
// input and an output of the same name do not hide each other.
TEST(TMidiDeviceBase, OpenEntersTheNameInTheRegistryAndCloseRemovesIt) {
  FakeInput input(inputDescriptor("Keys", 2));
  EXPECT_FALSE(input.IsOpen());
  input.Open();
  EXPECT_TRUE(input.IsOpen());
  // The fake adds the descriptor's index 2 to 0x100.
  EXPECT_EQ(0x102u, input.GetHandle());
  EXPECT_TRUE(IsMidiDeviceOpen(1, "Keys"));
  EXPECT_FALSE(IsMidiDeviceOpen(0, "Keys"));
  input.Open();
  EXPECT_EQ(1, input.opens) << "opening an open device does nothing";

  input.Close();
  EXPECT_FALSE(input.IsOpen());
  EXPECT_EQ(std::vector<uint32_t>{0x102u}, input.closedHandles);
  EXPECT_FALSE(input.openedDuringClose) << "the handle is 0 before CloseImpl runs";
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  // The second call finds no handle and must not reach CloseImpl, or the system handle would be
  // closed twice.
  input.Close();
  EXPECT_EQ(1u, input.closedHandles.size()) << "closing a closed device only clears the registry";

  FakeOutput output(MidiDeviceDescriptor(nullptr, false, 0, "Synth", "", "", ""));
  output.Open();
  EXPECT_TRUE(IsMidiDeviceOpen(0, "Synth"));
  output.Close();
  EXPECT_FALSE(IsMidiDeviceOpen(0, "Synth"));
}

// The error reaches the caller with its type and text unchanged. Open takes a lock, and the
// exception has to release it, which is why the second attempt runs on another thread, where a
// lock left held would block.
TEST(TMidiDeviceBase, AFailedOpenPassesItsErrorAndLeavesTheLock) {
  FakeInput input(inputDescriptor("Keys"));
  input.throwOnOpen = true;
  try {
    input.Open();
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_NE(nullptr, dynamic_cast<const EMidiError*>(&error));
    EXPECT_STREQ("Cannot open MIDI input device \"X\":", error.what());
  }
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  input.throwOnOpen = false;
  EXPECT_TRUE(finishesOnAnotherThread([&] { input.Open(); }));
  EXPECT_TRUE(input.IsOpen());
}

// Open state is decided by the handle alone. If OpenImpl returns normally without setting one, the
// device counts as closed, and its name must not stay in the registry.
TEST(TMidiDeviceBase, AnOpenThatGivesNoHandleLeavesTheDeviceOutOfTheRegistry) {
  FakeInput input(inputDescriptor("Keys"));
  input.openWithoutHandle = true;
  input.Open();
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
}

// The error is passed on only as a report: the handle is already 0 when CloseImpl runs, and the
// registry entry goes even though CloseImpl throws. Otherwise the name would look taken with no
// open device behind it.
TEST(TMidiDeviceBase, AFailedCloseStillClosesAndClearsTheRegistry) {
  FakeInput input(inputDescriptor("Keys"));
  input.Open();
  input.throwOnClose = true;
  EXPECT_THROW(input.Close(), EMidiError);
  EXPECT_FALSE(input.IsOpen());
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
  // Reset before the device is opened again, because the destructor closes it and must not throw.
  input.throwOnClose = false;
  EXPECT_TRUE(finishesOnAnotherThread([&] { input.Open(); }));
}

// The descriptor may change while the device is open. Close has to use the name remembered from
// Open; looking up the current name would leave "Keys" registered for good.
TEST(TMidiDeviceBase, CloseRemovesTheNameItOpenedUnderAfterARename) {
  FakeInput input(inputDescriptor("Keys"));
  input.Open();
  const MidiDeviceDescriptor renamed = inputDescriptor("Keys Renamed");
  input.SetDescriptor(&renamed);
  EXPECT_EQ("Keys Renamed", input.GetName());
  input.Close();
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
}

// An unchanged descriptor address shows that nothing was replaced, so pointers obtained earlier
// stay usable. A descriptor that differs, here just by index, is taken over as a copy.
TEST(TMidiDeviceBase, SetDescriptorIgnoresNullAndEqualDescriptors) {
  FakeInput input(inputDescriptor("Keys"));
  const MidiDeviceDescriptor* original = input.GetDescriptor();
  input.SetDescriptor(nullptr);
  EXPECT_EQ(original, input.GetDescriptor());
  const MidiDeviceDescriptor same = inputDescriptor("Keys");
  input.SetDescriptor(&same);
  EXPECT_EQ(original, input.GetDescriptor());
  const MidiDeviceDescriptor other = inputDescriptor("Keys", 1);
  input.SetDescriptor(&other);
  EXPECT_TRUE(input.GetDescriptor()->IsEqual(&other));
  EXPECT_NE(&other, input.GetDescriptor());
}

TEST(TMidiDeviceBase, KeepsTheSlotLinksThatTheSlotSets) {
  FakeInput input(inputDescriptor("Keys"));
  EXPECT_EQ(nullptr, input.GetSlot());
  input.SetManagerIndex(4);
  EXPECT_EQ(4, input.GetManagerIndex());
  // Used purely as a value to store and read back; following this pointer would be undefined.
  auto* slot = reinterpret_cast<MidiManagerDev*>(&input);  // any address will do
  input.SetSlot(slot);
  EXPECT_EQ(slot, input.GetSlot());
  EXPECT_TRUE(input.GetActiveSensing());
  EXPECT_TRUE(input.GetTimingClock());
  input.VerifyOpenState();
}

// The packed form has the first byte in the lowest bits: 0x7F3C90 is sent as 90, 3C, 7F. In
// 0xFF0005C0 the top byte is dropped, which leaves C0, 05, 00. SendLong ends in SendLongWait with
// a null callback.
TEST(TMidiOutputBase, UnpacksShortMessagesAndSendsLongOnesWithoutCallback) {
  FakeOutput output(MidiDeviceDescriptor(nullptr, false, 0, "Synth", "", "", ""));
  EXPECT_EQ(1, output.SendShort(0x7F3C90u));
  EXPECT_EQ(1, output.SendShort(0xFF0005C0u));  // bits above 23 are not part of it
  ASSERT_EQ(2u, output.shorts.size());
  EXPECT_EQ(0x90, output.shorts[0].byte1);
  EXPECT_EQ(0x3C, output.shorts[0].byte2);
  EXPECT_EQ(0x7F, output.shorts[0].byte3);
  EXPECT_EQ(0xC0, output.shorts[1].byte1);
  EXPECT_EQ(0x05, output.shorts[1].byte2);
  EXPECT_EQ(0x00, output.shorts[1].byte3);

  const uint8_t sysex[] = {0xF0, 0x01, 0x02, 0xF7};
  EXPECT_EQ(1, output.SendLong(sysex, 4));
  ASSERT_EQ(1u, output.longs.size());
  EXPECT_EQ(Bytes(sysex, sysex + 4), output.longs[0]);
  EXPECT_EQ(nullptr, output.callbacks[0]);
  EXPECT_EQ(0, output.QueuedLongMessages());
}

// Each buffer holds a whole note and a timing clock. The note is always delivered and the clock
// only while the flag is on, so 2000 buffers give between 2000 and 4000 messages. Starting with a
// status byte makes each buffer independent of what a reopening on the other thread did to the
// stream.
TEST(TMidiInputBase, DispatchesWhileOtherThreadsOpenCloseAndChangeFlags) {
  FakeInput input(inputDescriptor("Keys"));
  std::atomic<int> received{0};
  class Counter : public TMidiDeviceDataListener {
   public:
    explicit Counter(std::atomic<int>& count) : count_(count) {}
    void OnMidiDeviceMessage(TMidiInputBase*, uint64_t, const uint8_t*, int) override {
      count_.fetch_add(1);
    }

   private:
    std::atomic<int>& count_;
  } counter(received);
  // Set before the threads start and not changed while they run, so no buffer can meet a missing
  // listener.
  input.SetDataListener(&counter);

  const uint8_t buffer[] = {0x90, 0x3C, 0x7F, 0xF8};
  std::thread receiver([&] {
    for (int i = 0; i < 2000; ++i) input.SplitAndDispatchMidiMessage(0, buffer, 4);
  });
  std::thread opener([&] {
    for (int i = 0; i < 200; ++i) {
      input.Open();
      input.Close();
    }
  });
  for (int i = 0; i < 200; ++i) input.SetTimingClock(i % 2 == 0);
  // Both threads have to be finished before the counts are read and the locals they use are
  // destroyed.
  receiver.join();
  opener.join();
  EXPECT_GE(received.load(), 2000);
  EXPECT_LE(received.load(), 4000);
  EXPECT_FALSE(IsMidiDeviceOpen(1, "Keys"));
}

namespace {

// A data listener for same-period deliveries: takes the buffers it is told
// to, and records what it was offered and whether it ran in a real-time
// section.
class CycleListener : public RecordingDataListener {
 public:
  // The answer given to the input. False refuses the buffer, and the receive thread is then
  // expected to bring it again.
  bool take = true;
  // One entry for each time the listener was asked, refused buffers included; messages holds just
  // what was really delivered.
  std::vector<std::vector<Bytes>> offered;
  int ends = 0;
  // Once false it stays false, so a single call outside a real-time section is still visible at
  // the end.
  bool allInSection = true;

  bool OnMidiDeviceCycleBegin(TMidiInputBase*, const TMidiCycleMessages& messages) override {
    // Copied at once, so the record does not depend on the offered messages after this call
    // returns.
    std::vector<Bytes> buffer;
    for (int i = 0; i < messages.count; ++i) {
      buffer.emplace_back(messages.messages[i].bytes,
                          messages.messages[i].bytes + messages.messages[i].length);
    }
    offered.push_back(buffer);
    allInSection = allInSection && YRealTimeSection::OnThisThread();
    return take;
  }
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    allInSection = allInSection && YRealTimeSection::OnThisThread();
    RecordingDataListener::OnMidiDeviceMessage(device, time, bytes, length);
  }
  void OnMidiDeviceCycleEnd(TMidiInputBase*) override { ++ends; }
};

// Sends bytes to one input by either route. Both run on the test's thread here, which makes the
// order of real-time and receive-thread work exact.
class CycleDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override { input.SetDataListener(&listener); }
  bool inCycle(const Bytes& bytes) {
    return input.DispatchInCycle(5, bytes.data(), static_cast<int>(bytes.size()));
  }
  int split(const Bytes& bytes) {
    return input.SplitAndDispatchMidiMessage(5, bytes.data(), static_cast<int>(bytes.size()));
  }

  FakeInput input{inputDescriptor("Keys")};
  CycleListener listener;
};

}  // namespace

// The listener is offered the whole split buffer before the first delivery. The 9 bytes give four
// messages: a note, a second one by running status from 40 10, a clock, and the start of a system
// exclusive that remains open.
TEST_F(CycleDispatchTest, ABufferTakenInItsPeriodIsSplitFirstThenDeliveredInOrder) {
  EXPECT_TRUE(inCycle({0x90, 0x3C, 0x7F, 0x40, 0x10, 0xF8, 0xF0, 0x01, 0x02}));
  const std::vector<Bytes> messages = {
      {0x90, 0x3C, 0x7F}, {0x90, 0x40, 0x10}, {0xF8}, {0xF0, 0x01, 0x02}};
  ASSERT_EQ(listener.offered.size(), 1u);
  EXPECT_EQ(listener.offered[0], messages);
  EXPECT_EQ(listener.bytes(), messages);
  EXPECT_EQ(listener.ends, 1);
  EXPECT_TRUE(listener.allInSection);
  // The section must end with the call; otherwise later ordinary work on this thread would still
  // count as real-time.
  EXPECT_FALSE(YRealTimeSection::OnThisThread());
  // The receive thread goes on with the same stream: the open system
  // exclusive.
  listener.messages.clear();
  EXPECT_EQ(split({0x7E, 0xF7}), 1);
  EXPECT_EQ(listener.bytes(), (std::vector<Bytes>{{0x7E, 0xF7}}));
}

// Splitting ahead has to work on a copy of the state that is kept only if the buffer is taken. If
// the refused try had left its state behind, the note 90 3C would count as finished, and the
// repeated 7F 3E 7F would give the single wrong note 90 7F 3E with a 7F left over.
TEST_F(CycleDispatchTest, ARefusedBufferLeavesTheStreamAsItWasForTheReceiveThread) {
  // Half a note gives no message, so the buffer is taken without a question, and the first two
  // bytes now wait in the stream.
  EXPECT_TRUE(inCycle({0x90, 0x3C}));
  listener.take = false;
  EXPECT_FALSE(inCycle({0x7F, 0x3E, 0x7F}));
  EXPECT_TRUE(listener.messages.empty());
  EXPECT_EQ(listener.ends, 0);
  // The receive thread splits the same buffer from the same place.
  EXPECT_EQ(split({0x7F, 0x3E, 0x7F}), 2);
  EXPECT_EQ(listener.bytes(), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x7F}}));
}

TEST_F(CycleDispatchTest, BuffersTooLongToSplitAheadGoToTheReceiveThread) {
  Bytes many;
  // The loop includes the limit itself, which makes one clock more than fits. The system exclusive
  // below is likewise one byte longer than kMaxLength.
  for (int i = 0; i <= TMidiCycleMessages::kMaxMessages; ++i) many.push_back(0xF8);
  Bytes longSysex(TMidiCycleMessages::kMaxLength + 1, 0x11);
  longSysex.front() = 0xF0;
  for (const Bytes& buffer : {many, longSysex}) {
    EXPECT_FALSE(inCycle(buffer));
    // The refusal comes before the listener is asked, so it never sees a batch that has been cut
    // short.
    EXPECT_TRUE(listener.offered.empty());
  }
  // With one clock less the buffer holds exactly kMaxMessages, and that is still accepted.
  many.pop_back();
  EXPECT_TRUE(inCycle(many));
}

// Taken means that the receive thread need not see the buffer again. That holds for clocks
// switched off by the flag, for a message not yet complete, and when no listener is set.
TEST_F(CycleDispatchTest, BuffersWithNothingToDeliverAreTakenWithoutAskingTheListener) {
  input.SetTimingClock(false);
  EXPECT_TRUE(inCycle({0xF8, 0xF8}));
  EXPECT_TRUE(inCycle({0x90, 0x3C}));
  EXPECT_TRUE(listener.offered.empty());
  input.SetDataListener(nullptr);
  // Without a listener the bytes do not enter the stream. Otherwise this 7F would complete the
  // waiting note 90 3C, and there would be nothing left to drop below.
  EXPECT_TRUE(inCycle({0x7F}));
  input.SetDataListener(&listener);
  // The note cut short was taken into the stream, and the next status byte
  // drops it.
  EXPECT_EQ(split({0x90, 0x3C, 0x7F}), 1);
  // The two are the 90 and 3C of the dropped note. Neither the clocks held back by the flag nor
  // the byte that came without a listener count as ignored.
  EXPECT_EQ(input.GetIgnoredByteCount(), 2u);
}
