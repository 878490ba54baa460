// Base class for objects shared by reference count. The creator holds the
// first reference; the last release deletes the object through its virtual
// destructor. Not thread-safe: a holder that shares the object between
// threads guards addRef and release with its own lock.
#pragma once

#include "base/YAssert.h"

#include <cstdint>

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  virtual ~RefCounted() { yassert(refCount_ == 0); }

  void addRef() { ++refCount_; }

  // Drops one reference; the object deletes itself when it was the last.
  void release() {
    if (refCount_-- == 1) delete this;
  }

 private:
  int32_t refCount_ = 1;
};
