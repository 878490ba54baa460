// YMutex: a plain (not re-entrant) std::mutex that Clang's thread-safety
// analysis knows as a lock (primitives/ThreadAnnotations.h), for short sections
// whose data a member marks Y_GUARDED_BY; YMutexLock holds it for a scope.
// A condition waits with std::condition_variable_any on a YMutexLock, which
// unlocks and locks again around the wait.
// YRecursiveMutex: the same over std::recursive_mutex, for the few locks that
// their holder reaches again through its own calls (the singletons' creation
// locks, base/ProcessSingleton.h); YRecursiveMutexLock holds one level. The
// analysis does not know re-entry: it accepts nesting through calls, not two
// holds in one function.
// Any thread; the same rules as the standard mutexes (the holder unlocks).
// A YMutex has constant initialisation, so a namespace-scope one is ready for
// static initialisers of other units; a YRecursiveMutex is made on first use
// by the function that returns it. Header-only and below sys/: every layer
// may use it.
#pragma once

#include <mutex>

#include "primitives/ThreadAnnotations.h"

class Y_CAPABILITY("mutex") YMutex {
 public:
  constexpr YMutex() = default;
  YMutex(const YMutex&) = delete;
  YMutex& operator=(const YMutex&) = delete;

  void lock() Y_ACQUIRE() { mutex_.lock(); }
  void unlock() Y_RELEASE() { mutex_.unlock(); }
  // Takes the mutex only when that needs no wait.
  bool try_lock() Y_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class Y_CAPABILITY("mutex") YRecursiveMutex {
 public:
  YRecursiveMutex() = default;
  YRecursiveMutex(const YRecursiveMutex&) = delete;
  YRecursiveMutex& operator=(const YRecursiveMutex&) = delete;

  void lock() Y_ACQUIRE() { mutex_.lock(); }
  void unlock() Y_RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a YMutex or one level of a YRecursiveMutex for a scope.
template <typename Mutex>
class Y_SCOPED_CAPABILITY YScopedMutexLock {
 public:
  explicit YScopedMutexLock(Mutex& mutex) Y_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  YScopedMutexLock(const YScopedMutexLock&) = delete;
  YScopedMutexLock& operator=(const YScopedMutexLock&) = delete;
  ~YScopedMutexLock() Y_RELEASE() {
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
  Mutex& mutex_;
  bool locked_ = true;
};

using YMutexLock = YScopedMutexLock<YMutex>;
using YRecursiveMutexLock = YScopedMutexLock<YRecursiveMutex>;
