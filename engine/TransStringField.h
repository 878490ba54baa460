// The length-prefixed text field that embeds free text (names, descriptions,
// file names, rule texts) in action, option and rule strings: exactly four
// upper-case hexadecimal digits giving the number of characters, then those
// characters. "abc" is stored as "0003abc", the empty text as "0000". The
// characters are taken as they are (any byte, NUL included), so a field can
// be followed by further fields.
//
// Errors: DecodeString throws Exception "Wrong string format" when the field
// is short, its length is not hexadecimal or the position lies outside the
// text; it never reads past the end of the source.
// Threads: pure functions, any thread.
#pragma once

#include <string>

// At most 65535 characters fit; a longer text keeps its first 65535.
inline constexpr int MaxEncodedStringLength = 0xFFFF;

// The field of the text's first 65535 characters.
std::string EncodeString(const std::string& text);

// Reads the field at the 1-based position of the source into result and
// returns the number of characters it took (its length + 4). On failure
// throws and leaves result unchanged.
int DecodeString(const std::string& source, int position, std::string& result);
