/*
 * Reverses a position-dependent exclusive-or over a block in one pass.
 */
#include "crypto/UnscrambleKey.h"

#include "base/Exception.h"

namespace {
constexpr int kFixedPosition = 7;
constexpr unsigned char kMask = 0xA5;
constexpr unsigned char kStep = 0x3B;
}  // namespace

std::string unscrambleKey(const unsigned char* block, int length) {
  if (length < 0) throw Exception("unscrambleKey: negative length");
  if (length > 0 && block == nullptr) throw Exception("unscrambleKey: no block");
  std::string text(size_t(length), '\0');
  // A block of exactly 7 bytes has no index 7, so it too starts from 0.
  unsigned char running = length > kFixedPosition ? block[kFixedPosition] : 0;
  for (int i = 0; i < length; ++i) {
    text[i] = char(i == kFixedPosition ? block[i] : block[i] ^ kMask ^ running);
    // Wraps modulo 256 and also advances at the fixed position, so index 8 uses the start value
    // plus 8 steps.
    running = (unsigned char)(running + kStep);
  }
  return text;
}
