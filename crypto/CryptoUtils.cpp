/*
 * Signs and checks data by reducing it to a SHA-1 digest and passing that digest to RSA.
 * Private-key signatures are made by TRSA and checked here directly with OpenSSL, while the
 * public-key direction encrypts the digest and later decrypts it for comparison. The string
 * overloads end in the same code as the byte overloads. Nothing is kept between calls, but the
 * return conventions differ: some checks report a match as 0, others as 1.
 */
#include "crypto/CryptoUtils.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "crypto/Base64.h"
#include "crypto/RSAKeyText.h"
#include "crypto/TRSA.h"
#include "crypto/TSHA.h"

namespace {

constexpr int kKeyBits = 1024;
constexpr int kDigestBits = 160;
constexpr int kMaxSignatureBytes = 512;  // what VerifyPrivate decodes at most
// The Base64 length of 160 to 162 bytes: (162 + 2) / 3 * 4 = 216.
constexpr size_t kPublicKeyTextLength = 216;

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Whether signature is a PKCS #1 version 1.5 SHA-1 signature of the data's
// digest under the public key; a signature of another length never is.
bool verifyDigestSignature(const unsigned char* bytes, int length, const std::string& signature,
                           const std::string& publicKey, const char* operation) {
  unsigned char digest[TSHA::kDigestSize];
  // The digest is the message here and SHA-1 is applied to it again below, just as TRSA::Sign
  // does; verifying it as a finished digest would reject those signatures.
  CryptoUtils::getHash(bytes, length, digest);
  // A bad key throws, whereas a bad signature only makes the result false.
  const RSAKey key = LoadRSAPublicKey(publicKey, operation);
  const std::string signatureBytes = Base64Decode(signature);
  if (signatureBytes.size() != size_t(EVP_PKEY_get_size(key.get()))) return false;
  const DigestContext context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;  // owned by context
  if (!context ||
      EVP_DigestVerifyInit_ex(context.get(), &keyContext, "SHA1", nullptr, nullptr, key.get(),
                              nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
    ThrowCryptoFailure(operation);
  }
  // Anything but 1 is a signature that does not verify, whatever the reason.
  const bool valid = EVP_DigestVerify(context.get(), bytesOf(signatureBytes), signatureBytes.size(),
                                      digest, sizeof(digest)) == 1;
  // A failed verification can leave entries in the thread's error queue, which a later failure
  // could otherwise report as its own reason.
  ERR_clear_error();
  return valid;
}

}  // namespace

void CryptoUtils::getHash(const unsigned char* bytes, int length, unsigned char digest[20],
                          std::string* hexDigest) {
  TSHA sha;
  sha.HashBuffer(bytes, length);
  sha.Finish();
  // The digest is valid only after Finish; before it, the hasher would hand out its starting
  // state.
  sha.GetHashDigest(digest);
  if (hexDigest != nullptr) *hexDigest = sha.GetHashString();
}

std::string CryptoUtils::SignPrivate(const unsigned char* bytes, int length,
                                     const std::string& privateKey, std::string* hexDigest) {
  unsigned char digest[TSHA::kDigestSize];
  // The hexadecimal text is filled in before the key is read, so it is set even when signing then
  // throws.
  getHash(bytes, length, digest, hexDigest);
  TRSA rsa;
  rsa.SetKeyBits(kKeyBits);
  rsa.privateKey = privateKey;
  rsa.Sign(digest, sizeof(digest));
  return rsa.signature;
}

std::string CryptoUtils::SignPrivate(const std::string& text, const std::string& privateKey,
                                     std::string* hexDigest) {
  return SignPrivate(bytesOf(text), int(text.size()), privateKey, hexDigest);
}

std::string CryptoUtils::SignPrivate2(const std::string& text, const std::string& privateKey,
                                      std::string* hexDigest) {
  return SignPrivate(text, privateKey, hexDigest);
}

std::string CryptoUtils::SignPublic(const unsigned char* bytes, int length,
                                    const std::string& publicKey, std::string* hexDigest) {
  // The digest fills the first 20 of the 32 bytes.
  unsigned char block[TRSA::kBlockSize] = {};
  getHash(bytes, length, block, hexDigest);
  TRSA rsa;
  rsa.SetKeyBits(kKeyBits);
  // 160 / 8 = 20 bytes make EncryptKey take the whole digest; with TRSA's default of 128 bits it
  // would take only 16.
  rsa.keyBlockBits_ = kDigestBits;
  rsa.publicKey = publicKey;
  // 128 bytes, exactly what EncryptKey writes, since it refuses a key whose size differs from the
  // key bits set above.
  unsigned char encrypted[kKeyBits / 8];
  rsa.EncryptKey(block, encrypted);
  // OAEP padding is random, so the same data gives a different text on each call; such texts can
  // only be checked by decrypting, not by comparing them.
  return Base64EncodeBuffer(encrypted, sizeof(encrypted));
}

std::string CryptoUtils::SignPublic(const std::string& text, const std::string& publicKey,
                                    std::string* hexDigest) {
  return SignPublic(bytesOf(text), int(text.size()), publicKey, hexDigest);
}

// A text that does not decrypt under the key throws; a non-zero result means it decrypted to
// something other than the digest.
int CryptoUtils::VerifyPrivate(const unsigned char* bytes, int length, const std::string& signature,
                               const std::string& privateKey) {
  unsigned char digest[TSHA::kDigestSize];
  getHash(bytes, length, digest);
  // DecryptKey reads 128 bytes however short the text was, so the zeros give the undecoded part a
  // defined value.
  unsigned char encrypted[kMaxSignatureBytes] = {};
  Base64DecodeBuffer(signature, encrypted, kMaxSignatureBytes);
  TRSA rsa;
  rsa.SetKeyBits(kKeyBits);
  rsa.keyBlockBits_ = kDigestBits;
  rsa.privateKey = privateKey;
  // DecryptKey may copy fewer than 20 bytes; the zeros keep the comparison from reading
  // uninitialised memory.
  unsigned char block[TRSA::kBlockSize] = {};
  rsa.DecryptKey(encrypted, block);
  return std::memcmp(block, digest, sizeof(digest));
}

int CryptoUtils::VerifyPrivate(const std::string& text, const std::string& signature,
                               const std::string& privateKey) {
  return VerifyPrivate(bytesOf(text), int(text.size()), signature, privateKey);
}

// Here 0 means valid, the reverse of VerifyPublic, and the key text may have any length.
int CryptoUtils::VerifyPublic2(const std::string& text, const std::string& signature,
                               const std::string& publicKey) {
  return verifyDigestSignature(bytesOf(text), int(text.size()), signature, publicKey,
                               "CryptoUtils::VerifyPublic2")
             ? 0
             : 1;
}

int CryptoUtils::VerifyPublic(const unsigned char* bytes, int length, const std::string& signature,
                              const std::string& publicKey) {
  // This returns before any hashing or key loading. The length counts every character, even those
  // the decoder would skip, so a key text with an added line break gives 0. A text of the right
  // length that holds no RSA key throws instead.
  if (publicKey.size() != kPublicKeyTextLength) return 0;
  return verifyDigestSignature(bytes, length, signature, publicKey, "CryptoUtils::VerifyPublic")
             ? 1
             : 0;
}

int CryptoUtils::VerifyPublic(const std::string& text, const std::string& signature,
                              const std::string& publicKey) {
  return VerifyPublic(bytesOf(text), int(text.size()), signature, publicKey);
}
