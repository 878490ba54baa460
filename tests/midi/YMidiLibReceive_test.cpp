// The virtual-port library's receiving side: other programs sending to our
// virtual destinations, the queue and how messages are taken from it, long
// messages and the truncated flag, waiting readers and their wake-ups, and
// ports removed while data is delivered and read.
#include "midi/YMidiLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "YMidiLibTestSupport.h"
#include "base/AutoDelete.h"
#include "base/YThread.h"
#include "tests/support/WaitUntil.h"

namespace ymidi_test {
namespace {

using sys::testing::SendAsOtherProgram;

// Plays another program that sends packets to a virtual destination and compares what comes back
// out of the port's queue. The usual path is AddPort, Connect for input, SendToUs, then Idle, so
// that delivery has finished before takeNow reads without blocking and turns the result into a
// Taken. The tests of blocking reads put YMIDI_Receive on a thread of its own and watch the port's
// waiter, so that a disconnect, removal or cancellation hits a reader that is already waiting. The
// fixture empties the Manager after each test, because the ports live in that shared instance.
struct Taken {
  int32_t result;
  int32_t type;
  int32_t flags;
  uint32_t shortMessage;
  std::vector<uint8_t> bytes;

  // Compares the unused fields too: a short message must come with no bytes and a long one with a
  // shortMessage of 0, since takeNow copies both from the record.
  bool operator==(const Taken&) const = default;
};

// Lets a failed EXPECT_EQ print the message. The stream goes back to decimal before the byte
// count, which would otherwise appear in hexadecimal.
std::ostream& operator<<(std::ostream& out, const Taken& t) {
  out << "{result " << t.result << ", type " << t.type << ", flags " << t.flags << ", short 0x"
      << std::hex << t.shortMessage << std::dec << ", " << t.bytes.size() << " bytes}";
  return out;
}

// The first byte on the wire is the lowest byte of the value: 0x7F3C90 stands for 90 3C 7F.
Taken shortTaken(uint32_t message) { return {kYMIDINoError, kYMIDIShortMessage, 0, message, {}}; }
Taken longTaken(std::vector<uint8_t> bytes, int32_t flags = 0) {
  return {kYMIDINoError, kYMIDILongMessage, flags, 0, std::move(bytes)};
}

Taken takeNow(uint32_t handle, std::size_t bufferSize = 15360) {
  Message message(bufferSize);
  const int32_t result = YMIDI_Receive_NB(handle, &message.record);
  // After a failure the record is not looked at; zeros and no bytes are returned, so callers
  // compare just the result.
  if (result != kYMIDINoError) return {result, 0, 0, 0, {}};
  return {result, message.record.type, message.record.flags, message.record.shortMessage,
          message.bytes()};
}

class YMidiReceiveTest : public YMidiLibTest {
 protected:
  // Taking index 0 again and again reaches all ports, because a removal moves the later ones down.
  void TearDown() override {
    while (YMIDI_GetPortCount() > 0) Manager::instance().removePortAtIndex(0);
    YeloSystem::shutdown();
  }

  // Another program sends the packets to our destination of that name.
  static void SendToUs(const std::u32string& destination, const std::vector<TimedPacket>& packets) {
    const sys::MIDIEndpointRef endpoint = EndpointNamed(false, destination);
    // A failed ASSERT leaves this helper but not the calling test, which runs on and then fails on
    // the messages it misses.
    ASSERT_NE(endpoint, 0u);
    ASSERT_EQ(SendAsOtherProgram(endpoint, packets), sys::kMidiOk);
  }

