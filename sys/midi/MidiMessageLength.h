// How MIDI bytes split into messages, for the MIDI back ends and for the
// library above them (midi/MidiMessage.h): the length of a short message
// from its status byte, the status bytes MIDI 1.0 leaves undefined, and the
// extent of one message inside a buffer that may hold several.
// Pure functions without state: safe on every thread, also in a real-time
// process callback (nothing allocates).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sys {

// 3 for 0x80-0xBF and 0xE0-0xEF, 2 for 0xC0-0xDF, 0xF1 and 0xF3, 3 for
// 0xF2, 1 for 0xF6-0xFF; 0 (not a short message) for 0xF0, 0xF4, 0xF5 and
// the data bytes 0x00-0x7F.
int ShortMidiMessageLength(uint8_t status);

// Whether the byte is one of the status bytes MIDI 1.0 leaves undefined,
// which receivers ignore: 0xF4 and 0xF5 (system common), 0xF9 and 0xFD
// (real time).
constexpr bool IsUndefinedMidiStatus(uint8_t byte) {
  return byte == 0xF4 || byte == 0xF5 || byte == 0xF9 || byte == 0xFD;
}

// The length of the message that starts at bytes[0], of a buffer with
// `remaining` bytes from there (at least 1). A short message has its
// ShortMidiMessageLength; anything else (system exclusive, an undefined
// status, a run of data bytes) runs up to and including the next 0xF7, or up
// to but excluding the next other byte of 0x80 or above, or to the end. A
// message that would run past the end is cut to the bytes that remain.
std::size_t MidiMessageLengthAt(const uint8_t* bytes, std::size_t remaining);

// The number of messages in the bytes, as MidiMessageLengthAt splits them.
uint64_t MidiMessageCount(const uint8_t* bytes, std::size_t length);

}  // namespace sys
