// Decoding of Windows bitmap (BMP) files into 8-bit RGBA pixels
// (images/ImageFile.h), for images of the tablet's express keys. A file
// is the "BM" file header, an OS/2 core header or a Windows information
// header of any later version, a palette for 1, 4 or 8 bits per pixel, and
// the uncompressed pixels (1, 4, 8, 24 or 32 bits each), rows stored from
// the bottom up or, with a negative height, from the top down. Alpha is 255
// everywhere (an uncompressed 32-bit bitmap's fourth byte is not alpha). The
// palette ends where the pixels begin at the latest; a palette index beyond
// it gives black.
//
// Threads: reentrant; any thread.
// Errors: false with the reason ("not a BMP file", "unsupported BMP
// header", "unsupported BMP compression", "unsupported BMP pixel depth",
// "broken BMP header", "BMP file cut short", "image too large") and the
// image left empty; never throws for bad content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "images/ImageFile.h"

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& image, std::string* error);
