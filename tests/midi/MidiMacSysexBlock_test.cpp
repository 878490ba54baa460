// The block of a waiting sysex send is freed exactly once, whether the
// sender or the service's completion procedure lets go last. The sanitizers
// make the faults visible: a second free or a late read of the waiting flag
// is reported by AddressSanitizer, a block nobody frees by its leak check at
// exit, an unordered hand-over by ThreadSanitizer.
#include "midi/MidiMacSysexBlock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/midi/MidiMacTestSupport.h"
#include "tests/support/MidiServiceTestSupport.h"

namespace midi_mac_test {
namespace {

using sys::testing::FailNextCall;
using sys::testing::MidiOperation;
using sys::testing::SentTo;

const std::vector<uint8_t> kMessage = {0xF0, 0x7E, 0x01, 0x02, 0xF7};

// Holds the service's receive thread inside a read procedure until opened,
// so that deliveries queued behind it wait.
class ReceiveThreadHold {
 public:
  ReceiveThreadHold() {
    EXPECT_EQ(sys::MIDIClientCreate(nullptr, nullptr, nullptr, &client_), sys::kMidiOk);
    EXPECT_EQ(
        sys::MIDIDestinationCreate(client_, nullptr, &ReceiveThreadHold::Read, this, &destination_),
        sys::kMidiOk);
    EXPECT_EQ(sys::MIDIOutputPortCreate(client_, nullptr, &port_), sys::kMidiOk);
  }
  // Lets the receive thread go and waits until it has left the read
  // procedure (disposing of the client waits for a delivery in progress).
  ~ReceiveThreadHold() {
    Release();
    sys::MIDIClientDispose(client_);
  }
  ReceiveThreadHold(const ReceiveThreadHold&) = delete;
  ReceiveThreadHold& operator=(const ReceiveThreadHold&) = delete;

  // Returns once the receive thread is held.
  void Hold() {
    sys::MIDIPacketListBuffer buffer(64);
    const uint8_t clock = 0xF8;
    sys::MIDIPacketListAdd(buffer.list(), buffer.size(), sys::MIDIPacketListInit(buffer.list()), 0,
                           1, &clock);
    ASSERT_EQ(sys::MIDISend(port_, destination_, buffer.list()), sys::kMidiOk);
    ASSERT_TRUE(held_.Wait());
  }
  void Release() { release_.Open(); }

 private:
  static void Read(const sys::MIDIPacketList*, void* refCon, void*) {
    auto* self = static_cast<ReceiveThreadHold*>(refCon);
    self->held_.Open();
    self->release_.Wait();
  }

  sys::MIDIClientRef client_ = 0;
  sys::MIDIEndpointRef destination_ = 0;
  sys::MIDIPortRef port_ = 0;
  midi_test::Gate held_;
  midi_test::Gate release_;
};

TEST(MidiMacSysexBlock, ASenderThatLetsGoBeforeCompletionLeavesTheFreeingToTheCompletion) {
  const AddedDevice keys = AddKeys();
  ReceiveThreadHold hold;
  hold.Hold();
  MidiMacSysexBlock* block = MidiMacSysexBlock::Create(keys.destinations[0], kMessage.data(),
                                                       static_cast<uint32_t>(kMessage.size()));
  ASSERT_EQ(block->Start(), sys::kMidiOk);
  EXPECT_FALSE(block->IsComplete());
  block->ReleaseBySender();
  hold.Release();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Concatenated(SentTo(keys.destinations[0])), kMessage);
}

TEST(MidiMacSysexBlock, ASenderThatLetsGoAfterTheCompletionFreesTheBlock) {
  const AddedDevice keys = AddKeys();
  MidiMacSysexBlock* block = MidiMacSysexBlock::Create(keys.destinations[0], kMessage.data(),
                                                       static_cast<uint32_t>(kMessage.size()));
  ASSERT_EQ(block->Start(), sys::kMidiOk);
  ASSERT_TRUE(Idle());  // the completion procedure has run
  EXPECT_TRUE(block->IsComplete());
  block->ReleaseBySender();
  EXPECT_EQ(Concatenated(SentTo(keys.destinations[0])), kMessage);
}

TEST(MidiMacSysexBlock, ABlockTheServiceRefusedIsDiscardedByTheSender) {
  const AddedDevice keys = AddKeys();
  FailNextCall(MidiOperation::kSendSysex, sys::kMidiServerCommunication);
  MidiMacSysexBlock* block = MidiMacSysexBlock::Create(keys.destinations[0], kMessage.data(),
                                                       static_cast<uint32_t>(kMessage.size()));
  EXPECT_EQ(block->Start(), sys::kMidiServerCommunication);
  block->Discard();
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(SentTo(keys.destinations[0]).empty());
}

TEST(MidiMacSysexBlock, TheDataIsACopyTakenWhenTheBlockIsMade) {
  const AddedDevice keys = AddKeys();
  ReceiveThreadHold hold;
  hold.Hold();
  std::vector<uint8_t> data = kMessage;
  MidiMacSysexBlock* block = MidiMacSysexBlock::Create(keys.destinations[0], data.data(),
                                                       static_cast<uint32_t>(data.size()));
  ASSERT_EQ(block->Start(), sys::kMidiOk);
  data.assign(data.size(), 0);
  hold.Release();
  ASSERT_TRUE(Idle());
  block->ReleaseBySender();
  EXPECT_EQ(Concatenated(SentTo(keys.destinations[0])), kMessage);
}

// A sender that lets go the moment it sees the completion flag races the
// completion procedure, which runs right after the service sets the flag.
TEST(MidiMacSysexBlock, SendersLettingGoTheMomentTheSendCompletesNeverShareAFree) {
  const AddedDevice keys = AddKeys();
  constexpr int kThreads = 4;
  constexpr int kSends = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kSends; ++i) {
        MidiMacSysexBlock* block = MidiMacSysexBlock::Create(
            keys.destinations[0], kMessage.data(), static_cast<uint32_t>(kMessage.size()));
        ASSERT_EQ(block->Start(), sys::kMidiOk);
        while (!block->IsComplete()) std::this_thread::yield();
        block->ReleaseBySender();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(SentTo(keys.destinations[0]).size(), static_cast<std::size_t>(kThreads * kSends));
}

}  // namespace
}  // namespace midi_mac_test
