// The well-formedness of MIDI that the MIDI fuzz drivers check: what the
// input splitting hands on, what a pattern gathers and what reaches an
// output must follow the MIDI 1.0 byte stream, so that no status byte ever
// stands where a data byte belongs.
//
// MidiStreamCheck reads a stream byte by byte: a channel or system-common
// message is its status byte followed by exactly the data bytes its status
// gives; a real-time byte stands between messages (and, where allowed,
// inside a system-exclusive message); a system-exclusive message is F0
// followed by data bytes, ended by F7 or by the next status byte. Faults:
// data bytes anywhere else (running status included), the undefined status
// bytes F4, F5, F9 and FD anywhere, and F7 outside a system-exclusive
// message. CheckMessage adds the rules for one message handed on as a unit:
// one status byte, first (only a closing F7 after it), and complete, or a
// part of the open system-exclusive message. CheckSend adds those for what
// is sent to an output beside the input it came from: no send ends inside
// a message, and none opens a system-exclusive message that it leaves open
// unless the input's is open too (its rest to come), so that no F0 opens a
// message that never ends.
//
// Used by the fuzz drivers on libFuzzer's one thread.
#pragma once

#include <cstdint>

#include "midi/MidiMessage.h"

namespace fuzz {

class MidiStreamCheck {
 public:
  struct Rules {
    // Real-time bytes may stand inside a system-exclusive message (on the
    // wire); not where the message's own bytes are gathered.
    bool realTimeInsideSysEx = true;
    // The stream may begin inside a system-exclusive message (its later
    // part first).
    bool mayBeginInsideSysEx = false;
  };

  explicit MidiStreamCheck(Rules rules) : rules_(rules) {
    if (rules.mayBeginInsideSysEx) state_ = State::kLeading;
  }

  // Reads one byte; the fault it makes, or null.
  const char* Byte(uint8_t byte) {
    if (byte == 0xF4 || byte == 0xF5 || byte == 0xF9 || byte == 0xFD)
      return "an undefined status byte";
    if (byte >= 0xF8) {
      if (state_ == State::kLeading) state_ = State::kBoundary;
      if (state_ == State::kChannel) return "a real-time byte inside a message";
      if (InSysEx() && !rules_.realTimeInsideSysEx)
        return "a real-time byte inside system exclusive";
      return nullptr;
    }
    if (byte >= 0x80) {
      if (state_ == State::kChannel) return "a status byte where a data byte is due";
      if (byte == 0xF7) {
        if (!InSysEx()) return "an F7 outside system exclusive";
        state_ = State::kBoundary;
        return nullptr;
      }
      const int length = ShortMidiMessageLength(byte);
      if (byte == 0xF0) {
        state_ = State::kSysEx;
      } else if (length > 1) {
        state_ = State::kChannel;
        missing_ = length - 1;
      } else {
        state_ = State::kBoundary;
      }
      return nullptr;
    }
    if (InSysEx()) return nullptr;
    if (state_ == State::kBoundary) return "a data byte without its status byte";
    if (--missing_ == 0) state_ = State::kBoundary;
    return nullptr;
  }

  // Reads bytes; the first fault, or null.
  const char* Bytes(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) {
      if (const char* fault = Byte(bytes[i])) return fault;
    }
    return nullptr;
  }

  // No message is half read (an open system-exclusive message may go on).
  bool BetweenMessages() const { return state_ != State::kChannel; }
  // The next byte must be a data byte or end the message: inside a message
  // or a system-exclusive message known to be open.
  bool DataDue() const { return state_ == State::kChannel || state_ == State::kSysEx; }
  bool InSysEx() const { return state_ == State::kSysEx || state_ == State::kLeading; }

 private:
  enum class State { kBoundary, kChannel, kSysEx, kLeading };

  Rules rules_;
  State state_ = State::kBoundary;
  int missing_ = 0;
};

// One message handed on as a unit, read into the stream of its input: the
// fault it makes, or null.
inline const char* CheckMessage(MidiStreamCheck& stream, const uint8_t* message, int length) {
  if (message == nullptr || length < 1) return "an empty message";
  for (int i = 1; i < length; ++i) {
    const bool closingF7 = message[i] == 0xF7 && i == length - 1;
    if (message[i] >= 0x80 && !closingF7) return "a status byte after the first byte of a message";
  }
  if (message[0] < 0x80 && !stream.InSysEx()) return "a message that begins with a data byte";
  if (const char* fault = stream.Bytes(message, length)) return fault;
  if (!stream.BetweenMessages()) return "a message shorter than its status byte gives";
  return nullptr;
}

// One send to an output, read into the stream of the output, beside the
// stream of the input it came from: the fault it makes, or null.
inline const char* CheckSend(MidiStreamCheck& output, const MidiStreamCheck& input,
                             const uint8_t* bytes, int length) {
  if (bytes == nullptr || length < 1) return "an empty send";
  if (const char* fault = output.Bytes(bytes, length)) return fault;
  if (!output.BetweenMessages()) return "a send that ends inside a message";
  bool opens = false;
  for (int i = 0; i < length; ++i) opens = opens || bytes[i] == 0xF0;
  if (opens && output.InSysEx() && !input.InSysEx())
    return "a system-exclusive message opened and left open that its input does not hold open";
  return nullptr;
}

}  // namespace fuzz
