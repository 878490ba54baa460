/*
 * Checks the incremental SHA-1 class against published digests and against OpenSSL. A hasher is
 * fed by any number of Hash calls, closed by Finish, and then read as hex text or as 20 bytes.
 * Finish adds the padding but does not reset the state, so a hasher that is to be used again needs
 * Init first. The tests vary length, splitting and input form, because the buffering of partial
 * 64-byte blocks depends on them.
 */
#include "crypto/TSHA.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/UString.h"

namespace {

std::string hashOf(const std::string& text) {
  TSHA sha;
  sha.HashString(text);
  sha.Finish();
  return sha.GetHashString();
}

std::string hexOf(const unsigned char* bytes, size_t length) {
  std::string hex;
  for (size_t i = 0; i < length; ++i) hex += Format("%02X", bytes[i]);
  return hex;
}

// OpenSSL's one-shot SHA-1, as a reference.
std::string referenceHash(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr);
  return hexOf(digest, length);
}

std::string pattern(size_t length) {
  std::string text(length, '\0');
  // 37 is odd, so the bytes repeat only after 256 positions and neighbouring 64-byte blocks
  // differ. Blocks that were swapped, skipped or hashed twice change the digest.
  for (size_t i = 0; i < length; ++i) text[i] = char(i * 37 + 11);
  return text;
}

}  // namespace

TEST(TSHATest, PublishedVectorsGiveTheirDigestsInUpperCaseHex) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hashOf(c.input), c.digest) << "input length " << c.input.size();
  }
}

TEST(TSHATest, EveryLengthAroundTheBlockAndPadBoundariesMatchesTheReference) {
  // 55 buffered bytes leave room for the length in the last block, 56 need a
  // second one; lengths up to three blocks cover each boundary.
  for (size_t length = 0; length <= 200; ++length) {
    const std::string text = pattern(length);
    EXPECT_EQ(hashOf(text), referenceHash(text)) << "length " << length;
  }
}

TEST(TSHATest, HowTheBytesAreSplitAcrossCallsDoesNotChangeTheDigest) {
  const std::string text = pattern(300);
  const std::string whole = hashOf(text);
  // The sizes lie just below, on and above the block size of 64, where a partly filled buffer is
  // completed or left over. The last piece may be shorter: 127 splits the 300 bytes into 127, 127
  // and 46.
  for (size_t chunk : {1, 3, 63, 64, 65, 127}) {
    TSHA sha;
    for (size_t at = 0; at < text.size(); at += chunk) sha.HashString(text.substr(at, chunk));
    sha.Finish();
    EXPECT_EQ(sha.GetHashString(), whole) << "chunk " << chunk;
  }

  const std::string block = pattern(64);
  TSHA byByte;
  for (char c : block) byByte.HashBuffer(reinterpret_cast<const unsigned char*>(&c), 1);
  byByte.Finish();
  EXPECT_EQ(byByte.GetHashString(), hashOf(block));
}

TEST(TSHATest, DigestBytesAreTheHexTextInTheSameOrder) {
  TSHA sha;
  sha.HashStringC("abc");
  sha.Finish();
  unsigned char digest[TSHA::kDigestSize];
  sha.GetHashDigest(digest);
  EXPECT_EQ(hexOf(digest, sizeof(digest)), sha.GetHashString());
  EXPECT_EQ(digest[0], 0xA9);
  EXPECT_EQ(digest[19], 0x9D);
}

TEST(TSHATest, InitRestartsAHasherThatWasUsedAndFinished) {
  TSHA sha;
  sha.HashString("something else entirely");
  sha.Finish();
  // Without this call the next text would be hashed on top of the finished one.
  sha.Init();
  sha.HashString("abc");
  sha.Finish();
  EXPECT_EQ(sha.GetHashString(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(TSHATest, FinishDoesNotRestartAndHashingGoesOnOverThePadding) {
  TSHA sha;
  // The state can be read before Finish. These are the five SHA-1 starting words.
  EXPECT_EQ(sha.GetHashString(), "67452301EFCDAB8998BADCFE10325476C3D2E1F0") << "initial state";
  sha.HashString("abc");
  sha.Finish();
  EXPECT_EQ(sha.GetHashString(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  // "abc", its 61 padding bytes, "def": as earlier builds gave it.
  sha.HashString("def");
  sha.Finish();
  EXPECT_EQ(sha.GetHashString(), "E17BE75B08A7E926498DA4BC47F3CB6E1F20B125");
  // Rebuilds the padded block by hand: 3 text bytes, 0x80, 59 zeros and 0x18, together 64 bytes.
  // The last byte is the message length in bits, 3 times 8, or 24.
  std::string padded = "abc";
  padded += '\x80';
  padded += std::string(59, '\0');
  padded += '\x18';
  EXPECT_EQ(referenceHash(padded + "def"), "E17BE75B08A7E926498DA4BC47F3CB6E1F20B125");
}

TEST(TSHATest, StringFormsFeedTheirBytesAndTheCFormStopsAtTheZero) {
  // The length is given explicitly, because construction from the literal alone would end at the
  // embedded zero.
  const std::string withZero("ab\0c", 4);
  TSHA text;
  text.HashString(withZero);
  text.Finish();
  TSHA buffer;
  buffer.HashBuffer(reinterpret_cast<const unsigned char*>(withZero.data()), 4);
  buffer.Finish();
  EXPECT_EQ(text.GetHashString(), buffer.GetHashString());

  TSHA cString;
  cString.HashStringC(withZero.c_str());
  cString.Finish();
  EXPECT_EQ(cString.GetHashString(), hashOf("ab"));
}

TEST(TSHATest, ZeroLengthFeedsNothingAndANegativeLengthIsRefused) {
  TSHA sha;
  // A null pointer is accepted along with length 0. The digest of the empty input at the end shows
  // that neither this call nor the refused one changed the state.
  sha.HashBuffer(nullptr, 0);
  EXPECT_THROW(sha.HashBuffer(reinterpret_cast<const unsigned char*>("x"), -1), Exception);
  sha.Finish();
  EXPECT_EQ(sha.GetHashString(), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}
