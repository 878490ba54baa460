// Decoding of PNG, JPEG and BMP files into 8-bit RGBA pixels, for the image
// window (images/ShowImageForm.h, PNG and JPEG) and the tablet's
// express-key images. PNG goes through libpng, JPEG through libjpeg-turbo,
// BMP through images/BmpImage.h.
//
// Threads: reentrant; any thread.
// Errors: DecodeImageFile returns false with a reason ("cannot open the
// file", the decoder's message, "image too large") and leaves the image
// empty; it never throws for bad content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ImageFormat { Png, Jpeg, Bmp };

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  // Rows from the top, each pixel R, G, B, A (A 255 for JPEG).
  std::vector<uint8_t> rgba;

  bool empty() const { return width == 0 || height == 0; }
};

// Images beyond this many pixels are refused rather than allocated.
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 26;

bool DecodeImageFile(const std::string& fileName, ImageFormat format, DecodedImage& image,
                     std::string* error);
