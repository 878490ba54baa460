// The thru routes take the rest of a system-exclusive message only where
// its head and every part before it went; real-time bytes and other
// messages go their own way.
#include "midi/MidiSysExThru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One part of the input, given to Relay in order, and the answer expected for it.
struct Step {
  Bytes message;
  bool forThru;  // what the engine left to the thru routes
  bool relayed;
};

// Relay's answer for a later part depends on what came before. In the first case the head has
// forThru false, so 11 12 and the closing F7 are refused although their forThru is true; the note
// after them is relayed again.
TEST(MidiSysExThru, TheRestOfASystemExclusiveMessageGoesWhereItsHeadWent) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Real-time bytes follow their own forThru and leave the open message as it was: F8 is relayed
  // inside a refused message, and the refused FE does not alter the F7 after it.
  const Case cases[] = {
      {"a head taken takes its rest, whatever the engine says of it",
       {{{0xF0, 0x43, 0x10}, false, false},
        {{0x11, 0x12}, true, false},
        {{0xF7}, true, false},
        {{0x90, 0x3C, 0x40}, true, true}}},
      {"a head relayed has its rest relayed",
       {{{0xF0, 0x44}, true, true}, {{0x01}, true, true}, {{0x02, 0xF7}, true, true}}},
      {"a part taken takes the rest after it",
       {{{0xF0, 0x43}, true, true}, {{0x10}, false, false}, {{0x11, 0xF7}, true, false}}},
      {"real-time bytes inside are no part of it",
       {{{0xF0, 0x43, 0x10}, false, false},
        {{0xF8}, true, true},
        {{0x11}, true, false},
        {{0xFE}, false, false},
        {{0xF7}, true, false}}},
      {"a whole message decides for itself",
       {{{0xF0, 0x43, 0x10, 0xF7}, false, false}, {{0xF0, 0x44, 0x10, 0xF7}, true, true}}},
      {"a message that ends it frees what comes after",
       {{{0xF0, 0x43, 0x10}, false, false},
        {{0x90, 0x3C, 0x40}, true, true},
        {{0xF0, 0x44}, true, true},
        {{0x01, 0xF7}, true, true}}},
      {"an end after a head ends the message",
       {{{0xF0, 0x43}, false, false}, {{0xF7}, true, false}, {{0xC0, 0x01}, true, true}}},
      {"a new head replaces an open one",
       {{{0xF0, 0x43}, false, false}, {{0xF0, 0x44}, true, true}, {{0x01, 0xF7}, true, true}}},
      {"other messages are untouched",
       {{{0x90, 0x3C, 0x40}, false, false}, {{0xB0, 0x07, 0x10}, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The object remembers the open message between calls, so each case gets a new one, while the
    // steps of a case share it.
    TMidiSysExThru thru;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::PrintToString(step.message));
      EXPECT_EQ(step.relayed, thru.Relay(step.message.data(), static_cast<int>(step.message.size()),
                                         step.forThru));
    }
  }
}

}  // namespace
