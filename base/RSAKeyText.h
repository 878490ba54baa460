// Internal to the crypto units of base/: loading RSA keys from their texts
// (Base64 of DER; PKCS #8 for private keys, X.509 for public keys) and the
// translation of the crypto library's failures into `Exception`. Error texts
// name the operation and what went wrong, never any key material.
// Stateless; any thread.
#pragma once

#include <cryptopp/cryptlib.h>
#include <cryptopp/rsa.h>

#include <string>

#include "base/Exception.h"

// Fills key from text; throws `Exception` ("<operation>: ...") when the text
// is empty or is not such a key.
void LoadRSAPrivateKey(const std::string& text, const char* operation,
                       CryptoPP::RSA::PrivateKey& key);
void LoadRSAPublicKey(const std::string& text, const char* operation,
                      CryptoPP::RSA::PublicKey& key);

// Runs work; a crypto library exception leaves as `Exception` with the text
// "<operation>: <reason>".
template <class Work>
auto GuardCrypto(const char* operation, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const CryptoPP::Exception& e) {
    throw Exception(std::string(operation) + ": " + e.what());
  }
}
