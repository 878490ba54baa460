// The MIDI 1.0 byte-stream rules applied to what an input receives: the
// received buffers of one input, taken as one stream, become single
// well-formed messages.
// - A real-time byte (F8 to FF) is taken out wherever it stands, also inside
//   a message or a system-exclusive message, and delivered on its own; the
//   message around it goes on unchanged.
// - A channel or system-common message is delivered once it has the length
//   its status byte gives, with data bytes only after the status byte. A
//   status byte where a data byte is due ends the message in progress, which
//   is dropped as incomplete, and begins the next one. A message cut by the
//   end of a buffer is completed by the next buffer of the same input.
// - Running status: data bytes after a complete channel message begin a new
//   message of the same status (real-time bytes between them change
//   nothing; system-common and system-exclusive messages end it). Data bytes
//   without a status to belong to are dropped.
// - A system-exclusive message (F0) is delivered in parts as its bytes come:
//   from F0, or from where the previous part stopped, up to and including
//   F7, up to a real-time byte, up to a status byte that ends it, or to the
//   end of the buffer. Parts after the first begin with a data byte, or are
//   the F7 alone.
// - What MIDI 1.0 receivers ignore is dropped: the undefined status bytes
//   (F4 and F5, which end a message in progress and running status as any
//   system-common status does, so that the data bytes after them belong to
//   nothing; F9 and FD, which change nothing, as any real-time byte) and an
//   F7 outside a system-exclusive message. These bytes, the data bytes
//   without a status and the bytes of incomplete messages are counted
//   (IgnoredBytes), never reported one by one.
//
// Threads: one object serves one input, and its Split calls come from one
// thread at a time (the back end's receive thread). Reset comes from that
// thread too. Nothing allocates or locks.
// Errors: nothing fails; a sink that throws leaves the state consistent, and
// the rest of that buffer is not delivered. The state is up to date before
// each call of the sink, so a copy taken there holds the stream so far.
#pragma once

#include <cstdint>

#include "midi/MidiMessage.h"

class TMidiStreamSplitter {
 public:
  // Forgets the message in progress, the running status and an open
  // system-exclusive message; the count of ignored bytes goes on.
  void Reset() {
    const uint64_t ignored = ignored_;
    *this = TMidiStreamSplitter();
    ignored_ = ignored;
  }

  // Feeds the bytes; calls sink(bytes, length) for every message or
  // system-exclusive part they complete, in order. The bytes passed are
  // valid only during the call. The sink returns whether to go on: false
  // ends the split at once, without another look at this object (the sink
  // may have let it go), and Split then returns false.
  template <class Sink>
  bool Split(const uint8_t* bytes, int length, Sink&& sink);

  // The bytes dropped since construction: undefined status bytes, F7 outside
  // system exclusive, data bytes without a status, incomplete messages.
  uint64_t IgnoredBytes() const { return ignored_; }

 private:
  static constexpr uint8_t kSysExEnd = 0xF7;
  static constexpr uint8_t kFirstRealTime = 0xF8;
  static constexpr uint8_t kFirstStatus = 0x80;
  static constexpr uint8_t kFirstSystem = 0xF0;

  // Takes a status byte below F8 (dropping the message in progress); true
  // when it is a one-byte message, ready in message_.
  bool BeginMessage(uint8_t status);

  uint8_t message_[3] = {};
  int have_ = 0;               // bytes of message_ gathered; 0 when none is in progress
  int expected_ = 0;           // the length of the message in progress
  uint8_t runningStatus_ = 0;  // 0 when data bytes have no status to reuse
  bool inSysEx_ = false;
  uint64_t ignored_ = 0;
};

inline bool TMidiStreamSplitter::BeginMessage(uint8_t status) {
  ignored_ += static_cast<uint64_t>(have_);
  have_ = 0;
  runningStatus_ = status < kFirstSystem ? status : 0;
  if (status == kSysExEnd || IsUndefinedMidiStatus(status)) {
    ++ignored_;
    return false;
  }
  const int length = ShortMidiMessageLength(status);
  if (length == 0) {
    inSysEx_ = true;
    return false;
  }
  message_[0] = status;
  if (length == 1) return true;
  have_ = 1;
  expected_ = length;
  return false;
}

template <class Sink>
bool TMidiStreamSplitter::Split(const uint8_t* bytes, int length, Sink&& sink) {
  if (bytes == nullptr) return true;
  // The first byte of the system-exclusive part still to deliver.
  int partStart = 0;
  for (int i = 0; i < length; ++i) {
    const uint8_t byte = bytes[i];
    if (byte >= kFirstRealTime) {
      const int part = partStart;
      partStart = i + 1;
      if (inSysEx_ && i > part && !sink(bytes + part, i - part)) return false;
      if (IsUndefinedMidiStatus(byte)) {
        ++ignored_;
        continue;
      }
      if (!sink(bytes + i, 1)) return false;
      continue;
    }
    if (inSysEx_) {
      if (byte < kFirstStatus) continue;
      const int part = partStart;
      inSysEx_ = false;
      if (byte == kSysExEnd) {
        partStart = i + 1;
        if (!sink(bytes + part, i + 1 - part)) return false;
        continue;
      }
      // Ended by another status byte: the part so far goes as it is.
      partStart = i;
      if (i > part && !sink(bytes + part, i - part)) return false;
    }
    if (byte >= kFirstStatus) {
      partStart = i;
      if (BeginMessage(byte) && !sink(message_, 1)) return false;
      continue;
    }
    if (have_ == 0) {
      if (runningStatus_ == 0) {
        ++ignored_;
        continue;
      }
      message_[0] = runningStatus_;
      have_ = 1;
      expected_ = ShortMidiMessageLength(runningStatus_);
    }
    message_[have_++] = byte;
    if (have_ == expected_) {
      have_ = 0;
      if (!sink(message_, expected_)) return false;
    }
  }
  if (inSysEx_ && length > partStart) return sink(bytes + partStart, length - partStart);
  return true;
}
