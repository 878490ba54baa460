/*
 * Signs data and encrypts short key blocks with RSA in two directions: the usual one with OAEP
 * padding, and a reversed one where the private key encrypts and the public key decrypts without
 * padding. Each operation parses its key afresh from the stored key text, so no parsed key
 * outlives a call. The block operations then compare the modulus with keyBits_, because their
 * buffer sizes follow from that number.
 */
#include "base/TRSA.h"

#include <cryptopp/misc.h>
#include <cryptopp/oaep.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>

#include "base/Base64.h"
#include "base/RSAKeyText.h"
#include "base/RandomPool.h"
#include "base/UString.h"

namespace {

using Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer;
using Encryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Encryptor;
using Decryptor = CryptoPP::RSAES<CryptoPP::OAEP<CryptoPP::SHA1>>::Decryptor;

// The block operations write key bits / 8 bytes, so the key must be that size.
void requireKeySize(const CryptoPP::RSAFunction& key, int keyBits, const char* operation) {
  const int modulusBits = int(key.GetModulus().BitCount());
  // The positive check matters for an empty modulus, whose 0 bits would equal a keyBits of 0. A
  // 1023-bit modulus fails even when 1023 is set, since 1023 / 8 rounds down to 127 bytes.
  if (modulusBits % 8 != 0 || keyBits <= 0 || modulusBits != keyBits) {
    throw Exception(
        Format("%s: the key has %d bits, not the %d bits set", operation, modulusBits, keyBits));
  }
}

}  // namespace

TRSA::~TRSA() {
  if (!privateKey.empty()) CryptoPP::SecureWipeBuffer(privateKey.data(), privateKey.size());
}

void TRSA::Sign(const unsigned char* bytes, int length) {
  static const char* const kOperation = "TRSA::Sign";
  // A length of 0 passes even with a null pointer and signs the empty message.
  if (length < 0 || (bytes == nullptr && length > 0)) {
    throw Exception("TRSA::Sign: no data to sign");
  }
  CryptoPP::RSA::PrivateKey key;
  LoadRSAPrivateKey(privateKey, kOperation, key);
  // The member is assigned after the lambda returns, so a signing that throws leaves the previous
  // signature in place.
  signature = GuardCrypto(kOperation, [&] {
    Signer signer(key);
    CryptoPP::SecByteBlock result(signer.MaxSignatureLength());
    const size_t size = signer.SignMessage(_randomPool, bytes, size_t(length), result);
    return Base64EncodeBuffer(result, int(size));
  });
}

void TRSA::EncryptKey(const unsigned char block[kBlockSize], unsigned char* out) {
  static const char* const kOperation = "TRSA::EncryptKey";
  CryptoPP::RSA::PublicKey key;
  LoadRSAPublicKey(publicKey, kOperation, key);
  requireKeySize(key, keyBits_, kOperation);
  GuardCrypto(kOperation, [&] {
    Encryptor encryptor(key);
    encryptor.Encrypt(_randomPool, block, size_t(keyBlockBits_ / 8), out);
  });
}

void TRSA::DecryptKey(const unsigned char* in, unsigned char block[kBlockSize]) {
  static const char* const kOperation = "TRSA::DecryptKey";
  CryptoPP::RSA::PrivateKey key;
  LoadRSAPrivateKey(privateKey, kOperation, key);
  requireKeySize(key, keyBits_, kOperation);
  GuardCrypto(kOperation, [&] {
    Decryptor decryptor(key);
    CryptoPP::SecByteBlock plain(decryptor.FixedMaxPlaintextLength());
    const CryptoPP::DecodingResult result =
        decryptor.Decrypt(_randomPool, in, size_t(keyBits_ / 8), plain);
    if (!result.isValidCoding) {
      throw Exception("TRSA::DecryptKey: the block does not decrypt with the private key");
    }
    // The smaller length bounds the copy, so a longer message cannot write more than keyBlockBits_
    // / 8 bytes.
    std::memcpy(block, plain, std::min(result.messageLength, size_t(keyBlockBits_ / 8)));
  });
}

void TRSA::ReverseEncryptKey(const unsigned char block[kBlockSize], unsigned char* out) {
  static const char* const kOperation = "TRSA::ReverseEncryptKey";
  CryptoPP::RSA::PrivateKey key;
  LoadRSAPrivateKey(privateKey, kOperation, key);
  requireKeySize(key, keyBits_, kOperation);
  GuardCrypto(kOperation, [&] {
    const CryptoPP::Integer m(block, size_t(keyBlockBits_ / 8));
    // The random pool blinds the private operation. Encode pads with leading zeros, so a 1024-bit
    // key gives 128 bytes even for a small result.
    key.CalculateInverse(_randomPool, m).Encode(out, size_t(keyBits_ / 8));
  });
}

void TRSA::ReverseDecryptKey(const unsigned char* in, unsigned char block[kBlockSize]) {
  static const char* const kOperation = "TRSA::ReverseDecryptKey";
  CryptoPP::RSA::PublicKey key;
  LoadRSAPublicKey(publicKey, kOperation, key);
  requireKeySize(key, keyBits_, kOperation);
  GuardCrypto(kOperation, [&] {
    const CryptoPP::Integer c(in, size_t(keyBits_ / 8));
    // The fixed length restores leading zero bytes that the number itself does not hold.
    key.ApplyFunction(c).Encode(block, size_t(keyBlockBits_ / 8));
  });
}
