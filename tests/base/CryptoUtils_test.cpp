/*
 * Checks hashing, signing and verifying in CryptoUtils with one 1024-bit key pair that the
 * fixture's tests share. Signing calls take a text and a key text and return Base64; verifying
 * calls take the text, that signature and the opposite key. Their results do not agree in meaning:
 * VerifyPublic gives nonzero for a good signature, while VerifyPublic2 and VerifyPrivate give 0.
 * Bad input is reported by the return value in some cases and by an Exception in others, so the
 * tests fix which applies where.
 */
#include "base/CryptoUtils.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/Exception.h"
#include "base/TRSA.h"
#include "base/TSHA.h"
#include "base/ThrowawayRSAKey.h"

namespace {

const std::string kText = "[Project]\r\nName=Example\r\n";

std::string encodeBase64(const unsigned char* bytes, size_t length) {
  std::string text;
  // The argument true pumps all the input through within the constructor, so text is complete on
  // the next line. Each filter owns the one attached to it, so nothing needs deleting. The
  // encoder's false turns off line breaks.
  CryptoPP::StringSource(bytes, length, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

// Flips one bit of the bytes that a Base64 text stands for.
std::string tampered(const std::string& signature) {
  std::string bytes;
  CryptoPP::StringSource(signature, true,
                         new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
  // Changing a bit in the middle keeps the length, so a refusal is due to the content and not to
  // the size.
  bytes[bytes.size() / 2] ^= 0x01;
  return encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

class CryptoUtilsTest : public ::testing::Test {
 protected:
  // Made once per suite because generating an RSA key is slow; the tests only read it.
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
  // VerifyPublic accepts a public key text of this length only; the tests for wrong and invalid
  // keys below build on the same 216.
  ASSERT_EQ(key_->publicText.size(), 216u);
  std::string hex;
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText, &hex);
  // 1024 bits are 128 bytes, and Base64 turns each started group of 3 bytes into 4 characters: 43
  // groups give 172.
  EXPECT_EQ(signature.size(), 172u);

  TSHA sha;
  // Repeats the signature step by step: hash the text, finish the hash, then sign the 20 raw
  // digest bytes, not their hex form. The two signatures can be equal only because signing adds
  // nothing random.
  sha.HashString(kText);
  sha.Finish();
  EXPECT_EQ(hex, sha.GetHashString());
  unsigned char digest[20];
  sha.GetHashDigest(digest);
  TRSA rsa;
  rsa.privateKey = key_->privateText;
  rsa.Sign(digest, sizeof(digest));
  EXPECT_EQ(signature, rsa.signature);

  // Nonzero means valid here. An added space, a flipped bit, extra text after the signature and an
  // empty signature all give 0.
  EXPECT_NE(CryptoUtils::VerifyPublic(kText, signature, key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText + " ", signature, key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, tampered(signature), key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature + "QUJD", key_->publicText), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, "", key_->publicText), 0);
}

TEST_F(CryptoUtilsTest, VerifyPublicWithAKeyTextOfAnotherLengthReturnsZero) {
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText);
  // A key text of the wrong length is an ordinary "not verified", whereas one of the right length
  // that holds no key throws in the next test. Callers have to handle both.
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature, key_->publicText + "A"), 0);
  EXPECT_EQ(CryptoUtils::VerifyPublic(kText, signature, ""), 0);
}

TEST_F(CryptoUtilsTest, VerifyPublicWithAnInvalidKeyOfTheRightLengthThrows) {
  const std::string signature = CryptoUtils::SignPrivate(kText, key_->privateText);
  EXPECT_THROW(CryptoUtils::VerifyPublic(kText, signature, std::string(216, 'A')), Exception);
}

TEST_F(CryptoUtilsTest, SignPrivate2SignaturesVerifyWithVerifyPublic2) {
  std::string hex;
  const std::string signature = CryptoUtils::SignPrivate2(kText, key_->privateText, &hex);
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(hex.size(), 40u);
  // Here 0 means valid, the reverse of VerifyPublic; mixing up the two would accept bad
  // signatures.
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
  CryptoPP::AutoSeededRandomPool rng;
  // The bare private-key operation on the digest as a number, with no padding around it; the
  // random pool is used for blinding.
  const CryptoPP::Integer raw =
      key_->privateKey.CalculateInverse(rng, CryptoPP::Integer(digest, sizeof(digest)));
  unsigned char bytes[128];
  // Encode fills up with leading zeros to the full 128 bytes, so the signature has the right
  // length and must be refused for its missing padding.
  raw.Encode(bytes, sizeof(bytes));
  EXPECT_NE(CryptoUtils::VerifyPublic2(kText, encodeBase64(bytes, sizeof(bytes)), key_->publicText),
            0);
}

TEST_F(CryptoUtilsTest, SignPublicTextsAreCheckedWithThePrivateKey) {
  const std::string signature = CryptoUtils::SignPublic(kText, key_->publicText);
  EXPECT_EQ(signature.size(), 172u);
  EXPECT_EQ(CryptoUtils::VerifyPrivate(kText, signature, key_->privateText), 0);
  EXPECT_NE(CryptoUtils::VerifyPrivate(kText + "x", signature, key_->privateText), 0);
  // With the private key a damaged signature throws, while a changed text merely gives a nonzero
  // result.
  EXPECT_THROW(CryptoUtils::VerifyPrivate(kText, tampered(signature), key_->privateText),
               Exception);
}

TEST_F(CryptoUtilsTest, BadKeysThrowTheLibraryException) {
  EXPECT_THROW(CryptoUtils::SignPrivate(kText, "not a key"), Exception);
  // Key texts of the wrong kind count as bad too: a public key cannot sign in SignPrivate, nor a
  // private one in SignPublic.
  EXPECT_THROW(CryptoUtils::SignPrivate(kText, key_->publicText), Exception);
  EXPECT_THROW(CryptoUtils::SignPublic(kText, key_->privateText), Exception);
  EXPECT_THROW(CryptoUtils::VerifyPrivate(kText, "QUJD", ""), Exception);
}
