// The values of QV_MIDI_SERVICE and what the user hears of the choice.
#include <gtest/gtest.h>

#include "sys/midi/MidiServiceBackend.h"

namespace {

using sys::backend::DescribeMidiServiceStart;
using sys::backend::MidiServiceChoice;
using sys::backend::ParseMidiServiceChoice;

TEST(MidiServiceChoice, NamesAutoInProcessOrJackInAnyCase) {
  struct Case {
    const char* value;
    std::optional<MidiServiceChoice> choice;
  };
  // Case is ignored, but the whole value must match: a trailing space, a hyphen or a missing
  // letter gives nullopt. Unset and empty both count as auto, so nullopt is left for values that
  // deserve a complaint.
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
    // A null char pointer must not be streamed, hence the word in its place for the unset case.
    EXPECT_EQ(ParseMidiServiceChoice(c.value), c.choice) << (c.value ? c.value : "(unset)");
  }
}

TEST(MidiServiceChoice, AMissingJackServerIsAnErrorWhenAskedForAndANoticeInAuto) {
  const std::string required =
      "No JACK server is running: MIDI devices and virtual ports are not available";
  const std::string fallBack = "No JACK server answered: MIDI stays inside this program";
  struct Case {
    MidiServiceChoice asked;
    bool answered;
    const char* server;
    bool isError;
    std::string text;
  };
  // Only a missing server has a text. Whether it is an error depends on what was asked: jack makes
  // it one, auto a notice, and inprocess says nothing since no server was wanted. The server's
  // name is appended when there is one: "stage" gives " (JACK_DEFAULT_SERVER=stage)", while null
  // and an empty name add nothing.
  const Case cases[] = {
      {MidiServiceChoice::kJack, false, nullptr, true, required},
      {MidiServiceChoice::kJack, false, "stage", true, required + " (JACK_DEFAULT_SERVER=stage)"},
      {MidiServiceChoice::kJack, false, "", true, required},
      {MidiServiceChoice::kAuto, false, nullptr, false, fallBack},
      {MidiServiceChoice::kAuto, false, "stage", false, fallBack + " (JACK_DEFAULT_SERVER=stage)"},
      {MidiServiceChoice::kJack, true, "stage", false, ""},
      {MidiServiceChoice::kAuto, true, nullptr, false, ""},
      {MidiServiceChoice::kInProcess, false, "stage", false, ""},
  };
  for (const Case& c : cases) {
    const sys::MIDIServiceStartReport report =
        DescribeMidiServiceStart(c.asked, c.answered, c.server);
    // The expected text labels a failure, as the cases have no name of their own.
    EXPECT_EQ(report.isError, c.isError) << c.text;
    EXPECT_EQ(report.text, c.text);
  }
}

TEST(MidiServiceChoice, TheSamePeriodSwitchIsOnUnlessSwitchedOff) {
  struct Case {
    const char* value;
    std::optional<bool> on;
  };
  // As with the service's name, unset and empty mean the default, here on, and case is ignored.
  // Other common ways to say no, such as 0, are not taken for off but give nullopt, so the caller
  // can tell them from a valid setting.
  const Case cases[] = {
      {nullptr, true}, {"", true},     {"on", true},        {"ON", true},
      {"off", false},  {"Off", false}, {"0", std::nullopt}, {"no", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sys::backend::ParseSamePeriodSwitch(c.value), c.on)
        << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
