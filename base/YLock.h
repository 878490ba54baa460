// Re-entrant mutual-exclusion lock, the lock of every shared structure in
// the library. A thread that holds it may enter again and must leave as often
// as it entered; the lock is free for others after the last Leave.
// ScopedYLock holds one level for the life of a scope, so that every path
// out of it, exceptions included, leaves the lock; code takes a YLock through
// it unless the Enter and the Leave belong to different calls.
// Both carry the annotations of Clang's thread-safety analysis
// (primitives/ThreadAnnotations.h): members guarded by a YLock say so with
// Y_GUARDED_BY. The analysis does not know re-entry: it accepts nesting
// through calls, not two holds in one function.
// Any thread may use both; Reset may only be called while nobody holds it.
#pragma once

#include <atomic>
#include <cstdint>

#include "primitives/ThreadAnnotations.h"
#include "primitives/YMutex.h"

// Identifier of a platform thread (the platform's own-thread handle on this
// system); 0 names no thread. Print it with %p as reinterpret_cast<void*>(id).
using YThreadID = std::uintptr_t;

class Y_CAPABILITY("mutex") YLock {
 public:
  YLock() = default;
  YLock(const YLock&) = delete;
  YLock& operator=(const YLock&) = delete;
  virtual ~YLock() = default;

  // Blocks until the calling thread holds the lock; a nested Enter by the
  // holder only counts the level and takes no platform lock.
  void Enter() Y_ACQUIRE();
  // Leaves one level; the last level frees the lock. Only the holder calls it.
  void Leave() Y_RELEASE();
  // Destroys and re-creates the mutex and clears nesting count and owner.
  void Reset();

 private:
  // Taken by the first level and left by the last: the nesting count, not
  // the scope, decides, so Enter and Leave are outside the analysis.
  YMutex mutex_;
  std::atomic<int> nesting_{0};
  // Read without the mutex: a thread only ever finds its own identifier here
  // while it holds the lock.
  std::atomic<YThreadID> owner_{0};
};

// Holds one level of a YLock from construction to destruction.
class Y_SCOPED_CAPABILITY ScopedYLock {
 public:
  explicit ScopedYLock(YLock& lock) Y_ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ScopedYLock(const ScopedYLock&) = delete;
  ScopedYLock& operator=(const ScopedYLock&) = delete;
  ~ScopedYLock() Y_RELEASE() { lock_.Leave(); }

 private:
  YLock& lock_;
};
