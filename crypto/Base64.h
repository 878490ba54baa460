// Base64 (standard alphabet, "=" padding, no line breaks) over byte buffers,
// and `_decodeBigNum`, which reads a big number written in the XXencode
// alphabet. Stateless; any thread. A negative length or a missing buffer
// throws `Exception`; nothing else fails.
//
// Decoding is lenient, as the key and signature texts have always been
// read: every character outside the Base64 alphabet ("=" too) is skipped,
// the 6-bit values of the others are joined, and the whole bytes they make
// are the result; bits left over at the end are dropped.
#pragma once

#include <string>

// (n + 2) / 3 * 4: the Base64 length of n bytes.
int Base64GetEncodedStringSize(int n);
// (3 * n + 3) / 4: room enough for the bytes of n Base64 characters.
int Base64GetDecodedBufferSize(int n);

std::string Base64EncodeBuffer(const unsigned char* bytes, int length);
// Decodes text into buffer, dropping whatever would go beyond size bytes.
void Base64DecodeBuffer(const std::string& text, unsigned char* buffer, int size);
// Every byte the text decodes to. The result is allocated once, before it
// is filled, so that a caller holding key material can wipe all of it.
std::string Base64Decode(const std::string& text);

// Translates the XXencode alphabet to Base64's, decodes, and returns "h"
// followed by the hexadecimal digits in groups of eight, the last group
// first; digits before the first whole group (from the end) are dropped.
std::string _decodeBigNum(const char* chars, int length);
