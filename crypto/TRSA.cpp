/*
 * Performs single RSA operations with keys held as text: signing, OAEP encryption and decryption,
 * and two unpadded block operations. Each call loads its key afresh from the public fields, so
 * keys must be set first and may change between calls. The block operations also insist that the
 * key matches the bits set, since buffer sizes follow from them, and the key-block bits decide how
 * much of a block is used. OpenSSL contexts and clear text are released by their owners even when
 * a step throws.
 */
#include "crypto/TRSA.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/UString.h"
#include "crypto/Base64.h"
#include "crypto/RSAKeyText.h"
#include "crypto/RandomPool.h"

namespace {

// The block operations write key bits / 8 bytes, so the key must be that size.
void requireKeySize(EVP_PKEY* key, int keyBits, const char* operation) {
  const int modulusBits = EVP_PKEY_get_bits(key);
  // A caller's output buffer is sized from the bits set, so a 2048-bit key with 1024 set would
  // need 256 bytes where 128 were expected.
  if (modulusBits % 8 != 0 || keyBits <= 0 || modulusBits != keyBits) {
    throw Exception(
        Format("%s: the key has %d bits, not the %d bits set", operation, modulusBits, keyBits));
  }
}

// A context ready for one operation: init is EVP_PKEY_encrypt_init or one
// of its kin, padding an RSA_*_PADDING mode.
RSAKeyContext contextFor(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*), int padding,
                         const char* operation) {
  RSAKeyContext context = NewRSAKeyContext(key, operation);
  // The padding can be set only after init has chosen the operation.
  if (init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1) {
    ThrowCryptoFailure(operation);
  }
  return context;
}

}  // namespace

TRSA::~TRSA() {
  // This clears only the object's own copy; the string the caller assigned from is not touched.
  if (!privateKey.empty()) OPENSSL_cleanse(privateKey.data(), privateKey.size());
}

void TRSA::Sign(const unsigned char* bytes, int length) {
  static const char* const kOperation = "TRSA::Sign";
  // A null pointer is accepted only together with length 0, which signs the empty message.
  if (length < 0 || (bytes == nullptr && length > 0)) {
    throw Exception("TRSA::Sign: no data to sign");
  }
  const RSAKey key = LoadRSAPrivateKey(privateKey, kOperation);
  _randomPool.RequireSeeded(kOperation);
  const DigestContext context(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyContext = nullptr;  // owned by context
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), &keyContext, "SHA1", nullptr, nullptr, key.get(),
                            nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
    ThrowCryptoFailure(kOperation);
  }
  // Sized from the key rather than from keyBits_, so signing works with keys of other sizes.
  std::vector<unsigned char> result(size_t(EVP_PKEY_get_size(key.get())));
  size_t size = result.size();
  // Gives the library a non-null pointer for an empty message.
  const unsigned char none = 0;
  if (EVP_DigestSign(context.get(), result.data(), &size, length > 0 ? bytes : &none,
                     size_t(length)) != 1) {
    ThrowCryptoFailure(kOperation);
  }
  // Assigned last, so any earlier throw leaves the previous signature in place.
  signature = Base64EncodeBuffer(result.data(), int(size));
}

void TRSA::EncryptKey(const unsigned char block[kBlockSize], unsigned char* out) {
  static const char* const kOperation = "TRSA::EncryptKey";
  const RSAKey key = LoadRSAPublicKey(publicKey, kOperation);
  requireKeySize(key.get(), keyBits_, kOperation);
  _randomPool.RequireSeeded(kOperation);
  const RSAKeyContext context =
      contextFor(key.get(), EVP_PKEY_encrypt_init, RSA_PKCS1_OAEP_PADDING, kOperation);
  // On entry this is the room in out, which must hold at least that many bytes; the call replaces
  // it with the length written.
  size_t size = size_t(keyBits_ / 8);
  // The key-block bits must not exceed 256, as block has 32 bytes. OAEP with SHA-1 itself allows
  // 128 - 2 * 20 - 2 = 86 bytes under a 1024-bit key.
  if (EVP_PKEY_encrypt(context.get(), out, &size, block, size_t(keyBlockBits_ / 8)) != 1) {
    ThrowCryptoFailure(kOperation);
  }
}

