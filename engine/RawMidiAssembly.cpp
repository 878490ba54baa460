/*
 * Turns a stream of bytes into MIDI messages and hands each one to the receiver. HandleRawMidiData
 * sorts a byte by its range and drives the buffer through AddByte, Flush and AddAndFlush. length_
 * counts the bytes gathered so far, while buffer_[0] and expected_ outlive a Flush, which is what
 * lets later data bytes reuse the last status.
 */
#include "engine/RawMidiAssembly.h"

#include <cstddef>

#include "midi/MidiMessage.h"

namespace {

constexpr uint8_t kFirstStatus = 0x80;
constexpr uint8_t kLastChannelStatus = 0xEF;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kUndefinedF4 = 0xF4;
constexpr uint8_t kUndefinedF5 = 0xF5;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealtime = 0xF8;

}  // namespace

void TRawMidiAssembler::deliver(const uint8_t* bytes, int length, int& handled) {
  receiver_.OnRawMidiMessage(bytes, length, handled);
}

void TRawMidiAssembler::deliverAlone(uint8_t byte) {
  int handled = 0;
  deliver(&byte, 1, handled);
}

bool TRawMidiAssembler::holdsRunningStatus() const {
  return !buffer_.empty() && buffer_[0] >= kFirstStatus && buffer_[0] <= kLastChannelStatus;
}

void TRawMidiAssembler::AddByte(uint8_t byte) {
  if (length_ > kMaxLength) return;
  if (getCapacity() < length_ + 1) buffer_.resize(static_cast<std::size_t>(length_) + kGrowthStep);
  buffer_[static_cast<std::size_t>(length_++)] = byte;
}

void TRawMidiAssembler::Flush(int& handled) {
  if (length_ <= 0) return;
  // The bytes stay: the first one keeps the running status.
  deliver(buffer_.data(), length_, handled);
  length_ = 0;
}

void TRawMidiAssembler::AddAndFlush(uint8_t byte, int& handled) {
  if (length_ == 0) {
    deliver(&byte, 1, handled);
    return;
  }
  AddByte(byte);
  Flush(handled);
}

void TRawMidiAssembler::HandleRawMidiData(uint8_t byte) {
  int handled = 0;
  if (byte < kFirstStatus) {
    if (length_ == 0) {
      // A data byte belongs to the last channel status, or to nothing.
      if (!holdsRunningStatus()) return;
      // Counts the old status, still in buffer_[0], as gathered. After 90 3C 40 with an expected
      // length of 3, the bytes 3E 40 fill positions 1 and 2 and complete a second message.
      length_ = 1;
    }
    // Only an open-ended message grows this long: the byte is dropped.
    if (length_ > kMaxLength) return;
    AddByte(byte);
    if (length_ > 0 && length_ == expected_) Flush(handled);
    return;
  }
  if (byte >= kFirstRealtime) {
    deliverAlone(byte);
    return;
  }
  if (byte == kSysExEnd) {
    AddAndFlush(byte, handled);
    return;
  }

  Flush(handled);
  if (byte == kSysExStart || byte == kUndefinedF4 || byte == kUndefinedF5) {
    // No length_ equals -1, so data bytes alone cannot complete this message.
    expected_ = -1;
  } else {
    expected_ = ShortMidiMessageLength(byte);
    if (expected_ == 1) {
      AddAndFlush(byte, handled);
      ClearRunningStatus();
      return;
    }
  }
  AddByte(byte);
}

void TRawMidiAssembler::ClearRunningStatus() {
  // Zero lies below kFirstStatus, so holdsRunningStatus answers false and data bytes are dropped
  // until a new status arrives.
  if (!buffer_.empty()) buffer_[0] = 0;
  expected_ = -1;
}
