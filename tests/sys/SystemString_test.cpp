/*
 * Checks the conversion between MacRoman bytes and Unicode characters both ways, then strings made
 * from bytes, wide text and UTF-32: reading them back, comparing them and sharing them between
 * threads. A refused creation gives null and a failed conversion gives false. Creating, copying
 * and retaining each give a reference that has to be released once, and the tests do so for every
 * string they obtain.
 */
#include "sys/SystemString.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sys/MacRoman.h"

namespace {

TEST(MacRoman, EveryByteHasItsOwnCharacterAndConvertsBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = sys::MacRomanToUnicode(static_cast<unsigned char>(b));
    // The insertion fails for a character seen before, so passing for all 256 bytes proves that no
    // two share one.
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b;
    if (b < 0x80) {
      EXPECT_EQ(c, static_cast<char32_t>(b));
    } else {
      // The upper half must avoid U+0080 to U+009F, the control characters that a plain widening
      // of the byte would give.
      EXPECT_GE(c, 0xA0u) << "byte " << b;
    }
    unsigned char back = 0;
    ASSERT_TRUE(sys::UnicodeToMacRoman(c, back)) << "byte " << b;
    EXPECT_EQ(back, b);
  }
}

TEST(MacRoman, KnownCharactersSitAtTheirBytes) {
  struct Case {
    unsigned char byte;
    char32_t character;
  };
  const std::vector<Case> cases = {
      {0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xAA, 0x2122},
      {0xB9, 0x03C0}, {0xCA, 0x00A0}, {0xD2, 0x201C}, {0xDB, 0x20AC},
      {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7},
  };
  for (const Case& c : cases) {
    // Converted to int so that the message shows a number and not a raw character.
    EXPECT_EQ(sys::MacRomanToUnicode(c.byte), c.character) << int{c.byte};
  }
}

TEST(MacRoman, CharactersOutsideTheSetHaveNoByte) {
  unsigned char byte = 0x55;
  // U+0080 and U+009F would fit in a byte but are still not in the set. U+1F600 needs more than 16
  // bits, so it also catches a value cut short.
  for (char32_t c : {char32_t{0x80}, char32_t{0x9F}, char32_t{0xA4}, char32_t{0xA6},
                     char32_t{0x4E00}, char32_t{0x1F600}}) {
    EXPECT_FALSE(sys::UnicodeToMacRoman(c, byte)) << static_cast<unsigned>(c);
  }
}

TEST(SystemString, MacRomanBytesRoundTrip) {
  std::string all;
  // Starts at 1 because a zero byte would end the C string early.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  sys::SystemStringRef string =
      sys::StringCreateWithBytes(all.c_str(), sys::StringEncoding::MacRoman);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(sys::StringGetLength(string), 255u);
  // Room for the 255 characters and the terminating zero.
  std::vector<char> buffer(256);
  ASSERT_TRUE(
      sys::StringGetBytes(string, sys::StringEncoding::MacRoman, buffer.data(), buffer.size()));
  EXPECT_EQ(std::string(buffer.data()), all);
  sys::StringRelease(string);
}

TEST(SystemString, ConversionFailsForACharacterOutsideTheEncodingOrATooSmallBuffer) {
  sys::SystemStringRef string = sys::StringCreateWithUTF32(U"ab\u4E00", 3);
  ASSERT_NE(string, nullptr);
  // Filled beforehand, so that the check below shows the failure emptied the buffer and left no
  // converted "ab" behind.
  char buffer[8] = "xxxxxxx";
  EXPECT_FALSE(sys::StringGetBytes(string, sys::StringEncoding::MacRoman, buffer, sizeof buffer));
  EXPECT_EQ(buffer[0], '\0');
  sys::StringRelease(string);

  sys::SystemStringRef e = sys::StringCreateWithUTF32(U"caf\u00E9", 4);
  EXPECT_FALSE(sys::StringGetBytes(e, sys::StringEncoding::ASCII, buffer, sizeof buffer));
  // Four characters need five bytes with the terminating zero: a size of 4 fails and 5 is just
  // enough.
  EXPECT_FALSE(sys::StringGetBytes(e, sys::StringEncoding::MacRoman, buffer, 4));
  ASSERT_TRUE(sys::StringGetBytes(e, sys::StringEncoding::MacRoman, buffer, 5));
  EXPECT_STREQ(buffer, "caf\x8E");
  sys::StringRelease(e);
}