void TRSA::DecryptKey(const unsigned char* in, unsigned char block[kBlockSize]) {
  static const char* const kOperation = "TRSA::DecryptKey";
  const RSAKey key = LoadRSAPrivateKey(privateKey, kOperation);
  requireKeySize(key.get(), keyBits_, kOperation);
  _randomPool.RequireSeeded(kOperation);
  const RSAKeyContext context =
      contextFor(key.get(), EVP_PKEY_decrypt_init, RSA_PKCS1_OAEP_PADDING, kOperation);
  // Room for a whole modulus, more than OAEP can return, and wiped on both return and throw.
  WipedBytes plain(size_t(keyBits_ / 8));
  size_t size = plain.size();
  if (EVP_PKEY_decrypt(context.get(), plain.data(), &size, in, size_t(keyBits_ / 8)) != 1) {
    // A fixed text replaces OpenSSL's own reason, so the message does not tell how the decryption
    // failed.
    ThrowCryptoFailure(kOperation, "the block does not decrypt with the private key");
  }
  // size is now the clear text's real length. A longer text is cut to the key-block size; a
  // shorter one leaves the rest of block unchanged, so callers must initialise it.
  std::memcpy(block, plain.data(), std::min(size, size_t(keyBlockBits_ / 8)));
}

void TRSA::ReverseEncryptKey(const unsigned char block[kBlockSize], unsigned char* out) {
  static const char* const kOperation = "TRSA::ReverseEncryptKey";
  const RSAKey key = LoadRSAPrivateKey(privateKey, kOperation);
  requireKeySize(key.get(), keyBits_, kOperation);
  _randomPool.RequireSeeded(kOperation);
  const RSAKeyContext context =
      contextFor(key.get(), EVP_PKEY_sign_init, RSA_NO_PADDING, kOperation);
  // m, big-endian, zero-filled on the left to the modulus' length.
  const size_t keyBytes = size_t(keyBits_ / 8);
  const size_t blockBytes = size_t(keyBlockBits_ / 8);
  WipedBytes m(keyBytes);
  // With 1024 key bits and 128 key-block bits, the 16 bytes land at offset 112. The leading zeros
  // also keep m below the modulus, which unpadded RSA requires.
  std::memcpy(m.data() + keyBytes - blockBytes, block, blockBytes);
  size_t size = keyBytes;
  if (EVP_PKEY_sign(context.get(), out, &size, m.data(), m.size()) != 1) {
    ThrowCryptoFailure(kOperation);
  }
}

void TRSA::ReverseDecryptKey(const unsigned char* in, unsigned char block[kBlockSize]) {
  static const char* const kOperation = "TRSA::ReverseDecryptKey";
  const RSAKey key = LoadRSAPublicKey(publicKey, kOperation);
  requireKeySize(key.get(), keyBits_, kOperation);
  const RSAKeyContext context =
      contextFor(key.get(), EVP_PKEY_verify_recover_init, RSA_NO_PADDING, kOperation);
  const size_t keyBytes = size_t(keyBits_ / 8);
  WipedBytes c(keyBytes);
  size_t size = keyBytes;
  if (EVP_PKEY_verify_recover(context.get(), c.data(), &size, in, keyBytes) != 1) {
    ThrowCryptoFailure(kOperation);
  }
  // The last key-block bits / 8 bytes of c^e mod n, big-endian.
  const size_t blockBytes = size_t(keyBlockBits_ / 8);
  // Both ends are right-aligned: of a 128-byte result, bytes 112 to 127 fill a 16-byte block, and
  // a result shorter than the block gets zeros in front. Copying from the start would take the
  // high-order bytes instead.
  const size_t copied = std::min(size, blockBytes);
  std::memset(block, 0, blockBytes - copied);
  std::memcpy(block + blockBytes - copied, c.data() + size - copied, copied);
}
