// Base64 (standard alphabet, "=" padding, no line breaks) over byte buffers,
// and `_decodeBigNum`, which reads a big number written in the XXencode
// alphabet. Stateless; any thread. A negative length or a missing buffer
// throws `Exception`; nothing else fails.
#pragma once

#include <string>

// (n + 2) / 3 * 4: the Base64 length of n bytes.
int Base64GetEncodedStringSize(int n);
// (3 * n + 3) / 4: room enough for the bytes of n Base64 characters.
int Base64GetDecodedBufferSize(int n);

std::string Base64EncodeBuffer(const unsigned char* bytes, int length);
// Decodes text into buffer, dropping whatever would go beyond size bytes;
// characters outside the Base64 alphabet (and "=") are skipped.
void Base64DecodeBuffer(const std::string& text, unsigned char* buffer, int size);

// Translates the XXencode alphabet to Base64's, decodes, and returns "h"
// followed by the hexadecimal digits in groups of eight, the last group
// first; digits before the first whole group (from the end) are dropped.
std::string _decodeBigNum(const char* chars, int length);
