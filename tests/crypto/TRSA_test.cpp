/*
 * Checks TRSA, which signs digests, encrypts a small key block and offers raw modular operations
 * to its own library. Keys are set as text members, the operation is called, and the result is
 * either written to the signature member or to a buffer of the caller. ThrowawayRSAKey supplies
 * the key texts and an independent verification and private operation to compare with. The tests
 * also fix the behaviour on failure: a library exception, no key material in its message and no
 * change to an earlier signature.
 */
#include "crypto/TRSA.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.h"
#include "tests/support/ThrowawayRSAKey.h"

// Reaches the raw RSA operations, which are private to the library.
class TRSATestAccess {
 public:
  static void SetKeyBlockBits(TRSA& rsa, int bits) { rsa.keyBlockBits_ = bits; }
  static void ReverseEncryptKey(TRSA& rsa, const unsigned char* block, unsigned char* out) {
    rsa.ReverseEncryptKey(block, out);
  }
  static void ReverseDecryptKey(TRSA& rsa, const unsigned char* in, unsigned char* block) {
    rsa.ReverseDecryptKey(in, block);
  }
};

namespace {

// The SHA-1 digest of "abc", in byte order. Sign takes a finished digest and not the message.
const unsigned char kDigest[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                   0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};

std::array<unsigned char, TRSA::kBlockSize> clearBlock() {
  std::array<unsigned char, TRSA::kBlockSize> block{};
  // The values run 0x10, 0x17, 0x1E and so on. Since 7 is odd they repeat only after 256 bytes, so
  // a shifted or reversed copy cannot pass for the original.
  for (int i = 0; i < TRSA::kBlockSize; ++i) block[i] = (unsigned char)(0x10 + 7 * i);
  return block;
}

class TRSATest : public ::testing::Test {
 protected:
  // One key pair is generated for the suite, since that is slow. The tests only read it, including
  // the one that signs from several threads.
  static void SetUpTestSuite() { key_ = new ThrowawayRSAKey(1024); }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }

  void Fill(TRSA& rsa) const {
    rsa.privateKey = key_->privateText;
    rsa.publicKey = key_->publicText;
  }

  static ThrowawayRSAKey* key_;
};

ThrowawayRSAKey* TRSATest::key_ = nullptr;

}  // namespace

TEST_F(TRSATest, SignWithA1024BitKeyGives172CharactersThatVerify) {
  TRSA rsa;
  Fill(rsa);
  rsa.Sign(kDigest, sizeof(kDigest));
  ASSERT_EQ(rsa.signature.size(), 172u);
  // 128 bytes are 42 full groups of three and two bytes over, so the text ends in exactly one '='.
  // This line and the next check both sides of that.
  EXPECT_EQ(rsa.signature.back(), '=');
  EXPECT_NE(rsa.signature[170], '=');
  EXPECT_EQ(rsa.signature.find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(key_->Verifies(kDigest, sizeof(kDigest), rsa.signature));

  unsigned char other[20];
  std::memcpy(other, kDigest, sizeof(other));
  // A single changed bit in the digest must be enough to make verification fail.
  other[0] ^= 1;
  EXPECT_FALSE(key_->Verifies(other, sizeof(other), rsa.signature));
}

TEST_F(TRSATest, SameInputAndKeyAlwaysGiveTheSameSignature) {
  TRSA first;
  Fill(first);
  first.Sign(kDigest, sizeof(kDigest));
  TRSA second;
  Fill(second);
  second.Sign(kDigest, sizeof(kDigest));
  EXPECT_EQ(first.signature, second.signature);
}

TEST(TRSALargeKeyTest, SignWithA2048BitKeyVerifies) {
  const ThrowawayRSAKey key(2048);
  TRSA rsa;
  // An object with default settings works with 1024-bit keys, so a larger key needs its size set
  // first. The 256-byte signature then gives 86 groups, or 344 characters.
  rsa.SetKeyBits(2048);
  rsa.privateKey = key.privateText;
  rsa.Sign(kDigest, sizeof(kDigest));
  EXPECT_EQ(rsa.signature.size(), 344u);
  EXPECT_TRUE(key.Verifies(kDigest, sizeof(kDigest), rsa.signature));
}

TEST_F(TRSATest, InvalidPrivateKeysThrowTheLibraryExceptionWithoutTheKey) {
  const std::string& good = key_->privateText;
  struct Case {
    std::string key;
    const char* message;
  };
  // A null message stands for the common "not a valid RSA private key" text; only the missing key
  // has a text of its own. The last row keeps the length and the alphabet of a good key and
  // damages only its content, so a check of the form alone would not notice it.
  const std::vector<Case> cases = {
      {"", "TRSA::Sign: no private key"},
      {"this is not a key at all!", nullptr},
      {good.substr(0, good.size() / 2), nullptr},
      {key_->publicText, nullptr},
      {std::string(good).replace(300, 8, "AAAAAAAA"), nullptr},
  };
  for (const Case& c : cases) {
    TRSA rsa;
    rsa.privateKey = c.key;
    rsa.signature = "old";
    try {
      rsa.Sign(kDigest, sizeof(kDigest));
      ADD_FAILURE() << "no exception for key of " << c.key.size() << " characters";
    } catch (const Exception& e) {
      const std::string text = e.what();
      if (c.message != nullptr) {
        EXPECT_EQ(text, c.message);
      } else {
        EXPECT_EQ(text,
                  "TRSA::Sign: the private key is not a valid RSA private key "
                  "(Base64 of PKCS #8 DER)");
      }
      // Searches the message for each 16-character piece of the key, so that not even a part of it
      // reaches a log through the exception. Keys shorter than one piece are left out.
      if (c.key.size() >= 16) {
        for (size_t at = 0; at + 16 <= c.key.size(); at += 16) {
          EXPECT_EQ(text.find(c.key.substr(at, 16)), std::string::npos);
        }
      }
    }
    // The old value must survive a failed call, so Sign may assign the signature only once it has
    // succeeded.
    EXPECT_EQ(rsa.signature, "old");
  }
}

TEST_F(TRSATest, ObjectStaysUsableAfterAFailure) {
  TRSA rsa;
  rsa.privateKey = "bad";
  EXPECT_THROW(rsa.Sign(kDigest, sizeof(kDigest)), Exception);
  // Replacing the key texts is enough to go on; the failed call leaves nothing behind that would
  // have to be reset.
  Fill(rsa);
  rsa.Sign(kDigest, sizeof(kDigest));
  EXPECT_TRUE(key_->Verifies(kDigest, sizeof(kDigest), rsa.signature));
}

TEST_F(TRSATest, InvalidPublicKeyThrowsTheLibraryException) {
  const auto block = clearBlock();
  unsigned char out[128];
  // An empty text, valid Base64 that is no key, and a private key in the place of the public one.
  for (const std::string& key : {std::string(), std::string("QUJD"), key_->privateText}) {
    TRSA rsa;
    rsa.publicKey = key;
    EXPECT_THROW(rsa.EncryptKey(block.data(), out), Exception);
  }
}

TEST_F(TRSATest, EncryptedBlockDecryptsToItsFirstKeyBlockBytes) {
  const auto block = clearBlock();
  TRSA rsa;
  Fill(rsa);
  unsigned char encrypted[128];
  rsa.EncryptKey(block.data(), encrypted);

  std::array<unsigned char, TRSA::kBlockSize> clear{};
  rsa.DecryptKey(encrypted, clear.data());
  EXPECT_EQ(std::memcmp(clear.data(), block.data(), 16), 0);
  // Only the first 16 bytes are carried by the encryption. The source bytes after them are not
  // zero, byte 16 being 0x80 for example, so zeros here show that the rest was not transferred.
  for (int i = 16; i < TRSA::kBlockSize; ++i) EXPECT_EQ(clear[i], 0) << i;

  unsigned char again[128];
  rsa.EncryptKey(block.data(), again);
  EXPECT_NE(std::memcmp(encrypted, again, sizeof(again)), 0) << "OAEP is randomised";
}

TEST_F(TRSATest, TamperedBlockDoesNotDecrypt) {
  const auto block = clearBlock();
  TRSA rsa;
  Fill(rsa);
  unsigned char encrypted[128];
  rsa.EncryptKey(block.data(), encrypted);
  // OAEP carries its own integrity check, so one flipped bit makes the decryption fail instead of
  // yielding other bytes.
  encrypted[60] ^= 0x40;
  std::array<unsigned char, TRSA::kBlockSize> clear{};
  try {
    rsa.DecryptKey(encrypted, clear.data());
    ADD_FAILURE() << "tampered block decrypted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TRSA::DecryptKey: the block does not decrypt with the private key");
  }
}

