// Texts for the Java side. The JVM makes strings from modified UTF-8 (Java's
// own form: the zero character as C0 80, a character beyond U+FFFF as two
// three-byte surrogates, no four-byte sequences), and the library's texts
// are bytes from anywhere: the interface's own strings come back unchanged,
// but file contents, device names and cut texts need not be valid. These
// functions make any bytes safe to hand to NewStringUTF or ThrowNew.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

// Whether the bytes are modified UTF-8 as the JVM reads it: one-byte
// characters 01 to 7F, the shortest two- and three-byte forms (surrogates
// included), and C0 80 for the zero character; no zero byte.
bool IsModifiedUtf8(std::string_view bytes);

// The bytes as modified UTF-8: every valid sequence unchanged, a zero byte as
// C0 80, a well-formed four-byte UTF-8 character as its surrogate pair, and
// each byte that begins no valid sequence as U+FFFD (EF BF BD).
std::string ToModifiedUtf8(std::string_view bytes);
