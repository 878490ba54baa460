/*
 * Checks a text field made of a four-digit hexadecimal length followed by that many characters.
 * EncodeString builds the field. DecodeString reads it at a one-based position, stores the text in
 * its last argument and returns the number of characters consumed, so adding that result to the
 * position reaches the next field. Bad input ends in an Exception, whose message decodeError hands
 * back for comparison.
 */
#include "engine/TransStringField.h"

#include <gtest/gtest.h>

#include <string>

#include "base/Exception.h"

namespace {

// The message DecodeString throws, or "" when it does not throw.
std::string decodeError(const std::string& source, int position) {
  // A throw must leave the caller's string alone, so it starts with a marker that the handler
  // checks.
  std::string result = "untouched";
  try {
    DecodeString(source, position, result);
  } catch (const Exception& e) {
    EXPECT_EQ(result, "untouched") << source;
    return e.what();
  }
  return "";
}

TEST(TransStringField, EncodeWritesFourUpperCaseHexDigitsThenTheText) {
  EXPECT_EQ(EncodeString("abc"), "0003abc");
  EXPECT_EQ(EncodeString(""), "0000");
  EXPECT_EQ(EncodeString(std::string(26, 'x')), "001A" + std::string(26, 'x'));
  EXPECT_EQ(EncodeString(std::string("a\0b", 3)), std::string("0003a\0b", 7));
}

TEST(TransStringField, TextsLongerThan65535CharactersKeepTheirStart) {
  std::string text(65536, 'a');
  // Four hex digits reach at most FFFF, 65535. The y at index 65534 is the last character kept and
  // the z is dropped, so decoding consumes 4 + 65535 = 65539.
  text[65534] = 'y';
  text[65535] = 'z';
  const std::string field = EncodeString(text);
  ASSERT_EQ(field.size(), 4u + 65535u);
  EXPECT_EQ(field.substr(0, 4), "FFFF");

  std::string decoded;
  EXPECT_EQ(DecodeString(field, 1, decoded), 65539);
  EXPECT_EQ(decoded, text.substr(0, 65535));
}

TEST(TransStringField, DecodeReadsTheFieldAtAOneBasedPositionAndCountsItsLength) {
  struct Case {
    std::string source;
    int position;
    std::string text;
    int consumed;
  };
  const Case cases[] = {
      {"0003abcdef", 1, "abc", 7},
      {"0003abc", 1, "abc", 7},
      {"XY0002hi!", 3, "hi", 6},
      {"0000", 1, "", 4},
      {"ab0000", 3, "", 4},
      {"000aABCDEFGHIJ", 1, "ABCDEFGHIJ", 14},  // lower-case hex digits are read
      {"00070003abc", 1, "0003abc", 11},        // a field holding a field
      {std::string("0002\0x", 6), 1, std::string("\0x", 2), 6},
  };
  for (const Case& c : cases) {
    // The old content shows that an empty field overwrites the result instead of leaving it.
    std::string result = "old";
    EXPECT_EQ(DecodeString(c.source, c.position, result), c.consumed) << c.source;
    EXPECT_EQ(result, c.text) << c.source;
  }
}

TEST(TransStringField, DecodeRejectsShortFieldsBadLengthsAndPositionsOutsideTheText) {
  struct Case {
    std::string source;
    int position;
  };
  // A start inside a field can still find valid digits: "ab0003abc" at 5 reads "03ab", 939, and
  // fails because one character is left.
  const Case cases[] = {
      {"0005abc", 1},  // the length runs past the end
      {"00G3abc", 1},  // not hexadecimal
      {"0x03abc", 1},   {" 003abc", 1},   {"-003abc", 1}, {"000", 1},  // three characters left
      {"", 1},          {"ab0003abc", 5},  // the field starts in the middle
      {"0000", 2},      {"0000", 5},       // just past the end
      {"0000", 99},     {"0000", 0},       // before the first character
      {"0000abcd", -3}, {"FFFF", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError(c.source, c.position), "Wrong string format")
        << c.source << " at " << c.position;
  }
}

TEST(TransStringField, EncodedFieldsFollowingEachOtherDecodeInTurn) {
  const std::string source = EncodeString("first") + EncodeString("") + EncodeString("third");
  std::string a, b, c;
  // The fields take 9, 4 and 9 characters, so the position goes 1, 10, 14, 23, one past the 22
  // characters.
  int position = 1;
  position += DecodeString(source, position, a);
  position += DecodeString(source, position, b);
  position += DecodeString(source, position, c);
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "third");
  EXPECT_EQ(position, static_cast<int>(source.size()) + 1);
  EXPECT_EQ(decodeError(source, position), "Wrong string format");
}

}  // namespace
