// Strings of the system: an immutable, reference-counted string of Unicode
// characters (held as UTF-32), the stand-in for the platform's own string
// objects that the MIDI service and the window titles hand out. 8-bit
// conversions use the Mac Roman character set (sys/MacRoman.h) or ASCII.
//
// Ownership: every Create function returns a string with one reference that
// the caller owns and gives back with StringRelease; StringRetain adds one.
// The last release frees the string. Null is accepted everywhere and means
// "no string" (length 0, releases do nothing).
//
// Threads: a string never changes after creation, and its reference count is
// atomic, so strings may be shared, retained and released from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace sys {

struct SystemString;
using SystemStringRef = const SystemString*;

enum class StringEncoding { MacRoman, ASCII };

// A string of the zero-terminated bytes read in the encoding. Returns null
// for a null pointer, or when a byte has no character in the encoding
// (ASCII: bytes 0x80 to 0xFF; every byte is a Mac Roman character).
SystemStringRef StringCreateWithBytes(const char* bytes, StringEncoding encoding);

// A string of length UTF-32 characters. Returns null when chars is null with
// a length above 0, or when a character is no Unicode scalar value (a
// surrogate or above U+10FFFF).
SystemStringRef StringCreateWithUTF32(const char32_t* chars, size_t length);

// A string of the zero-terminated wide (32-bit) characters; null as above.
SystemStringRef StringCreateWithWide(const wchar_t* chars);

// A new string with the same characters (null for null).
SystemStringRef StringCreateCopy(SystemStringRef string);

// Adds one reference and returns the string.
SystemStringRef StringRetain(SystemStringRef string);
// Gives back one reference; the last one frees the string.
void StringRelease(SystemStringRef string);

// Number of characters (0 for null).
size_t StringGetLength(SystemStringRef string);

// True when both hold the same characters; two nulls are equal, a null and
// a string are not.
bool StringEqual(SystemStringRef first, SystemStringRef second);

// The characters as UTF-32 (empty for null).
std::u32string StringGetUTF32(SystemStringRef string);

// Writes the characters in the encoding followed by a zero byte into buffer
// (bufferSize bytes). Returns false, with buffer[0] set to 0 when bufferSize
// is above 0, when a character has no byte in the encoding or the bytes and
// the terminator do not fit; a null string gives true and an empty buffer.
bool StringGetBytes(SystemStringRef string, StringEncoding encoding, char* buffer,
                    size_t bufferSize);

}  // namespace sys
