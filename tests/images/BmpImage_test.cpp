/*
 * Builds BMP files in memory, decodes them and compares the RGBA bytes exactly, over pixel depths,
 * header forms and row orders. The broken files come from a valid one by overwriting a header
 * field or cutting the bytes, so that each failure can be tied to its own reason. A failed decode
 * must also leave the image empty.
 */
#include "images/BmpImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/ImageFileWriter.h"

namespace {

// Opaque pixels cycling through `count` colours, so that a palette of that
// many entries holds them.
std::vector<uint8_t> fewColours(int width, int height, int count) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) {
    // The row number shifts the cycle from row to row. With width 7 and count 9, pixel 1 gets
    // colour 5 and pixel 7, the first of row two, gets (35 + 1) % 9 = 0. Red may wrap around in
    // its byte, but 200 - colour differs for each colour used here, so no two palette entries are
    // equal.
    const int colour = (i * 5 + i / width) % count;
    rgba.insert(rgba.end(), {static_cast<uint8_t>(colour * 37), static_cast<uint8_t>(200 - colour),
                             static_cast<uint8_t>(colour * 11 + 3), 255});
  }
  return rgba;
}

// A null error is passed on as it is; one test decodes without asking for the reason.
bool decode(const std::string& bytes, DecodedImage& image, std::string* error) {
  return DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image, error);
}

// Overwrites four bytes in place, lowest byte first as BMP stores its numbers; the string must
// already reach to at + 4.
void putLe32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void putLe16(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// BMP rows fill up to a multiple of four bytes: seven pixels take 21 bytes at 24 bits and are
// padded to 24, while at 4 bits they take three and a half bytes, padded to 4.
TEST(BmpImage, PixelsComeBackExactlyAtEveryDepthAndHeaderForm) {
  // Seven pixels a row, so that rows are padded and bits packed across bytes.
  const struct {
    const char* what;
    BmpOptions options;
    std::vector<uint8_t> pixels;
  } cases[] = {
      {"24 bits", {.bits = 24}, patternPixels(7, 3)},
      {"32 bits", {.bits = 32}, patternPixels(7, 3)},
      {"24 bits from the top down", {.bits = 24, .topDown = true}, patternPixels(7, 3)},
      {"24 bits, core header", {.bits = 24, .coreHeader = true}, patternPixels(7, 3)},
      {"8 bits", {.bits = 8}, patternPixels(7, 3)},
      {"8 bits, core header", {.bits = 8, .coreHeader = true}, fewColours(7, 3, 9)},
      {"4 bits", {.bits = 4}, fewColours(7, 3, 16)},
      {"4 bits from the top down", {.bits = 4, .topDown = true}, fewColours(7, 3, 5)},
      {"1 bit", {.bits = 1}, fewColours(7, 3, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(decode(bmpBytes(7, 3, c.pixels, c.options), image, &error)) << error;
    EXPECT_EQ(7, image.width);
    EXPECT_EQ(3, image.height);
    // The decoded rows run from the top whichever way the file stores them, so the top-down cases
    // compare with the same pixels.
    EXPECT_EQ(c.pixels, image.rgba);
  }
}

TEST(BmpImage, AnIndexBeyondThePaletteIsBlack) {
  // With width 4 and one row the four pixels get the colours 0, 1, 2 and 3 in turn.
  const std::vector<uint8_t> pixels = fewColours(4, 1, 4);
  std::string bytes = bmpBytes(4, 1, pixels, {.bits = 8});
  // Two palette entries left: the pixels of colours 2 and 3 have none.
  putLe32(bytes, 46, 2);
  DecodedImage image;
  ASSERT_TRUE(decode(bytes, image, nullptr));
  std::vector<uint8_t> expected = pixels;
  for (size_t i = 0; i < 4; ++i) {
    const int colour = static_cast<int>(i * 5) % 4;
    // Three bytes are cleared, not four: the pixel turns black but stays opaque.
    if (colour >= 2) std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(i * 4), 3, 0);
  }
  EXPECT_EQ(expected, image.rgba);
}

TEST(BmpImage, BrokenOrUnsupportedFilesFailWithTheirReason) {
  const std::string good = bmpBytes(7, 3, patternPixels(7, 3));
  const std::string paletted = bmpBytes(7, 3, fewColours(7, 3, 16), {.bits = 8});
  // Takes the string by value, so each case changes its own copy and the valid file stays whole
  // for the next one.
  const auto changed = [](std::string bytes, auto change) {
    change(bytes);
    return bytes;
  };
  // The offsets changed below are 10 for the start of the pixels, 14 for the header size, 18 and
  // 22 for width and height, 26 for the planes, 28 for the bits per pixel and 30 for the
  // compression.
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not a BMP file"},
      {"a PNG", "\x89PNG\r\n\x1a\n" + good.substr(8), "not a BMP file"},
      {"only the file header", good.substr(0, 14), "not a BMP file"},
      {"header of 20 bytes", changed(good, [](std::string& b) { putLe32(b, 14, 20); }),
       "unsupported BMP header"},
      {"header beyond the file", changed(good, [](std::string& b) { putLe32(b, 14, 4000); }),
       "unsupported BMP header"},
      {"RLE compressed", changed(paletted, [](std::string& b) { putLe32(b, 30, 1); }),
       "unsupported BMP compression"},
      {"16 bits", changed(good, [](std::string& b) { putLe16(b, 28, 16); }),
       "unsupported BMP pixel depth"},
      {"two planes", changed(good, [](std::string& b) { putLe16(b, 26, 2); }), "broken BMP header"},
      {"no width", changed(good, [](std::string& b) { putLe32(b, 18, 0); }), "broken BMP header"},
      {"negative width", changed(good, [](std::string& b) { putLe32(b, 18, 0xFFFFFFF9); }),
       "broken BMP header"},
      {"no height", changed(good, [](std::string& b) { putLe32(b, 22, 0); }), "broken BMP header"},
      {"pixels cut short", good.substr(0, good.size() - 1), "BMP file cut short"},
      {"pixels beyond the file", changed(good, [](std::string& b) { putLe32(b, 10, 0xFFFFFFF0); }),
       "BMP file cut short"},
      {"palette cut short", paletted.substr(0, 14 + 40 + 10), "BMP file cut short"},
      {"100000 x 100000 pixels",
       changed(good,
               [](std::string& b) {
                 // The file is far too short for these sizes as well, so the expected reason
                 // requires the size to be judged before the length of the pixel data.
                 putLe32(b, 18, 100000);
                 putLe32(b, 22, 100000);
               }),
       "image too large"},
      {"as high as can be, from the top",
       changed(good, [](std::string& b) { putLe32(b, 22, 0x80000000); }), "image too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedImage image;
    // A width left over from before shows whether a failed decode resets the image.
    image.width = 3;
    std::string error;
    EXPECT_FALSE(decode(c.bytes, image, &error));
    EXPECT_EQ(c.reason, error);
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.rgba.empty());
  }
}

}  // namespace
