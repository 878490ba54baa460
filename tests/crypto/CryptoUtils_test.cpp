/*
 * Checks the string-level wrappers for hashing, signing and verifying, mostly with one 1024-bit
 * key pair made for the whole suite. Signatures travel as Base64 text, keys as one-line texts, and
 * each signing call is answered by its matching verify call. The verify functions do not share one
 * convention for success: VerifyPublic returns nonzero for a good signature, while VerifyPublic2
 * and VerifyPrivate return 0. A stored fixture key with stored texts also pins the formats, so
 * texts written earlier must still be readable.
 */
#include "crypto/CryptoUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "crypto/Base64.h"
#include "crypto/TRSA.h"
#include "crypto/TSHA.h"
#include "tests/support/ThrowawayRSAKey.h"

namespace {

const std::string kText = "[Project]\r\nName=Example\r\n";

std::string encodeBase64(const unsigned char* bytes, size_t length) {
  return Base64EncodeBuffer(bytes, int(length));
}

// Flips one bit of the bytes that a Base64 text stands for.
std::string tampered(const std::string& signature) {
  // Working on the decoded bytes keeps the result well-formed Base64 of the same length, so a
  // rejection comes from the content and not from the form. The text must decode to at least one
  // byte. For a 128-byte signature the changed byte is number 64.
  std::string bytes = Base64Decode(signature);
  bytes[bytes.size() / 2] ^= 0x01;
  return encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string fixtureText(const std::string& name) {
  // Reads the first line without its newline. A file that cannot be opened gives an empty string,
  // which the caller has to catch by checking the size.
  std::ifstream in(QV_SOURCE_DIR "/tests/fixtures/signing/" + name, std::ios::binary);
  std::string text;
  std::getline(in, text);
  return text;
}

class CryptoUtilsTest : public ::testing::Test {
 protected:
  // Generating an RSA key is slow, so one key serves all tests of the suite. The tests only read
  // it, which keeps them independent of their order.
  static void SetUpTestSuite() { key_ = new ThrowawayRSAKey(1024); }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }
  static ThrowawayRSAKey* key_;
};

ThrowawayRSAKey* CryptoUtilsTest::key_ = nullptr;

}  // namespace

TEST(CryptoUtilsHashTest, GetHashGivesTheDigestAndOnRequestItsHexForm) {
  unsigned char digest[20];
  std::string hex;
  CryptoUtils::getHash(reinterpret_cast<const unsigned char*>("abc"), 3, digest, &hex);
  EXPECT_EQ(hex, "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(digest[0], 0xA9);
  EXPECT_EQ(digest[19], 0x9D);
  unsigned char again[20];
  CryptoUtils::getHash(reinterpret_cast<const unsigned char*>("abc"), 3, again);
  EXPECT_EQ(std::memcmp(digest, again, 20), 0);
}

TEST_F(CryptoUtilsTest, SignPrivateIsTheRSASignatureOfTheDigestAndVerifiesWithThePublicKey) {
  // Other tests rely on this length, because VerifyPublic treats a key text of a different length
  // differently from a bad key of the right length.
  ASSERT_EQ(key_->publicText.size(), 216u);
  std::string hex;
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText, &hex);
  // A 1024-bit key gives a 128-byte signature, which is 43 Base64 groups or 172 characters.
  EXPECT_EQ(signature.size(), 172u);

  TSHA sha;
  sha.HashString(kText);
  sha.Finish();
  EXPECT_EQ(hex, sha.GetHashString());
  unsigned char digest[20];
  sha.GetHashDigest(digest);
  // Signs the separately computed digest directly with TRSA. The texts can be compared for
  // equality because PKCS #1 v1.5 signatures have no random part.
  TRSA rsa;
  rsa.privateKey = key_->privateText;
  rsa.Sign(digest, sizeof(digest));
  EXPECT_EQ(signature, rsa.signature);

  // Nonzero means valid here. The following lines change the message, the signature bytes, the
  // signature length and finally leave the signature out, and each must give 0.
  EXPECT_NE(CryptoUtils::VerifyPublic(kText, signature, key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText + " ", signature, key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, tampered(signature), key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature + "QUJD", key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, "", key_->publicText), 0);
}

TEST_F(CryptoUtilsTest, VerifyPublicWithAKeyTextOfAnotherLengthReturnsZero) {
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText);
  // A key text of the wrong length is answered with 0, not with an exception, unlike the
  // undecodable key in the next test.
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature, key_->publicText + "A"), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature, ""), 0);
}

TEST_F(CryptoUtilsTest, VerifyPublicWithAnInvalidKeyOfTheRightLengthThrows) {
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText);
  // 216 times 'A' has the expected length and is valid Base64, but decodes to zero bytes, which
  // are no key. It therefore gets past the length check and fails when the key is read.
  EXPECT_THROW(CryptoUtils::VerifyPublic(kText, signature, std::string(216, 'A')), Exception);
}

