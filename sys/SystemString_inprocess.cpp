// In-process system strings: a heap block of UTF-32 characters with an
// atomic reference count.
#include <atomic>
#include <cstring>
#include <utility>

#include "sys/MacRoman.h"
#include "sys/SystemString.h"

namespace sys {

// The text is const after construction, so holders on several threads can read it without a lock.
// Only the count changes, and mutable lets it do so through a pointer to const.
struct SystemString {
  explicit SystemString(std::u32string text) : chars(std::move(text)) {}

  const std::u32string chars;
  // Starts at 1 for the creator, who gives that reference up with StringRelease.
  mutable std::atomic<long> references{1};
};

namespace {

// The surrogates 0xD800 to 0xDFFF are no characters by themselves; 0xD7FF and 0xE000 both pass.
bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

bool DecodeByte(unsigned char byte, StringEncoding encoding, char32_t& c) {
  if (encoding == StringEncoding::ASCII) {
    if (byte >= 0x80) return false;
    c = byte;
    return true;
  }
  // Every encoding other than ASCII is read as Mac Roman, and no byte is refused here.
  c = MacRomanToUnicode(byte);
  return true;
}

bool EncodeChar(char32_t c, StringEncoding encoding, unsigned char& byte) {
  if (encoding == StringEncoding::ASCII) {
    if (c >= 0x80) return false;
    byte = static_cast<unsigned char>(c);
    return true;
  }
  return UnicodeToMacRoman(c, byte);
}

SystemStringRef Create(std::u32string chars) { return new SystemString(std::move(chars)); }

}  // namespace

SystemStringRef StringCreateWithBytes(const char* bytes, StringEncoding encoding) {
  if (bytes == nullptr) return nullptr;
  std::u32string chars;
  // Each byte gives one character, so this is the exact final size.
  chars.reserve(std::strlen(bytes));
  for (const char* p = bytes; *p != '\0'; ++p) {
    char32_t c;
    if (!DecodeByte(static_cast<unsigned char>(*p), encoding, c)) return nullptr;
    chars.push_back(c);
  }
  return Create(std::move(chars));
}

SystemStringRef StringCreateWithUTF32(const char32_t* chars, size_t length) {
  // The length is tested before the pointer, so null with length 0 gives an empty string, not a
  // failure.
  if (length == 0) return Create(std::u32string());
  if (chars == nullptr) return nullptr;
  for (size_t i = 0; i < length; ++i) {
    if (!IsScalarValue(chars[i])) return nullptr;
  }
  return Create(std::u32string(chars, length));
}

SystemStringRef StringCreateWithWide(const wchar_t* chars) {
  if (chars == nullptr) return nullptr;
  std::u32string text;
  for (const wchar_t* p = chars; *p != L'\0'; ++p) {
    // wchar_t is signed here; a negative value is no character.
    if (*p < 0) return nullptr;
    char32_t c = static_cast<char32_t>(*p);
    if (!IsScalarValue(c)) return nullptr;
    text.push_back(c);
  }
  return Create(std::move(text));
}

// The copy is a new block with its own count of 1, where StringRetain shares the block.
SystemStringRef StringCreateCopy(SystemStringRef string) {
  if (string == nullptr) return nullptr;
  return Create(string->chars);
}

SystemStringRef StringRetain(SystemStringRef string) {
  // Relaxed order is enough, as the caller's own reference already keeps the block alive.
  if (string != nullptr) string->references.fetch_add(1, std::memory_order_relaxed);
  return string;
}

void StringRelease(SystemStringRef string) {
  if (string == nullptr) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes other threads' uses finish before the delete.
  if (string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete string;
  }
}

size_t StringGetLength(SystemStringRef string) {
  return string == nullptr ? 0 : string->chars.size();
}

bool StringEqual(SystemStringRef first, SystemStringRef second) {
  // Null equals only null; an empty string differs from it.
  if (first == nullptr || second == nullptr) return first == second;
  return first->chars == second->chars;
}

std::u32string StringGetUTF32(SystemStringRef string) {
  return string == nullptr ? std::u32string() : string->chars;
}

bool StringGetBytes(SystemStringRef string, StringEncoding encoding, char* buffer,
                    size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  buffer[0] = '\0';
  if (string == nullptr) return true;
  const std::u32string& chars = string->chars;
  // The terminator needs a place too: 3 characters fit a buffer of 4 but not one of 3.
  if (chars.size() >= bufferSize) return false;
  for (size_t i = 0; i < chars.size(); ++i) {
    unsigned char byte;
    if (!EncodeChar(chars[i], encoding, byte)) {
      // Drops the characters already written, so a failure leaves an empty string.
      buffer[0] = '\0';
      return false;
    }
    buffer[i] = static_cast<char>(byte);
  }
  buffer[chars.size()] = '\0';
  return true;
}

}  // namespace sys
