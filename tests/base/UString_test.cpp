/*
 * Calls the string helpers with small inputs and compares the exact results, covering number
 * formatting and parsing, letter case, search and replace, file names, character sets and
 * null-tolerant C library wrappers. The tests share no state, so their order does not matter.
 * Where many inputs exercise the same functions, a local Case table pairs input with expected
 * result, and a loop checks the rows and names the failing one in its message. The expectations
 * also pin the corners callers depend on: wrap-around at 32 bits, embedded zero bytes, and
 * positions that count from 1 in some functions and from 0 in others.
 */
#include "base/UString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using std::string;

TEST(UString, FromIntWritesEveryValueIncludingTheMostNegative) {
  EXPECT_EQ(UString::FromInt(0), "0");
  EXPECT_EQ(UString::FromInt(-7), "-7");
  EXPECT_EQ(UString::FromInt(INT_MIN), "-2147483648");
  EXPECT_EQ(UString::FromInt(INT_MAX), "2147483647");
  // This value does not fit an int, so it has to stay 64 bits wide all the way. Its magnitude is
  // one more than LLONG_MAX, so plain negation before writing the digits would overflow.
  EXPECT_EQ(UString::FromInt(LLONG_MIN), "-9223372036854775808");
  EXPECT_TRUE(UString::Empty().empty());
  // Equal addresses show that both calls return a reference to one shared object, not a new text
  // each time.
  EXPECT_EQ(&UString::Empty(), &UString::Empty());
}

TEST(UString, CharToStringGivesATextOfThatOneByteEvenAZeroByte) {
  // The expected text uses the count constructor, because one built from a char pointer would end
  // before the zero byte.
  for (const char c : {'a', '\0', '\xFF'}) EXPECT_EQ(UString::charToString(c), string(1, c));
}

TEST(UString, SetStringTakesLengthBytesOrUpToTheZeroByte) {
  string text = "old";
  // Five bytes are a, b, c, the zero byte and d, so an explicit length reads past the zero.
  SetString(text, "abc\0def", 5);
  EXPECT_EQ(text, string("abc\0d", 5));
  SetString(text, "abc\0def", -1);
  EXPECT_EQ(text, "abc");
  SetString(text, "abc", 0);
  EXPECT_EQ(text, "");
  // The text is refilled first, so that the empty result below proves that a null source clears it
  // even with a positive length.
  text = "old";
  SetString(text, nullptr, 3);
  EXPECT_EQ(text, "");
}

TEST(UString, SameStringAndCompareStringStopAtAZeroByte) {
  EXPECT_TRUE(SameString(string("ab\0x", 4), string("ab\0y", 4)));
  EXPECT_FALSE(SameString("ab", "aB"));
  EXPECT_LT(CompareString("ab", "b"), 0);
  EXPECT_EQ(CompareString("ab", "ab"), 0);
}

TEST(UString, CompareTextIgnoresAsciiCaseAndSortsHighBytesFirst) {
  struct Case {
    string first, second;
    // Compared for equality, so the function has to return exactly -1, 0 or 1 and not just a value
    // of the right sign.
    int expected;
  };
  const std::vector<Case> cases = {
      {"abc", "ABD", -1},
      {"ab", "AB", 0},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\x80", "a", -1},    // 0x80 is -128 as a signed byte
      {"a", "\xFF", 1},     // 0xFF is -1
      {"\xFF", "\x80", 1},  // -1 > -128
      {"\xFF", string(1, '\0'), -1},
      {"[", "a", 1},        // 'a' compares as 'A' (0x41) < '[' (0x5B)
      {"\xE9", "\xC9", 1},  // no case beyond ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareText(c.first, c.second), c.expected)
        << '"' << c.first << "\" vs \"" << c.second << '"';
  }
}

TEST(UString, CaseMappingTouchesOnlyAsciiLetters) {
  // The characters [ ` { @ sit directly beside the letter ranges in ASCII ('@' before 'A', '['
  // after 'Z', '`' before 'a', '{' after 'z'), so a range check that is off by one would change
  // them.
  EXPECT_EQ(UpperCase("az\xE9[`{@"), "AZ\xE9[`{@");
  EXPECT_EQ(LowerCase("AZ\xC9@[`"), "az\xC9@[`");
  string text = "MiXed";
  makeUppercase(text);
  EXPECT_EQ(text, "MIXED");
  makeLowercase(text);
  EXPECT_EQ(text, "mixed");
  EXPECT_EQ(UpCase('q'), 'Q');
  EXPECT_EQ(LoCase('Q'), 'q');
  EXPECT_EQ(UpCase('1'), '1');
}

