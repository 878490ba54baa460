// The Mac OS Roman character set: bytes 0x00-0x7F are ASCII, bytes
// 0x80-0xFF are 128 further characters (accented letters, typographic and
// mathematical signs, the euro sign at 0xDB, the Apple logo at 0xF0 as
// U+F8FF). Used by the system-string stand-in for its 8-bit conversions.
//
// Threads: pure functions over constant tables, safe from any thread.
#pragma once

namespace sys {

// The Unicode character of a Mac Roman byte (every byte has one).
char32_t MacRomanToUnicode(unsigned char byte);

// The Mac Roman byte of a character; false when Mac Roman has none.
bool UnicodeToMacRoman(char32_t character, unsigned char& byte);

}  // namespace sys
