/*
 * Builds packet lists in buffers of known size and walks them again, checking times, bytes, counts
 * and total size. Adding works as a chain: the init call gives the position for the first packet,
 * and each add takes the last position and returns the packet it wrote, or null. The limits are
 * tried from both sides: a list one byte too small, a packet one byte too long, and a missing
 * packet or data pointer. A refused add must leave the packet count as it was.
 */
#include "sys/midi/MidiPacketList.h"

#include <gtest/gtest.h>

#include <vector>

namespace sys {
namespace {

std::vector<uint8_t> BytesOf(const MIDIPacket& packet) {
  return {packet.data(), packet.data() + packet.length};
}

TEST(MidiPacketList, PacketsFollowEachOtherWithTheirTimesAndBytes) {
  MIDIPacketListBuffer buffer(272);
  MIDIPacketList* list = buffer.list();
  const uint8_t noteOn[] = {0x90, 0x3C, 0x7F};
  const uint8_t program[] = {0xC0, 0x05};
  const uint8_t clock[] = {0xF8};

  MIDIPacket* packet = MIDIPacketListInit(list);
  EXPECT_EQ(packet, list->first());
  packet = MIDIPacketListAdd(list, buffer.size(), packet, 100, sizeof noteOn, noteOn);
  // The first add writes at the position the init call gave, while later adds move on past the
  // packet they are handed.
  ASSERT_EQ(packet, list->first());
  packet = MIDIPacketListAdd(list, buffer.size(), packet, 200, sizeof program, program);
  ASSERT_NE(packet, nullptr);
  packet = MIDIPacketListAdd(list, buffer.size(), packet, 300, sizeof clock, clock);
  ASSERT_NE(packet, nullptr);

  ASSERT_EQ(list->numPackets, 3u);
  const MIDIPacket* p = list->first();
  EXPECT_EQ(p->timeStamp, 100u);
  EXPECT_EQ(BytesOf(*p), (std::vector<uint8_t>{0x90, 0x3C, 0x7F}));
  p = p->next();
  EXPECT_EQ(p->timeStamp, 200u);
  EXPECT_EQ(BytesOf(*p), (std::vector<uint8_t>{0xC0, 0x05}));
  p = p->next();
  EXPECT_EQ(p, packet);
  EXPECT_EQ(p->timeStamp, 300u);
  EXPECT_EQ(BytesOf(*p), (std::vector<uint8_t>{0xF8}));
  // Packets with a follower count with their full MIDIPacketSpace; the last one counts as 16 plus
  // its single byte, without any space behind it.
  EXPECT_EQ(MIDIPacketListByteSize(*list),
            sizeof(MIDIPacketList) + MIDIPacketSpace(3) + MIDIPacketSpace(2) + 16 + 1);
}

TEST(MidiPacketList, AddReturnsNullWhenTheListIsFullAndLeavesItUnchanged) {
  const std::vector<uint8_t> bytes(10, 0x42);
  const std::size_t exact = sizeof(MIDIPacketList) + MIDIPacketSpace(10) + 16 + 10;
  // The buffer is larger than either size tried below, so the size argument alone decides what
  // fits and not the allocation.
  MIDIPacketListBuffer buffer(exact + 64);
  MIDIPacketList* list = buffer.list();

  // At one byte less than exact the first packet still fits and the second misses by that byte.
  // The init call in each round empties the list again.
  for (std::size_t size : {exact - 1, exact}) {
    SCOPED_TRACE(size);
    MIDIPacket* first = MIDIPacketListInit(list);
    first = MIDIPacketListAdd(list, size, first, 1, bytes.size(), bytes.data());
    ASSERT_NE(first, nullptr);
    MIDIPacket* second = MIDIPacketListAdd(list, size, first, 2, bytes.size(), bytes.data());
    if (size < exact) {
      EXPECT_EQ(second, nullptr);
      EXPECT_EQ(list->numPackets, 1u);
    } else {
      EXPECT_NE(second, nullptr);
      EXPECT_EQ(list->numPackets, 2u);
    }
  }
}

TEST(MidiPacketList, APacketMayHold65535BytesButNoMore) {
  const std::vector<uint8_t> sysex(65536, 0x11);
  MIDIPacketListBuffer buffer(sysex.size() + 272);
  MIDIPacketList* list = buffer.list();
  MIDIPacket* packet = MIDIPacketListInit(list);

  // The buffer has room for 65536 bytes, so it is the packet's length that is refused. The null is
  // not stored in packet, which stays valid for the next add.
  EXPECT_EQ(MIDIPacketListAdd(list, buffer.size(), packet, 5, 65536, sysex.data()), nullptr);
  EXPECT_EQ(list->numPackets, 0u);
  packet = MIDIPacketListAdd(list, buffer.size(), packet, 5, 65535, sysex.data());
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->length, 65535);
  EXPECT_EQ(packet->data()[65534], 0x11);

  const MIDIPacketListBuffer copy = MIDIPacketListBuffer::CopyOf(*list);
  ASSERT_EQ(copy.list()->numPackets, 1u);
  EXPECT_EQ(BytesOf(*copy.list()->first()), std::vector<uint8_t>(65535, 0x11));
}

TEST(MidiPacketList, AddRefusesMissingPacketOrData) {
  MIDIPacketListBuffer buffer(272);
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  // A null packet is refused even with no bytes to add, so a chain of adds stays null after its
  // first failure.
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), buffer.size(), nullptr, 0, 0, nullptr), nullptr);
  EXPECT_EQ(MIDIPacketListAdd(buffer.list(), buffer.size(), packet, 0, 3, nullptr), nullptr);
  EXPECT_EQ(buffer.list()->numPackets, 0u);
}

}  // namespace
}  // namespace sys
