// Fuzz driver: BMP files' bytes (images/BmpImage.h), the images of the
// tablet's express keys.
//
// Must hold: decoding any bytes ends without a crash; a decoded image has
// a positive size within the limit and four bytes for each of its pixels,
// every alpha 255; a refused one is empty and says why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "images/BmpImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage image;
  std::string error;
  if (!DecodeBmp(data, size, image, &error)) {
    fuzz::Check(image.empty() && image.rgba.empty(), "a refused BMP leaves no image");
    fuzz::Check(!error.empty(), "a refused BMP says why");
    return 0;
  }
  fuzz::Check(image.width > 0 && image.height > 0, "a decoded BMP has a size");
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  fuzz::Check(pixels <= static_cast<uint64_t>(kMaxImagePixels),
              "a decoded BMP is within the limit");
  fuzz::Check(image.rgba.size() == pixels * 4, "a decoded BMP has four bytes a pixel");
  for (size_t i = 3; i < image.rgba.size(); i += 4) {
    fuzz::Check(image.rgba[i] == 255, "a decoded BMP is opaque");
  }
  return 0;
}
