// A throwaway RSA key pair made fresh for a test with OpenSSL, in the texts
// TRSA reads: Base64 (no line breaks) of the PKCS #8 DER private key and of
// the X.509 DER public key. The public exponent is 17, as in the keys the
// signing code has always been given. `Verifies` checks a signature with
// OpenSSL directly, and `RawPrivate` computes m^d mod n with OpenSSL's big
// numbers, both independent of TRSA and CryptoUtils. No key made here is
// ever stored.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct ThrowawayRSAKey {
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key;
  std::string privateText;
  std::string publicText;

  explicit ThrowawayRSAKey(unsigned int bits) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* exponent = BN_new();
    EVP_PKEY* made = nullptr;
    const bool generated = context != nullptr && exponent != nullptr &&
                           BN_set_word(exponent, 17) == 1 && EVP_PKEY_keygen_init(context) == 1 &&
                           EVP_PKEY_CTX_set_rsa_keygen_bits(context, int(bits)) == 1 &&
                           EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context, exponent) == 1 &&
                           EVP_PKEY_generate(context, &made) == 1;
    BN_free(exponent);
    EVP_PKEY_CTX_free(context);
    if (!generated) throw std::runtime_error("ThrowawayRSAKey: OpenSSL made no key");
    key.reset(made);

    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(made);
    unsigned char* der = nullptr;
    const int length = info != nullptr ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : -1;
    PKCS8_PRIV_KEY_INFO_free(info);
    privateText = Encode(der, length);
    der = nullptr;
    const int publicLength = i2d_PUBKEY(made, &der);
    publicText = Encode(der, publicLength);
  }

  // Whether signatureText is the Base64 of an RSASSA-PKCS1-v1_5 SHA-1
  // signature of the message under this key.
  bool Verifies(const unsigned char* message, size_t length,
                const std::string& signatureText) const {
    std::string signature(signatureText.size(), '\0');
    const int decoded = EVP_DecodeBlock(
        reinterpret_cast<unsigned char*>(signature.data()),
        reinterpret_cast<const unsigned char*>(signatureText.data()), int(signatureText.size()));
    if (decoded < 0) return false;
    // EVP_DecodeBlock counts the bytes that the "=" padding stands for.
    size_t size = size_t(decoded);
    for (size_t at = signatureText.size(); at > 0 && signatureText[at - 1] == '='; --at) --size;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool valid =
        context != nullptr &&
        EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), size,
                         message, length) == 1;
    EVP_MD_CTX_free(context);
    return valid;
  }

  // m^d mod n of the big-endian number m, as many bytes as the modulus.
  std::vector<unsigned char> RawPrivate(const unsigned char* m, size_t length) const {
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_D, &d);
    BIGNUM* number = BN_bin2bn(m, int(length), nullptr);
    BIGNUM* result = BN_new();
    BN_CTX* context = BN_CTX_new();
    std::vector<unsigned char> bytes(size_t(EVP_PKEY_get_size(key.get())));
    const bool done = n != nullptr && d != nullptr && number != nullptr && result != nullptr &&
                      context != nullptr && BN_mod_exp(result, number, d, n, context) == 1 &&
                      BN_bn2binpad(result, bytes.data(), int(bytes.size())) == int(bytes.size());
    BN_CTX_free(context);
    for (BIGNUM* each : {n, d, number, result}) BN_clear_free(each);
    if (!done) throw std::runtime_error("ThrowawayRSAKey: OpenSSL computed no m^d mod n");
    return bytes;
  }

  // The process's key whose private text has the length project signing
  // takes; the DER length varies with the key's numbers, so keys are made
  // until one fits.
  static const ThrowawayRSAKey& ForSigning() {
    static const ThrowawayRSAKey* const signing = [] {
      for (;;) {
        auto* candidate = new ThrowawayRSAKey(1024);
        if (candidate->privateText.size() == kSigningKeyTextLength) return candidate;
        delete candidate;
      }
    }();
    return *signing;
  }

 private:
  static constexpr size_t kSigningKeyTextLength = 844;

  static std::string Encode(unsigned char* der, int length) {
    if (length <= 0) throw std::runtime_error("ThrowawayRSAKey: OpenSSL wrote no key");
    std::string text(size_t(4 * ((length + 2) / 3) + 1), '\0');
    text.resize(
        size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, length)));
    OPENSSL_free(der);
    return text;
  }
};
