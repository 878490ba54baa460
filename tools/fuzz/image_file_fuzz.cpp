// Fuzz driver: the decoding of image files through the library's wrapper
// (images/ImageFile.h), each input read as a PNG, a JPEG and a BMP file
// (the BMP decoder of its own has a driver of its own too).
//
// Must hold: a decode either fails with a reason and an empty image, or
// gives an image of at most kMaxImagePixels pixels with four bytes a pixel
// (JPEG and BMP ones opaque); a decoded PNG image written again as a PNG
// file (libpng's own writer) decodes to the same pixels; a missing file
// fails with a reason.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "images/ImageFile.h"

namespace {

// Images up to this many pixels are written again; larger ones would cost
// the run more time than they find.
constexpr int64_t kRewrittenPixels = 1 << 16;

void checkDecoded(bool decoded, const DecodedImage& image, const std::string& error,
                  ImageFormat format) {
  if (!decoded) {
    fuzz::Check(image.empty() && image.rgba.empty(), "a failed decode leaves the image empty");
    fuzz::Check(!error.empty(), "a failed decode gives its reason");
    return;
  }
  fuzz::Check(image.width > 0 && image.height > 0, "a decoded image has pixels");
  const int64_t pixels = int64_t{image.width} * image.height;
  fuzz::Check(pixels <= kMaxImagePixels, "a decoded image is not too large");
  fuzz::Check(image.rgba.size() == static_cast<size_t>(pixels) * 4,
              "a decoded image has four bytes a pixel");
  if (format != ImageFormat::Png) {
    for (size_t alpha = 3; alpha < image.rgba.size(); alpha += 4) {
      if (image.rgba[alpha] != 255) fuzz::Fail("a JPEG or BMP image is opaque");
    }
  }
}

void checkRewrittenPng(const DecodedImage& image) {
  if (int64_t{image.width} * image.height > kRewrittenPixels) return;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  const std::string path = fuzz::TempFolder() + "/rewritten.png";
  fuzz::Check(png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0,
              "libpng writes the decoded pixels");
  DecodedImage again;
  std::string error;
  if (!DecodeImageFile(path, ImageFormat::Png, again, &error)) {
    fuzz::Fail("a PNG file written from decoded pixels decodes", std::string(), error);
  }
  fuzz::Check(again.width == image.width && again.height == image.height,
              "a rewritten PNG image keeps its size");
  fuzz::Check(again.rgba == image.rgba, "a rewritten PNG image keeps its pixels");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Bmp}) {
    DecodedImage image;
    std::string error;
    const bool decoded = DecodeImageFile(fuzz::TempFolder() + "/missing", format, image, &error);
    fuzz::Check(!decoded && image.empty() && !error.empty(), "a missing file fails with a reason");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::TempFolder() + "/input";
  fuzz::WriteFile(path, fuzz::Text(data, size));
  for (const ImageFormat format : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Bmp}) {
    DecodedImage image;
    std::string error;
    const bool decoded = DecodeImageFile(path, format, image, &error);
    checkDecoded(decoded, image, error, format);
    if (decoded && format == ImageFormat::Png) checkRewrittenPng(image);
  }
  return 0;
}
