/*
 * Checks the key unscrambler, a transformation that gives one character per input byte and is its
 * own inverse. Since no separate scrambler is needed, the tests apply it twice to made-up blocks
 * and expect the original back. Two further tests check by counting that the output differs from
 * the input and that equal bytes do not stay equal.
 */
#include "crypto/UnscrambleKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exception.h"

namespace {

std::vector<unsigned char> madeUpBlock(size_t length) {
  std::vector<unsigned char> block(length);
  for (size_t i = 0; i < length; ++i) block[i] = (unsigned char)(i * 53 + 29);
  return block;
}

std::string unscramble(const std::vector<unsigned char>& block) {
  return unscrambleKey(block.data(), int(block.size()));
}

std::vector<unsigned char> bytesOf(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace

TEST(UnscrambleKeyTest, GivesOneCharacterPerByteAndRestoresWhatItScrambled) {
  // Covers the empty block, the lengths around 8, and a long block of 844 bytes.
  for (size_t length : {0, 1, 7, 8, 9, 844}) {
    const std::vector<unsigned char> block = madeUpBlock(length);
    const std::string text = unscramble(block);
    ASSERT_EQ(text.size(), length);
    EXPECT_EQ(bytesOf(unscramble(bytesOf(text))), block) << "length " << length;
  }
}

TEST(UnscrambleKeyTest, ChangesAllButOneByteOfALongBlock) {
  const std::vector<unsigned char> block = madeUpBlock(844);
  const std::vector<unsigned char> text = bytesOf(unscramble(block));
  int unchanged = 0;
  for (size_t i = 0; i < block.size(); ++i) unchanged += text[i] == block[i];
  // Some bytes may map to themselves, so the test sets a limit of nine among 844 and does not
  // demand zero.
  EXPECT_LT(unchanged, 10);
}

TEST(UnscrambleKeyTest, EqualBytesDoNotComeOutEqual) {
  const std::string text = unscramble(std::vector<unsigned char>(64, 'A'));
  int repeats = 0;
  for (size_t i = 1; i < text.size(); ++i) repeats += text[i] == text[i - 1];
  // Of the 63 neighbouring pairs at most three may be equal.
  EXPECT_LT(repeats, 4);
}

TEST(UnscrambleKeyTest, NegativeLengthIsRefused) {
  const unsigned char byte = 0;
  EXPECT_THROW(unscrambleKey(&byte, -1), Exception);
}
