// TRSA: RSA with keys held as texts. `Sign` makes an RSASSA-PKCS1-v1_5
// signature with SHA-1 and leaves its Base64 text in `signature`;
// `EncryptKey` and `DecryptKey` move a small clear block through
// RSAES-OAEP (SHA-1, MGF1).
//
// The caller fills `privateKey` (Base64 of the DER of a PKCS #8 RSA private
// key) and `publicKey` (Base64 of the DER of an X.509 RSA public key); the
// object wipes the private key text when it is destroyed. One thread uses an
// object at a time; callers create one on the stack for one operation. The
// random source is the process-wide `_randomPool`.
//
// Every failure (no key, a text that is not such a key, a key of another size
// than the key bits, a block that does not decrypt, anything inside the
// crypto library) throws `Exception` with a text naming the operation and
// never the key; the object stays usable and `signature` keeps its old value.
#pragma once

#include <string>

class TRSA {
 public:
  static constexpr int kBlockSize = 32;

  TRSA() = default;
  virtual ~TRSA();
  TRSA(const TRSA&) = delete;
  TRSA& operator=(const TRSA&) = delete;

  // The size of the RSA modulus in bits; raw and encrypted blocks hold
  // key bits / 8 bytes.
  void SetKeyBits(int bits) { keyBits_ = bits; }

  // Signs the bytes (the message; callers pass a 20-byte digest, which the
  // scheme hashes again) with the private key into `signature`.
  void Sign(const unsigned char* bytes, int length);

  // Encrypts the first key-block bits / 8 bytes of block with the public key;
  // out receives key bits / 8 bytes.
  void EncryptKey(const unsigned char block[kBlockSize], unsigned char* out);
  // Decrypts key bits / 8 bytes of in with the private key; at most key-block
  // bits / 8 bytes of the clear text go to block.
  void DecryptKey(const unsigned char* in, unsigned char block[kBlockSize]);

  std::string privateKey;
  std::string publicKey;
  std::string signature;

 private:
  friend class CryptoUtils;     // sets the key-block bits
  friend class TRSATestAccess;  // the unit tests reach the raw operations

  // Unpadded RSA, kept inside the library and never used to verify anything:
  // a raw signature is forgeable. Block m (first key-block bits / 8 bytes,
  // big-endian) becomes m^d mod n in key bits / 8 bytes ...
  void ReverseEncryptKey(const unsigned char block[kBlockSize], unsigned char* out);
  // ... and key bits / 8 bytes c become c^e mod n in key-block bits / 8 bytes.
  void ReverseDecryptKey(const unsigned char* in, unsigned char block[kBlockSize]);

  int keyBits_ = 1024;
  int keyBlockBits_ = 128;
};
