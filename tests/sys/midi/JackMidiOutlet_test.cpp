// The queue behind one JACK MIDI output port: messages split into events,
// written in the cycle their time falls in, long ones in chunks and blocks,
// flushed, refused when full. A fake port buffer stands in for JACK's.
#include "sys/midi/JackMidiOutlet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sys::JackCycleClock;
using sys::JackMidiBlock;
using sys::JackMidiBlocks;
using sys::JackMidiOutlet;
using Bytes = std::vector<uint8_t>;

// One write to the port as a test sees it: the frame offset within the cycle and the bytes. The
// defaulted comparison lets whole vectors of events be checked in one expectation.
struct Event {
  uint32_t offset;
  Bytes bytes;
  bool operator==(const Event&) const = default;
};

// A port buffer of `capacity` bytes per cycle that refuses events out of
// order, as JACK's does.
class FakeSink : public sys::JackMidiSink {
 public:
  explicit FakeSink(std::size_t capacity) : capacity_(capacity) {}
  std::size_t room() override { return capacity_ - used_; }
  // Equal offsets are accepted and only a step back is refused, so several messages may share a
  // frame. The pointer leads into the stored event, which lets the outlet's writes show up in
  // events() without a commit step.
  uint8_t* reserve(uint32_t offset, std::size_t size) override {
    if (size > room() || (!events_.empty() && offset < events_.back().offset)) return nullptr;
    used_ += size;
    events_.push_back({offset, Bytes(size)});
    return events_.back().bytes.data();
  }
  const std::vector<Event>& events() const { return events_; }

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::vector<Event> events_;
};

// Cycles of 64 frames, 1,333 us each, host time equal to JACK time.
JackCycleClock cycleClock(uint64_t n) {
  // Cycle 0 runs from 1,000,000 to 1,001,333 and cycle 1 begins where it ends, so no time falls
  // between two cycles. A packet stamped 0 lies before all of them and is therefore already due in
  // whichever cycle is drained first.
  return {64, 1'000'000 + n * 1333, 1'000'000 + (n + 1) * 1333, 0};
}
// The host time of a frame of cycle n.
uint64_t timeOf(uint64_t cycle, uint32_t frame) { return cycleClock(cycle).hostTimeOf(frame) + 1; }

struct Packet {
  uint64_t time;
  Bytes bytes;
};

sys::MIDIPacketListBuffer listOf(const std::vector<Packet>& packets) {
  // The header plus the space of each packet, added up beforehand, so that every add below finds
  // room and its result needs no null check.
  std::size_t size = sizeof(sys::MIDIPacketList);
  for (const Packet& p : packets) size += sys::MIDIPacketSpace(p.bytes.size());
  sys::MIDIPacketListBuffer buffer(size);
  sys::MIDIPacket* packet = sys::MIDIPacketListInit(buffer.list());
  for (const Packet& p : packets) {
    packet = sys::MIDIPacketListAdd(buffer.list(), buffer.size(), packet, p.time, p.bytes.size(),
                                    p.bytes.data());
  }
  return buffer;
}