TEST(UString, FormatCutsLongOutputTo3999Bytes) {
  const string longText(5000, 'x');
  const string result = Format("%s", longText.c_str());
  EXPECT_EQ(result, longText.substr(0, 3999));
  // A text of exactly 3999 bytes is the longest that comes back whole.
  EXPECT_EQ(Format("%s", string(3999, 'y').c_str()).size(), 3999u);
  EXPECT_EQ(FormatV("%d-%s", 4, "z"), "4-z");
  EXPECT_EQ(UString::FormatS1("%s!", longText), longText.substr(0, 3999));
}

// The result has to take its length from the count of bytes written; measuring up to the first
// zero byte would give "a" instead of three bytes.
TEST(UString, FormatKeepsZeroBytesItWrites) { EXPECT_EQ(Format("a%cb", 0), string("a\0b", 3)); }

// Hands its arguments to UString::FormatV with the format as a text.
string callFormatV(const char* format, ...) {
  va_list args;
  // The format comes in as a plain pointer because va_start is undefined when the last named
  // parameter is a reference or a class such as std::string.
  va_start(args, format);
  // The text is kept in a local so that va_end can run before this function returns.
  string result = UString::FormatV(string(format), args);
  va_end(args);
  return result;
}

TEST(UString, FormatVFormatsAnArgumentList) { EXPECT_EQ(callFormatV("%s=%d", "x", 5), "x=5"); }

TEST(UString, FormatSVariantsFormatTextsAndInts) {
  EXPECT_EQ(UString::FormatS1("<%s>", "a"), "<a>");
  EXPECT_EQ(UString::FormatS1("%03d", 7), "007");
  EXPECT_EQ(UString::FormatS2("%s %s", "a", "b"), "a b");
  EXPECT_EQ(UString::FormatS2("%s:%X", "n", 255), "n:FF");
  EXPECT_EQ(UString::FormatS3("%s%s%s", "a", "b", "c"), "abc");
  EXPECT_EQ(UString::FormatS3("IN   %s %02d.%02d", "x", 1, 2), "IN   x 01.02");
  EXPECT_EQ(UString::FormatS4("%s%s%s%s", "a", "b", "c", "d"), "abcd");
  EXPECT_EQ(UString::FormatS5("%s%s%s%s%s", "a", "b", "c", "d", "e"), "abcde");
  EXPECT_EQ(UString::FormatS6("%s%s%s%s%s%s", "a", "b", "c", "d", "e", "f"), "abcdef");
  EXPECT_EQ(UString::FormatS1("100%% of %-4s|", "it"), "100% of it  |");
  // Surplus arguments are dropped and the format is still applied; only a format that asks for
  // more or other arguments than it gets is refused.
  EXPECT_EQ(UString::FormatS2("only %s", "a", "unused"), "only a");
}

