// Readable names of MIDI texts: channel and system messages, controller and
// parameter-number sequences, texts that cannot be named, note and
// controller names.
#include "midi/MidiMessageNames.h"

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <utility>

namespace {

struct NameCase {
  const char* text;
  const char* name;
};

// Runs a table with the fallback on. The input text is added to a failure, since a line number
// alone would not tell which row went wrong.
void expectNames(const NameCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(cases[i].name, GetMidiStringName(cases[i].text, true)) << cases[i].text;
  }
}

TEST(MidiMessageNames, ChannelMessagesNameChannelNoteAndValues) {
  // Blanks and letter case make no difference. The channel is the low half of the status plus one,
  // so 8F is channel 16. A pair that is not hexadecimal, such as pp, stands for a value left open
  // and is shown as written, without a number or a note name.
  const NameCase cases[] = {
      {"90 3C 7F", "Note On ch.1: C4 (#60), vel 127"},
      {"903c7f", "Note On ch.1: C4 (#60), vel 127"},
      {"8F 00 40", "Note Off ch.16: C-1 (#0), vel 64"},
      {"A1 7F 10", "Aftertouch ch.2: G9 (#127), 16"},
      {"91 3D pp", "Note On ch.2: C#4 (#61), vel pp"},
      {"90 pp 7F", "Note On ch.1: Note pp, vel 127"},
      {"C0 05", "Program Change ch.1: 5"},
      {"D2 40", "Channel Pressure ch.3: 64"},
      {"C0 05 90 3C 7F", "Program Change ch.1: 5 - Note On ch.1: C4 (#60), vel 127"},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, ControllerMessagesNameTheController) {
  // Controller 3 has no name in the table, so its place stays empty: two blanks, and the number
  // without brackets.
  const NameCase cases[] = {
      {"B0 07 64", "CC ch.1: Channel Volume (#7), 100"},
      {"B0 03 00", "CC ch.1:  #3, 0"},
      {"BF 40 7F", "CC ch.16: Sustain (#64), 127"},
      {"B0 pp 7F", "CC ch.1: Controller pp, 127"},
      {"B0 07 qq", "CC ch.1: Channel Volume (#7), qq"},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, ParameterNumberSequencesGiveOneDescription) {
  // Controllers 99 and 98 select an NRPN, 101 and 100 an RPN, and 6 and 38 carry the data. The
  // order in which they arrive does not show in the result: B0 62 02 B0 63 01 still gives MSB=1
  // LSB=2, and the data LSB is printed ahead of the MSB although it was sent after it.
  const NameCase cases[] = {
      {"B0 63 01 B0 62 02 B0 06 40", "NRPN: MSB=1 LSB=2, data: MSB: 64"},
      {"B0 63 01 B0 62 02 B0 06 40 B0 26 10", "NRPN: MSB=1 LSB=2, data: LSB: 16 MSB: 64"},
      {"B0 62 02 B0 63 01", "NRPN: MSB=1 LSB=2"},
      {"B0 65 00 B0 64 00", "RPN: MSB=0 LSB=0"},
      {"B3 65 pp B3 64 qq B3 26 rr", "RPN: MSB=pp LSB=qq, data: LSB: rr"},
      // At most four messages; the next is a message of its own.
      {"B0 63 01 B0 62 02 B0 06 40 B0 26 10 B0 07 64",
       "NRPN: MSB=1 LSB=2, data: LSB: 16 MSB: 64 - CC ch.1: Channel Volume (#7), 100"},
      // A controller taken twice ends the sequence.
      {"B0 63 01 B0 62 02 B0 06 40 B0 06 41",
       "NRPN: MSB=1 LSB=2, data: MSB: 64 - CC ch.1: Data MSB (#6), 65"},
      // The first two must be both parts of one kind, on one status.
      {"B0 63 01 B0 64 02", "CC ch.1: NRPN MSB (#99), 1 - CC ch.1: RPN LSB (#100), 2"},
      {"B0 63 01 B1 62 02", "CC ch.1: NRPN MSB (#99), 1 - CC ch.2: NRPN LSB (#98), 2"},
      {"B0 06 40 B0 26 10", "CC ch.1: Data MSB (#6), 64 - CC ch.1: Data LSB (#38), 16"},
      // Too short for a second message.
      {"B0 63 01 B0 62", "CC ch.1: NRPN MSB (#99), 1 - B0 62 "},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, PitchWheelAndSongPositionCombineTheDataBytes) {
  // The low seven bits come first. E0 00 60 is 96 * 128 = 12288, which lies 4096 above the centre
  // of 8192, half of the way up: +50.0%. F2 01 02 is 1 + 2 * 128 = 257. When one of the bytes is
  // not a number they cannot be combined, so both are shown side by side.
  const NameCase cases[] = {
      {"E0 00 40", "PitchWheel ch.1: 0.0%"},      {"E0 7F 7F", "PitchWheel ch.1: +100.0%"},
      {"E0 00 00", "PitchWheel ch.1: -100.0%"},   {"E0 00 60", "PitchWheel ch.1: +50.0%"},
      {"E0 00 20", "PitchWheel ch.1: -50.0%"},    {"E0 pp 40", "PitchWheel ch.1: pp,64"},
      {"F2 01 02", "Song Position Pointer: 257"}, {"F2 pp 02", "Song Position Pointer: pp,2"},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, SystemMessagesHaveTheirNames) {
  // Most of these are complete with the status byte alone, so F8 FA F8 is read as three messages
  // joined by " - ".
  const NameCase cases[] = {
      {"F1 01 02", "MTC Quarter Frame: 1,2"},
      {"F3 05", "Song Select: 5"},
      {"F6", "Tune Request"},
      {"F8", "Timing Clock"},
      {"FA", "Song Start"},
      {"FB", "Song Continue"},
      {"FC", "Song Stop"},
      {"FE", "Active Sensing"},
      {"FF", "System Reset"},
      {"F8 FA F8", "Timing Clock - Song Start - Timing Clock"},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, WhatHasNoNameIsShownAsWrittenWithABlankAfterEachPair) {
  // Once a message cannot be named, the rest of the text is shown as it stands. The blank follows
  // complete pairs only: F0 01 ends with one, F0 0 does not. Messages cut short, such as 90 3C,
  // are treated in the same way.
  const NameCase cases[] = {
      {"F0 43 10 F7", "F0 43 10 F7 "},
      {"F4", "F4 "},
      {"F5 F7 F9 FD", "F5 F7 F9 FD "},
      {"pp", "pp "},
      {"3C 7F", "3C 7F "},
      {"90 3C", "90 3C "},
      {"F1 01", "F1 01 "},
      {"90 3C 7F F0 01", "Note On ch.1: C4 (#60), vel 127 - F0 01 "},
      {"90 3C 7F F0 0", "Note On ch.1: C4 (#60), vel 127 - F0 0"},
      // A single character left over is not shown.
      {"90 3C 7F 9", "Note On ch.1: C4 (#60), vel 127"},
  };
  expectNames(cases, std::size(cases));
}

TEST(MidiMessageNames, AnEmptyResultIsReplacedByTheTextOnlyWithTheFallback) {
  EXPECT_EQ("", GetMidiStringName("", true));
  // A single character is no pair and yields nothing, so with the fallback the text itself comes
  // back, and without it the result stays empty.
  EXPECT_EQ("9", GetMidiStringName("9", true));
  EXPECT_EQ("", GetMidiStringName("9", false));
  // Text shown as written is a result too, recognisable by the blank at its end, so it appears
  // without the fallback as well.
  EXPECT_EQ("F0 43 10 F7 ", GetMidiStringName("F0 43 10 F7", false));
}

TEST(MidiMessageNames, OneMessageReportsTheCharactersItUsed) {
  // Starts at -1, a value no call should report, so a first call that failed to set it would be
  // noticed.
  int consumed = -1;
  // Positions count from 1 and the text has no blanks. The program change takes the characters 1
  // to 4, so the next message starts at 1 + 4 = 5 and uses six; a parameter pair uses twelve in
  // one go.
  EXPECT_EQ("Program Change ch.1: 5", GetMidiStringNameImpl("C005903C7F", 1, consumed));
  EXPECT_EQ(4, consumed);
  EXPECT_EQ("Note On ch.1: C4 (#60), vel 127", GetMidiStringNameImpl("C005903C7F", 5, consumed));
  EXPECT_EQ(6, consumed);
  EXPECT_EQ("NRPN: MSB=1 LSB=2", GetMidiStringNameImpl("B06301B06202", 1, consumed));
  EXPECT_EQ(12, consumed);
  // Nothing named means nothing used. The same holds for a start outside the text, be it 3 in a
  // text of two characters or 0, so a caller stepping through a text has to treat 0 as the end of
  // naming.
  EXPECT_EQ("", GetMidiStringNameImpl("F0431", 1, consumed));
  EXPECT_EQ(0, consumed);
  EXPECT_EQ("", GetMidiStringNameImpl("F8", 3, consumed));
  EXPECT_EQ(0, consumed);
  EXPECT_EQ("", GetMidiStringNameImpl("F8", 0, consumed));
  EXPECT_EQ(0, consumed);
}

TEST(MidiMessageNames, NoteNamesCarryTheOctave) {
  // The octave is the number divided by 12, less one: 60 / 12 - 1 = 4, while 59 gives 4 with
  // remainder 11, hence B3. 127 gives 10 with remainder 7, hence G9. Numbers outside 0 to 127 have
  // no name.
  EXPECT_EQ("C4", GetMidiNoteName(60));
  EXPECT_EQ("C#4", GetMidiNoteName(61));
  EXPECT_EQ("B3", GetMidiNoteName(59));
  EXPECT_EQ("C-1", GetMidiNoteName(0));
  EXPECT_EQ("G9", GetMidiNoteName(127));
  EXPECT_EQ("", GetMidiNoteName(128));
  EXPECT_EQ("", GetMidiNoteName(-1));
}

TEST(MidiMessageNames, ATranslatedNoteListWithoutTwelveNamesFallsBackToEnglish) {
  const std::array<std::string, 12> english = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
  const std::array<std::string, 12> solfege = {"Do",  "Do#", "Re",   "Re#", "Mi",  "Fa",
                                               "Fa#", "Sol", "Sol#", "La",  "La#", "Si"};
  EXPECT_EQ(solfege, MidiNoteNamesFromList("Do|Do#|Re|Re#|Mi|Fa|Fa#|Sol|Sol#|La|La#|Si"));
  // The list is taken whole or not at all: three names are not filled up from the English ones,
  // and thirteen are not cut. The list ending in a bar has twelve parts, but the last is empty,
  // which does not count as a name.
  EXPECT_EQ(english, MidiNoteNamesFromList("Do|Re|Mi"));
  EXPECT_EQ(english, MidiNoteNamesFromList("C|C#|D|D#|E|F|F#|G|G#|A|A#|B|H"));
  EXPECT_EQ(english, MidiNoteNamesFromList("C|C#|D|D#|E|F|F#|G|G#|A|A#|B|"));
  EXPECT_EQ(english, MidiNoteNamesFromList(""));
}

TEST(MidiMessageNames, TheControllerTableNamesExactlyTheListedNumbers) {
  const std::pair<int, const char*> named[] = {
      {0, "Bank Select MSB"},
      {1, "Modulation"},
      {2, "Breath Control"},
      {4, "Foot Controller"},
      {5, "Portamento Time"},
      {6, "Data MSB"},
      {7, "Channel Volume"},
      {8, "Balance"},
      {10, "Pan"},
      {11, "Expression"},
      {32, "Bank Select LSB"},
      {33, "Modulation LSB"},
      {34, "Breath Control LSB"},
      {36, "Foot Controller LSB"},
      {37, "Portamento Time LSB"},
      {38, "Data LSB"},
      {39, "Channel Volume LSB"},
      {40, "Balance LSB"},
      {42, "Pan LSB"},
      {43, "Expression LSB"},
      {44, "Effect 1 LSB"},
      {45, "Effect 2 LSB"},
      {48, "General 1 LSB"},
      {49, "General 2 LSB"},
      {50, "General 3 LSB"},
      {51, "General 4 LSB"},
      {64, "Sustain"},
      {65, "Portamento"},
      {66, "Soft"},
      {67, "Sostenuto"},
      {68, "Legato"},
      {69, "Hold 2"},
      {70, "Sound Variation"},
      {71, "Timbre"},
      {72, "Release Time"},
      {73, "Attack Time"},
      {74, "Brightness"},
      {84, "Portamento Control"},
      {91, "Reverb"},
      {92, "Tremolo"},
      {93, "Chorus"},
      {95, "Phaser"},
      {96, "Data Entry +1"},
      {97, "Data Entry -1"},
      {98, "NRPN LSB"},
      {99, "NRPN MSB"},
      {100, "RPN LSB"},
      {101, "RPN MSB"},
      {120, "All Sound off"},
      {121, "Reset Controllers"},
      {122, "Local Control Switch"},
      {123, "All Notes Off"},
      {124, "Omni Mode Off"},
      {125, "Omni Mode On"},
      {126, "Poly Mode Switch"},
      {127, "Poly Mode On"},
  };
  // Starts as 128 empty strings, so a number missing from the list above is expected to have an
  // empty name. The test thus also catches a name added to the table at an unlisted number.
  std::array<std::string, 128> expected{};
  for (const auto& [number, name] : named) expected[static_cast<size_t>(number)] = name;
  for (int number = 0; number < 128; ++number) {
    // Unnamed entries must be empty strings, not null. The check has to stop the test, because
    // comparing a std::string with a null pointer is undefined.
    ASSERT_NE(nullptr, DefaultControllerNames[number]) << number;
    EXPECT_EQ(expected[static_cast<size_t>(number)], DefaultControllerNames[number]) << number;
  }
}

TEST(MidiMessageNames, ControllerNamesFallBackToTheNumberOnlyWhenAsked) {
  // The second argument matters only for numbers from 0 to 127 without a name: 3 becomes
  // "Controller 3", 7 keeps its name, and 128 or -1 stay empty even when the fallback is asked
  // for.
  EXPECT_EQ("Channel Volume", GetMidiControllerName(7, false));
  EXPECT_EQ("", GetMidiControllerName(3, false));
  EXPECT_EQ("Controller 3", GetMidiControllerName(3, true));
  EXPECT_EQ("", GetMidiControllerName(128, true));
  EXPECT_EQ("", GetMidiControllerName(-1, true));
}

}  // namespace
