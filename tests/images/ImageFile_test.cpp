/*
 * Writes image files into a temporary folder and reads them back, either with a format given by
 * the caller or through TImage, which goes by the file name and loads on first use. PNG and BMP
 * pixels must come back exactly, JPEG pixels within a small tolerance. A failed read must return
 * false, give a reason and leave the image empty. The oversized files carry false dimensions in
 * their headers, so no huge file has to be written.
 */
#include "images/ImageFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "images/Image.h"
#include "tests/support/ImageFileWriter.h"
#include "tests/support/TempDir.h"

namespace {

class ImageFileTest : public TempDirTest {};

// The CRC of PNG chunks (ISO 3309), for hand-made headers.
uint32_t pngCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is mixed in exactly when a 1 is shifted out, without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG stores its numbers highest byte first: 100000 is 0x000186A0 and becomes 00 01 86 A0.
std::string bigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts the data alone, while the CRC covers the type and the data; mixing these up
// makes the chunk invalid.
std::string pngChunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<uint32_t>(data.size())) + type + data +
         bigEndian(pngCrc(type + data));
}

TEST_F(ImageFileTest, PngPixelsComeBackExactly) {
  const std::vector<uint8_t> pixels = patternPixels(7, 5, 200);
  ASSERT_TRUE(writePng(path("a.png"), 7, 5, pixels));
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImageFile(path("a.png"), ImageFormat::Png, image, &error)) << error;
  EXPECT_EQ(7, image.width);
  EXPECT_EQ(5, image.height);
  EXPECT_EQ(pixels, image.rgba);
}

TEST_F(ImageFileTest, JpegPixelsComeBackClose) {
  const std::vector<uint8_t> pixels = patternPixels(16, 8);
  ASSERT_TRUE(writeJpeg(path("a.jpg"), 16, 8, pixels));
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImageFile(path("a.jpg"), ImageFormat::Jpeg, image, &error)) << error;
  ASSERT_EQ(16, image.width);
  ASSERT_EQ(8, image.height);
  // The loop below indexes the decoded bytes by the size of the source, so a mismatch has to end
  // the test here.
  ASSERT_EQ(pixels.size(), image.rgba.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Each fourth byte is alpha. JPEG has no such channel, so it must be exactly 255, while the
    // colours may drift with the lossy compression.
    if (i % 4 == 3) {
      EXPECT_EQ(255, image.rgba[i]);
    } else {
      EXPECT_NEAR(pixels[i], image.rgba[i], 4) << "byte " << i;
    }
  }
}

TEST_F(ImageFileTest, BmpFilesAreReadWhole) {
  const std::vector<uint8_t> pixels = patternPixels(6, 4);
  ASSERT_TRUE(writeBmp(path("a.bmp"), 6, 4, pixels));
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImageFile(path("a.bmp"), ImageFormat::Bmp, image, &error)) << error;
  EXPECT_EQ(6, image.width);
  EXPECT_EQ(4, image.height);
  EXPECT_EQ(pixels, image.rgba);
  EXPECT_FALSE(DecodeImageFile(path("missing.bmp"), ImageFormat::Bmp, image, &error));
  EXPECT_FALSE(error.empty());
  // On Linux a folder can be opened for reading but its bytes cannot be read, so this fails at a
  // later step than the missing file does.
  EXPECT_FALSE(DecodeImageFile(dir_, ImageFormat::Bmp, image, &error)) << "a folder";
  EXPECT_TRUE(image.empty());
}

TEST_F(ImageFileTest, UnreadableFilesFailWithAReason) {
  writeFile(path("text.png"), "not an image at all");
  writeFile(path("empty.jpg"), "");
  const std::vector<uint8_t> pixels = patternPixels(4, 4);
  ASSERT_TRUE(writePng(path("whole.png"), 4, 4, pixels));
  const std::string whole = readFile(path("whole.png"));
  // Half of the file still holds the PNG signature, so decoding gets under way and then runs out
  // of data.
  writeFile(path("cut.png"), whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(writeJpeg(path("whole.jpg"), 4, 4, pixels));

  // The last two cases pair a whole file with the other format: the caller's format decides, and
  // the content is not used to choose a better one.
  const struct {
    std::string file;
    ImageFormat format;
  } cases[] = {
      {path("missing.png"), ImageFormat::Png}, {path("missing.jpg"), ImageFormat::Jpeg},
      {path("text.png"), ImageFormat::Png},    {path("text.png"), ImageFormat::Jpeg},
      {path("empty.jpg"), ImageFormat::Jpeg},  {path("cut.png"), ImageFormat::Png},
      {path("whole.png"), ImageFormat::Jpeg},  {path("whole.jpg"), ImageFormat::Png},
  };
  for (const auto& c : cases) {
    DecodedImage image;
    image.width = 3;
    std::string error;
    EXPECT_FALSE(DecodeImageFile(c.file, c.format, image, &error)) << c.file;
    EXPECT_FALSE(error.empty()) << c.file;
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.rgba.empty());
  }
}

