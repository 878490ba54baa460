/*
 * Converts between bytes and Base64 text with Crypto++ filters, each call building its own
 * pipeline and keeping no state but two constant alphabets. The big-number reader first maps its
 * characters onto the Base64 alphabet, so the same decoder serves both.
 */
#include "base/Base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <algorithm>

#include "base/Exception.h"

// Integer division rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
int Base64GetEncodedStringSize(int n) { return (n + 2) / 3 * 4; }

int Base64GetDecodedBufferSize(int n) { return (3 * n + 3) / 4; }

std::string Base64EncodeBuffer(const unsigned char* bytes, int length) {
  if (length < 0) throw Exception("Base64EncodeBuffer: negative length");
  std::string text;
  if (length == 0) return text;
  if (bytes == nullptr) throw Exception("Base64EncodeBuffer: no buffer");
  // The encoder owns the sink and deletes it; false turns line breaks off.
  CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), false);
  encoder.Put(bytes, size_t(length));
  // Writes the last, partial group with its padding; without it those bytes would be missing.
  encoder.MessageEnd();
  return text;
}

void Base64DecodeBuffer(const std::string& text, unsigned char* buffer, int size) {
  if (size <= 0) return;
  if (buffer == nullptr) throw Exception("Base64DecodeBuffer: no buffer");
  CryptoPP::Base64Decoder decoder;
  decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  decoder.MessageEnd();
  // Bytes of the buffer past count keep their old values.
  const size_t count = std::min<CryptoPP::lword>(decoder.MaxRetrievable(), size_t(size));
  decoder.Get(buffer, count);
}

std::string _decodeBigNum(const char* chars, int length) {
  if (length < 0) throw Exception("_decodeBigNum: negative length");
  if (length > 0 && chars == nullptr) throw Exception("_decodeBigNum: no text");
  static const std::string xxAlphabet =
      "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  static const std::string base64Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string translated = length > 0 ? std::string(chars, size_t(length)) : std::string();
  for (char& c : translated) {
    const size_t position = xxAlphabet.find(c);
    if (position != std::string::npos) c = base64Alphabet[position];
  }

  std::string hex;
  CryptoPP::StringSource source(
      translated, true,
      new CryptoPP::Base64Decoder(new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true)));

  std::string result = "h";
  // With 20 digits this appends digits 12 to 19, then 4 to 11, and stops with four left over.
  for (size_t end = hex.size(); end >= 8; end -= 8) result.append(hex, end - 8, 8);
  return result;
}
