/*
 * Converts between UTF-32 and UTF-8 and shortens UTF-8 to a byte limit. Malformed input does not
 * stop a conversion: U+FFFD takes its place. Utf8Prefix does not decode; it finds the cut from the
 * continuation bits alone and so relies on well-formed input.
 */
#include "sys/Utf8.h"

namespace sys {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string Utf8From(std::u32string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (char32_t c : text) {
    if (!isScalar(c)) c = kReplacement;
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 becomes 0xC3 0xA9: the upper bits give 3, the lower six 0x29.
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

std::u32string Utf32FromUtf8(std::string_view bytes) {
  std::u32string text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Stays 0 for a byte that can start no character: 0x80 to 0xC1 and 0xF5 upwards.
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      c = lead & 0x07;
    }
    // The length is checked first, so the loop does not read past the end.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = isContinuation(next);
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and values outside Unicode are malformed too.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // 0xE0 0x80 0xAF decodes to 0x2F, below the 0x800 that three bytes must reach, and is refused.
    if (!valid || c < kSmallest[length] || !isScalar(c)) {
      text.push_back(kReplacement);
      // Moves on by one byte only, so 0xE2 0x82 at the end of the input gives two U+FFFD.
      ++i;
      continue;
    }
    text.push_back(c);
    i += length;
  }
  return text;
}

std::string Utf8Prefix(std::string_view bytes, std::size_t maxBytes) {
  if (bytes.size() <= maxBytes) return std::string(bytes);
  // bytes[end] is the first byte left out. With 0xE2 0x82 0xAC and a limit of 2, end steps back to
  // 0 and the result is empty.
  std::size_t end = maxBytes;
  while (end > 0 && isContinuation(static_cast<unsigned char>(bytes[end]))) --end;
  return std::string(bytes.substr(0, end));
}

}  // namespace sys
