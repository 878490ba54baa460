// Fuzz driver: the conversion of the library's texts into the JVM's
// modified UTF-8 (jni/ModifiedUtf8.h), which every text handed to Java
// goes through.
//
// Must hold: the converted text is modified UTF-8 by the library's own
// check and by the JVM's rules as this driver reads them (no zero byte, no
// four-byte form, shortest forms only but C0 80 for the zero character);
// converting it again changes nothing; a text that is modified UTF-8
// already stays as it is; and a text that is well-formed UTF-8 (sys/Utf8.h
// takes it back to the same bytes) reads, with surrogate pairs joined,
// as the same characters that UTF-8 gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "jni/ModifiedUtf8.h"
#include "sys/Utf8.h"

namespace {

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-16 units the JVM makes of modified UTF-8; nothing when a byte
// breaks its rules.
std::optional<std::u16string> javaUnits(const std::string& text) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 >= 0x01 && b0 <= 0x7F) {
      units.push_back(b0);
      i += 1;
    } else if ((b0 & 0xE0) == 0xC0 && i + 1 < text.size() &&
               continuation(static_cast<unsigned char>(text[i + 1]))) {
      const char16_t unit = static_cast<char16_t>(((b0 & 0x1F) << 6) |
                                                  (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      if (unit < 0x80 && unit != 0) return std::nullopt;
      units.push_back(unit);
      i += 2;
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < text.size() &&
               continuation(static_cast<unsigned char>(text[i + 1])) &&
               continuation(static_cast<unsigned char>(text[i + 2]))) {
      const char16_t unit = static_cast<char16_t>(
          ((b0 & 0x0F) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3F));
      if (unit < 0x800) return std::nullopt;
      units.push_back(unit);
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return units;
}

// The characters of UTF-16 units, each surrogate pair joined; a surrogate
// without its partner stays as it is.
std::u32string characters(const std::u16string& units) {
  std::u32string text;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      text.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                     (units[i + 1] - 0xDC00));
      ++i;
    } else {
      text.push_back(unit);
    }
  }
  return text;
}

std::string utf8Of(const std::u32string& text) { return sys::Utf8From(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  const std::string converted = ToModifiedUtf8(text);
  fuzz::Check(IsModifiedUtf8(converted), "the converted text is modified UTF-8");
  fuzz::Check(converted.find('\0') == std::string::npos, "the converted text holds no zero byte");
  const std::optional<std::u16string> units = javaUnits(converted);
  if (!units) fuzz::Fail("the JVM reads the converted text", text, converted);
  fuzz::CheckEqual(converted, ToModifiedUtf8(converted), "converting again changes nothing");
  if (IsModifiedUtf8(text)) {
    fuzz::CheckEqual(text, converted, "modified UTF-8 stays as it is");
    fuzz::Check(javaUnits(text).has_value(), "what the check accepts, the JVM reads");
  }

  const std::u32string decoded = sys::Utf32FromUtf8(text);
  if (utf8Of(decoded) == text) {
    fuzz::CheckEqual(utf8Of(decoded), utf8Of(characters(*units)),
                     "well-formed UTF-8 reaches Java as the same characters");
  }
  return 0;
}
