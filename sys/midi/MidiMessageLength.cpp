/*
 * Splits MIDI bytes into messages: the count steps by the extent of each message, which comes from
 * its status byte or, when that gives 0, from a scan.
 */
#include "sys/midi/MidiMessageLength.h"

#include <algorithm>

namespace sys {

int ShortMidiMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0:
    case 0xF4:
    case 0xF5: return 0;
    default: return 1;  // 0xF6 and the real-time bytes 0xF7-0xFF
  }
}

std::size_t MidiMessageLengthAt(const uint8_t* bytes, std::size_t remaining) {
  if (const auto length = static_cast<std::size_t>(ShortMidiMessageLength(bytes[0])); length > 0) {
    return std::min(length, remaining);
  }
  // F0 01 F8 02 F7 splits into F0 01, F8 and 02 F7: a real-time byte ends the run.
  for (std::size_t i = 1; i < remaining; ++i) {
    if (bytes[i] == 0xF7) return i + 1;
    if (bytes[i] >= 0x80) return i;
  }
  return remaining;
}

uint64_t MidiMessageCount(const uint8_t* bytes, std::size_t length) {
  uint64_t count = 0;
  // Each length is at least 1 here, so the loop ends.
  for (std::size_t at = 0; at < length; at += MidiMessageLengthAt(bytes + at, length - at)) {
    ++count;
  }
  return count;
}

}  // namespace sys