  // A port with a destination, added through the Manager so that the test
  // can watch its waiter; IDs as the records of YMIDI_AddPort give them.
  static Port* AddWatchedPort(const wchar_t* id, const wchar_t* destinationName) {
    // YMIDI_AddPort is bypassed here, so the device is initialised by hand. The checks are EXPECT
    // because ASSERT needs a function that returns void.
    EXPECT_EQ(Manager::instance().initMidiDevice(), sys::kMidiOk);
    Port* port = Manager::instance().addPort();
    sys::SystemStringRef idText = sys::StringCreateWithWide(id);
    sys::SystemStringRef name = sys::StringCreateWithWide(destinationName);
    port->setSid(idText);
    EXPECT_EQ(port->initOutputPort(name), sys::kMidiOk);
    // The test gives up its own references at this point. Connect finds the port by its ID later
    // on, so the port has to hold on to the text itself.
    sys::StringRelease(idText);
    sys::StringRelease(name);
    return port;
  }
};

TEST_F(YMidiReceiveTest, MessagesSentByAnotherProgramAreTakenInOrderShortOrLong) {
  // The record's IN name becomes our source and its OUT name our destination, seen from the other
  // program; that is why "Our In" comes last.
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  const std::vector<uint8_t> sysex = SysEx(10);
  std::vector<uint8_t> sysexAndClock = sysex;
  sysexAndClock.push_back(0xF8);

  // Seven packets, then one more, give ten messages. A packet is split at its status bytes, but
  // nothing is joined across packets: F0 01 02 and the following 03 04 F7 come out as two long
  // messages. Incomplete short messages such as 90 3C are handed over as long ones.
  SendToUs(U"Our In", {{0, {0x90, 0x3C, 0x7F, 0xC0, 0x05}},
                       {0, {}},
                       {0, sysexAndClock},
                       {0, {0x01, 0x02, 0x80, 0x3C, 0x00}},
                       {0, {0x90, 0x3C}},
                       {0, {0xC0}},
                       {0, {0xF0, 0x01, 0x02}}});
  SendToUs(U"Our In", {{0, {0x03, 0x04, 0xF7}}});
  // Without this wait the non-blocking reads below could find the queue empty while packets are
  // still under way.
  ASSERT_TRUE(Idle());

  const std::vector<Taken> expected = {shortTaken(0x7F3C90),
                                       shortTaken(0x05C0),  // two messages in one packet
                                       longTaken(sysex),
                                       shortTaken(0xF8),  // the empty packet is ignored
                                       longTaken({0x01, 0x02}),
                                       shortTaken(0x003C80),  // a run of data bytes
                                       longTaken({0x90, 0x3C}),
                                       longTaken({0xC0}),  // cut short: as they came
                                       longTaken({0xF0, 0x01, 0x02}),
                                       longTaken({0x03, 0x04, 0xF7})};  // sysex over two packets
  for (const Taken& want : expected) EXPECT_EQ(takeNow(handle), want);
  EXPECT_EQ(takeNow(handle).result, kYMIDINoMoreData);
}

TEST_F(YMidiReceiveTest, DataArrivingWithoutAReaderIsDropped) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  SendToUs(U"Our In", {{0, {0x90, 0x3C, 0x7F}}});
  // A writer does not count as a reader, so the second note is dropped like the first.
  const uint32_t writer = Connect(record, kYMIDIConnectOutput);
  SendToUs(U"Our In", {{0, {0x90, 0x3D, 0x7F}}});
  // Both notes must have been delivered before the reader connects; one arriving later would be
  // queued and break the check for an empty queue.
  ASSERT_TRUE(Idle());

