/*
 * Checks that event records start with zero or null in their fields and return to that state when
 * cleared. One helper compares the fields of an incoming event, first for a new record and then
 * for one that was filled and cleared; the outgoing call record is compared on its own.
 */
#include "engine/EventRecords.h"

#include <gtest/gtest.h>

namespace {

// Compares field by field, so a field added to the record needs a line here to be covered.
void expectAllZero(const TIncomingActionParams& event) {
  EXPECT_EQ(event.type, 0);
  EXPECT_EQ(event.context, 0);
  EXPECT_EQ(event.globalParams, nullptr);
  EXPECT_EQ(event.value, 0);
  EXPECT_EQ(event.index, 0);
  EXPECT_EQ(event.text, nullptr);
  EXPECT_EQ(event.preset, nullptr);
  EXPECT_EQ(event.presetIndex, 0);
  EXPECT_EQ(event.translatorIndex, 0);
  EXPECT_EQ(event.midiData, nullptr);
  EXPECT_EQ(event.midiLength, 0);
  EXPECT_EQ(event.realtime, 0);
  EXPECT_EQ(event.outputOriginal, 0);
  EXPECT_EQ(event.keyData.vk, 0);
  EXPECT_EQ(event.keyData.extended, 0);
  EXPECT_EQ(event.keyData.repeated, 0);
  EXPECT_EQ(event.keyData.down, 0);
  EXPECT_EQ(event.keyData.scanCode, 0);
  for (int32_t local : event.localVars) EXPECT_EQ(local, 0);
}

TEST(EventRecords, AZeroedEventCarriesZeroInEveryField) {
  // Every producer starts from this record and fills only its own fields,
  // so a default that is not zero would reach every walk.
  const TIncomingActionParams event{};
  expectAllZero(event);
}

TEST(EventRecords, ClearingAnEventSetsTheWholeRecordToZero) {
  static const unsigned char bytes[] = {0x90, 0x3C, 0x7F};
  // Starts from zero and then gets other values, so that a field the clearing leaves out shows up.
  TIncomingActionParams event{};
  event.type = 1;
  event.context = 2;
  event.value = 3;
  event.index = -1;
  event.text = "preset";
  event.presetIndex = 4;
  event.translatorIndex = 5;
  event.midiData = bytes;
  event.midiLength = 3;
  event.realtime = 1;
  event.outputOriginal = 1;
  event.keyData.vk = 0x41;
  event.keyData.down = 1;
  event.keyData.scanCode = 30;
  event.localVars.fill(9);
  ClearIncomingActionParams(event);
  expectAllZero(event);
}

TEST(EventRecords, AnOutgoingCallRecordStartsEmpty) {
  // A const object without an initializer compiles only if the type sets its own defaults, so the
  // zeros come from the record and not from the caller.
  const _TOutgoingActionParams call;
  EXPECT_EQ(call.globalParams, nullptr);
  EXPECT_EQ(call.translatorIndex, 0);
  EXPECT_EQ(call.translator, nullptr);
  EXPECT_EQ(call.presetIndex, 0);
  EXPECT_EQ(call.preset, nullptr);
  EXPECT_EQ(call.localVars, nullptr);
}

}  // namespace
