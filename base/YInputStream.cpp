/*
 * Builds fixed-size numbers out of a byte source and supplies a source that reads from memory.
 * Each typed read fetches its bytes through the virtual read and assembles them with shifts, so
 * the result does not depend on the byte order of the processor. The memory source keeps its
 * position between 0 and its size, through setData, read and seek alike, and that invariant keeps
 * the copy in read inside the block.
 */
#include "base/YInputStream.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads count (at most 4) bytes; those the stream does not have stay 0.
void readBytes(YInputStream& stream, uint8_t (&bytes)[4], int count) {
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0;
  stream.read(bytes, count);
}

}  // namespace

// ---- YInputStream

YInputStream::YInputStream(std::string description) : description_(std::move(description)) {}

int YInputStream::readByte() {
  uint8_t bytes[4];
  readBytes(*this, bytes, 1);
  return bytes[0];
}

int YInputStream::readInt16() { return readInt16LE(); }

int YInputStream::readInt16LE() {
  uint8_t bytes[4];
  readBytes(*this, bytes, 2);
  return bytes[0] | (bytes[1] << 8);
}

uint32_t YInputStream::readInt32() { return readInt32LE(); }

uint32_t YInputStream::readInt32LE() {
  uint8_t bytes[4];
  readBytes(*this, bytes, 4);
  // Widening to unsigned first keeps a top byte of 0x80 or more from being shifted into the sign
  // bit of an int.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int YInputStream::readInt16BE() {
  uint8_t bytes[4];
  readBytes(*this, bytes, 2);
  return (bytes[0] << 8) | bytes[1];
}

uint32_t YInputStream::readInt32BE() {
  uint8_t bytes[4];
  readBytes(*this, bytes, 4);
  // Missing bytes are the low ones here: with only 12 34 left the result is 0x12340000, while
  // readInt32LE gives 0x3412.
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// ---- YMemInputStream

YMemInputStream::YMemInputStream() = default;

YMemInputStream::YMemInputStream(const uint8_t* data, int size, bool copy, bool owns) {
  setData(data, size, copy, owns);
}

YMemInputStream::YMemInputStream(const uint8_t* data, int size, std::string description, bool copy,
                                 bool owns)
    : YInputStream(std::move(description)) {
  setData(data, size, copy, owns);
}

YMemInputStream::~YMemInputStream() { freeData(); }

void YMemInputStream::freeData() {
  if (owns_) delete[] data_;
  data_ = nullptr;
  owns_ = false;
  size_ = 0;
  position_ = 0;
}

void YMemInputStream::setData(const uint8_t* data, int size, bool copy, bool owns) {
  // The old block goes before the new one is looked at, so data must not point into a block this
  // stream owns.
  freeData();
  if (data == nullptr || size <= 0) return;
  if (copy) {
    uint8_t* own = new uint8_t[static_cast<size_t>(size)];
    std::memcpy(own, data, static_cast<size_t>(size));
    data_ = own;
    // With copy set, owns is ignored and the caller's block stays the caller's.
    owns_ = true;
  } else {
    data_ = data;
    owns_ = owns;
  }
  size_ = size;
}

int YMemInputStream::read(void* buffer, int count) {
  if (buffer == nullptr || count <= 0) return 0;
  // With size 10, position 8 and count 4, two bytes are copied and the position ends at 10.
  const int n = std::min(count, available());
  if (n <= 0) return 0;
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int YMemInputStream::available() const { return std::max(0, size_ - position_); }

int YMemInputStream::seek(int offset, int origin) {
  // 64 bits keep a large offset from overflowing before the clamp: position 10 plus the largest
  // int ends at the size.
  int64_t target = position_;
  switch (origin) {
    case kFromStart: target = offset; break;
    case kFromEnd: target = static_cast<int64_t>(size_) - offset; break;
    case kFromCurrent: target = static_cast<int64_t>(position_) + offset; break;
    default: break;
  }
  position_ = static_cast<int>(std::clamp<int64_t>(target, 0, size_));
  return position_;
}
