/*
 * Decodes the file on the first request for pixels or sizes and answers from the kept result until
 * FreeImage or a new name drops it. A failed decode keeps nothing, so the next getter tries the
 * file again.
 */
#include "images/Image.h"

#include "base/UString.h"

int TImage::getWidth() {
  getImage();
  return width_;
}

int TImage::getHeight() {
  getImage();
  return height_;
}

const DecodedImage* TImage::getImage() {
  if (image_ != nullptr) return image_.get();
  auto image = std::make_unique<DecodedImage>();
  const ImageFormat format =
      StrEndsWith(fileName_, ".png", true) ? ImageFormat::Png : ImageFormat::Jpeg;
  if (fileName_.empty() || !DecodeImageFile(fileName_, format, *image, nullptr)) return nullptr;
  width_ = image->width;
  height_ = image->height;
  image_ = std::move(image);
  return image_.get();
}

void TImage::FreeImage() {
  image_.reset();
  width_ = 0;
  height_ = 0;
}

void TImage::SetFilename(const std::string& fileName) {
  // The same name keeps the loaded pixels, even if the file has changed on disk since.
  if (fileName == fileName_) return;
  FreeImage();
  fileName_ = fileName;
}
