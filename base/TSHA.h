// TSHA: an SHA-1 hasher (FIPS 180-1) with a 20-byte digest and a 40-digit
// upper-case hexadecimal text. The block transform is the crypto library's;
// buffering and padding are done here. One thread uses an object at a time;
// callers create one on the stack for one hash. Nothing here throws except
// `HashBuffer` on a negative length or a missing buffer (`Exception`).
#pragma once

#include <cstdint>
#include <string>

class TSHA {
 public:
  static constexpr int kDigestSize = 20;

  TSHA();
  virtual ~TSHA();
  TSHA(const TSHA&) = delete;
  TSHA& operator=(const TSHA&) = delete;

  // Restarts the hash: initial state, nothing buffered, nothing counted.
  void Init();

  void HashBuffer(const unsigned char* bytes, int length);
  void HashString(const std::string& text);
  // Feeds the bytes before the terminating zero; a null pointer feeds nothing.
  void HashStringC(const char* text);

  // Pads and completes the hash; the state then holds the digest of every
  // byte fed since `Init`. It does not restart the hasher.
  void Finish();

  // The state words, each most significant byte first.
  void GetHashDigest(unsigned char digest[kDigestSize]) const;
  // The state words as "%08X%08X%08X%08X%08X".
  std::string GetHashString() const;

 private:
  static constexpr int kBlockSize = 64;

  void TransformBlock();

  alignas(16) std::uint32_t state_[5];
  alignas(16) unsigned char block_[kBlockSize];
  int buffered_ = 0;
  std::uint64_t bitCount_ = 0;
};
