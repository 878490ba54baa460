/*
 * Checks that a text format filled with one std::string, alone or followed by a number, gives the
 * expected text, and that calls passing only C strings and plain numbers still format as usual.
 */
#include "midi/MidiFormat.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(MidiFormat, FormatsOneTextOrOneTextAndANumber) {
  const std::string name = "USB Keys";
  EXPECT_EQ("Opened MIDI IN: USB Keys", Format("Opened MIDI IN: %s", name));
  EXPECT_EQ("USB Keys (2)", Format(std::string("%s (%d)"), name, 2));
  // A format that does not fit its arguments comes back as it is.
  EXPECT_EQ("%d %s", Format("%d %s", name));
  // The percent sign is in the argument, not in the format, so it must come through as plain text.
  const std::string withPercent = "100% Keys";
  EXPECT_EQ("MIDI IN device \"100% Keys\" could not be opened.",
            Format("MIDI IN device \"%s\" could not be opened.", withPercent));
}

TEST(MidiFormat, LeavesCallsWithCStringsToTheVariadicFormat) {
  const size_t count = 3;
  EXPECT_EQ("a 3", Format("%s %zu", "a", count));
  EXPECT_EQ("a b", Format("%s %s", "a", "b"));
}