TEST(UString, FormatSKeepsATextWithAZeroByteWhole) {
  const std::string zero("x\0y", 3);
  struct Case {
    std::string format;
    std::string expected;
  };
  // Width and precision count the zero byte like the others: three bytes in "%5s" get two spaces
  // of padding, "%.2s" keeps the x and the zero byte, and "%.s" means precision 0 and keeps
  // nothing.
  const Case cases[] = {
      {"Label \"%s\"", std::string("Label \"x\0y\"", 11)},
      {"[%5s]", std::string("[  x\0y]", 7)},
      {"[%-5s]", std::string("[x\0y  ]", 7)},
      {"[%.2s]", std::string("[x\0]", 4)},
      {"[%.s]", "[]"},
      {"%s 100%% %03d", std::string("x\0y 100% 007", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Only the format with a %d needs the second argument, the int 7; the letter d occurs in none
    // of the other formats.
    const std::string result = c.format.find('d') != std::string::npos
                                   ? UString::FormatS2(c.format, zero, 7)
                                   : UString::FormatS1(c.format, zero);
    EXPECT_EQ(result, c.expected);
  }
  EXPECT_EQ(UString::FormatS3("%s|%s|%s", "a", zero, "b"), std::string("a|x\0y|b", 7));
  // The hh length narrows the int to a char, so 257 - 256 = 1 is written. The zero byte in the
  // first argument must not disturb the conversions after it.
  EXPECT_EQ(UString::FormatS3("%s %x %hhd", zero, 255, 257), std::string("x\0y ff 1", 8));
  // The 5003 bytes are cut to the same limit as in Format.
  EXPECT_EQ(UString::FormatS1("%s", zero + std::string(5000, 'a')).size(), 3999u);
}

TEST(UString, FormatSReturnsAFormatThatDoesNotMatchItsArgumentsUnformatted) {
  // Formats may come from a translation file; a wrong one must not read
  // arguments that were never passed.
  const std::vector<string> badForTwoTexts = {"%s %s %s", "%d %s", "%s %n", "%*s %s",
                                              "%s %ls",   "100%",  "%s %f", "%1$s"};
  // The rows differ in why they fail: too many conversions, a number conversion for a text, %n
  // which would write through its argument, a * that takes an extra int, a wide text, a lone
  // percent sign and a numbered argument. The format itself comes back, so the caller still has
  // something to show.
  for (const string& format : badForTwoTexts) {
    EXPECT_EQ(UString::FormatS2(format, "a", "b"), format) << format;
  }
  EXPECT_EQ(UString::FormatS1("%s", 5), "%s");
  // An int does not match %ld, which reads a long; where long is 64 bits, that would read more
  // than was passed.
  EXPECT_EQ(UString::FormatS1("%ld", 5), "%ld");
}

TEST(UString, FtoStrWritesOneDecimal) {
  EXPECT_EQ(FtoStr(-100.0, 3, 1), "-100.0");
  EXPECT_EQ(FtoStr(0.0, 3, 1), "0.0");
  // 5.25 is exact in binary, so this is a true tie, and it goes to the even digit 2 instead of up
  // to 5.3.
  EXPECT_EQ(FtoStr(5.25, 3, 1), "5.2");
}

TEST(UString, CharacterTests) {
  // The counter is an int because a char could never reach 256, and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool digit = b >= '0' && b <= '9';
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    const bool hexLetter = (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
    // Bytes from 0x80 up count as white space, just as they would in a signed comparison with
    // 0x20, where they are negative.
    EXPECT_EQ(IsWhiteSpace(c), b <= 0x20 || b >= 0x80) << b;
    EXPECT_EQ(IsNumberChar(c), digit) << b;
    EXPECT_EQ(IsLetterOrNumberChar(c), digit || letter) << b;
    EXPECT_EQ(IsLetterOrNumberChar(static_cast<wchar_t>(b)), digit || letter) << b;
    EXPECT_EQ(IsHexNumberChar(c), digit || hexLetter) << b;
    // The char overload gives the value of one digit, with -1 for anything else; the text
    // overloads tested further down follow other rules.
    EXPECT_EQ(StrToInt(c), digit ? b - '0' : -1) << b;
  }
  EXPECT_EQ(HexToInt('a'), 10);
  EXPECT_EQ(HexToInt('F'), 15);
  EXPECT_EQ(HexToInt('9'), 9);
  EXPECT_EQ(HexToInt('g'), -1);
  EXPECT_FALSE(IsLetterOrNumberChar(L'\u00E9'));
}

TEST(UString, IntToHexLenEdgeCases) {
  struct Case {
    int value, minDigits, maxDigits;
    string expected;
  };
  // A value gets the digits it needs, filled with zeros up to the minimum and then cut to the
  // maximum. Zero still needs one digit, so a minimum of 0 or -3 gives "0". For {0xABC, 1, 9} the
  // maximum 9 is out of range and becomes 8, which leaves all three digits.
  const std::vector<Case> cases = {
      {255, 4, 4, "00FF"},
      {0x12345, 1, 4, "2345"},  // wider than the maximum: low digits
      {-1, 1, 0, "FFFFFFFF"},   // maximum outside 1..8 means 8
      {-1, 1, 2, "FF"},         // negative: always the maximum
      {0, 0, 8, "0"},
      {0, -3, 8, "0"},
      {0, 3, 8, "000"},
      {0xABC, 1, 9, "ABC"},
      {INT_MIN, 1, 8, "80000000"},
      {1, 6, 4, "0001"},  // the maximum wins over the minimum
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntToHexLen(c.value, c.minDigits, c.maxDigits), c.expected)
        << c.value << " " << c.minDigits << " " << c.maxDigits;
  }
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(0x1F, 4), "001F");
  EXPECT_EQ(IntToHex(-2), "FFFFFFFE");
}

TEST(UString, IntToHexLenPosOverwritesWhatFits) {
  string text = "xxxxxx";
  // Positions count from 1, so two digits at position 2 replace the second and third characters.
  // The text never grows.
  IntToHexLenPos(text, 0xAB, 2, 2);
  EXPECT_EQ(text, "xABxxx");
  IntToHexLenPos(text, 0x1234, 4, 5);  // cut to two: the lowest two digits
  EXPECT_EQ(text, "xABx34");
  IntToHexLenPos(text, 0xF, 2, 0);  // position 0 counts as 1
  EXPECT_EQ(text, "0FBx34");
  IntToHexLenPos(text, 0xF, 2, 7);  // nothing fits
  EXPECT_EQ(text, "0FBx34");
  IntToHexLenPos(text, -1, 3, 1);
  EXPECT_EQ(text, "FFFx34");
}

