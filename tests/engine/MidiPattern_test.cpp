// The pattern's start test and the partial match's lock-free rejection: a
// message is turned away without the lock only when it could not begin the
// pattern and no partial match is in progress.
#include "engine/MidiPattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(MidiPatternStart, AMessageBeginsThePatternWhenEveryFixedByteAgrees) {
  TMidiPattern pattern;
  pattern.Setup("F043pp4C10F7");
  const struct {
    Bytes message;
    bool begins;
  } cases[] = {
      {{0xF0}, true},
      {{0xF0, 0x43}, true},
      {{0xF0, 0x43, 0x99}, true},
      {{0xF0, 0x43, 0x00, 0x4C}, true},
      {{0xF0, 0x43, 0x00, 0x4D}, false},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10}, true},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x11}, false},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10, 0xF7}, true},
      {{0xF0, 0x43, 0x7F, 0x4C, 0x10, 0xF7, 0x00}, false},
      {{0x90}, false},
      {{0xF0, 0x44}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.begins, pattern.canStartWith(c.message.data(),
                                             static_cast<int32_t>(c.message.size())))
        << testing::PrintToString(c.message);
  }
}

TEST(MidiPatternStart, AnEmptyOrFailedPatternBeginsWithNothing) {
  TMidiPattern pattern;
  const uint8_t byte = 0x90;
  EXPECT_FALSE(pattern.canStartWith(&byte, 1));
  pattern.Setup("90");
  EXPECT_TRUE(pattern.canStartWith(&byte, 1));
  EXPECT_THROW(pattern.Setup("9"), std::exception);
  EXPECT_FALSE(pattern.canStartWith(&byte, 1));
}

TEST(MidiPartialMatchRejection, OnlyWithoutAPartialMatchInProgress) {
  TMidiPattern pattern;
  pattern.Setup("F043ppF7");
  TMidiPartialMatch partial;
  partial.Resize(pattern.getByteCount());
  uint8_t matched[MaxMidiPatternBytes];
  const Bytes note{0x90, 0x3C, 0x7F};
  const Bytes first{0xF0, 0x43};
  EXPECT_TRUE(partial.Rejects(pattern, note.data(), 3));
  EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
  // The note must reach the locked path: it abandons the match in progress.
  EXPECT_FALSE(partial.Rejects(pattern, note.data(), 3));
  EXPECT_EQ(0, partial.Match(pattern, note.data(), 3, matched));
  EXPECT_EQ(0, partial.getPartialCount());
  EXPECT_TRUE(partial.Rejects(pattern, note.data(), 3));
}

TEST(MidiPartialMatchRejection, GatheringWorksWithAndWithoutRoomMadeBeforehand) {
  TMidiPattern pattern;
  pattern.Setup("F043ppF7");
  const Bytes first{0xF0, 0x43};
  const Bytes second{0x21, 0xF7};
  for (const bool resized : {false, true}) {
    TMidiPartialMatch partial;
    if (resized) partial.Resize(pattern.getByteCount());
    uint8_t matched[MaxMidiPatternBytes] = {};
    EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
    EXPECT_EQ(4, partial.Match(pattern, second.data(), 2, matched));
    EXPECT_EQ((Bytes{0xF0, 0x43, 0x21, 0xF7}), Bytes(matched, matched + 4));
    // Resizing forgets a partial match.
    EXPECT_EQ(0, partial.Match(pattern, first.data(), 2, matched));
    partial.Resize(pattern.getByteCount());
    EXPECT_EQ(0, partial.getPartialCount());
  }
}

}  // namespace
