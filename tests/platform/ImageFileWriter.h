// Writes test images with libpng and libjpeg directly, so that the decoder
// and the image window are checked against files made by the libraries
// themselves.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A pattern that tells pixels apart: red grows along x, green along y,
// blue with both; alpha as given.
inline std::vector<uint8_t> patternPixels(int width, int height, uint8_t alpha = 255) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgba.push_back(static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)));
      rgba.push_back(static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)));
      rgba.push_back(static_cast<uint8_t>((x + y) * 7));
      rgba.push_back(alpha);
    }
  }
  return rgba;
}

inline bool writePng(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Three channels of the RGBA pixels at the quality given, without colour
// subsampling.
inline bool writeJpeg(const std::string& path, int width, int height,
                      const std::vector<uint8_t>& rgba, int quality = 100) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full-resolution colour, so that decoded pixels stay close to these.
  info.comp_info[0].h_samp_factor = 1;
  info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(rgba.data()) + static_cast<size_t>(info.next_scanline) * width * 4;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return fclose(file) == 0;
}