TEST(UString, HexToIntReadsWholeTextsAndRanges) {
  EXPECT_EQ(HexToInt(string("f")), 15);
  EXPECT_EQ(HexToInt(string("1g")), -1);
  EXPECT_EQ(HexToInt(string("")), 0);
  // A valid FFFFFFFF gives the same -1 as a malformed text, so this overload cannot tell the two
  // apart; the HexToIntPos overload that returns a bool can.
  EXPECT_EQ(HexToInt(string("FFFFFFFF")), -1);
  EXPECT_EQ(HexToInt(string("80000000")), INT_MIN);
  // Nine digits are 36 bits; the leading 1 is shifted out and the low eight digits remain.
  EXPECT_EQ(HexToInt(string("123456789")), 0x23456789);  // wraps
  EXPECT_EQ(HexToInt(string("0x1")), -1);
  EXPECT_EQ(HexToIntD("zz", 7), 7);
  EXPECT_EQ(HexToIntD("aB", 7), 0xAB);
  EXPECT_EQ(HexToIntPos("AB12", 3, 2), 0x12);
  EXPECT_EQ(HexToIntPos("AB12", 0, 2), 0xAB);
  EXPECT_EQ(HexToIntPos("AB1x", 3, 2), -1);
  EXPECT_EQ(HexToIntPos("AB12", 4, 2), -1);  // runs past the end
  int value = 99;
  EXPECT_TRUE(HexToIntPos("AB12", 1, 4, value));
  EXPECT_EQ(value, 0xAB12);
  // A failed read sets the value to 0 instead of leaving 0xAB12 there, unlike parseNumber, which
  // leaves its output unchanged.
  EXPECT_FALSE(HexToIntPos("AB-2", 1, 4, value));
  EXPECT_EQ(value, 0);
}

