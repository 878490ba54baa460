/*
 * Encodes bytes to Base64 through OpenSSL and decodes with a lookup table of its own. Decoding
 * runs through one template that hands each finished byte to a callback, so the calling function
 * decides whether bytes land in a fixed buffer or a string. The big number reader first maps its
 * text to the Base64 alphabet and then uses the same decoder. Only constants are shared, so no
 * call depends on an earlier one.
 */
#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "base/Exception.h"

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

// The 6-bit value of each byte, kNotInAlphabet for bytes outside the alphabet.
constexpr std::array<int, 256> makeValues() {
  std::array<int, 256> values{};
  values.fill(kNotInAlphabet);
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return values;
}
constexpr std::array<int, 256> kValues = makeValues();

// Calls emit(byte) for each byte the text decodes to, at most limit of them.
template <class Emit>
void decode(const std::string& text, size_t limit, Emit&& emit) {
  // The low bitCount bits are still waiting to be emitted, always fewer than 8 between characters.
  // For "TWFu" the values are 19, 22, 5 and 46: after 22 there are 12 bits, 1238 >> 4 gives 77
  // ('M'), and the low 4 bits stay for the next byte.
  unsigned bits = 0;
  int bitCount = 0;
  size_t emitted = 0;
  for (const char c : text) {
    if (emitted == limit) return;
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value == kNotInAlphabet) continue;
    bits = (bits << 6) | unsigned(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      emit(static_cast<unsigned char>(bits >> bitCount));
      bits &= (1u << bitCount) - 1;
      ++emitted;
    }
  }
}

}  // namespace

int Base64GetEncodedStringSize(int n) { return (n + 2) / 3 * 4; }

int Base64GetDecodedBufferSize(int n) { return (3 * n + 3) / 4; }

std::string Base64EncodeBuffer(const unsigned char* bytes, int length) {
  if (length < 0) throw Exception("Base64EncodeBuffer: negative length");
  std::string text;
  if (length == 0) return text;
  if (bytes == nullptr) throw Exception("Base64EncodeBuffer: no buffer");
  // EVP_EncodeBlock writes a terminating zero after the text.
  text.resize(size_t(Base64GetEncodedStringSize(length)) + 1);
  // The count returned leaves out the terminating zero, so the second resize cuts it off: 20 bytes
  // need room for 29 characters and give 28.
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, length);
  text.resize(size_t(written));
  return text;
}

void Base64DecodeBuffer(const std::string& text, unsigned char* buffer, int size) {
  if (size <= 0) return;
  if (buffer == nullptr) throw Exception("Base64DecodeBuffer: no buffer");
  // The lambda advances the parameter itself; buffer bytes beyond the decoded ones keep their old
  // content.
  decode(text, size_t(size), [&](unsigned char byte) { *buffer++ = byte; });
}

std::string Base64Decode(const std::string& text) {
  std::string bytes;
  // n characters give at most 3n/4 bytes, so push_back never has to reallocate and leave a copy
  // behind in freed memory.
  bytes.reserve(text.size() * 3 / 4 + 1);
  decode(text, text.size(), [&](unsigned char byte) { bytes.push_back(char(byte)); });
  return bytes;
}

std::string _decodeBigNum(const char* chars, int length) {
  if (length < 0) throw Exception("_decodeBigNum: negative length");
  if (length > 0 && chars == nullptr) throw Exception("_decodeBigNum: no text");
  static const std::string xxAlphabet =
      "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string translated = length > 0 ? std::string(chars, size_t(length)) : std::string();
  for (char& c : translated) {
    const size_t position = xxAlphabet.find(c);
    // Equal positions mean equal 6-bit values: '+' at 0 becomes 'A', '0' at 2 becomes 'C'.
    if (position != std::string::npos) c = kBase64Alphabet[position];
  }

  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char byte : Base64Decode(translated)) {
    hex += kHexDigits[static_cast<unsigned char>(byte) >> 4];
    hex += kHexDigits[static_cast<unsigned char>(byte) & 0x0F];
  }

  std::string result = "h";
  // Bytes 00 11 22 33 44 55 66 77 give "h4455667700112233"; fewer than four bytes give just "h".
  for (size_t end = hex.size(); end >= 8; end -= 8) result.append(hex, end - 8, 8);
  return result;
}
