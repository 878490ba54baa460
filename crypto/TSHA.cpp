/*
 * Computes SHA-1 through an OpenSSL context, keeping its own byte count and a copy of the digest.
 * Input from the hash methods meets in Feed, which updates both context and count. Finish must run
 * before the getters give the digest of the data, and Init starts a new message.
 */
#include "crypto/TSHA.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "base/Exception.h"

namespace {

// SHA-1's five starting words, big-endian; the getters return them until Finish has run.
constexpr unsigned char kInitialState[TSHA::kDigestSize] = {
    0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x98, 0xBA,
    0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76, 0xC3, 0xD2, 0xE1, 0xF0};
constexpr int kBlockSize = 64;

}  // namespace

TSHA::TSHA() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr) throw Exception("TSHA: the crypto library has no hasher");
  try {
    Init();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    EVP_MD_CTX_free(context_);
    throw;
  }
}

TSHA::~TSHA() {
  EVP_MD_CTX_free(context_);
  OPENSSL_cleanse(digest_, sizeof(digest_));
}

void TSHA::Init() {
  if (EVP_DigestInit_ex(context_, EVP_sha1(), nullptr) != 1) {
    throw Exception("TSHA::Init: the crypto library cannot hash");
  }
  std::memcpy(digest_, kInitialState, sizeof(digest_));
  byteCount_ = 0;
}

void TSHA::Feed(const unsigned char* bytes, size_t length) {
  if (EVP_DigestUpdate(context_, bytes, length) != 1) {
    throw Exception("TSHA::HashBuffer: the crypto library cannot hash");
  }
  byteCount_ += length;
}

void TSHA::HashBuffer(const unsigned char* bytes, int length) {
  if (length < 0) throw Exception("TSHA::HashBuffer: negative length");
  if (length == 0) return;
  if (bytes == nullptr) throw Exception("TSHA::HashBuffer: no buffer");
  Feed(bytes, size_t(length));
}

void TSHA::HashString(const std::string& text) {
  HashBuffer(reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

void TSHA::HashStringC(const char* text) {
  if (text == nullptr) return;
  HashBuffer(reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
}

void TSHA::Finish() {
  EVP_MD_CTX* finished = EVP_MD_CTX_new();
  // Finalising a context ends it for further input, so a copy is finalised and context_ can still
  // take the padding.
  const bool done = finished != nullptr && EVP_MD_CTX_copy_ex(finished, context_) == 1 &&
                    EVP_DigestFinal_ex(finished, digest_, nullptr) == 1;
  EVP_MD_CTX_free(finished);
  if (!done) throw Exception("TSHA::Finish: the crypto library cannot hash");

  // The hash goes on over the padding: 0x80, zeros up to 56 bytes modulo 64,
  // the message's bit count big-endian. Its state is then the digest.
  const std::uint64_t messageBits = byteCount_ * 8;
  const int buffered = int(byteCount_ % kBlockSize);
  unsigned char pad[kBlockSize + 8] = {0x80};
  // The padded message must end on a 64-byte boundary. With 20 bytes buffered, 36 + 8 more make
  // 64; with 60, the length no longer fits and 60 + 8 make 128. The longest case, 56 buffered,
  // uses all 72 bytes of pad.
  const int padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = (unsigned char)(messageBits >> (56 - 8 * i));
  // Input after this continues from the padded message, so a new message needs Init first.
  Feed(pad, size_t(padLength + 8));
}

void TSHA::GetHashDigest(unsigned char digest[kDigestSize]) const {
  std::memcpy(digest, digest_, sizeof(digest_));
}

std::string TSHA::GetHashString() const {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * kDigestSize);
  for (const unsigned char byte : digest_) {
    // The high half goes first, so 0xA0 gives "A0".
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}
