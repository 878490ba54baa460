/*
 * Turns Base64 key texts into checked OpenSSL RSA keys and OpenSSL errors into exceptions. Both
 * loaders reject an empty text, then share one path that decodes the text, parses the DER and
 * tests the key's numbers, so a caller gets a usable key or an exception, not a null. Decoded
 * bytes live in a buffer that is wiped on every way out. The thread's error queue is emptied
 * around these steps so that old entries do not colour later messages.
 */
#include "crypto/RSAKeyText.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/Base64.h"

namespace {

struct PrivateKeyInfoFree {
  void operator()(PKCS8_PRIV_KEY_INFO* info) const { PKCS8_PRIV_KEY_INFO_free(info); }
};

RSAKey decodePrivateKey(const WipedBytes& der) {
  // The parser advances the pointer it is given, so it gets a copy.
  const unsigned char* at = der.data();
  const std::unique_ptr<PKCS8_PRIV_KEY_INFO, PrivateKeyInfoFree> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &at, long(der.size())));
  if (!info) return nullptr;
  // The new key does not depend on info, which is freed on return; a failed conversion yields a
  // null key, which loadKey turns into the exception.
  return RSAKey(EVP_PKCS82PKEY(info.get()));
}

RSAKey decodePublicKey(const WipedBytes& der) {
  const unsigned char* at = der.data();
  return RSAKey(d2i_PUBKEY(nullptr, &at, long(der.size())));
}

// Whether the key is an RSA key (not RSA-PSS, not another algorithm) whose
// numbers pass OpenSSL's checks: for a private key, p and q prime, n = pq,
// d inverting e and the CRT numbers following from them; for a public key,
// n odd and neither a prime nor a prime power, e odd and above 1.
bool isValidRSAKey(EVP_PKEY* key, bool isPrivate) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
  const RSAKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!context) return false;
  // These checks can return 0 or a negative number on failure, so only 1 counts as a pass.
  return (isPrivate ? EVP_PKEY_pairwise_check(context.get())
                    : EVP_PKEY_public_check(context.get())) == 1;
}

RSAKey loadKey(const std::string& text, const std::string& failure, bool isPrivate) {
  ERR_clear_error();
  // The decoded string moves into the wiping owner at once, so a throw below still clears it.
  const WipedBytes der(Base64Decode(text));
  RSAKey key = isPrivate ? decodePrivateKey(der) : decodePublicKey(der);
  // The null test must come first, because the validity check reads the key.
  if (!key || !isValidRSAKey(key.get(), isPrivate)) {
    ERR_clear_error();
    throw Exception(failure);
  }
  return key;
}

}  // namespace

// OPENSSL_cleanse, unlike a plain memset before release, is not optimised away.
WipedBytes::~WipedBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

void OpenSSLFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void OpenSSLFree::operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
void OpenSSLFree::operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }

RSAKey LoadRSAPrivateKey(const std::string& text, const char* operation) {
  const std::string where(operation);
  if (text.empty()) throw Exception(where + ": no private key");
  return loadKey(text,
                 where + ": the private key is not a valid RSA private key (Base64 of PKCS #8 DER)",
                 true);
}

RSAKey LoadRSAPublicKey(const std::string& text, const char* operation) {
  const std::string where(operation);
  if (text.empty()) throw Exception(where + ": no public key");
  return loadKey(
      text, where + ": the public key is not a valid RSA public key (Base64 of X.509 DER)", false);
}

RSAKeyContext NewRSAKeyContext(EVP_PKEY* key, const char* operation) {
  RSAKeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!context) ThrowCryptoFailure(operation);
  return context;
}

void ThrowCryptoFailure(const char* operation) {
  // The reason must be read before the overload called below empties the queue. With no queued
  // error, or one without a known reason text, the general wording is used.
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ThrowCryptoFailure(operation, reason != nullptr ? reason : "the crypto library failed");
}

void ThrowCryptoFailure(const char* operation, const std::string& what) {
  ERR_clear_error();
  throw Exception(std::string(operation) + ": " + what);
}
