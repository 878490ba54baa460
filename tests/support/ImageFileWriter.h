// Writes test images with libpng and libjpeg directly, so that the decoder
// and the image window are checked against files made by the libraries
// themselves; BMP files, which no library here writes, are put together
// from the format's description.
#pragma once

#include <jpeglib.h>
#include <png.h>
#include <stdio.h>

#include <algorithm>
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

struct BmpOptions {
  int bits = 24;            // 1, 4 or 8 with a palette; 24 or 32
  bool topDown = false;     // a negative height, rows from the top
  bool coreHeader = false;  // the 12-byte OS/2 header and 3-byte palette entries
  uint32_t compression = 0;
};

// The bytes of a BMP file of the RGBA pixels (alpha dropped). A palette
// holds the pixels' distinct colours in the order they first appear.
inline std::string bmpBytes(int width, int height, const std::vector<uint8_t>& rgba,
                            BmpOptions options = {}) {
  std::string out;
  const auto le = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  };
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> indexes;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t colour = rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2];
    auto found = std::find(palette.begin(), palette.end(), colour);
    if (found == palette.end()) found = palette.insert(palette.end(), colour);
    indexes.push_back(static_cast<uint32_t>(found - palette.begin()));
  }
  if (options.bits > 8) palette.clear();
  const uint32_t headerSize = options.coreHeader ? 12 : 40;
  const uint32_t entry = options.coreHeader ? 3 : 4;
  const uint32_t stride = (static_cast<uint32_t>(width) * options.bits + 31) / 32 * 4;
  const uint32_t offset = 14 + headerSize + static_cast<uint32_t>(palette.size()) * entry;
  out += "BM";
  le(offset + stride * static_cast<uint32_t>(height), 4);
  le(0, 4);
  le(offset, 4);
  le(headerSize, 4);
  if (options.coreHeader) {
    le(static_cast<uint32_t>(width), 2);
    le(static_cast<uint32_t>(height), 2);
    le(1, 2);
    le(static_cast<uint32_t>(options.bits), 2);
  } else {
    le(static_cast<uint32_t>(width), 4);
    le(static_cast<uint32_t>(options.topDown ? -height : height), 4);
    le(1, 2);
    le(static_cast<uint32_t>(options.bits), 2);
    le(options.compression, 4);
    le(stride * static_cast<uint32_t>(height), 4);
    le(2835, 4);
    le(2835, 4);
    le(static_cast<uint32_t>(palette.size()), 4);
    le(0, 4);
  }
  for (uint32_t colour : palette) {
    le(colour & 0xFF, 1);
    le(colour >> 8 & 0xFF, 1);
    le(colour >> 16, 1);
    if (!options.coreHeader) le(0, 1);
  }
  for (int row = 0; row < height; ++row) {
    const int y = options.topDown ? row : height - 1 - row;
    std::string line(stride, '\0');
    for (int x = 0; x < width; ++x) {
      const size_t pixel = static_cast<size_t>(y) * width + x;
      if (options.bits > 8) {
        const size_t at = static_cast<size_t>(x) * (options.bits / 8);
        line[at] = static_cast<char>(rgba[pixel * 4 + 2]);
        line[at + 1] = static_cast<char>(rgba[pixel * 4 + 1]);
        line[at + 2] = static_cast<char>(rgba[pixel * 4]);
      } else {
        const int bit = x * options.bits;
        line[bit / 8] =
            static_cast<char>(line[bit / 8] | indexes[pixel] << (8 - options.bits - bit % 8));
      }
    }
    out += line;
  }
  return out;
}

inline bool writeBmp(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgba, BmpOptions options = {}) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const std::string bytes = bmpBytes(width, height, rgba, options);
  const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && written;
}
