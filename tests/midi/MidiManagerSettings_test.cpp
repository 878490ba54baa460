// The settings sections "MIDI.in" and "MIDI.out": the option texts, writing
// the open and pending slots, and reading them back into pending slots.
#include "midi/MidiManagerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "midi/MidiManager.h"
#include "tests/support/IniLines.h"
#include "tests/support/MidiManagerFakes.h"

using namespace mm_fakes;

namespace {

// Returns the section's entries as "key=value" lines in their stored order, without blank ones, so
// tests can compare content and order at once.
std::vector<std::string> sectionLines(const TIniFile& ini, const std::string& section) {
  TStringList lines;
  ini.ReadSectionEntries(section, lines);
  std::vector<std::string> result;
  for (int i = 0; i < lines.GetCount(); ++i) {
    if (!lines.GetString(i).empty()) result.push_back(lines.GetString(i));
  }
  return result;
}

}  // namespace

// An input text has four flags before the digits: active sensing, timing clock, virtual, IntM. An
// output text has only the last two. CoreMidi sets neither type flag, so input flags TT give TTFF
// and an output gives FF.
TEST(MidiManagerOptionTexts, WriteFlagsAndTheTypeCodeAsEightHexDigits) {
  EXPECT_EQ("TTFF4944494D", MidiInOptionText(true, true, kMidiTypeCoreMidi));
  EXPECT_EQ("FTTF44494D59", MidiInOptionText(false, true, kMidiTypeVirtual));
  EXPECT_EQ("FF4944494D", MidiOutOptionText(kMidiTypeCoreMidi));
  EXPECT_EQ("FT4D746E49", MidiOutOptionText(kMidiTypeIntM));
}

// Eight valid digits outrank the type flags: TTFF with the digits of the virtual type is virtual.
// With only seven digits the flags count again, and with none set the type is CoreMidi. A
// full-length text with a bad digit gives 0xFFFFFFFF instead of falling back.
TEST(MidiManagerOptionTexts, ReadTheTypeCodeFromFlagsAndDigits) {
  struct Case {
    std::string options;
    bool isInput;
    uint32_t type;
  };
  const std::vector<Case> cases = {
      {"TTFF4944494D", true, kMidiTypeCoreMidi},
      {"TTTF", true, kMidiTypeVirtual},
      {"TTFT", true, kMidiTypeIntM},
      {"", true, kMidiTypeCoreMidi},
      {"TT", true, kMidiTypeCoreMidi},
      {"TTFF44494D59", true, kMidiTypeVirtual},  // the digits decide
      {"TTFF4944494Z", true, 0xFFFFFFFFu},
      {"TTFF4944494", true, kMidiTypeCoreMidi},  // too short for digits
      {"TF", false, kMidiTypeVirtual},
      {"FT", false, kMidiTypeIntM},
      {"FF4D746E49", false, kMidiTypeIntM},
      {"", false, kMidiTypeCoreMidi},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, MidiOptionTypeCode(c.options, c.isInput)) << c.options;
  }
}

TEST_F(ManagerTest, OpenAndPendingSlotsAreWrittenAndLeftoverEntriesDeleted) {
  factory->SetDevices(true, {{"Keys"}, {"Pads"}, {"Drums"}});
  factory->SetDevices(false, {{"Synth"}});
  Resume();
  manager->Open(1, true, true);  // Pads: open
  manager->EnableInActiveSensing(1, false);
  // Three devices fill the indices 0 to 2, so the absent Away gets a new slot at 3.
  ASSERT_EQ(3, manager->GetDevIndex("Away", true, kMidiTypeCoreMidi, true));
  manager->Open(3, true, false);  // Away: absent, pending
  manager->Open(0, false, true);
  // Old entries for 0 to 3 must go, even Name1 without options and Name3, which gets no successor.
  // Name5, beyond the gap at 4, is left alone.
  TMemIniFile ini = iniFromLines({"[MIDI.in]", "Name0=Old", "Options0=x", "Name1=Old1",
                                  "Name2=Old2", "Options2=y", "Name3=Old3", "Name5=Kept"});
  manager->saveToIniFile(ini);
  // Entries are numbered by what is written, not by slot: Pads in slot 1 becomes Name0 and Away in
  // slot 3 becomes Name1, while Keys and Drums are not open and are left out. Name5 stands first
  // because the old entries were deleted and the new ones appended. The leading F is the active
  // sensing switched off for Pads.
  EXPECT_EQ((std::vector<std::string>{"Name5=Kept", "Name0=Pads", "Options0=FTFF54534554",
                                      // No factory of that type here: type 0.
                                      "Name1=Away", "Options1=TTFF00000000"}),
            sectionLines(ini, "MIDI.in"));
  EXPECT_EQ((std::vector<std::string>{"Name0=Synth", "Options0=FF54534554"}),
            sectionLines(ini, "MIDI.out"));
}

