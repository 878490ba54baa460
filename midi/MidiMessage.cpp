#include "midi/MidiMessage.h"

int MidiMessageLengthAt(const uint8_t* bytes, int remaining) {
  if (bytes == nullptr || remaining <= 0) return 0;
  return static_cast<int>(sys::MidiMessageLengthAt(bytes, static_cast<std::size_t>(remaining)));
}

// The modulo forms mask with 0x7F, the modulo of mathematics, so that a value
// below the range still gives a 7-bit byte.
int toInt(int lsb, int msb) { return msb * 128 + lsb - 8192; }
int toLSB(int value) { return (value + 8192) & 0x7F; }
int toMSB(int value) { return ((value + 8192) / 128) & 0xFF; }
int UtoInt(int lsb, int msb) { return msb * 128 + lsb; }
int UtoLSB(int value) { return value & 0x7F; }
int UtoMSB(int value) { return (value / 128) & 0xFF; }

bool EndsWithIncompleteShortMessage(const uint8_t* bytes, int length) {
  int position = 0;
  while (bytes != nullptr && position < length) {
    const int remaining = length - position;
    const int messageLength = MidiMessageLengthAt(bytes + position, remaining);
    if (messageLength == remaining) return ShortMidiMessageLength(bytes[position]) > remaining;
    position += messageLength;
  }
  return false;
}
