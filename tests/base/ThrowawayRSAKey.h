// A throwaway RSA key pair made fresh for a test, in the texts TRSA reads:
// Base64 (no line breaks) of the PKCS #8 DER private key and of the X.509 DER
// public key. No key is ever stored with the tests.
#pragma once

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <string>

struct ThrowawayRSAKey {
  CryptoPP::RSA::PrivateKey privateKey;
  CryptoPP::RSA::PublicKey publicKey;
  std::string privateText;
  std::string publicText;

  explicit ThrowawayRSAKey(unsigned int bits) {
    CryptoPP::AutoSeededRandomPool rng;
    privateKey.GenerateRandomWithKeySize(rng, bits);
    publicKey.AssignFrom(privateKey);
    privateText = Encode(privateKey);
    publicText = Encode(publicKey);
  }

 private:
  template <class Key>
  static std::string Encode(const Key& key) {
    std::string text;
    CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(text), false);
    key.Save(encoder);
    encoder.MessageEnd();
    return text;
  }
};