// Needs a length of at least 2: with 1 the closing F7 would overwrite the F0, and an empty vector
// has no front.
Bytes sysexOf(std::size_t length) {
  Bytes bytes(length, 0x11);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

class OutletTest : public ::testing::Test {
 protected:
  explicit OutletTest(std::size_t capacity = 4096) : outlet(capacity, blocks, dropped) {}

  // The events of one cycle with `room` bytes of buffer.
  std::vector<Event> Drain(uint64_t cycle, std::size_t room = 1024) {
    // A new sink for each cycle, as with a real port buffer: unused room does not carry over, and
    // the check on the order of offsets starts afresh.
    FakeSink sink(room);
    outlet.drain(sink, cycleClock(cycle));
    return sink.events();
  }
  sys::MIDIStatus Queue(const std::vector<Packet>& packets) {
    // The list is a temporary that is gone after this statement, so a later Drain can find the
    // bytes only if the outlet has copied them.
    return outlet.queue(*listOf(packets).list());
  }
  // Blocks handed back so far, released.
  std::vector<JackMidiBlock> TakeBlocks() {
    std::vector<JackMidiBlock> taken;
    while (JackMidiBlock* block = blocks.take()) {
      // The fields are copied before the release, since the block may be used again afterwards.
      // The pointer stays null so that no test reads through it into a released block.
      taken.push_back({nullptr, block->length, block->request, block->completion});
      blocks.release(block);
    }
    return taken;
  }

  JackMidiBlocks blocks;
  std::atomic<uint64_t> dropped{0};
  // Declared after blocks and dropped because its constructor is given both: they exist before it
  // and are destroyed after it.
  JackMidiOutlet outlet;
};

TEST_F(OutletTest, EachMessageOfAPacketBecomesAnEventOfItsOwn) {
  // Nine bytes in one packet, split by status byte into 3 + 3 + 1 + 2. The packet's time of 0 is
  // past, so all four events land on offset 0.
  ASSERT_EQ(Queue({{0, {0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00, 0xF8, 0xC0, 0x05}}}), sys::kMidiOk);
  EXPECT_EQ(Drain(0),
            (std::vector<Event>{
                {0, {0x90, 0x3C, 0x7F}}, {0, {0x80, 0x3C, 0x00}}, {0, {0xF8}}, {0, {0xC0, 0x05}}}));
  // What was written has left the queue; a second drain must not repeat it.
  EXPECT_TRUE(Drain(1).empty());
}

TEST_F(OutletTest, AMessageWaitsForItsCycleAndHoldsBackThoseBehindIt) {
  // The second message is overdue at once but stands behind one for frame 10 of cycle 2. It keeps
  // its place and takes offset 10 too, as an offset of 0 after 10 would be refused by the port.
  ASSERT_EQ(Queue({{timeOf(2, 10), {0x90, 0x3C, 0x7F}}, {0, {0x80, 0x3C, 0x00}}}), sys::kMidiOk);
  EXPECT_TRUE(Drain(0).empty());
  EXPECT_TRUE(Drain(1).empty());
  EXPECT_EQ(Drain(2), (std::vector<Event>{{10, {0x90, 0x3C, 0x7F}}, {10, {0x80, 0x3C, 0x00}}}));
}

TEST_F(OutletTest, LateMessagesGoOutAtTheStartInTheirOrder) {
  // By cycle 3 the first two times have passed, so both move to offset 0. They stay in the order
  // of queueing although the second carries the earlier time, frame 20 against frame 40.
  ASSERT_EQ(Queue({{timeOf(0, 40), {0xB0, 0x07, 0x01}},
                   {timeOf(0, 20), {0xB0, 0x07, 0x02}},
                   {timeOf(3, 5), {0xB0, 0x07, 0x03}}}),
            sys::kMidiOk);
  EXPECT_EQ(Drain(3),
            (std::vector<Event>{
                {0, {0xB0, 0x07, 0x01}}, {0, {0xB0, 0x07, 0x02}}, {5, {0xB0, 0x07, 0x03}}}));
}

TEST_F(OutletTest, ALongMessageGoesInChunksAndAShortOneWaitsWhole) {
  const Bytes sysex = sysexOf(23);
  // Both messages are due at once, so the room of 6 bytes alone sets the pace. The note may
  // neither be cut nor slip in between two chunks of the sysex.
  ASSERT_EQ(Queue({{0, sysex}, {0, {0x90, 0x3C, 0x7F}}}), sys::kMidiOk);
  Bytes joined;
  for (uint64_t cycle = 0; cycle < 4; ++cycle) {
    const std::vector<Event> events = Drain(cycle, 6);
    ASSERT_EQ(events.size(), 1u) << cycle;
    joined.insert(joined.end(), events[0].bytes.begin(), events[0].bytes.end());
  }
  EXPECT_EQ(joined, sysex);  // 6 + 6 + 6 + 5: one byte of room is too little for the note
  EXPECT_EQ(Drain(4, 6), (std::vector<Event>{{0, {0x90, 0x3C, 0x7F}}}));
}

TEST_F(OutletTest, LongMessagesTravelInBlocksThatComeBackOnceWritten) {
  const Bytes sysex = sysexOf(2000);
  ASSERT_EQ(Queue({{0, sysex}}), sys::kMidiOk);
  // Before the drain the block still holds unsent bytes, so it must not be on its way back yet.
  EXPECT_TRUE(TakeBlocks().empty());
  const std::vector<Event> events = Drain(0, 4096);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].bytes, sysex);
  const auto blocks = TakeBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].length, 2000u);
  // Null marks a block that carried packet data, in contrast to one that stands for a sender's
  // sysex request.
  EXPECT_EQ(blocks[0].request, nullptr);
}

TEST_F(OutletTest, ASysexRequestComesBackOnlyWhenItsLastByteIsWritten) {
  const Bytes data = sysexOf(30);
  sys::MIDISysexSendRequest request;
  request.data = data.data();
  request.bytesToSend = 30;
  // Set beforehand so that the check after queueing proves that accepting the request clears the
  // flag.
  request.complete.store(true);
  ASSERT_EQ(outlet.queueSysex(&request), sys::kMidiOk);
  EXPECT_FALSE(request.complete.load());
  Bytes joined;
  // Thirty bytes at 10 a cycle take three cycles. Before each drain nothing may have come back: an
  // early return would tell the sender it is finished with data that is still being read.
  for (uint64_t cycle = 0; cycle < 3; ++cycle) {
    EXPECT_TRUE(TakeBlocks().empty()) << cycle;
    for (const Event& event : Drain(cycle, 10)) {
      joined.insert(joined.end(), event.bytes.begin(), event.bytes.end());
    }
  }
  EXPECT_EQ(joined, data);
  const auto blocks = TakeBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].request, &request);
}

