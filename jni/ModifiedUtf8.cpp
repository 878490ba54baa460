/*
 * Checks and repairs byte strings for the JVM. One helper measures the sequence at an index; the
 * check walks the input by these lengths, and the conversion copies whatever the same helper
 * accepts. What it rejects is tried as a zero byte, then as a four-byte character, and is
 * otherwise replaced. Each pass moves the index on by at least one byte, so both loops end.
 */
#include "jni/ModifiedUtf8.h"

#include <cstdint>

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";
constexpr char kEncodedZero[] = "\xC0\x80";

bool isContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
// fails the ordinary checks.
uint8_t byteAt(std::string_view bytes, size_t index) {
  return index < bytes.size() ? static_cast<uint8_t>(bytes[index]) : 0;
}

// The length of the modified UTF-8 sequence at index, 0 when none begins
// there.
size_t modifiedSequenceLength(std::string_view bytes, size_t index) {
  const uint8_t lead = byteAt(bytes, index);
  if (index >= bytes.size() || lead == 0) return 0;
  if (lead < 0x80) return 1;
  const uint8_t second = byteAt(bytes, index + 1);
  if (lead == 0xC0) return second == 0x80 ? 2 : 0;
  if (lead >= 0xC2 && lead <= 0xDF) return isContinuation(second) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs A0 or more: below that the form is not the shortest.
    if (!isContinuation(second) || (lead == 0xE0 && second < 0xA0)) return 0;
    return isContinuation(byteAt(bytes, index + 2)) ? 3 : 0;
  }
  // Left for here are the leads 80 to BF, C1 and F0 to FF.
  return 0;
}

// The code point of a well-formed four-byte UTF-8 sequence at index, 0 when
// none begins there.
uint32_t fourByteCodePoint(std::string_view bytes, size_t index) {
  const uint8_t lead = byteAt(bytes, index);
  const uint8_t second = byteAt(bytes, index + 1);
  if (lead < 0xF0 || lead > 0xF4) return 0;
  // F0 needs 90 or more (shortest form), F4 at most 8F (up to U+10FFFF).
  if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
  if (!isContinuation(second) || !isContinuation(byteAt(bytes, index + 2)) ||
      !isContinuation(byteAt(bytes, index + 3))) {
    return 0;
  }
  // F0 9F 98 80 gives 0x1F000 + 0x600 + 0 = 0x1F600. The shortest-form check keeps results at
  // 0x10000 or more, so 0 is free to mean none.
  return (static_cast<uint32_t>(lead & 0x07) << 18) | (static_cast<uint32_t>(second & 0x3F) << 12) |
         (static_cast<uint32_t>(byteAt(bytes, index + 2) & 0x3F) << 6) |
         (byteAt(bytes, index + 3) & 0x3F);
}

void appendThreeBytes(std::string& out, uint32_t unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

void appendSurrogatePair(std::string& out, uint32_t codePoint) {
  // For 0x1F600 the offset is 0xF600, which gives the units D83D and DE00.
  const uint32_t offset = codePoint - 0x10000;
  appendThreeBytes(out, 0xD800 | (offset >> 10));
  appendThreeBytes(out, 0xDC00 | (offset & 0x3FF));
}

}  // namespace

bool IsModifiedUtf8(std::string_view bytes) {
  size_t index = 0;
  while (index < bytes.size()) {
    const size_t length = modifiedSequenceLength(bytes, index);
    if (length == 0) return false;
    index += length;
  }
  return true;
}

std::string ToModifiedUtf8(std::string_view bytes) {
  if (IsModifiedUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t index = 0;
  while (index < bytes.size()) {
    if (const size_t length = modifiedSequenceLength(bytes, index); length != 0) {
      out.append(bytes.substr(index, length));
      index += length;
    } else if (bytes[index] == '\0') {
      out += kEncodedZero;
      ++index;
    } else if (const uint32_t codePoint = fourByteCodePoint(bytes, index); codePoint != 0) {
      appendSurrogatePair(out, codePoint);
      index += 4;
    } else {
      out += kReplacement;
      // Only one byte is skipped, so E2 41 becomes the replacement and then "A".
      ++index;
    }
  }
  return out;
}
