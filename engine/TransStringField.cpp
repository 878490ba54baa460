/*
 * Writes and reads length-prefixed text so that several fields can follow one another in a single
 * string. The reader returns the characters it took, which a caller adds to its position to reach
 * the next field.
 */
#include "engine/TransStringField.h"

#include <algorithm>
#include <cstdint>

#include "base/Exception.h"
#include "base/UString.h"

namespace {

constexpr int kLengthDigits = 4;

[[noreturn]] void throwWrongFormat() { throw Exception("Wrong string format"); }

}  // namespace

std::string EncodeString(const std::string& text) {
  const size_t length = std::min<size_t>(text.size(), MaxEncodedStringLength);
  std::string field = IntToHexLen(static_cast<int>(length), kLengthDigits, kLengthDigits);
  field.append(text, 0, length);
  return field;
}

int DecodeString(const std::string& source, int position, std::string& result) {
  // A position before the first character would read before the text.
  if (position < 1) throwWrongFormat();
  // Counts the characters from the position to the end, its own included; a position past the end
  // gives zero or less and fails the next test.
  const int64_t remaining = static_cast<int64_t>(source.size()) - position + 1;
  if (remaining < kLengthDigits) throwWrongFormat();

  const size_t start = static_cast<size_t>(position) - 1;
  int length = 0;
  for (size_t i = start; i < start + kLengthDigits; ++i) {
    const int digit = HexToInt(source[i]);
    if (digit < 0) throwWrongFormat();
    length = length * 16 + digit;
  }
  if (remaining < length + kLengthDigits) throwWrongFormat();

  // Assigned only after the last check, so a throw leaves the result as it was.
  result.assign(source, start + kLengthDigits, static_cast<size_t>(length));
  return length + kLengthDigits;
}
