// YMutex: a plain (not re-entrant) std::mutex that Clang's thread-safety
// analysis knows as a lock (primitives/ThreadAnnotations.h), for short sections
// whose data a member marks Y_GUARDED_BY; YMutexLock holds it for a scope.
// A condition waits with std::condition_variable_any on a YMutexLock, which
// unlocks and locks again around the wait.
// Any thread; the same rules as std::mutex (no re-entry, the holder
// unlocks). Header-only and below sys/: every layer may use it.
#pragma once

#include <mutex>

#include "primitives/ThreadAnnotations.h"

class Y_CAPABILITY("mutex") YMutex {
 public:
  YMutex() = default;
  YMutex(const YMutex&) = delete;
  YMutex& operator=(const YMutex&) = delete;

  void lock() Y_ACQUIRE() { mutex_.lock(); }
  void unlock() Y_RELEASE() { mutex_.unlock(); }
  // Takes the mutex only when that needs no wait.
  bool try_lock() Y_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class Y_SCOPED_CAPABILITY YMutexLock {
 public:
  explicit YMutexLock(YMutex& mutex) Y_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  YMutexLock(const YMutexLock&) = delete;
  YMutexLock& operator=(const YMutexLock&) = delete;
  ~YMutexLock() Y_RELEASE() {
    if (locked_) mutex_.unlock();
  }

  // For condition waits, which unlock and lock again.
  void unlock() Y_RELEASE() {
    mutex_.unlock();
    locked_ = false;
  }
  void lock() Y_ACQUIRE() {
    mutex_.lock();
    locked_ = true;
  }

 private:
  YMutex& mutex_;
  bool locked_ = true;
};