TEST_F(CryptoUtilsTest, SignPrivate2SignaturesVerifyWithVerifyPublic2) {
  std::string hex;
  const std::string signature = CryptoUtils::SignPrivate2(kText, key_->privateText, &hex);
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(hex.size(), 40u);
  // Zero means valid for this function, the reverse of VerifyPublic. Swapping the two calls
  // without changing the test of the result would accept bad signatures.
  EXPECT_EQ(CryptoUtils::VerifyPublic2(kText, signature, key_->publicText), 0);
  EXPECT_NE(CryptoUtils::VerifyPublic2(kText + "x", signature, key_->publicText), 0);
  EXPECT_NE(CryptoUtils::VerifyPublic2(kText, tampered(signature), key_->publicText), 0);
}

TEST_F(CryptoUtilsTest, VerifyPublic2RejectsAnUnpaddedRawSignatureOfTheDigest) {
  // A raw m^d mod n "signature" is forgeable (products of signatures sign the
  // product of their messages), so it must not pass.
  unsigned char digest[20];
  CryptoUtils::getHash(reinterpret_cast<const unsigned char*>(kText.data()), int(kText.size()),
                       digest);
  // The raw result is as long as a real signature, 128 bytes, so its length cannot be what gets it
  // refused.
  const std::vector<unsigned char> raw = key_->RawPrivate(digest, sizeof(digest));
  EXPECT_NE(
      CryptoUtils::VerifyPublic2(kText, encodeBase64(raw.data(), raw.size()), key_->publicText), 0);
}

TEST_F(CryptoUtilsTest, SignPublicTextsAreCheckedWithThePrivateKey) {
  const std::string signature = CryptoUtils::SignPublic(kText, key_->publicText);
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(CryptoUtils::VerifyPrivate(kText, signature, key_->privateText), 0);
  EXPECT_NE(CryptoUtils::VerifyPrivate(kText + "x", signature, key_->privateText), 0);
  // A different message still decrypts and then fails the comparison, which gives a nonzero
  // result. A changed ciphertext already fails in the OAEP decryption and therefore throws.
  EXPECT_THROW(CryptoUtils::VerifyPrivate(kText, tampered(signature), key_->privateText),
               Exception);
}

TEST_F(CryptoUtilsTest, BadKeysThrowTheLibraryException) {
  EXPECT_THROW(CryptoUtils::SignPrivate(kText, "not a key"), Exception);
  // This line and the next pass the wrong half of a valid key pair, which must fail just like text
  // that is no key.
  EXPECT_THROW(CryptoUtils::SignPrivate(kText, key_->publicText), Exception);
  EXPECT_THROW(CryptoUtils::SignPublic(kText, key_->privateText), Exception);
  EXPECT_THROW(CryptoUtils::VerifyPrivate(kText, "QUJD", ""), Exception);
}

// Texts made from the stored fixture key by an earlier build of these
// wrappers: the OAEP text is randomised, so it can only be read back; the
// PKCS #1 signature is deterministic, so it is made again the same.
TEST(CryptoUtilsFixtureTest, TextsOfAnEarlierBuildReadBackAndSignaturesComeOutTheSame) {
  const std::string privateText = fixtureText("throwaway.key");
  const std::string publicText = fixtureText("throwaway.pub");
  // These two checks stop the test at once if a fixture file was not found or has other line ends,
  // before the keys are used.
  ASSERT_EQ(privateText.size(), 844u);
  ASSERT_EQ(publicText.size(), 216u);
  const std::string message = "[Project]Version=2Fixture Signer";
  const std::string signPublic =
      "fCAkgZlwEZ5k4+7+Yf3QJsi0ACA8lEoElcQsHFw+7tFpg2VKhq5V6+e9+aEqGhZcm+4UmbuQiyCKUo4IEmjPJzQJLSyC"
      "m4zgIZM6nkbGzROQc06KnyHSZYgK0YKLuSo4jc2KQXh+boojhJtByhv4hmRAylfbDTn7j0B0uzsmNH0=";
  const std::string signPrivate =
      "OOJd0iImE8L3oxgPHZRDANWcUmlxRONKp1CT31aZShTFpA3Ey+D/oBwtwb7Q1VaGRe2LVrQThuOjQpOajR50Sz5/"
      "ByxbBisBikvoBZQUSGoIRqZvd9cP2Yi7dwl1Lkv3Ld/G8kXqiJJYeTHziS3Cyl0Y0BOvK5vs5mBEm5TCHKE=";
  EXPECT_EQ(CryptoUtils::VerifyPrivate(message, signPublic, privateText), 0);
  EXPECT_EQ(CryptoUtils::SignPrivate(message, privateText), signPrivate);
  EXPECT_EQ(CryptoUtils::VerifyPublic(message, signPrivate, publicText), 1);

  const std::string madeNow = CryptoUtils::SignPublic(message, publicText);
  EXPECT_NE(madeNow, signPublic) << "OAEP is randomised";
  EXPECT_EQ(CryptoUtils::VerifyPrivate(message, madeNow, privateText), 0);
}
