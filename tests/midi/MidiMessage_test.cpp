#include "midi/MidiMessage.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ShortMidiMessageLength, GivesTheLengthOfEveryStatusRange) {
  struct Case {
    int first, last, length;
  };
  const Case cases[] = {
      {0x00, 0x7F, 0}, {0x80, 0xBF, 3}, {0xC0, 0xDF, 2}, {0xE0, 0xEF, 3}, {0xF0, 0xF0, 0},
      {0xF1, 0xF1, 2}, {0xF2, 0xF2, 3}, {0xF3, 0xF3, 2}, {0xF4, 0xF5, 0}, {0xF6, 0xFF, 1},
  };
  for (const Case& range : cases) {
    for (int status = range.first; status <= range.last; ++status) {
      EXPECT_EQ(range.length, ShortMidiMessageLength(static_cast<uint8_t>(status)))
          << "status " << std::hex << status;
    }
  }
}

TEST(MidiMessageLengthAt, EndsLongMessagesAtF7OrBeforeTheNextStatusAndCutsAtTheEnd) {
  struct Case {
    std::vector<uint8_t> bytes;
    int length;
  };
  const Case cases[] = {
      {{0xF0, 0x01, 0x02, 0xF7, 0x90}, 4},  // system exclusive with its F7
      {{0xF0, 0x01, 0x90, 0x3C, 0x7F}, 2},  // cut short by a channel message
      {{0xF0, 0x01, 0xF8, 0x02, 0xF7}, 2},  // a real-time byte ends it too
      {{0x3C, 0x7F, 0xF7}, 3},              // a run of data bytes takes the F7
      {{0x3C, 0x7F, 0x80}, 2},
      {{0xF0, 0x01, 0x02}, 3},  // runs to the end
      {{0x90, 0x3C}, 2},        // a short message cut at the end
      {{0x90, 0x3C, 0x7F, 0x80}, 3},
      {{0xF8, 0x90}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.length, MidiMessageLengthAt(c.bytes.data(), static_cast<int>(c.bytes.size())));
  }
  const uint8_t one = 0x90;
  EXPECT_EQ(0, MidiMessageLengthAt(&one, 0));
  EXPECT_EQ(0, MidiMessageLengthAt(nullptr, 5));
}

TEST(FourteenBitValues, ConvertBetweenBytePairsAndValues) {
  EXPECT_EQ(-8192, toInt(0, 0));
  EXPECT_EQ(0, toInt(0, 64));
  EXPECT_EQ(8191, toInt(127, 127));
  EXPECT_EQ(16383, UtoInt(127, 127));
  EXPECT_EQ(129, UtoInt(1, 1));
  for (int value = -8192; value <= 8191; ++value) {
    ASSERT_EQ(value, toInt(toLSB(value), toMSB(value))) << value;
    ASSERT_GE(toLSB(value), 0);
    ASSERT_LE(toLSB(value), 127);
  }
  for (int value = 0; value <= 16383; ++value) {
    ASSERT_EQ(value, UtoInt(UtoLSB(value), UtoMSB(value))) << value;
  }
  // The byte mask of the high part.
  EXPECT_EQ(0x00, UtoMSB(256 * 128));
  EXPECT_EQ(0x7F, toLSB(-8193));
}
