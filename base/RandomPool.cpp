/*
 * Hands out random bytes from one pool shared by all threads. Each public method locks mutex_,
 * calls SeedOnce and then forwards to pool_, so nothing is drawn before the system seed is mixed
 * in.
 */
#include "base/RandomPool.h"

#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include "base/Exception.h"

TRandomPool _randomPool;

namespace {
constexpr size_t kSeedBytes = 32;
}

void TRandomPool::SeedOnce() {
  if (seeded_) return;
  CryptoPP::SecByteBlock seed(kSeedBytes);
  try {
    CryptoPP::OS_GenerateRandomBlock(false, seed, seed.size());
  } catch (const CryptoPP::Exception& e) {
    throw Exception(std::string("random pool: the operating system gives no random seed: ") +
                    e.what());
  }
  pool_.IncorporateEntropy(seed, seed.size());
  // Set last: when seeding throws, the flag stays false and the next call tries again.
  seeded_ = true;
}

void TRandomPool::IncorporateEntropy(const CryptoPP::byte* input, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  SeedOnce();
  pool_.IncorporateEntropy(input, length);
}

void TRandomPool::GenerateBlock(CryptoPP::byte* output, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  SeedOnce();
  pool_.GenerateBlock(output, size);
}

void TRandomPool::GenerateIntoBufferedTransformation(CryptoPP::BufferedTransformation& target,
                                                     const std::string& channel,
                                                     CryptoPP::lword length) {
  std::lock_guard<std::mutex> lock(mutex_);
  SeedOnce();
  // The lock is held while target receives the bytes and is not recursive, so target must not draw
  // from this pool.
  pool_.GenerateIntoBufferedTransformation(target, channel, length);
}
