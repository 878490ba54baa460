/*
 * Pins three mappings over event bits: a single bit to its display name, a translator type plus
 * direction to its bit, and a bit mask to the questions incoming or outgoing. The tests are table
 * driven and stream the input of a failed check, so one run reports each mismatching row. They
 * share no state and can run in any order.
 */
#include "engine/EventShows.h"

#include <gtest/gtest.h>

namespace {

TEST(EventShows, EachBitHasItsNameAndAnythingElseNone) {
  const struct {
    int32_t bit;
    const char* name;
  } names[] = {
      {1, "Translating"},     {2, "MIDI Input"},           {4, "MIDI Output"},
      {8, "MIDI Time Clock"}, {16, "MIDI Active Sensing"}, {32, "Timer Input"},
      {64, "Timer Output"},   {128, "Keystroke Input"},    {256, "Keystroke Output"},
      {512, "Mouse Input"},   {1024, "Mouse Output"},      {2048, "Message Output"},
      {4096, "MIDI Thru"},    {8192, "Other In"},          {16384, "Other Out"},
      {32768, "Custom In"},   {65536, "Custom Out"},
  };
  for (const auto& n : names) EXPECT_EQ(EventShows2String(n.bit), n.name) << n.bit;
  // The lookup matches the whole value: 3 and 6 combine two known bits, 131072 is the first bit
  // past the table and -1 has all bits set, so each gives an empty string.
  for (int32_t other : {0, 3, 6, 131072, -1}) EXPECT_EQ(EventShows2String(other), "") << other;
}

TEST(EventShows, TransTypeGivesTheIncomingOrOutgoingBit) {
  const struct {
    int type;
    int32_t incoming;
    int32_t outgoing;
  } table[] = {
      {0, 0, 0},         {1, 2, 4},         {2, 128, 256},     {3, 512, 1024},
      {4, 32, 64},       {5, 8192, 16384},  {6, 8192, 16384},  {7, 8192, 16384},
      {8, 0, 2048},      {9, 8192, 16384},  {10, 8192, 16384}, {11, 8192, 16384},
      {12, 8192, 16384}, {13, 8192, 16384}, {14, 0, 0},        {-1, 0, 0},
  };
  // Types 5 to 7 and 9 to 13 share one pair of bits, and type 8 has an outgoing bit only. The
  // values 14 and -1 lie outside the mapped types and must give 0.
  for (const auto& row : table) {
    const auto type = static_cast<TTransType>(row.type);
    EXPECT_EQ(TransType2EventShows(type, 1), row.incoming) << row.type;
    EXPECT_EQ(TransType2EventShows(type, 0), row.outgoing) << row.type;
  }
  EXPECT_EQ(TransType2EventShows(ttMidi, 7), 2);  // any non-zero flag is incoming
}

TEST(EventShows, IncomingAndOutgoingStatesTestTheirOwnBits) {
  for (int32_t bit : {2, 32, 128, 8192, 32768}) {
    EXPECT_TRUE(isIncomingState(bit)) << bit;
    EXPECT_FALSE(isOutgoingState(bit)) << bit;
  }
  for (int32_t bit : {4, 64, 256, 1024, 2048, 4096, 16384, 65536}) {
    EXPECT_TRUE(isOutgoingState(bit)) << bit;
    EXPECT_FALSE(isIncomingState(bit)) << bit;
  }
  // Translating, clock, active sensing and mouse input are neither.
  for (int32_t bit : {0, 1, 8, 16, 512}) {
    EXPECT_FALSE(isIncomingState(bit)) << bit;
    EXPECT_FALSE(isOutgoingState(bit)) << bit;
  }
  // One matching bit is enough: 1 | 8 | 2 is 11 and counts as incoming because of the 2 alone, so
  // the test is a mask and not a comparison.
  EXPECT_TRUE(isIncomingState(1 | 8 | 2));
  EXPECT_TRUE(isOutgoingState(1 | 16384));
}

}  // namespace
