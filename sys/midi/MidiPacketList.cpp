/*
 * Builds, walks and measures packet lists in place. Packets have no index: a packet's length leads
 * to the next one, so appending needs the packet the previous call returned, and measuring walks
 * from the first. MIDIPacketListBuffer supplies aligned storage, which CopyOf sizes by that walk.
 */
#include "sys/midi/MidiPacketList.h"

#include <algorithm>
#include <cstring>

namespace sys {
namespace {

// Bytes from a packet's start to the start of the packet after it.
std::size_t PacketStride(const MIDIPacket& packet) { return MIDIPacketSpace(packet.length); }

std::size_t OffsetIn(const MIDIPacketList* list, const MIDIPacket* packet) {
  return static_cast<std::size_t>(reinterpret_cast<const uint8_t*>(packet) -
                                  reinterpret_cast<const uint8_t*>(list));
}

}  // namespace

const MIDIPacket* MIDIPacket::next() const {
  return reinterpret_cast<const MIDIPacket*>(reinterpret_cast<const uint8_t*>(this) +
                                             PacketStride(*this));
}

MIDIPacket* MIDIPacket::next() {
  return reinterpret_cast<MIDIPacket*>(reinterpret_cast<uint8_t*>(this) + PacketStride(*this));
}

MIDIPacket* MIDIPacketListInit(MIDIPacketList* list) {
  list->numPackets = 0;
  return list->first();
}

MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, std::size_t listSize, MIDIPacket* current,
                              uint64_t time, std::size_t length, const uint8_t* data) {
  if (list == nullptr || current == nullptr || length > kMIDIPacketMaxLength ||
      (length > 0 && data == nullptr)) {
    return nullptr;
  }
  // In an empty list `current` is only a place, with no length to read yet.
  MIDIPacket* packet = list->numPackets == 0 ? current : current->next();
  const std::size_t offset = OffsetIn(list, packet);
  // Testing the offset first keeps the unsigned subtraction from wrapping. With listSize 40 and a
  // 3-byte packet at 8, the next starts at 32, and the 8 bytes left cannot hold a header.
  if (offset > listSize || listSize - offset < sizeof(MIDIPacket) + length) return nullptr;
  packet->timeStamp = time;
  packet->length = static_cast<uint16_t>(length);
  if (length > 0) std::memcpy(packet->data(), data, length);
  ++list->numPackets;
  return packet;
}

std::size_t MIDIPacketListByteSize(const MIDIPacketList& list) {
  if (list.numPackets == 0) return sizeof(MIDIPacketList);
  const MIDIPacket* packet = list.first();
  for (uint32_t i = 1; i < list.numPackets; ++i) packet = packet->next();
  // The last packet counts without padding: a single one of 3 bytes gives 8 + 16 + 3 = 27.
  return OffsetIn(&list, packet) + sizeof(MIDIPacket) + packet->length;
}

// Whole 64-bit words give the alignment a list needs; 27 bytes become 4 words, so size_ is 32.
MIDIPacketListBuffer::MIDIPacketListBuffer(std::size_t bytes)
    : words_((std::max(bytes, sizeof(MIDIPacketList)) + sizeof(uint64_t) - 1) / sizeof(uint64_t)),
      size_(words_.size() * sizeof(uint64_t)) {
  MIDIPacketListInit(list());
}

MIDIPacketListBuffer MIDIPacketListBuffer::CopyOf(const MIDIPacketList& source) {
  const std::size_t bytes = MIDIPacketListByteSize(source);
  MIDIPacketListBuffer copy(bytes);
  std::memcpy(copy.list(), &source, bytes);
  return copy;
}

}  // namespace sys
