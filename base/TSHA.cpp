/*
 * Computes SHA-1 over input that arrives in pieces of different lengths. Bytes collect in a
 * 64-byte block, and each full block is mixed into the five state words. Finish sends the padding
 * through the same path, so the digest getters give the message's hash only after it; Init must
 * come before the next message.
 */
#include "base/TSHA.h"

#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/Exception.h"
#include "base/UString.h"

// state_ is declared with the standard type but passed to library functions that take word32
// pointers.
static_assert(std::is_same_v<CryptoPP::word32, std::uint32_t>);

TSHA::TSHA() { Init(); }

TSHA::~TSHA() {
  CryptoPP::SecureWipeArray(state_, 5);
  CryptoPP::SecureWipeArray(block_, kBlockSize);
}

void TSHA::Init() {
  CryptoPP::SHA1::InitState(state_);
  std::memset(block_, 0, sizeof(block_));
  buffered_ = 0;
  bitCount_ = 0;
}

void TSHA::TransformBlock() {
  // The transform takes the block as 16 big-endian words in host order.
  alignas(16) CryptoPP::word32 words[kBlockSize / 4];
  for (int i = 0; i < kBlockSize / 4; ++i) {
    const unsigned char* p = block_ + 4 * i;
    words[i] = (CryptoPP::word32(p[0]) << 24) | (CryptoPP::word32(p[1]) << 16) |
               (CryptoPP::word32(p[2]) << 8) | CryptoPP::word32(p[3]);
  }
  CryptoPP::SHA1::Transform(state_, words);
  CryptoPP::SecureWipeArray(words, kBlockSize / 4);
  buffered_ = 0;
}

void TSHA::HashBuffer(const unsigned char* bytes, int length) {
  if (length < 0) throw Exception("TSHA::HashBuffer: negative length");
  if (length == 0) return;
  if (bytes == nullptr) throw Exception("TSHA::HashBuffer: no buffer");
  bitCount_ += std::uint64_t(length) * 8;
  while (length > 0) {
    // Fills only the room left: 100 bytes fed to a fresh hasher transform one block and leave 36
    // buffered.
    const int n = std::min(length, kBlockSize - buffered_);
    std::memcpy(block_ + buffered_, bytes, n);
    buffered_ += n;
    bytes += n;
    length -= n;
    if (buffered_ == kBlockSize) TransformBlock();
  }
}

void TSHA::HashString(const std::string& text) {
  HashBuffer(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void TSHA::HashStringC(const char* text) {
  if (text == nullptr) return;
  HashBuffer(reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
}

void TSHA::Finish() {
  // Saved first, because feeding the padding through HashBuffer raises bitCount_ too.
  const std::uint64_t messageBits = bitCount_;
  unsigned char pad[kBlockSize + 8] = {0x80};
  // The padding must end 8 bytes short of a block. With 3 bytes buffered it is 53 long, and 3 + 53
  // + 8 = 64. With 56 buffered the length no longer fits, so 64 bytes run into a second block;
  // that is the longest case and fills pad exactly.
  const int padLength = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = (unsigned char)(messageBits >> (56 - 8 * i));
  HashBuffer(pad, padLength + 8);
}

void TSHA::GetHashDigest(unsigned char digest[kDigestSize]) const {
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = (unsigned char)(state_[i] >> 24);
    digest[4 * i + 1] = (unsigned char)(state_[i] >> 16);
    digest[4 * i + 2] = (unsigned char)(state_[i] >> 8);
    digest[4 * i + 3] = (unsigned char)state_[i];
  }
}

std::string TSHA::GetHashString() const {
  return Format("%08X%08X%08X%08X%08X", state_[0], state_[1], state_[2], state_[3], state_[4]);
}
