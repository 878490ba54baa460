// Small MIDI byte functions: the length of a message from its status byte,
// the undefined status bytes, the extent of one message inside a buffer that
// may hold several, and the 14-bit value conversions of pitch-bend-style
// byte pairs.
// Pure functions without state: safe on every thread, also on MIDI receive
// threads (nothing allocates).
#pragma once

#include <cstdint>

#include "sys/midi/MidiMessageLength.h"

// The length of the short message that the byte starts: 3 for 0x80-0xBF and
// 0xE0-0xEF, 2 for 0xC0-0xDF, 0xF1 and 0xF3, 3 for 0xF2, 1 for 0xF6-0xFF;
// 0 (not a short message) for 0xF0, 0xF4, 0xF5 and the data bytes 0x00-0x7F.
// The MIDI back ends split by the same rule (sys/midi/MidiMessageLength.h).
inline int ShortMidiMessageLength(uint8_t status) { return sys::ShortMidiMessageLength(status); }

// 0xF4, 0xF5, 0xF9 and 0xFD: the status bytes MIDI 1.0 leaves undefined,
// which receivers ignore (sys/midi/MidiMessageLength.h).
constexpr bool IsUndefinedMidiStatus(uint8_t byte) { return sys::IsUndefinedMidiStatus(byte); }

// The length of the message that starts at bytes[0], of a buffer with
// `remaining` bytes from there. A short message has its
// ShortMidiMessageLength; anything else (system exclusive, an undefined
// status, a run of data bytes) runs up to and including the next 0xF7, or up
// to but excluding the next other byte of 0x80 or above, or to the end. A
// message that would run past the end is cut to the bytes that remain.
// 0 when remaining is 0 or less.
int MidiMessageLengthAt(const uint8_t* bytes, int remaining);

// 14-bit values from and to two 7-bit bytes. The signed forms centre on 0
// (-8192 .. 8191), the unsigned forms run 0 .. 16383.
// toInt = msb * 128 + lsb - 8192.
int toInt(int lsb, int msb);
// (value + 8192) modulo 128.
int toLSB(int value);
// ((value + 8192) / 128) masked to 8 bits.
int toMSB(int value);
// msb * 128 + lsb.
int UtoInt(int lsb, int msb);
// value modulo 128.
int UtoLSB(int value);
// (value / 128) masked to 8 bits.
int UtoMSB(int value);

// Whether the buffer ends in a short message cut short: its last message
// (as MidiMessageLengthAt divides the buffer) begins with a status byte that
// needs more bytes than are left ("90 3C", "B0 07 40 C0"). Such a message is
// never sent: a receiver would take the next bytes on the wire for the
// missing ones. False for an empty buffer.
bool EndsWithIncompleteShortMessage(const uint8_t* bytes, int length);
