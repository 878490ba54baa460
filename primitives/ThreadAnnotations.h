// Clang's thread-safety annotations, so that what a member comment used to
// say ("guarded by", "expects the lock held") is checked when clang compiles
// with -Wthread-safety (the tsan build). Other compilers see nothing.
//
//   YLock lock_;
//   int count_ Y_GUARDED_BY(lock_) = 0;   // read and written only with lock_ held
//   void dropLocked() Y_REQUIRES(lock_);  // the caller holds lock_
//
// The locks that carry them: YLock and ScopedYLock (base/YLock.h), YMutex,
// YRecursiveMutex and their scoped locks (primitives/YMutex.h). A function
// that takes a lock in one call and leaves it in another is marked
// Y_NO_THREAD_SAFETY_ANALYSIS with the reason. Header-only and below sys/:
// every layer may use it.
#pragma once

#if defined(__clang__)
#define Y_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define Y_THREAD_ANNOTATION(x)
#endif

#define Y_CAPABILITY(name) Y_THREAD_ANNOTATION(capability(name))
#define Y_SCOPED_CAPABILITY Y_THREAD_ANNOTATION(scoped_lockable)
#define Y_GUARDED_BY(lock) Y_THREAD_ANNOTATION(guarded_by(lock))
#define Y_PT_GUARDED_BY(lock) Y_THREAD_ANNOTATION(pt_guarded_by(lock))
#define Y_ACQUIRE(...) Y_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define Y_RELEASE(...) Y_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define Y_TRY_ACQUIRE(...) Y_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define Y_REQUIRES(...) Y_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define Y_EXCLUDES(...) Y_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define Y_RETURN_CAPABILITY(lock) Y_THREAD_ANNOTATION(lock_returned(lock))
#define Y_NO_THREAD_SAFETY_ANALYSIS Y_THREAD_ANNOTATION(no_thread_safety_analysis)
