// Internal to the crypto units (crypto/): RSA keys loaded from their texts
// (Base64 of DER; PKCS #8 for private keys, X.509 SubjectPublicKeyInfo for
// public keys) as OpenSSL keys, owners for OpenSSL's objects and for bytes
// that must be wiped, and the translation of OpenSSL's failures into
// `Exception`. Error texts name the operation and what went wrong, never any
// key material. Stateless; any thread (OpenSSL keeps its error queue per
// thread).
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "base/Exception.h"

struct OpenSSLFree {
  void operator()(EVP_PKEY* key) const;
  void operator()(EVP_PKEY_CTX* context) const;
  void operator()(EVP_MD_CTX* context) const;
};
using RSAKey = std::unique_ptr<EVP_PKEY, OpenSSLFree>;
using RSAKeyContext = std::unique_ptr<EVP_PKEY_CTX, OpenSSLFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, OpenSSLFree>;

// Key material or the clear text of a private-key operation, wiped when it
// goes.
class WipedBytes {
 public:
  explicit WipedBytes(size_t size) : bytes_(size, '\0') {}
  explicit WipedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  ~WipedBytes();
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;

  unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes_.data()); }
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// The key of the text; throws `Exception` ("<operation>: ...") when the text
// is empty or is not such a key, or its numbers do not make an RSA key.
RSAKey LoadRSAPrivateKey(const std::string& text, const char* operation);
RSAKey LoadRSAPublicKey(const std::string& text, const char* operation);

// A context for one operation with the key.
RSAKeyContext NewRSAKeyContext(EVP_PKEY* key, const char* operation);

// Throws `Exception` "<operation>: <OpenSSL's reason for its last failure>"
// and leaves the thread's error queue empty.
[[noreturn]] void ThrowCryptoFailure(const char* operation);
// Throws `Exception` "<operation>: <what>"; the error queue is emptied too.
[[noreturn]] void ThrowCryptoFailure(const char* operation, const std::string& what);