TEST(SystemString, AsciiCreationRefusesHighBytes) {
  EXPECT_EQ(sys::StringCreateWithBytes("caf\x8E", sys::StringEncoding::ASCII), nullptr);
  sys::SystemStringRef plain = sys::StringCreateWithBytes("cafe", sys::StringEncoding::ASCII);
  EXPECT_EQ(sys::StringGetUTF32(plain), U"cafe");
  sys::StringRelease(plain);
  EXPECT_EQ(sys::StringCreateWithBytes(nullptr, sys::StringEncoding::MacRoman), nullptr);
}

TEST(SystemString, CreationRefusesValuesThatAreNoCharacters) {
  // 0xD800 is half of a surrogate pair and 0x110000 is one past the last Unicode value, 0x10FFFF.
  const char32_t surrogate[] = {U'a', 0xD800};
  const char32_t tooLarge[] = {0x110000};
  EXPECT_EQ(sys::StringCreateWithUTF32(surrogate, 2), nullptr);
  EXPECT_EQ(sys::StringCreateWithUTF32(tooLarge, 1), nullptr);
  EXPECT_EQ(sys::StringCreateWithUTF32(nullptr, 1), nullptr);
  const wchar_t negative[] = {L'a', static_cast<wchar_t>(-5), 0};
  EXPECT_EQ(sys::StringCreateWithWide(negative), nullptr);

  // Null is accepted when the length is 0 and makes a real, empty string; with length 1 it was
  // refused above.
  sys::SystemStringRef empty = sys::StringCreateWithUTF32(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(sys::StringGetLength(empty), 0u);
  sys::StringRelease(empty);
}

TEST(SystemString, EqualityComparesCharactersExactly) {
  sys::SystemStringRef wide = sys::StringCreateWithWide(L"Port \u00E9");
  sys::SystemStringRef utf32 = sys::StringCreateWithUTF32(U"Port \u00E9", 6);
  sys::SystemStringRef upper = sys::StringCreateWithUTF32(U"PORT \u00E9", 6);
  sys::SystemStringRef copy = sys::StringCreateCopy(wide);
  EXPECT_TRUE(sys::StringEqual(wide, utf32));
  EXPECT_TRUE(sys::StringEqual(wide, copy));
  // The copy has equal characters but is an object of its own, with its own release.
  EXPECT_NE(copy, wide);
  EXPECT_FALSE(sys::StringEqual(wide, upper));
  EXPECT_FALSE(sys::StringEqual(wide, nullptr));
  EXPECT_TRUE(sys::StringEqual(nullptr, nullptr));
  for (sys::SystemStringRef s : {wide, utf32, upper, copy}) sys::StringRelease(s);
}

TEST(SystemString, LastReleaseFromAnyThreadFreesTheString) {
  sys::SystemStringRef string = sys::StringCreateWithUTF32(U"shared", 6);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // The retain runs on this thread before the new one starts, so each thread owns a reference
    // whatever the order of the releases. The one below may come before, between or after theirs.
    threads.emplace_back([retained = sys::StringRetain(string)] {
      EXPECT_EQ(sys::StringGetLength(retained), 6u);
      sys::StringRelease(retained);
    });
  }
  sys::StringRelease(string);
  for (std::thread& thread : threads) thread.join();
  // Null is accepted by all three calls: nothing is released, null comes back, and the length is
  // 0.
  sys::StringRelease(nullptr);
  EXPECT_EQ(sys::StringRetain(nullptr), nullptr);
  EXPECT_EQ(sys::StringGetLength(nullptr), 0u);
}

}  // namespace