TEST(UString, StrToIntTakesDigitsWithAnOptionalMinus) {
  struct Case {
    string text;
    bool valid;
    int value;  // checked when valid
  };
  // Only an optional minus and digits are accepted, yet the empty text is valid and means 0. Too
  // many digits are no error: 4294967297 is 2^32 + 1, so the low 32 bits are 1.
  const std::vector<Case> cases = {
      {"-12", true, -12},
      {"0", true, 0},
      {"", true, 0},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", true, INT_MIN},  // wraps
      {"4294967297", true, 1},        // wraps
      {"1-2", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    int value = 12345;
    EXPECT_EQ(StrToInt(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    // The default replaces only invalid texts, so an empty text gives 0 here and not 7.
    EXPECT_EQ(StrToIntDef(c.text, 7), c.valid ? c.value : 7) << c.text;
  }
}

TEST(UString, StrToIntOfATextIsAtoi) {
  // This overload skips leading spaces and stops at the first non-digit, where the overload with
  // an output value rejects both.
  EXPECT_EQ(StrToInt(string("  -42abc")), -42);
  EXPECT_EQ(StrToInt(string("+5")), 5);
  EXPECT_EQ(StrToInt(string("x")), 0);
  EXPECT_EQ(StrToInt(string("4294967297")), 1);
}

TEST(UString, ParseIntAndParseHexReadDigitsFromAZeroBasedPosition) {
  int consumed = -1;
  EXPECT_EQ(parseInt("ab123c", 2, consumed), 123);
  EXPECT_EQ(consumed, 3);
  // A result of 0 is ambiguous, so callers need consumed: 0 means there was no digit at the
  // position.
  EXPECT_EQ(parseInt("ab123c", 0, consumed), 0);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(parseInt("12", 5, consumed), 0);
  EXPECT_EQ(consumed, 0);
  // All 11 digits are consumed although the value overflows; the low 32 bits of 99999999999 are
  // 1215752191.
  EXPECT_EQ(parseInt("99999999999", 0, consumed), static_cast<int>(99999999999LL & 0xFFFFFFFF));
  EXPECT_EQ(consumed, 11);
  EXPECT_EQ(parseHex("x1fZ", 1, consumed), 0x1F);
  EXPECT_EQ(consumed, 2);
  EXPECT_EQ(parseHex("FFFFFFFFF", 0, consumed), -1);
  EXPECT_EQ(consumed, 9);
}

TEST(UString, ParseNumberReadsSignsDecimalAndHexadecimalForms) {
  struct Case {
    string text;
    int position;
    // Characters read from the position on, sign and prefix included; 0 means that no number was
    // found there.
    int consumed;
    int value;  // 555 when unchanged
  };
  // A sign may stand before or after the prefix but not in both places. Only a small x makes a
  // prefix, so "0X1F" reads just the 0, and "0x" without a digit after it also falls back to that
  // 0. The fallback does not apply after a sign, so "-0x" reads nothing. In "ab-7c" position 3 is
  // the minus, and two characters give -7.
  const std::vector<Case> cases = {
      {"123", 1, 3, 123},
      {"-12", 1, 3, -12},
      {"+12", 1, 3, 12},
      {"$1F", 1, 3, 31},
      {"0x1F", 1, 4, 31},
      {"$-10", 1, 4, -16},
      {"0x+a", 1, 4, 10},
      {"-$10", 1, 4, -16},
      {"-$-10", 1, 0, 555},
      {"0X1F", 1, 1, 0},
      {"12abc", 1, 2, 12},
      {"0x", 1, 1, 0},
      {"0xg", 1, 1, 0},
      {"-0x", 1, 0, 555},
      {"$", 1, 0, 555},
      {"-", 1, 0, 555},
      {"abc", 1, 0, 555},
      {"", 1, 0, 555},
      {"ab-7c", 3, 2, -7},
      {"42", 0, 2, 42},                // position 0 counts as 1
      {"42", 3, 0, 555},               // past the end
      {"-$80000000", 1, 10, INT_MIN},  // negative as 32 bits: not negated
      {"$FFFFFFFF", 1, 9, -1},
      {"-$FFFFFFFF", 1, 10, -1},
      {"-2147483648", 1, 11, INT_MIN},
  };
  for (const Case& c : cases) {
    // 555 is a marker that no row yields as a number, so finding it afterwards proves that a
    // failed call did not write.
    int value = 555;
    EXPECT_EQ(parseNumber(c.text, c.position, value), c.consumed)
        << '"' << c.text << "\" at " << c.position;
    EXPECT_EQ(value, c.value) << '"' << c.text << "\" at " << c.position;
  }
}

TEST(UString, ParseNumberOfAWholeTextNeedsOneNumberFromStartToEnd) {
  int value = 0;
  EXPECT_TRUE(parseNumber("$7f", value));
  EXPECT_EQ(value, 127);
  // The digits 12 take two of the five characters, and anything left over makes the whole text
  // invalid.
  EXPECT_FALSE(parseNumber("12abc", value));
  EXPECT_FALSE(parseNumber("0x", value));
  EXPECT_FALSE(parseNumber(" 1", value));
  EXPECT_FALSE(parseNumber("", value));  // an empty text is no number
}

TEST(UString, ParseDoubleIsAtof) {
  EXPECT_DOUBLE_EQ(parseDouble("2.5x"), 2.5);
  EXPECT_DOUBLE_EQ(parseDouble(" -1e2"), -100.0);
  EXPECT_DOUBLE_EQ(parseDouble("x"), 0.0);
}

TEST(UString, TrimAndRemoveQuotes) {
  EXPECT_EQ(Trim(" \t x \r\n"), "x");
  // The six bytes begin with a zero byte, which is trimmed like a space; the space between a and b
  // stays.
  EXPECT_EQ(Trim(string("\0 a b\x20", 6)), "a b");
  // Trim keeps high bytes, although IsWhiteSpace counts them as white space, so the two must not
  // be exchanged.
  EXPECT_EQ(Trim("\xA0x\xFF"), "\xA0x\xFF");
  EXPECT_EQ(Trim(" \n "), "");
  EXPECT_EQ(RemoveQuotes("  \"a b\" "), "a b");
  EXPECT_EQ(RemoveQuotes("\"\""), "");
  // A single quotation mark cannot be both the opening and the closing one, so it stays after the
  // trimming.
  EXPECT_EQ(RemoveQuotes(" \" "), "\"");
  EXPECT_EQ(RemoveQuotes("\"a"), "\"a");
}

TEST(UString, ExtractTokenizedStringLeavesThePositionOnTheSeparator) {
  const string text = "ab,,c";
  int position = 0;
  EXPECT_EQ(ExtractTokenizedString(text, position, ','), "ab");
  EXPECT_EQ(position, 2);
  // The caller has to step over the separator itself; without this the next call would find an
  // empty token at the same comma again.
  ++position;
  EXPECT_EQ(ExtractTokenizedString(text, position, ','), "");
  EXPECT_EQ(position, 3);
  ++position;
  EXPECT_EQ(ExtractTokenizedString(text, position, ','), "c");
  EXPECT_EQ(position, 5);
  // The end of the text also gives an empty token, so a loop must tell it from an empty field by
  // the position having reached the size.
  EXPECT_EQ(ExtractTokenizedString(text, position, ','), "");
  EXPECT_EQ(position, 5);
}

TEST(UString, EscapeStringWritesTheFiveEscapes) {
  // A backspace is written as \a, while a real bell byte passes through unchanged.
  EXPECT_EQ(EscapeString("a\\b\tc\bd\ne\rf\a"), "a\\\\b\\tc\\ad\\ne\\rf\a");
  // An unknown escape loses only its backslash, and a backslash at the very end is dropped.
  EXPECT_EQ(UnEscapeString("\\q"), "q");
  EXPECT_EQ(UnEscapeString("x\\"), "x");
  EXPECT_EQ(UnEscapeString("\\a\\n\\r\\t\\\\"), "\b\n\r\t\\");
}

TEST(UString, UnEscapeStringUndoesEscapeStringForEveryByte) {
  string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // These texts already look like escapes. A backslash followed by n must come back as those two
  // characters, not as a line break, which works because escaping doubles the backslash.
  const std::vector<string> texts = {all, "", "\\", "\\\\a", "a\\", "\\n", "\b\a\t"};
  for (const string& text : texts) {
    EXPECT_EQ(UnEscapeString(EscapeString(text)), text);
  }
  // Escaped texts hold no control characters that the escape covers.
  const string escaped = EscapeString(all);
  for (char c : {'\b', '\t', '\n', '\r'}) {
    EXPECT_EQ(escaped.find(c), string::npos);
  }
}

TEST(UString, FormatMidiMessageWritesUpperCaseHexPairs) {
  const unsigned char bytes[] = {0x90, 0x3C, 0x7F, 0x0A};
  EXPECT_EQ(formatMidiMessage(bytes, 3), "90 3C 7F");
  EXPECT_EQ(formatMidiMessage(bytes, 4), "90 3C 7F 0A");
  EXPECT_EQ(formatMidiMessage(bytes, 0), "");
}

TEST(UString, SearchFunctionsWithAndWithoutCase) {
  // The last argument true means that case is ignored. Results count from 0, while the positions
  // given to StrStartsWithPos below count from 1.
  EXPECT_EQ(StrPos0("abcABC", "BC", false), 4);
  EXPECT_EQ(StrPos0("abcABC", "BC", true), 1);
  EXPECT_EQ(StrPos0("abc", "", false), 0);
  EXPECT_EQ(StrPos0("abc", "x", true), -1);
  EXPECT_TRUE(StrStartsWith("Hello", "hE", true));
  EXPECT_FALSE(StrStartsWith("Hello", "hE", false));
  EXPECT_FALSE(StrStartsWith("He", "Hello", true));
  EXPECT_TRUE(StrStartsWithPos("abcd", "CD", 3, true));
  EXPECT_FALSE(StrStartsWithPos("abcd", "cde", 3, false));
  EXPECT_TRUE(StrStartsWithPos("abcd", "ab", 0, false));
  // Even an empty pattern does not match at a position beyond the end of the text.
  EXPECT_FALSE(StrStartsWithPos("abcd", "", 6, false));
  EXPECT_TRUE(StrEndsWith("file.TXT", ".txt", true));
  EXPECT_FALSE(StrEndsWith("file.TXT", ".txt", false));
  EXPECT_FALSE(StrEndsWith("t", "at", false));
  EXPECT_TRUE(StrEndsWith("abC", 'c', true));
  EXPECT_FALSE(StrEndsWith("abC", 'c', false));
  EXPECT_FALSE(StrEndsWith("", 'c', true));
}

TEST(UString, WideStartsWithFoldsOnlyAsciiAndHandlesCharactersBeyondLatin1) {
  EXPECT_TRUE(StrStartsWith(std::wstring(L"MIDI Port"), std::wstring(L"midi"), true));
  EXPECT_FALSE(StrStartsWith(std::wstring(L"MIDI Port"), std::wstring(L"midi"), false));
  EXPECT_FALSE(StrStartsWith(std::wstring(L"\u20ACx"), std::wstring(L"\u4E00"), true));
  // Folding x and X still has to work after a character that is far outside the single-byte range.
  EXPECT_TRUE(StrStartsWith(std::wstring(L"\u20ACx"), std::wstring(L"\u20ACX"), true));
}

TEST(UString, ReplaceOnceAndReplaceAll) {
  EXPECT_EQ(StrReplaceOnce("abcdef", "cd", "X", false), "abXef");
  EXPECT_EQ(StrReplaceOnce("abcdcd", "CD", "X", true), "abXcd");
  EXPECT_EQ(StrReplaceOnce("abc", "", "X", false), "abc");
  EXPECT_EQ(StrReplaceOnce("abc", "z", "X", false), "abc");
  // The replacement contains the pattern, so repeated searching would never finish; the text comes
  // back as it was. With case ignored, "A" for "a" below is the same situation.
  EXPECT_EQ(StrReplaceAll("x.y.z", ".", "..", false), "x.y.z");
  EXPECT_EQ(StrReplaceAll("x.y.z", ".", "-", false), "x-y-z");
  EXPECT_EQ(StrReplaceAll("aAa", "a", "b", true), "bbb");
  EXPECT_EQ(StrReplaceAll("aAa", "a", "A", true), "aAa");
  // The steps are aaab, aab, ab, b: each replacement forms a new match with the a before it.
  EXPECT_EQ(StrReplaceAll("aaab", "ab", "b", false), "b");  // searches again from the start
  EXPECT_EQ(StrReplaceAll("abc", "", "x", false), "abc");
  EXPECT_EQ(StrReplaceAll("ab-ab", "AB", "c", true), "c-c");
}

// With "bbaa" the text goes aab, abbaa, bbaabaa and on without end, so the original is returned,
// not a half-replaced text. With "bba" it goes aab, abba, bbaba, bbbbaa and then holds no match.
TEST(UString, ReplaceAllGivesUpOnAReplacementThatRebuildsThePatternForever) {
  // Each "ab" -> "bbaa" leaves a new "ab" at the join, so the text only grows.
  EXPECT_EQ(StrReplaceAll("aab", "ab", "bbaa", false), "aab");
  EXPECT_EQ(StrReplaceAll("AaB", "ab", "bbaa", true), "AaB");
  // Growth that ends is kept.
  EXPECT_EQ(StrReplaceAll("aab", "ab", "bba", false), "bbbbaa");
}

TEST(UString, FileNameSplitting) {
  struct Case {
    string path, name, nameWithoutExtension, dir, extension, withoutExtension;
  };
  // Only the last dot splits off an extension, and a dot in a directory name does not count. A
  // name that starts with its only dot is all extension, so its bare name is empty. The root
  // directory keeps its slash, while other directories lose theirs.
  const std::vector<Case> cases = {
      // path            name        bare       dir       ext      without ext
      {"dir/file.c.txt", "file.c.txt", "file.c", "dir", ".txt", "dir/file.c"},
      {"/x", "x", "x", "/", "", "/x"},
      {"x", "x", "x", "", "", "x"},
      {"name.txt", "name.txt", "name", "", "", "name"},
      {"/a/b/", "", "", "/a/b", "", "/a/b/"},
      {"a.d/file", "file", "file", "a.d", "", "a.d/file"},
      {"a/.hidden", ".hidden", "", "a", ".hidden", "a/"},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileNameWithoutExtension(c.path), c.nameWithoutExtension) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(RemoveFileExtension(c.path), c.withoutExtension) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("dir/file", ".txt"), "dir/file.txt");
  EXPECT_EQ(ChangeFileExt("dir/file.yqvp", ".bak"), "dir/file.bak");
  EXPECT_EQ(ChangeFileExt("a.d/file", ".x"), "a.d/file.x");
  EXPECT_EQ(AddLastBackSlash("a"), "a/");
  EXPECT_EQ(AddLastBackSlash("a/"), "a/");
  // An empty path stays empty, since a slash added to it would turn it into the root directory.
  EXPECT_EQ(AddLastBackSlash(""), "");
}

TEST(UString, WideConversionsTakeBytesAsLatin1AndRoundTrip) {
  string all;
  // Starts at 1 because these conversions end at a zero byte, so byte b lands at index b - 1 of
  // the wide text.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::wstring wide = WStringFrom(all);
  ASSERT_EQ(wide.size(), 255u);
  EXPECT_EQ(wide[0xE9 - 1], L'\u00E9');
  EXPECT_EQ(StringFrom(wide.c_str()), all);
  EXPECT_EQ(WStringFrom(string("ab\0cd", 5)), L"ab");
  // One character beyond Latin-1 empties the whole result; it is neither skipped nor replaced.
  EXPECT_EQ(StringFrom(L"a\u20ACb"), "");
  // The cast selects the overload, as a bare nullptr would fit several pointer types.
  EXPECT_EQ(StringFrom(static_cast<const wchar_t*>(nullptr)), "");
  const unsigned short units[] = {'h', 0xE9, 0};
  EXPECT_EQ(StringFrom(units), "h\xE9");
  const unsigned short wideUnits[] = {'h', 0x100, 0};
  EXPECT_EQ(StringFrom(wideUnits), "");
  EXPECT_EQ(GetWStringLength(L"abc"), 3);
  EXPECT_EQ(GetWStringLength(nullptr), 0);
}

TEST(UString, SystemStringsConvertThroughMacRoman) {
  // 0x8E is e-acute, 0xDB the euro sign, 0xF0 the Apple logo in Mac Roman.
  const string text = "Caf\x8E \xDB\xF0";
  sys::SystemStringRef string = CFStringFrom(text);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(sys::StringGetUTF32(string), U"Caf\u00E9 \u20AC\uF8FF");
  EXPECT_EQ(StringFrom(string), text);
  // The caller owns the string that CFStringFrom returns and has to release it once, after its
  // last use.
  sys::StringRelease(string);

  const char32_t outside[] = U"a\u4E00b";
  // The length 3 leaves out the terminating zero of the literal. The middle character has no Mac
  // Roman byte, so the whole conversion gives an empty text.
  sys::SystemStringRef cjk = sys::StringCreateWithUTF32(outside, 3);
  EXPECT_EQ(StringFrom(cjk), "");
  sys::StringRelease(cjk);

  sys::SystemStringRef empty = CFStringFrom("");
  EXPECT_EQ(StringFrom(empty), "");
  sys::StringRelease(empty);
  EXPECT_EQ(StringFrom(static_cast<sys::SystemStringRef>(nullptr)), "");
}

TEST(UString, SystemStringOfMoreThan499999CharactersGivesAnEmptyText) {
  // This is the longest text that converts; one character more is refused outright and not cut,
  // unlike the output of Format.
  const string fits(499999, 'a');
  sys::SystemStringRef small = CFStringFrom(fits);
  EXPECT_EQ(StringFrom(small), fits);
  sys::StringRelease(small);
  sys::SystemStringRef large = CFStringFrom(fits + "a");
  EXPECT_EQ(StringFrom(large), "");
  sys::StringRelease(large);
}

TEST(UString, CLibraryWrappersAcceptNullAndNonPositiveSizes) {
  EXPECT_EQ(ystrlen(nullptr), 0);
  EXPECT_EQ(ystrlen("abc"), 3);
  EXPECT_EQ(ystrlen(nullptr, 5), 0);
  EXPECT_EQ(ystrlen("abc", 2), 2);
  EXPECT_EQ(ystrlen("abc", 10), 3);

  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The size includes the terminating zero, so 4 leaves room for three characters. The returned
  // pointer stands on that zero, ready for appending.
  char* end = ystrncpy(buffer, "abcdef", 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(end, buffer + 3);
  end = ystrncpy(buffer, "z", 4);
  EXPECT_STREQ(buffer, "z");
  EXPECT_EQ(end, buffer + 1);
  EXPECT_EQ(ystrncpy(buffer, nullptr, 4), buffer);
  EXPECT_EQ(ystrncpy(nullptr, "a", 4), nullptr);

  EXPECT_EQ(ymemcmp(nullptr, nullptr, 0), 0);
  EXPECT_LT(ymemcmp("ab", "ac", 2), 0);
  // Only the low byte of the fill value is used: 0x141 becomes 0x41, which is 'A'.
  EXPECT_EQ(ymemset(buffer, 0x141, 2), buffer);
  EXPECT_EQ(buffer[0], 'A');
  EXPECT_EQ(buffer[1], 'A');
  EXPECT_EQ(ymemcpy(nullptr, nullptr, 0), nullptr);
  ymemcpy(buffer, "QR", 2);
  EXPECT_EQ(std::memcmp(buffer, "QR", 2), 0);

  int items[] = {3, 1, 2};
  ysort(items, 3, sizeof(int), [](const void* a, const void* b) {
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
  });
  EXPECT_EQ(items[0], 1);
  EXPECT_EQ(items[2], 3);
  // With no items, neither the array nor the comparison function is needed, so both may be null.
  ysort(nullptr, 0, sizeof(int), nullptr);

  EXPECT_EQ(ystrchr(nullptr, 'a'), nullptr);
  const char* text = "abca";
  EXPECT_EQ(ystrchr(text, 'a'), text);
  EXPECT_EQ(ystrrchr(text, 'a'), text + 3);
  EXPECT_EQ(ystrrchr(nullptr, 'a'), nullptr);
  EXPECT_EQ(ystrstr(text, "ca"), text + 2);
  EXPECT_EQ(ystrstr(text, nullptr), nullptr);
  // Eight bytes leave room for the joined "abcd" and its zero; ystrcat is given no size, so the
  // caller must provide the space.
  char joined[8] = "ab";
  ystrcat(joined, "cd");
  EXPECT_EQ(ystrcmp(joined, "abcd"), 0);
  ystrcpy(joined, "z");
  EXPECT_STREQ(joined, "z");
}

}  // namespace
