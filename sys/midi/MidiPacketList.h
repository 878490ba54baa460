// Packet lists of the MIDI service: a count followed by packets, one after
// the other, each a 64-bit host time, a 16-bit length and that many bytes.
// A packet may hold several MIDI messages and up to 65,535 bytes.
//
// Layout: the list header is 8 bytes; every packet starts on an 8-byte
// boundary with a 16-byte header (time, length, padding) and its bytes right
// after it. A list therefore lives in 8-byte aligned storage: use
// MIDIPacketListBuffer, or an `alignas(sys::MIDIPacketList)` byte array.
//
// The functions here touch only the list they are given; any thread may use
// them on a list it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sys {

inline constexpr std::size_t kMIDIPacketMaxLength = 65535;

struct MIDIPacket {
  uint64_t timeStamp;  // host time (nanoseconds), 0 = now
  uint16_t length;     // number of bytes after the header

  const uint8_t* data() const {
    return reinterpret_cast<const uint8_t*>(this) + sizeof(MIDIPacket);
  }
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(MIDIPacket); }

  // The packet after this one; only meaningful while this is not the last.
  const MIDIPacket* next() const;
  MIDIPacket* next();
};

struct alignas(8) MIDIPacketList {
  uint32_t numPackets;

  const MIDIPacket* first() const {
    return reinterpret_cast<const MIDIPacket*>(reinterpret_cast<const uint8_t*>(this) +
                                               sizeof(MIDIPacketList));
  }
  MIDIPacket* first() {
    return reinterpret_cast<MIDIPacket*>(reinterpret_cast<uint8_t*>(this) + sizeof(MIDIPacketList));
  }
};

static_assert(sizeof(MIDIPacket) == 16 && sizeof(MIDIPacketList) == 8);

// Empties the list; returns the place of its first packet, to pass to the
// first MIDIPacketListAdd.
MIDIPacket* MIDIPacketListInit(MIDIPacketList* list);

// Appends a packet of `length` bytes with time `time` after `current` (at
// `current` itself while the list is empty) and returns it, for the next
// call. Returns nullptr, leaving the list as it was, when the packet does not
// fit into `listSize` bytes, when length is above 65,535, or when `current`
// or (with length > 0) `data` is null. Never merges packets.
MIDIPacket* MIDIPacketListAdd(MIDIPacketList* list, std::size_t listSize, MIDIPacket* current,
                              uint64_t time, std::size_t length, const uint8_t* data);

// The number of bytes the list occupies (header and all its packets).
std::size_t MIDIPacketListByteSize(const MIDIPacketList& list);

// The bytes a packet of `length` bytes takes in a list, with the padding
// up to the next packet; a list of packets needs 8 bytes plus their spaces.
constexpr std::size_t MIDIPacketSpace(std::size_t length) {
  return (sizeof(MIDIPacket) + length + alignof(MIDIPacketList) - 1) / alignof(MIDIPacketList) *
         alignof(MIDIPacketList);
}

// Owned, aligned storage for one packet list of a fixed size.
class MIDIPacketListBuffer {
 public:
  // A buffer of at least `bytes` bytes holding an empty list.
  explicit MIDIPacketListBuffer(std::size_t bytes);
  // A copy of `list`, sized to fit it exactly.
  static MIDIPacketListBuffer CopyOf(const MIDIPacketList& list);

  MIDIPacketList* list() { return reinterpret_cast<MIDIPacketList*>(words_.data()); }
  const MIDIPacketList* list() const {
    return reinterpret_cast<const MIDIPacketList*>(words_.data());
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<uint64_t> words_;
  std::size_t size_;
};

}  // namespace sys
