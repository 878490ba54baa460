/*
 * Decodes an uncompressed BMP held in memory into RGBA pixels, top row first. DecodeBmp checks the
 * signature, lets readHeader bring both header forms into one record, limits the pixel count,
 * builds a palette for depths up to 8 bits and then converts row by row. A failure leaves the
 * image empty and hands back a reason.
 */
#include "images/BmpImage.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kUncompressed = 0;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Returns false so that callers can clear the image, report and leave in one statement.
bool fail(DecodedImage& image, std::string* error, const char* reason) {
  image = DecodedImage();
  if (error != nullptr) *error = reason;
  return false;
}

struct Header {
  int64_t width = 0;
  // The 64 bits let DecodeBmp negate even -2147483648 without overflow.
  int64_t height = 0;  // negative: rows from the top down
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = kUncompressed;
  uint32_t colours = 0;     // palette entries; 0: all the depth allows
  size_t paletteEntry = 0;  // bytes per palette entry
};

// The header after the file header; a reason when it cannot be used.
const char* readHeader(const uint8_t* data, size_t size, Header& header) {
  // The caller has made sure of 26 bytes, which covers this field and the whole short header; the
  // longer form must first prove that its stated size fits the data.
  const uint32_t headerSize = le32(data + kFileHeaderSize);
  const uint8_t* info = data + kFileHeaderSize;
  if (headerSize == kCoreHeaderSize) {
    header.width = le16(info + 4);
    header.height = le16(info + 6);
    header.planes = le16(info + 8);
    header.bits = le16(info + 10);
    header.paletteEntry = 3;
  } else if (headerSize >= kInfoHeaderSize && headerSize <= size - kFileHeaderSize) {
    header.width = static_cast<int32_t>(le32(info + 4));
    header.height = static_cast<int32_t>(le32(info + 8));
    header.planes = le16(info + 12);
    header.bits = le16(info + 14);
    header.compression = le32(info + 16);
    header.colours = le32(info + 32);
    header.paletteEntry = 4;
  } else {
    return "unsupported BMP header";
  }
  if (header.planes != 1 || header.width <= 0 || header.height == 0) return "broken BMP header";
  if (header.compression != kUncompressed) return "unsupported BMP compression";
  switch (header.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32: return nullptr;
    default: return "unsupported BMP pixel depth";
  }
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage& image, std::string* error) {
  image = DecodedImage();
  if (size < kFileHeaderSize + kCoreHeaderSize || data[0] != 'B' || data[1] != 'M') {
    return fail(image, error, "not a BMP file");
  }
  Header header;
  if (const char* reason = readHeader(data, size, header)) return fail(image, error, reason);
  const uint64_t width = static_cast<uint64_t>(header.width);
  const uint64_t rows = static_cast<uint64_t>(header.height < 0 ? -header.height : header.height);
  // Both factors are below 2^32, so the product cannot wrap, and passing this test bounds the
  // buffer allocated later.
  if (width * rows > static_cast<uint64_t>(kMaxImagePixels)) {
    return fail(image, error, "image too large");
  }

  // The palette follows the header and ends where the pixels begin at the
  // latest; entries are blue, green, red (and one byte more in the Windows
  // form).
  const uint32_t offset = le32(data + 10);
  std::vector<uint8_t> palette;
  if (header.bits <= 8) {
    const uint64_t most = uint64_t{1} << header.bits;
    // A colour count of 0 or above what the depth allows means a full palette: at 4 bits, 20
    // becomes 16.
    uint64_t count = header.colours != 0 && header.colours < most ? header.colours : most;
    const size_t start = kFileHeaderSize + le32(data + kFileHeaderSize);
    // With the palette at 54 and the pixels at 62, only 8 / 4 = 2 entries remain.
    if (offset >= start) count = std::min<uint64_t>(count, (offset - start) / header.paletteEntry);
    if (start > size || count * header.paletteEntry > size - start) {
      return fail(image, error, "BMP file cut short");
    }
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* entry = data + start + i * header.paletteEntry;
      // Stored blue, green, red is turned into red, green, blue, three bytes per entry whatever
      // the stored entry size.
      palette.insert(palette.end(), {entry[2], entry[1], entry[0]});
    }
  }

  // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes.
  const uint64_t stride = (width * header.bits + 31) / 32 * 4;
  // The offset is tested first because the subtraction after it would otherwise wrap.
  if (offset > size || stride * rows > size - offset) {
    return fail(image, error, "BMP file cut short");
  }
  image.width = static_cast<int32_t>(width);
  image.height = static_cast<int32_t>(rows);
  image.rgba.resize(width * rows * 4);
  for (uint64_t y = 0; y < rows; ++y) {
    // A positive height stores the bottom row first: of 3 rows, output row 0 comes from stored row
    // 2.
    const uint64_t stored = header.height < 0 ? y : rows - 1 - y;
    const uint8_t* in = data + offset + stored * stride;
    uint8_t* out = image.rgba.data() + y * width * 4;
    for (uint64_t x = 0; x < width; ++x, out += 4) {
      if (header.bits >= 24) {
        const uint8_t* pixel = in + x * (header.bits / 8);
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      } else {
        const uint64_t bit = x * header.bits;
        // The leftmost pixel sits in the highest bits of a byte: at 4 bits, pixel 0 is shifted by
        // 4 and pixel 1 by 0.
        const unsigned shift = 8 - header.bits - static_cast<unsigned>(bit % 8);
        const size_t index = (in[bit / 8] >> shift) & ((1u << header.bits) - 1);
        for (int c = 0; c < 3; ++c)
          out[c] = index * 3 < palette.size() ? palette[index * 3 + c] : 0;
      }
      // Every pixel is opaque; the fourth byte of a 32-bit pixel is not used.
      out[3] = 255;
    }
  }
  return true;
}
