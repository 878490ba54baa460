/*
 * Checks the Base64 encoder and decoder and the big-number decoder built on the XXencode alphabet.
 * The helpers encode and decode wrap the pointer-and-length functions in strings, so most cases
 * are a round trip from bytes to text and back. The decoder takes the size of the output from its
 * caller, so each decode names the number of bytes it wants. The big-number cases start from
 * ordinary Base64 and translate it with toXX, which keeps the expected bytes easy to check.
 */
#include "crypto/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/Exception.h"

namespace {

std::string encode(const std::string& bytes) {
  return Base64EncodeBuffer(reinterpret_cast<const unsigned char*>(bytes.data()),
                            int(bytes.size()));
}

std::string decode(const std::string& text, int size) {
  // Four guard bytes follow the requested size. A decoder that ignores the size overwrites a 0xEE
  // there, which the loop below reports with its index.
  std::vector<unsigned char> buffer(size_t(size) + 4, 0xEE);
  Base64DecodeBuffer(text, buffer.data(), size);
  for (size_t i = size_t(size); i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], 0xEE) << "written beyond size at " << i;
  }
  return std::string(buffer.begin(), buffer.begin() + size);
}

// The XXencode spelling of a standard Base64 text.
std::string toXX(const std::string& base64) {
  const std::string xx = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = base64;
  for (char& c : text) {
    const size_t position = standard.find(c);
    // Both alphabets list their characters by six-bit value, so equal positions mean equal values.
    // The padding '=' is in neither and stays as it is.
    if (position != std::string::npos) c = xx[position];
  }
  return text;
}

}  // namespace

TEST(Base64Test, RfcVectorsEncodeAndDecode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    EXPECT_EQ(decode(text, int(bytes.size())), bytes);
  }
}

TEST(Base64Test, LongBuffersEncodeOnOneLineOfTheComputedSize) {
  std::string bytes(500, '\0');
  // The cast wraps after 256 values, so 500 bytes cover every byte value. They make 167 groups of
  // three, the last one partial, and so 668 characters.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
  const std::string text = encode(bytes);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(int(text.size()), Base64GetEncodedStringSize(int(bytes.size())));
  EXPECT_EQ(decode(text, int(bytes.size())), bytes);
}

TEST(Base64Test, SizeFunctionsFollowTheirFormulas) {
  const int encoded[][2] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {128, 172}};
  for (const auto& c : encoded) EXPECT_EQ(Base64GetEncodedStringSize(c[0]), c[1]) << c[0];
  // The decoded size is an upper bound that ignores padding: 172 characters give 129, although
  // they may stand for 128 bytes.
  const int decoded[][2] = {{0, 0}, {4, 3}, {8, 6}, {172, 129}};
  for (const auto& c : decoded) EXPECT_EQ(Base64GetDecodedBufferSize(c[0]), c[1]) << c[0];
}

TEST(Base64Test, DecodingStopsAtTheBufferSize) {
  EXPECT_EQ(decode("Zm9vYmFy", 4), "foob");
  EXPECT_EQ(decode("Zm9vYmFy", 0), "");
  // "Zg==" holds one byte but three are asked for, so just the first one is compared.
  EXPECT_EQ(decode("Zg==", 3).substr(0, 1), "f");
}

TEST(Base64Test, CharactersOutsideTheAlphabetAreSkipped) {
  EXPECT_EQ(decode("Zm9v\r\nYmFy", 6), "foobar");
  EXPECT_EQ(decode(" Zm*9v Ym$Fy!", 6), "foobar");
}

TEST(Base64Test, NegativeLengthIsRefused) {
  const unsigned char byte = 0;
  EXPECT_THROW(Base64EncodeBuffer(&byte, -1), Exception);
}

TEST(DecodeBigNumTest, KeepsOnlyWholeGroupsOfEightDigitsFromTheEnd) {
  // 01 23 45 67 89: ten hex digits, of which the leading "01" is dropped.
  const std::string xx = toXX("ASNFZ4k=");
  EXPECT_EQ(_decodeBigNum(xx.data(), int(xx.size())), "h23456789");
}

TEST(DecodeBigNumTest, WritesTheGroupsLastFirstInUpperCase) {
  // 0A 0B 0C 0D EA EB EC ED DE AD BE EF
  const std::string xx = toXX("CgsMDerr7O3erb7v");
  EXPECT_EQ(_decodeBigNum(xx.data(), int(xx.size())), "hDEADBEEFEAEBECED0A0B0C0D");
}

TEST(DecodeBigNumTest, FewerThanEightDigitsGiveTheBareMarker) {
  const std::string xx = toXX("AQID");
  EXPECT_EQ(_decodeBigNum(xx.data(), int(xx.size())), "h");
  EXPECT_EQ(_decodeBigNum("", 0), "h");
}
