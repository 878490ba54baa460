/*
 * Checks that OpenSSL's random generator is seeded before RSA operations rely on it, and throws in
 * the caller's name when it is not.
 */
#include "crypto/RandomPool.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <string>

#include "base/Exception.h"

TRandomPool _randomPool;

void TRandomPool::RequireSeeded(const char* operation) {
  // RAND_status seeds the generator on first use.
  if (RAND_status() == 1) return;
  ERR_clear_error();
  throw Exception(std::string(operation) +
                  ": random pool: the operating system gives no random seed");
}
