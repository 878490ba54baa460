// TImage: an image file and, once loaded, its decoded pixels
// (images/ImageFile.h). A file name ending in ".png" (any case) is read
// as PNG, any other as JPEG.
//
// Threads: one thread at a time; the image window guards its own.
// Errors: a file that cannot be read leaves no image: getImage gives null
// and the sizes 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "images/ImageFile.h"

class TImage {
 public:
  TImage() = default;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;
  virtual ~TImage() = default;

  // Both load the image first when it is not loaded.
  virtual int getWidth();
  virtual int getHeight();
  // Loads the image when it is not loaded; null when it cannot be read.
  virtual const DecodedImage* getImage();
  // Drops the pixels; the sizes become 0.
  virtual void FreeImage();

  // A different name frees the loaded image.
  void SetFilename(const std::string& fileName);
  const std::string& GetFilename() const { return fileName_; }
  bool HasImageLoaded() const { return image_ != nullptr; }

 private:
  std::string fileName_;
  std::unique_ptr<DecodedImage> image_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};
