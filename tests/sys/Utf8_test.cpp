// UTF-8 forms of the MIDI service's names.
#include "sys/Utf8.h"

#include <gtest/gtest.h>

namespace {

// The text has one character of each UTF-8 length: 'Y' takes one byte, U+00E9 two, U+20AC three
// and U+1F3B9 four.
TEST(Utf8, RoundTripsEveryKindOfCharacter) {
  const std::u32string text = U"Yelo's \u00e9\u20ac\U0001F3B9 1";
  const std::string bytes = sys::Utf8From(text);
  EXPECT_EQ(bytes, "Yelo's \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9 1");
  EXPECT_EQ(sys::Utf32FromUtf8(bytes), text);
}

TEST(Utf8, MalformedBytesAndNonCharactersBecomeReplacements) {
  // The literal is split because a hex escape swallows every hex digit after it, and 'b' is one.
  EXPECT_EQ(sys::Utf32FromUtf8("a\xFF"
                               "b"),
            U"a\uFFFDb");
  EXPECT_EQ(sys::Utf32FromUtf8("\xC0\xAF"), U"\uFFFD\uFFFD");            // overlong
  EXPECT_EQ(sys::Utf32FromUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // surrogate
  EXPECT_EQ(sys::Utf32FromUtf8("\xE2\x82"), U"\uFFFD\uFFFD");            // cut short
  EXPECT_EQ(sys::Utf8From(std::u32string(1, char32_t{0xD800})), "\xEF\xBF\xBD");
}

TEST(Utf8, APrefixNeverCutsACharacter) {
  const std::string bytes = "ab\xE2\x82\xAC";
  EXPECT_EQ(sys::Utf8Prefix(bytes, 10), bytes);
  // The euro sign fills bytes 2 to 4, so a limit of 4 falls inside it and the prefix backs up to
  // 2.
  EXPECT_EQ(sys::Utf8Prefix(bytes, 4), "ab");
  EXPECT_EQ(sys::Utf8Prefix(bytes, 2), "ab");
  EXPECT_EQ(sys::Utf8Prefix(bytes, 1), "a");
}

}  // namespace