TEST_F(TRSATest, KeyOfAnotherSizeThanTheKeyBitsIsRefusedBeforeWriting) {
  const auto block = clearBlock();
  TRSA rsa;
  Fill(rsa);
  rsa.SetKeyBits(512);
  // The buffer matches the 512 bits set, while a 1024-bit key would produce 128 bytes. The size
  // check therefore has to come before the first write, or the call would run past the end.
  unsigned char out[64];
  try {
    rsa.EncryptKey(block.data(), out);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TRSA::EncryptKey: the key has 1024 bits, not the 512 bits set");
  }
  std::array<unsigned char, TRSA::kBlockSize> clear{};
  EXPECT_THROW(rsa.DecryptKey(out, clear.data()), Exception);
}

TEST_F(TRSATest, RawOperationsAreInversesOfEachOther) {
  auto block = clearBlock();
  TRSA rsa;
  Fill(rsa);
  // 160 bits are 20 bytes, the same length that is given to RawPrivate below. Both sides must work
  // on the same number, or the comparison fails.
  TRSATestAccess::SetKeyBlockBits(rsa, 160);
  unsigned char raw[128];
  TRSATestAccess::ReverseEncryptKey(rsa, block.data(), raw);

  const std::vector<unsigned char> expected = key_->RawPrivate(block.data(), 20);
  EXPECT_EQ(std::vector<unsigned char>(raw, raw + sizeof(raw)), expected) << "m^d mod n";

  std::array<unsigned char, TRSA::kBlockSize> back{};
  TRSATestAccess::ReverseDecryptKey(rsa, raw, back.data());
  // The public operation undoes the private one, so the 20 bytes return in their original order.
  EXPECT_EQ(std::memcmp(back.data(), block.data(), 20), 0);
}

TEST_F(TRSATest, ThreadsSigningAtOnceEachGetAValidSignature) {
  std::vector<std::string> signatures(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < signatures.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // to its own element of a vector that is already at full size, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        TRSA rsa;
        Fill(rsa);
        rsa.Sign(kDigest, sizeof(kDigest));
        signatures[t] = rsa.signature;
      }
    });
  }
  // All threads must be joined before the signatures are read, and before the vector they write to
  // goes away.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& signature : signatures) {
    EXPECT_TRUE(key_->Verifies(kDigest, sizeof(kDigest), signature));
  }
}
