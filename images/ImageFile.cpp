/*
 * Turns an image file into RGBA pixels by handing it to the decoder for the format the caller
 * names; the file's content does not choose the decoder. DecodeImageFile empties the image first,
 * and the PNG and JPEG paths check the size before they allocate pixels. Their failures end in
 * fail, which drops partly filled pixels and stores the reason when the caller wants one. The JPEG
 * path is split in two because libjpeg leaves on an error by a long jump.
 */
#include "images/ImageFile.h"

#include <png.h>
#include <stdio.h>

#include <csetjmp>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "base/FileUtils.h"
#include "images/BmpImage.h"

namespace {

bool fail(DecodedImage& image, std::string* error, const std::string& reason) {
  image = DecodedImage();
  if (error != nullptr) *error = reason;
  return false;
}

bool sizeAllowed(uint64_t width, uint64_t height) {
  // The 64-bit product of two 32-bit sizes cannot overflow. 8192 x 8192 is exactly 1 << 26 and
  // passes, 8193 x 8192 does not; a zero side is refused too.
  return width > 0 && height > 0 && width * height <= static_cast<uint64_t>(kMaxImagePixels);
}

bool decodePng(const std::string& fileName, DecodedImage& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, fileName.c_str())) {
    return fail(image, error, png.message);
  }
  // Must be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 4 bytes per pixel
  // whatever the file stores.
  png.format = PNG_FORMAT_RGBA;
  if (!sizeAllowed(png.width, png.height)) {
    // Needed on this path because png_image_finish_read, which otherwise releases the read state,
    // is not reached.
    png_image_free(&png);
    return fail(image, error, "image too large");
  }
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    return fail(image, error, png.message);
  }
  return true;
}

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the decoder with the message kept.
struct JpegErrors {
  // Must stay the first member: jpegErrorExit casts the pointer to the manager back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Takes libjpeg's warnings and traces. A warning therefore neither prints nor stops the decoding;
// only error_exit does.
void jpegQuiet(j_common_ptr, int) {}

// Everything the jump may cross lives in the caller's frame, so that no
// object here is left half-changed by it.
bool readJpeg(FILE* file, jpeg_decompress_struct* info, JpegErrors* errors, DecodedImage& image,
              bool* tooLarge) {
  // Returns 0 when armed and 1 when jpegErrorExit jumps back. It comes before the first libjpeg
  // call, since any of them may jump.
  if (setjmp(errors->jump) != 0) return false;
  jpeg_create_decompress(info);
  jpeg_stdio_src(info, file);
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_EXT_RGBA;
  // Gives the output size before jpeg_start_decompress allocates its working buffers, so that an
  // oversized image is refused early.
  jpeg_calc_output_dimensions(info);
  if (!sizeAllowed(info->output_width, info->output_height)) {
    *tooLarge = true;
    return false;
  }
  jpeg_start_decompress(info);
  image.width = static_cast<int32_t>(info->output_width);
  image.height = static_cast<int32_t>(info->output_height);
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  image.rgba.resize(rowBytes * static_cast<size_t>(image.height));
  while (info->output_scanline < info->output_height) {
    // jpeg_read_scanlines advances output_scanline, which moves the target too: at width 100, row
    // 3 starts at byte 1200.
    JSAMPROW row = image.rgba.data() + rowBytes * info->output_scanline;
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  return true;
}

bool decodeJpeg(const std::string& fileName, DecodedImage& image, std::string* error) {
  FILE* file = fopen(fileName.c_str(), "rb");
  if (file == nullptr) return fail(image, error, "cannot open the file");
  jpeg_decompress_struct info;
  JpegErrors errors;
  // The null memory manager lets jpeg_destroy_decompress do nothing if creating the decompressor
  // already failed.
  std::memset(&info, 0, sizeof info);
  std::memset(&errors, 0, sizeof errors);
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.emit_message = jpegQuiet;
  bool tooLarge = false;
  const bool read = readJpeg(file, &info, &errors, image, &tooLarge);
  jpeg_destroy_decompress(&info);
  fclose(file);
  if (read) return true;
  return fail(image, error, tooLarge ? "image too large" : errors.message);
}

bool decodeBmpFile(const std::string& fileName, DecodedImage& image, std::string* error) {
  int32_t size = 0;
  std::string reason;
  char* bytes = getMemoryMappedFile(fileName.c_str(), &size, &reason);
  if (bytes == nullptr) return fail(image, error, reason);
  const bool decoded =
      DecodeBmp(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(size), image, error);
  // Comes after DecodeBmp, which reads straight from these bytes, and runs whether or not it
  // succeeded.
  freeMemoryMappedFile(bytes);
  return decoded;
}

}  // namespace

bool DecodeImageFile(const std::string& fileName, ImageFormat format, DecodedImage& image,
                     std::string* error) {
  image = DecodedImage();
  switch (format) {
    case ImageFormat::Png: return decodePng(fileName, image, error);
    case ImageFormat::Bmp: return decodeBmpFile(fileName, image, error);
    case ImageFormat::Jpeg: break;
  }
  return decodeJpeg(fileName, image, error);
}
