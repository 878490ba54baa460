// CryptoUtils: static helpers that combine SHA-1 hashing with RSA over
// Base64 texts. Each "Sign"/"Verify" hashes the data first and works on the
// 20-byte digest; `SignPublic` and `VerifyPrivate` need 1024-bit keys. Where
// a hexadecimal digest text is asked for, it receives the 40-digit form of
// that digest.
//
// Signatures made with the private key are RSASSA-PKCS1-v1_5 with SHA-1;
// `SignPublic` and `VerifyPrivate` carry the digest through RSAES-OAEP
// (SHA-1) instead, so only the holder of the private key can check it.
//
// Stateless; any thread. Every failure of a key or of the crypto library
// throws `Exception` (see TRSA.h); a signature that merely does not match is
// reported through the return value.
#pragma once

#include <string>

class CryptoUtils {
 public:
  CryptoUtils() = delete;

  // SHA-1 of the bytes into digest; also the 40-digit form when asked.
  static void getHash(const unsigned char* bytes, int length, unsigned char digest[20],
                      std::string* hexDigest = nullptr);

  // Base64 PKCS #1 version 1.5 SHA-1 signature of the data's digest.
  static std::string SignPrivate(const unsigned char* bytes, int length,
                                 const std::string& privateKey, std::string* hexDigest = nullptr);
  static std::string SignPrivate(const std::string& text, const std::string& privateKey,
                                 std::string* hexDigest = nullptr);
  // The same signature over the text's bytes; verified by `VerifyPublic2`.
  static std::string SignPrivate2(const std::string& text, const std::string& privateKey,
                                  std::string* hexDigest = nullptr);

  // Base64 of the OAEP encryption of the data's digest with the public key
  // (172 characters).
  static std::string SignPublic(const unsigned char* bytes, int length,
                                const std::string& publicKey, std::string* hexDigest = nullptr);
  static std::string SignPublic(const std::string& text, const std::string& publicKey,
                                std::string* hexDigest = nullptr);

  // Decrypts a `SignPublic` text with the private key and compares it with
  // the data's digest: 0 when they match (the result of the byte comparison).
  static int VerifyPrivate(const unsigned char* bytes, int length, const std::string& signature,
                           const std::string& privateKey);
  static int VerifyPrivate(const std::string& text, const std::string& signature,
                           const std::string& privateKey);

  // 0 when signature is a valid `SignPrivate2` signature of the text under
  // the public key, 1 otherwise.
  static int VerifyPublic2(const std::string& text, const std::string& signature,
                           const std::string& publicKey);

  // 0 when the public key text is not the 216 characters of a 1024-bit
  // X.509 key; otherwise non-zero exactly when signature is a valid
  // `SignPrivate` signature of the data.
  static int VerifyPublic(const unsigned char* bytes, int length, const std::string& signature,
                          const std::string& publicKey);
  static int VerifyPublic(const std::string& text, const std::string& signature,
                          const std::string& publicKey);
};