class SmallOutletTest : public OutletTest {
 protected:
  SmallOutletTest() : OutletTest(64) {}
};

TEST(JackMidiOutlet, AnOutletWaitingForItsConnectionHoldsEverythingBack) {
  JackMidiBlocks blocks;
  std::atomic<uint64_t> dropped{0};
  JackMidiOutlet outlet(4096, blocks, dropped, true);
  ASSERT_EQ(outlet.queue(*listOf({{0, {0x90, 0x3C, 0x7F}}}).list()), sys::kMidiOk);
  FakeSink waiting(1024);
  // The note is due, yet nothing is written and nothing is lost: the drain in cycle 1, after
  // connected(), still delivers it.
  outlet.drain(waiting, cycleClock(0));
  EXPECT_TRUE(waiting.events().empty());
  ASSERT_TRUE(outlet.waitsForConnection());
  outlet.connected();
  FakeSink connected(1024);
  outlet.drain(connected, cycleClock(1));
  EXPECT_EQ(connected.events(), (std::vector<Event>{{0, {0x90, 0x3C, 0x7F}}}));
}

TEST_F(SmallOutletTest, AFullRingRefusesWhatDoesNotFitAndCountsIt) {
  // Each note takes 19 bytes of the 64: the fourth does not fit.
  const uint64_t later = timeOf(100, 0);
  // Three notes take 57 bytes and leave 7, too few for another 19. The status reports the refusal
  // although the first three messages of the same packet were accepted.
  EXPECT_EQ(Queue({{later, {0x90, 1, 1, 0x90, 2, 1, 0x90, 3, 1, 0x90, 4, 1}}}),
            sys::kMidiQueueFull);
  EXPECT_EQ(dropped.load(), 1u);
  // Nothing was drained in between, so both notes are refused and counted one by one: 1 + 2 = 3.
  EXPECT_EQ(Queue({{later, {0x90, 5, 1}}, {later, {0x90, 6, 1}}}), sys::kMidiQueueFull);
  EXPECT_EQ(dropped.load(), 3u);
  const std::vector<Event> events = Drain(100);
  // The refusals did not disturb what was already in the ring.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].bytes, (Bytes{0x90, 3, 1}));
}

TEST_F(OutletTest, AFlushDropsEverythingQueuedSoFarAndReturnsItsBlocks) {
  ASSERT_EQ(Queue({{0, sysexOf(40)}}), sys::kMidiOk);
  ASSERT_EQ(Drain(0, 8).size(), 1u);  // the sysex is under way
  ASSERT_EQ(Queue({{timeOf(5, 0), {0x90, 0x3C, 0x7F}}, {0, sysexOf(1500)}}), sys::kMidiOk);
  // Three things are pending here: the 32 bytes left of the first sysex, a note for cycle 5 and a
  // sysex of 1500 bytes in a block. None of them may come out after this.
  outlet.flush();
  ASSERT_EQ(Queue({{0, {0xB0, 0x7B, 0x00}}}), sys::kMidiOk);
  EXPECT_EQ(Drain(1), (std::vector<Event>{{0, {0xB0, 0x7B, 0x00}}}));
  // Cycle 6 lies past the flushed note's time, so a note that had merely been waiting would appear
  // here.
  EXPECT_TRUE(Drain(6).empty());
  // The block of the 1500 byte sysex. The one of 40 bytes travelled without a block, so there is
  // nothing of it to return.
  EXPECT_EQ(TakeBlocks().size(), 1u);
  // A flush is asked for, so what it discards does not count as dropped; that counter is for
  // messages refused for lack of room.
  EXPECT_EQ(dropped.load(), 0u);
}

TEST_F(OutletTest, AbandoningHandsBackEveryBlockStillQueued) {
  const Bytes data = sysexOf(10);
  sys::MIDISysexSendRequest request;
  request.data = data.data();
  request.bytesToSend = 10;
  // Three states to abandon: a block partly written after the drain below, one waiting for cycle
  // 9, and a sysex request queued behind it.
  ASSERT_EQ(Queue({{0, sysexOf(1000)}, {timeOf(9, 0), sysexOf(700)}}), sys::kMidiOk);
  ASSERT_EQ(outlet.queueSysex(&request), sys::kMidiOk);
  ASSERT_EQ(Drain(0, 100).size(), 1u);  // the first block is under way
  outlet.abandon();
  const auto blocks = TakeBlocks();
  // The blocks come back in the order they were queued, which puts the request last. Its sender
  // learns in this way that the data is no longer needed.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2].request, &request);
  // A sender that still holds the outlet is refused.
  EXPECT_EQ(Queue({{0, {0x90, 0x3C, 0x7F}}}), sys::kMidiInvalidEndpoint);
  EXPECT_EQ(outlet.queueSysex(&request), sys::kMidiInvalidEndpoint);
}

}  // namespace
