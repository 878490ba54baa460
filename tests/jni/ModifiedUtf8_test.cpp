/*
 * Runs a table of byte strings through ToModifiedUtf8 and checks each result with IsModifiedUtf8.
 * Valid text must pass unchanged, a zero byte and four-byte characters take the forms Java uses,
 * and each byte that belongs to no valid character becomes a replacement character.
 */
#include "jni/ModifiedUtf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

// Names the case in the test's name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class ModifiedUtf8Test : public ::testing::TestWithParam<Case> {};

TEST_P(ModifiedUtf8Test, MakesTheBytesValidAndKeepsWhatIsValid) {
  const Case& c = GetParam();
  const std::string made = ToModifiedUtf8(c.in);
  EXPECT_EQ(made, c.out) << c.what;
  EXPECT_TRUE(IsModifiedUtf8(made)) << c.what;
  // The checker must accept an input exactly when the conversion leaves it alone, so the two
  // functions cannot disagree about what is valid.
  EXPECT_EQ(IsModifiedUtf8(c.in), c.in == c.out) << c.what;
}

// U+FFFD in UTF-8. Defined above the table, because objects in one source file are initialised in
// the order they are written.
const std::string kReplacement = "\xEF\xBF\xBD";

// F0 9F 8E B9 is U+1F3B9. Less 0x10000 that is 0xF3B9, which splits into D83C and DFB9, each
// written in three bytes. Replacement goes byte by byte, so a bad three-byte form yields three
// characters. C0 80 is the one overlong form accepted here; C1 81 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModifiedUtf8Test,
    ::testing::Values(Case{"empty", "", ""}, Case{"ascii", "Verse 1", "Verse 1"},
                      Case{"two-byte character", "Zo\xC3\xAB", "Zo\xC3\xAB"},
                      Case{"three-byte character", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
                      Case{"Java's zero character", "a\xC0\x80z", "a\xC0\x80z"},
                      Case{"surrogate pair as Java writes it", "\xED\xA0\xBC\xED\xBE\xB9",
                           "\xED\xA0\xBC\xED\xBE\xB9"},
                      Case{"zero byte", std::string("a\0z", 3), "a\xC0\x80z"},
                      Case{"four-byte character becomes its surrogate pair", "\xF0\x9F\x8E\xB9",
                           "\xED\xA0\xBC\xED\xBE\xB9"},
                      Case{"Latin-1 byte", "Caf\xE9", "Caf" + kReplacement},
                      Case{"lone continuation byte", "\x80x", kReplacement + "x"},
                      Case{"overlong two-byte form", "\xC1\x81", kReplacement + kReplacement},
                      Case{"overlong three-byte form", "\xE0\x81\x81",
                           kReplacement + kReplacement + kReplacement},
                      Case{"character cut at the end", "ab\xE2\x82",
                           "ab" + kReplacement + kReplacement},
                      Case{"four-byte form beyond U+10FFFF", "\xF4\x90\x80\x80",
                           kReplacement + kReplacement + kReplacement + kReplacement},
                      Case{"byte FF", "\xFF", kReplacement}));

}  // namespace
