/*
 * Turns a Base64 key text into a checked RSA key: the text is decoded to DER, parsed into the
 * caller's key object, then validated with numbers from _randomPool. Both loaders refuse an empty
 * text first and share loadKey for the rest.
 */
#include "base/RSAKeyText.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/secblock.h>

#include "base/RandomPool.h"

namespace {

// The decoded DER stays in wiped memory.
CryptoPP::SecByteBlock decodeKeyText(const std::string& text) {
  CryptoPP::Base64Decoder decoder;
  decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  // Flushes the last incomplete Base64 group, so that MaxRetrievable counts the final bytes too.
  decoder.MessageEnd();
  CryptoPP::SecByteBlock der(size_t(decoder.MaxRetrievable()));
  decoder.Get(der, der.size());
  return der;
}

template <class Key>
void loadKey(const std::string& text, const std::string& failure, Key& key) {
  try {
    const CryptoPP::SecByteBlock der = decodeKeyText(text);
    CryptoPP::ArraySource source(der, der.size(), true);
    key.Load(source);
    // Validate reports a bad key by returning false, not by throwing. By then key is already
    // filled, so callers must not use it after an exception.
    if (!key.Validate(_randomPool, 1)) throw Exception(failure);
  } catch (const CryptoPP::Exception&) {
    throw Exception(failure);
  }
}

}  // namespace

void LoadRSAPrivateKey(const std::string& text, const char* operation,
                       CryptoPP::RSA::PrivateKey& key) {
  const std::string where(operation);
  if (text.empty()) throw Exception(where + ": no private key");
  loadKey(text, where + ": the private key is not a valid RSA private key (Base64 of PKCS #8 DER)",
          key);
}

void LoadRSAPublicKey(const std::string& text, const char* operation,
                      CryptoPP::RSA::PublicKey& key) {
  const std::string where(operation);
  if (text.empty()) throw Exception(where + ": no public key");
  loadKey(text, where + ": the public key is not a valid RSA public key (Base64 of X.509 DER)",
          key);
}
