// The one random pool of the process, `_randomPool`, the random source of the
// RSA operations (padding and blinding). The pool is OpenSSL's own generator
// (a DRBG per thread that seeds itself from the operating system on first
// use and reseeds itself), which the RSA operations of TRSA draw from; the
// pool object is constructed by this unit's static initialiser and destroyed
// at exit, and holds nothing of its own. Any thread may use it. Only the
// other crypto units (crypto/) include this header.
#pragma once

class TRandomPool final {
 public:
  TRandomPool() = default;
  TRandomPool(const TRandomPool&) = delete;
  TRandomPool& operator=(const TRandomPool&) = delete;

  // Seeds the generator when it is not yet seeded; throws `Exception`
  // ("<operation>: random pool: ...") when the system has no randomness to
  // give, so that a randomised operation fails with a clear text.
  void RequireSeeded(const char* operation);
};

extern TRandomPool _randomPool;
