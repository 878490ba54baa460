// The one random pool of the process, `_randomPool`, the random source of the
// RSA operations (padding and blinding). It is constructed by this unit's
// static initialiser and destroyed at exit; it seeds itself from the
// operating system's generator on first use. Any thread may use it: every
// draw is serialised by its own lock. Only the crypto units of base/ include
// this header, so that the crypto library stays behind them.
#pragma once

#include <cryptopp/cryptlib.h>
#include <cryptopp/randpool.h>

#include <mutex>
#include <string>

class TRandomPool final : public CryptoPP::RandomNumberGenerator {
 public:
  TRandomPool() = default;
  TRandomPool(const TRandomPool&) = delete;
  TRandomPool& operator=(const TRandomPool&) = delete;

  std::string AlgorithmName() const override { return "TRandomPool"; }
  bool CanIncorporateEntropy() const override { return true; }
  void IncorporateEntropy(const CryptoPP::byte* input, size_t length) override;
  void GenerateBlock(CryptoPP::byte* output, size_t size) override;
  void GenerateIntoBufferedTransformation(CryptoPP::BufferedTransformation& target,
                                          const std::string& channel,
                                          CryptoPP::lword length) override;

 private:
  // Seeds the pool from the operating system once; throws `Exception` when
  // the system has no randomness to give. Called with mutex_ held.
  void SeedOnce();

  std::mutex mutex_;
  bool seeded_ = false;
  CryptoPP::RandomPool pool_;
};

extern TRandomPool _randomPool;