  const uint32_t reader = Connect(record, kYMIDIConnectInput);
  // The handle belongs to the port and not to the connection, so both calls return the same value.
  EXPECT_EQ(reader, writer);
  EXPECT_EQ(takeNow(reader).result, kYMIDINoMoreData);
  SendToUs(U"Our In", {{0, {0x90, 0x3E, 0x7F}}});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(takeNow(reader), shortTaken(0x7F3E90));
}

// Sends the packets to our destination in lists of at most 100.
void sendInBatches(const std::u32string& destination, const std::vector<TimedPacket>& packets) {
  const sys::MIDIEndpointRef endpoint = EndpointNamed(false, destination);
  ASSERT_NE(endpoint, 0u);
  // The last batch takes what is left: 250 packets go out as 100, 100 and 50.
  for (std::size_t start = 0; start < packets.size(); start += 100) {
    const std::size_t end = std::min(packets.size(), start + 100);
    ASSERT_EQ(SendAsOtherProgram(endpoint, {packets.begin() + static_cast<std::ptrdiff_t>(start),
                                            packets.begin() + static_cast<std::ptrdiff_t>(end)}),
              sys::kMidiOk);
  }
}

struct Dropped {
  uint64_t packets = 0;
  uint64_t bytes = 0;
  bool operator==(const Dropped&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Dropped& d) {
  return out << "{" << d.packets << " packets, " << d.bytes << " bytes}";
}
// EXPECT and not ASSERT, as the function returns a value; the counts start at 0 in case the call
// fails and leaves them alone.
Dropped droppedBy(uint32_t handle) {
  Dropped dropped;
  EXPECT_EQ(YMIDI_GetDroppedData(handle, &dropped.packets, &dropped.bytes), kYMIDINoError);
  return dropped;
}

TEST_F(YMidiReceiveTest, AQueueFullOfPacketsDropsAndCountsNewOnesAndKeepsWhatIsQueued) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  std::vector<TimedPacket> notes;
  for (int i = 0; i < Port::kMaxQueuedPackets + 5; ++i) {
    // The index is spread over the two data bytes so that each note can be told apart: 300 gives
    // 0x2C and 0x02. Both stay below 128, as data bytes must, while the index is under 16384.
    notes.push_back({0, {0x90, static_cast<uint8_t>(i % 128), static_cast<uint8_t>(i / 128)}});
  }
  sendInBatches(U"Our In", notes);
  ASSERT_TRUE(Idle());
  // Nobody reads during the sending, so the last five notes find the queue full: 5 packets of 3
  // bytes are 15 bytes.
  EXPECT_EQ(droppedBy(handle), (Dropped{5, 15}));

  // The oldest notes must still be there in their order. Note 300 is expected as 0x022C90.
  for (int i = 0; i < Port::kMaxQueuedPackets; ++i) {
    ASSERT_EQ(takeNow(handle), shortTaken(0x90u | static_cast<uint32_t>(i % 128) << 8 |
                                          static_cast<uint32_t>(i / 128) << 16))
        << i;
  }
  EXPECT_EQ(takeNow(handle).result, kYMIDINoMoreData);
  // Read, the queue has room again.
  SendToUs(U"Our In", {{0, {0xC0, 0x05}}});
  ASSERT_TRUE(Idle());
  EXPECT_EQ(takeNow(handle), shortTaken(0x05C0));
  // Reading makes room but does not reset the counts of dropped data.
  EXPECT_EQ(droppedBy(handle), (Dropped{5, 15}));
  // This is the sole port, so the next handle names nothing.
  EXPECT_EQ(YMIDI_GetDroppedData(handle + 1, nullptr, nullptr), kYMIDIInvalidHandle);
}

TEST_F(YMidiReceiveTest, AQueueFullOfBytesDropsOnlyThePacketsThatDoNotFit) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  // Sixteen dumps of 65,535 bytes leave room for 16 bytes of the 1 MiB.
  const std::vector<uint8_t> dump = SysEx(65535);
  std::vector<TimedPacket> packets(16, TimedPacket{0, dump});
  packets.push_back({0, dump});       // does not fit
  packets.push_back({0, SysEx(16)});  // fits exactly
  packets.push_back({0, {0xF8}});     // the queue is full
  // One list per packet, in order, since the result depends on what is already queued when each
  // one arrives.
  for (const TimedPacket& packet : packets) SendToUs(U"Our In", {packet});
  ASSERT_TRUE(Idle());
  // The seventeenth dump (65,535 bytes) and the clock (1 byte) were refused. A refused packet does
  // not close the queue, which is why the 16 bytes sent after that dump still got in.
  EXPECT_EQ(droppedBy(handle), (Dropped{2, 65536}));

  // The buffer is as large as the dump; the default of 15360 bytes would split it into parts.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(takeNow(handle, dump.size()), longTaken(dump)) << i;
  EXPECT_EQ(takeNow(handle), longTaken(SysEx(16)));
  EXPECT_EQ(takeNow(handle).result, kYMIDINoMoreData);
}

