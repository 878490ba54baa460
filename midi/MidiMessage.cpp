#include "midi/MidiMessage.h"

int ShortMidiMessageLength(uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF0:
    case 0xF4:
    case 0xF5:
      return 0;
    default:
      return 1;  // 0xF6 and the real-time bytes 0xF7-0xFF
  }
}

int MidiMessageLengthAt(const uint8_t* bytes, int remaining) {
  if (bytes == nullptr || remaining <= 0) return 0;
  const int shortLength = ShortMidiMessageLength(bytes[0]);
  if (shortLength > 0) return shortLength < remaining ? shortLength : remaining;
  for (int i = 1; i < remaining; ++i) {
    if (bytes[i] == 0xF7) return i + 1;
    if (bytes[i] >= 0x80) return i;
  }
  return remaining;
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