TEST_F(ImageFileTest, HugeImagesAreRefusedBeforeTheyAreAllocated) {
  std::string header;
  header += bigEndian(100000) + bigEndian(100000);
  // The rest of the 13-byte header: 8 bits per channel, colour type 6 for RGBA, then three zeros.
  // The explicit length 5 is needed because a plain literal would end at the first zero byte.
  header += std::string("\x08\x06\x00\x00\x00", 5);
  writeFile(path("huge.png"), std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
                                  pngChunk("IDAT", "") + pngChunk("IEND", ""));
  DecodedImage image;
  std::string error;
  // The pixels would need 100000 * 100000 * 4 bytes, about 40 GB, and the data chunk is empty; the
  // reason must come from the header.
  EXPECT_FALSE(DecodeImageFile(path("huge.png"), ImageFormat::Png, image, &error));
  EXPECT_EQ("image too large", error);

  // A real JPEG whose frame header claims 60000 x 60000 pixels.
  ASSERT_TRUE(writeJpeg(path("small.jpg"), 8, 8, patternPixels(8, 8)));
  std::string jpeg = readFile(path("small.jpg"));
  const size_t frame = jpeg.find("\xFF\xC0");
  // FF C0 opens a baseline frame. If the writer chose another frame type, the test stops here
  // instead of patching at a meaningless position.
  ASSERT_NE(std::string::npos, frame);
  // Two marker bytes, two length bytes and one precision byte come first, so height and width
  // start at offset 5, two bytes each. 60000 is 0xEA60.
  jpeg.replace(frame + 5, 4, std::string("\xEA\x60\xEA\x60", 4));
  writeFile(path("huge.jpg"), jpeg);
  EXPECT_FALSE(DecodeImageFile(path("huge.jpg"), ImageFormat::Jpeg, image, &error));
  EXPECT_EQ("image too large", error);
}

TEST_F(ImageFileTest, TImageReadsByTheFileNameAndLoadsOnce) {
  ASSERT_TRUE(writePng(path("upper.PNG"), 3, 2, patternPixels(3, 2)));
  ASSERT_TRUE(writeJpeg(path("photo.jpeg"), 5, 4, patternPixels(5, 4)));
  ASSERT_TRUE(writePng(path("png-named.jpg"), 3, 2, patternPixels(3, 2)));

  TImage image;
  EXPECT_EQ(nullptr, image.getImage());
  image.SetFilename(path("upper.PNG"));
  // Setting the name loads nothing; the first question about the size does.
  EXPECT_FALSE(image.HasImageLoaded());
  EXPECT_EQ(3, image.getWidth());
  EXPECT_TRUE(image.HasImageLoaded());
  EXPECT_EQ(2, image.getHeight());
  // The same pointer on both calls shows that the loaded image is kept and handed out again.
  const DecodedImage* first = image.getImage();
  EXPECT_EQ(first, image.getImage());

  image.SetFilename(path("upper.PNG"));
  EXPECT_TRUE(image.HasImageLoaded()) << "the same name keeps the image";
  // Another name drops the loaded image, and the next size query reads the new file.
  image.SetFilename(path("photo.jpeg"));
  EXPECT_FALSE(image.HasImageLoaded());
  EXPECT_EQ(5, image.getWidth());
  image.FreeImage();
  EXPECT_FALSE(image.HasImageLoaded());

  image.SetFilename(path("png-named.jpg"));
  EXPECT_EQ(nullptr, image.getImage()) << "any name but .png is read as JPEG";
  EXPECT_EQ(0, image.getWidth());
  EXPECT_EQ(0, image.getHeight());
}

}  // namespace