TEST_F(ManagerTest, WrittenSectionsReadBackAsPendingSlotsWithTheirFlags) {
  factory->SetDevices(true, {{"Keys"}});
  factory->SetDevices(false, {{"Synth"}});
  Resume();
  manager->Open(0, true, true);
  manager->EnableInTimeCode(0, false);
  manager->Open(0, false, true);
  TMemIniFile ini;
  manager->saveToIniFile(ini);

  // Both slots are closed and the time code flag is set back to on, so the pending state and the
  // cleared flag checked below can only come from the loaded sections.
  manager->Close(0, true, true, true);
  manager->Close(0, false, true, true);
  manager->EnableInTimeCode(0, true);
  manager->loadFromIniFile(ini);
  // Still one slot each: the entry is matched to the slot that already has its name instead of
  // making a second one.
  EXPECT_EQ(1, manager->GetDevCount(true));
  EXPECT_EQ(1, manager->GetDevCount(false));
  EXPECT_TRUE(In(0)->IsPending());
  EXPECT_TRUE(Out(0)->IsPending());
  EXPECT_FALSE(In(0)->GetTimingClock());
  EXPECT_TRUE(In(0)->GetActiveSensing());
  // The next refresh opens them.
  Refresh(true);
  EXPECT_TRUE(In(0)->IsOpen());
  EXPECT_TRUE(Out(0)->IsOpen());
}

TEST_F(ManagerTest, AnInputEntryRestoresItsPassFlagsAndCreatesAMissingSlot) {
  TMemIniFile ini = iniFromLines({"[MIDI.in]", "Name0=USB Keys", "Options0=TFFF4944494D",
                                  "Name1=", "Options1=TTTF", "Name2=", "Options2=TTTF",
                                  "[MIDI.out]", "Name0=Bus", "Options0=FT4D746E49"});
  // Only the virtual type gets a factory here, so the empty-named input keeps its type while the
  // CoreMidi and IntM entries end up with type 0.
  manager->AddFactory(new FakeFactory(kMidiTypeVirtual), false);
  manager->loadFromIniFile(ini);
  ASSERT_EQ(2, manager->GetDevCount(true));
  EXPECT_EQ("USB Keys", In(0)->GetName());
  // The MIDI service's factory is not registered in these tests.
  EXPECT_EQ(0u, In(0)->GetType());
  EXPECT_TRUE(In(0)->IsPending());
  EXPECT_TRUE(In(0)->GetActiveSensing());
  EXPECT_FALSE(In(0)->GetTimingClock());
  // The empty name makes one slot, found again by the second entry.
  EXPECT_EQ("", In(1)->GetName());
  EXPECT_EQ(kMidiTypeVirtual, In(1)->GetType());
  EXPECT_TRUE(In(1)->IsPending());
  // No factory of type IntM: the slot never finds a device.
  ASSERT_EQ(1, manager->GetDevCount(false));
  EXPECT_EQ(0u, Out(0)->GetType());
  // Resuming opens pending slots whose device is there. This one has none, so it has to stay
  // pending rather than be opened or given up.
  Resume();
  EXPECT_FALSE(Out(0)->Exists());
  EXPECT_TRUE(Out(0)->IsPending());
}