TEST_F(YMidiReceiveTest, ALongMessageBeyondTheBufferComesInPartsAndTheFirstIsMarkedTruncated) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  const std::vector<uint8_t> sysex = SysEx(20000);
  SendToUs(U"Our In", {{0, sysex}, {0, SysEx(15360)}});
  ASSERT_TRUE(Idle());

  // The 20000 bytes come as 15360 and then 4640.
  EXPECT_EQ(takeNow(handle),
            longTaken({sysex.begin(), sysex.begin() + 15360}, kYMIDIMessageTruncated));
  // The rest carries no flag and does not begin with F0, so a reader has to remember the truncated
  // flag of the part before to join the two.
  EXPECT_EQ(takeNow(handle), longTaken({sysex.begin() + 15360, sysex.end()}));
  // One that fits exactly is not truncated.
  EXPECT_EQ(takeNow(handle), longTaken(SysEx(15360)));
  EXPECT_EQ(takeNow(handle).result, kYMIDINoMoreData);
}

TEST_F(YMidiReceiveTest, ReceivingChecksTheRecordTheHandleAndTheReader) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t writer = Connect(record, kYMIDIConnectOutput);
  Message good;
  Message noBuffer;
  // The vector inside Message still owns the memory; just the pointer the library sees is cleared.
  noBuffer.record.buffer = nullptr;
  Message noSize;
  noSize.record.bufferSize = 0;
  // The same refusals are expected from the blocking call, which must return at once here, as no
  // data is ever sent.
  for (const bool wait : {false, true}) {
    SCOPED_TRACE(wait ? "YMIDI_Receive" : "YMIDI_Receive_NB");
    const auto receive = wait ? &YMIDI_Receive : &YMIDI_Receive_NB;
    // The handle is valid but has no reader, so these three results also show that the record is
    // checked before the reader is.
    EXPECT_EQ(receive(writer, nullptr), kYMIDIInvalidParameter);
    EXPECT_EQ(receive(writer, &noBuffer.record), kYMIDIInvalidParameter);
    EXPECT_EQ(receive(writer, &noSize.record), kYMIDIInvalidParameter);
    EXPECT_EQ(receive(writer + 1, &good.record), kYMIDIInvalidHandle);
    EXPECT_EQ(receive(writer, &good.record), kYMIDINotOpenForInput);
  }
}

TEST_F(YMidiReceiveTest, AWaitingReaderIsWokenForEveryPacketNoneIsLostAndOrderIsKept) {
  Record record(L"P", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  constexpr int kCount = 2000;
  std::vector<uint32_t> received;
  // The vector belongs to this thread until the join, so it needs no lock.
  std::thread reader([&] {
    Message message;
    while (static_cast<int>(received.size()) < kCount) {
      if (YMIDI_Receive(handle, &message.record) != kYMIDINoError) return;
      received.push_back(message.record.shortMessage);
    }
  });
  const sys::MIDIEndpointRef destination = EndpointNamed(false, U"Our In");
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(SendAsOtherProgram(destination, {{0, {0xB0, 0x07, static_cast<uint8_t>(i % 128)}}}),
              sys::kMidiOk);
  }
  // Returns once all 2000 messages have been taken or a receive has failed.
  reader.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    // Message 200 carries 200 % 128 = 72, so 0x4807B0 is expected.
    ASSERT_EQ(received[i], 0x0007B0u | static_cast<uint32_t>(i % 128) << 16) << i;
  }
}

TEST_F(YMidiReceiveTest, DisconnectingTheLastReaderWakesAWaitingReceiveWhichReturnsInvalidHandle) {
  Port* port = AddWatchedPort(L"P", L"Our In");
  // Names the port above by its ID; the two name pointers are null.
  Record record(L"P", L"", L"", 2);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  // The async policy forces a separate thread. A deferred call would not start before get(), and
  // the wait for the waiter would run out.
  auto receiving = std::async(std::launch::async, [&] {
    Message message;
    return YMIDI_Receive(handle, &message.record);
  });
  ASSERT_TRUE(waitUntil([&] { return port->getWaiter() != nullptr; }));
  EXPECT_EQ(port->getWaiter(), port);
  EXPECT_EQ(YMIDI_Disconnect(handle, kYMIDIConnectInput), kYMIDINoError);
  // The bounded wait comes first, so a reader that was not woken shows up as a failed check before
  // get() could block on it.
  ASSERT_EQ(receiving.wait_for(kTimeout), std::future_status::ready);
  EXPECT_EQ(receiving.get(), kYMIDIInvalidHandle);
  // The waiter is cleared again once the reader has left.
  EXPECT_EQ(port->getWaiter(), nullptr);
}

