// TSHA: an SHA-1 hasher (FIPS 180-1) with a 20-byte digest and a 40-digit
// upper-case hexadecimal text, over OpenSSL's SHA-1. One thread uses an
// object at a time; callers create one on the stack for one hash. Failures
// throw `Exception`: `HashBuffer` on a negative length or a missing buffer,
// any operation when OpenSSL cannot hash at all (out of memory).
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <string>

class TSHA {
 public:
  static constexpr int kDigestSize = 20;

  TSHA();
  virtual ~TSHA();
  TSHA(const TSHA&) = delete;
  TSHA& operator=(const TSHA&) = delete;

  // Restarts the hash: initial state, nothing counted.
  void Init();

  void HashBuffer(const unsigned char* bytes, int length);
  void HashString(const std::string& text);
  // Feeds the bytes before the terminating zero; a null pointer feeds nothing.
  void HashStringC(const char* text);

  // Completes the hash: the digest is then that of every byte fed since
  // `Init`. It does not restart the hasher: bytes fed afterwards go on from
  // the digest, as if the padding had been fed as bytes too.
  void Finish();

  // The digest of the last `Finish`, or SHA-1's initial state words when
  // there was none since `Init`.
  void GetHashDigest(unsigned char digest[kDigestSize]) const;
  // The same as five words: "%08X%08X%08X%08X%08X".
  std::string GetHashString() const;

 private:
  void Feed(const unsigned char* bytes, size_t length);

  EVP_MD_CTX* context_;
  unsigned char digest_[kDigestSize];
  std::uint64_t byteCount_ = 0;
};
