// Re-entrant mutual-exclusion lock, the lock of every shared structure in
// the library. A thread that holds it may enter again and must leave as often
// as it entered; the lock is free for others after the last Leave.
// ScopedYLock holds one level for the life of a scope, so that every path
// out of it, exceptions included, leaves the lock; code takes a YLock through
// it unless the Enter and the Leave belong to different calls.
// Any thread may use both; Reset may only be called while nobody holds it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Identifier of a platform thread (the platform's own-thread handle on this
// system); 0 names no thread. Print it with %p as reinterpret_cast<void*>(id).
using YThreadID = std::uintptr_t;

class YLock {
 public:
  YLock() = default;
  YLock(const YLock&) = delete;
  YLock& operator=(const YLock&) = delete;
  virtual ~YLock() = default;

  // Blocks until the calling thread holds the lock; a nested Enter by the
  // holder only counts the level and takes no platform lock.
  void Enter();
  // Leaves one level; the last level frees the lock. Only the holder calls it.
  void Leave();
  // Destroys and re-creates the mutex and clears nesting count and owner.
  void Reset();

 private:
  std::mutex mutex_;
  std::atomic<int> nesting_{0};
  // Read without the mutex: a thread only ever finds its own identifier here
  // while it holds the lock.
  std::atomic<YThreadID> owner_{0};
};

// Holds one level of a YLock from construction to destruction.
class ScopedYLock {
 public:
  explicit ScopedYLock(YLock& lock) : lock_(lock) { lock_.Enter(); }
  ScopedYLock(const ScopedYLock&) = delete;
  ScopedYLock& operator=(const ScopedYLock&) = delete;
  ~ScopedYLock() { lock_.Leave(); }

 private:
  YLock& lock_;
};