TEST_F(YMidiReceiveTest, RemovingAPortWakesItsWaitingReadersEvenWithReadersLeft) {
  AddWatchedPort(L"Keep", L"Kept In");
  Port* port = AddWatchedPort(L"P", L"Our In");
  Record record(L"P", L"", L"", 2);
  // Two readers: the removal lowers the count to 1, which alone wakes nobody.
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  Connect(record, kYMIDIConnectInput);
  std::vector<std::future<int32_t>> readers;
  for (int i = 0; i < 2; ++i) {
    readers.push_back(std::async(std::launch::async, [&] {
      Message message;
      return YMIDI_Receive(handle, &message.record);
    }));
  }
  // Shows one waiting reader; the other may not have called yet. Both end the same way, as a late
  // call finds that its handle no longer names a port.
  ASSERT_TRUE(waitUntil([&] { return port->getWaiter() != nullptr; }));
  // The port object must not be touched from here on, since the removal deletes it.
  EXPECT_EQ(YMIDI_RemovePort(&record.info), kYMIDINoError);
  for (auto& reader : readers) {
    ASSERT_EQ(reader.wait_for(kTimeout), std::future_status::ready);
    EXPECT_EQ(reader.get(), kYMIDIInvalidHandle);
  }
  // The port "Keep" is left, so the removal touched just the port it was asked for.
  EXPECT_EQ(YMIDI_GetPortCount(), 1);
}

// A reader thread that only waits in YMIDI_Receive, to be cancelled there.
class BlockedReader : public YThread {
 public:
  explicit BlockedReader(uint32_t handle) : YThread(0, "BlockedReader"), handle_(handle) {}
  // Kill is called here and not left to the base class, because Execute uses handle_, which is
  // gone by the time the base destructor runs.
  ~BlockedReader() override { Kill(); }
  void Execute() override {
    Message message;
    // Has no exit of its own. With the port removed, the call would return at once and the loop
    // would spin, so the thread has to be cancelled first.
    for (;;) YMIDI_Receive(handle_, &message.record);
  }

 private:
  const uint32_t handle_;
};

TEST_F(YMidiReceiveTest, AReaderCancelledWhileWaitingLeavesThePortUsableAndRemovable) {
  Port* port = AddWatchedPort(L"P", L"Our In");
  Record record(L"P", L"", L"", 2);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  {
    BlockedReader reader(handle);
    ASSERT_EQ(reader.Start(), 1);
    ASSERT_TRUE(waitUntil([&] { return port->getWaiter() != nullptr; }));
    reader.Cancel();
    // Cancel is expected to return after the thread has ended, so nothing waits on the port any
    // more.
    EXPECT_EQ(reader.isActive(), 0);
  }
  // The queue's mutex was given up: data still arrives and can be taken.
  SendToUs(U"Our In", {{0, {0x90, 0x3C, 0x7F}}});
  ASSERT_TRUE(Idle());
  Message message;
  // The blocking call is fine here: Idle has returned, so the note is already queued.
  EXPECT_EQ(YMIDI_Receive(handle, &message.record), kYMIDINoError);
  EXPECT_EQ(message.record.shortMessage, 0x7F3C90u);
  // The cancelled reader left receive, so the removal does not wait for it.
  EXPECT_EQ(YMIDI_RemovePort(&record.info), kYMIDINoError);
}

