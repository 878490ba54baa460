// The values of QV_MIDI_SERVICE.
#include <gtest/gtest.h>

#include "sys/MidiServiceBackend.h"

namespace {

using sys::backend::MidiServiceChoice;
using sys::backend::ParseMidiServiceChoice;

// Null stands for an unset variable and, like empty text, means auto. The whole text has to match
// apart from case: a trailing space, a hyphen or a shortened name gives nullopt, which is distinct
// from kAuto.
TEST(MidiServiceChoice, NamesAutoInProcessOrJackInAnyCase) {
  struct Case {
    const char* value;
    std::optional<MidiServiceChoice> choice;
  };
  const Case cases[] = {
      {nullptr, MidiServiceChoice::kAuto},
      {"", MidiServiceChoice::kAuto},
      {"auto", MidiServiceChoice::kAuto},
      {"AUTO", MidiServiceChoice::kAuto},
      {"jack", MidiServiceChoice::kJack},
      {"Jack", MidiServiceChoice::kJack},
      {"inprocess", MidiServiceChoice::kInProcess},
      {"InProcess", MidiServiceChoice::kInProcess},
      {"in-process", std::nullopt},
      {"jack ", std::nullopt},
      {"coremidi", std::nullopt},
      {"jac", std::nullopt},
  };
  for (const Case& c : cases) {
    // A null value cannot be streamed as text, so the message names it.
    EXPECT_EQ(ParseMidiServiceChoice(c.value), c.choice) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
