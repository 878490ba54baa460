// How the back ends split MIDI bytes into messages: short messages by their
// status byte and cut at the end, system exclusive and data runs up to F7 or
// the next status byte.
#include "sys/midi/MidiMessageLength.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

TEST(MidiMessageLength, SplitsAtTheFirstMessagesEnd) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::size_t length;
  };
  const Case cases[] = {
      {{0x90, 0x3C, 0x7F, 0x80}, 3},
      {{0xC0, 0x05, 0x90}, 2},
      {{0xE0, 0x00}, 2},
      {{0xF1, 0x10, 0x00}, 2},
      {{0xF2, 0x01, 0x02}, 3},
      {{0xF8, 0x90}, 1},
      {{0xF6, 0x01}, 1},
      {{0xF0, 0x01, 0xF7, 0x90}, 3},
      {{0xF0, 0x01, 0x02, 0x90}, 3},
      {{0xF0, 0x01, 0x02}, 3},
      {{0x01, 0x02, 0xF7}, 3},
      {{0x01, 0x02, 0x80}, 2},
      {{0xF4, 0x01, 0xF8}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys::MidiMessageLengthAt(c.bytes.data(), c.bytes.size()), c.length)
        << "first byte " << int{c.bytes[0]} << ", " << c.bytes.size() << " bytes";
  }
}

}  // namespace