TEST_F(YMidiReceiveTest, TakingBytesOffThePortsQueueDirectly) {
  Port* port = Manager::instance().addPort();
  sys::MIDIPacketListBuffer buffer(272);
  sys::MIDIPacket* packet = sys::MIDIPacketListInit(buffer.list());
  const uint8_t bytes[] = {0x90, 0x3C, 0x7F, 0xC0, 0x05};
  packet = sys::MIDIPacketListAdd(buffer.list(), buffer.size(), packet, 0, sizeof(bytes), bytes);
  ASSERT_NE(packet, nullptr);
  // No reader is connected, yet the packet is queued: packetReceived does not ask for one.
  port->packetReceived(packet);
  port->packetReceived(nullptr);
  // Takes away 90 3C 7F and leaves C0 05, so a packet can be used up in pieces and reading goes on
  // in the middle of it.
  port->dequeuePacketBytes(3);
  Message message;
  EXPECT_EQ(port->getMessage(message.record), kYMIDINoError);
  EXPECT_EQ(message.record.shortMessage, 0x05C0u);
  EXPECT_EQ(port->getMessage(message.record), kYMIDINoMoreData);
  port->dequeuePacketBytes(3);  // nothing queued: nothing happens
}

// Under ThreadSanitizer: another program keeps sending to our destination
// and a reader keeps reading while the port is removed; the deletion waits
// for the delivery in flight and for the reader.
TEST_F(YMidiReceiveTest, RemovingAPortWhileDataIsDeliveredAndReadIsSafe) {
  // Each round makes a new port and new threads, to vary how the removal meets the other two.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Record record(L"P", L"Our Out", L"Our In", 3);
    AddPort(record);
    const uint32_t handle = Connect(record, kYMIDIConnectInput);
    const sys::MIDIEndpointRef destination = EndpointNamed(false, U"Our In");
    std::atomic<int> taken{0};
    std::thread reader([&] {
      Message message;
      while (YMIDI_Receive(handle, &message.record) == kYMIDINoError) taken.fetch_add(1);
    });
    std::thread sender([&] {
      // Ends when a send fails, which happens once the destination has been disposed of.
      while (SendAsOtherProgram(destination, {{0, {0x90, 0x3C, 0x7F}}, {0, SysEx(100)}}) ==
             sys::kMidiOk) {
      }
    });
    // Twenty messages taken show that the sender and the reader are both running when the removal
    // begins.
    ASSERT_TRUE(waitUntil([&] { return taken.load() >= 20; }));
    ASSERT_EQ(YMIDI_RemovePort(&record.info), kYMIDINoError);
    // The joins must follow the removal, since it is what ends both loops.
    sender.join();
    reader.join();
    EXPECT_EQ(YMIDI_GetPortCount(), 0);
  }
}

// Under ThreadSanitizer: ports come and go (past the list's first growth)
// while a reader of another port keeps reading, and nothing it reads is lost.
TEST_F(YMidiReceiveTest, PortsComingAndGoingDoNotDisturbAReaderOfAnotherPort) {
  Record record(L"Reader", L"Our Out", L"Our In", 3);
  AddPort(record);
  const uint32_t handle = Connect(record, kYMIDIConnectInput);
  constexpr int kCount = 300;
  std::vector<uint32_t> received;
  std::thread reader([&] {
    Message message;
    while (static_cast<int>(received.size()) < kCount &&
           YMIDI_Receive(handle, &message.record) == kYMIDINoError) {
      received.push_back(message.record.shortMessage);
    }
  });
  const sys::MIDIEndpointRef destination = EndpointNamed(false, U"Our In");
  // A Record cannot be copied or moved, and its info points into its own strings; held by pointer,
  // it stays in place while the vector grows.
  std::vector<std::unique_ptr<Record>> others;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(SendAsOtherProgram(destination, {{0, {0xB0, 0x07, static_cast<uint8_t>(i % 128)}}}),
              sys::kMidiOk);
    // Passes 0 to 39 add a port each, passes 40 to 79 remove them in the same order (pass 40
    // removes Other0), and the rest just send.
    if (i < 40) {
      others.push_back(std::make_unique<Record>(L"Other" + std::to_wstring(i), L"", L"", 3));
      AddPort(*others.back());
    } else if (i < 80) {
      ASSERT_EQ(YMIDI_RemovePort(&others[i - 40]->info), kYMIDINoError);
    }
  }
  reader.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(received[i], 0x0007B0u | static_cast<uint32_t>(i % 128) << 16) << i;
  }
  // The reader's own port is the one left.
  EXPECT_EQ(YMIDI_GetPortCount(), 1);
}

}  // namespace
}  // namespace ymidi_test
