// Holds a YLock for the life of a scope, so that the MIDI device units leave
// their locks on every path, exceptions included.
#pragma once

#include "base/YLock.h"

class ScopedYLock {
 public:
  explicit ScopedYLock(YLock& lock) : lock_(lock) { lock_.Enter(); }
  ScopedYLock(const ScopedYLock&) = delete;
  ScopedYLock& operator=(const ScopedYLock&) = delete;
  ~ScopedYLock() { lock_.Leave(); }

 private:
  YLock& lock_;
};
