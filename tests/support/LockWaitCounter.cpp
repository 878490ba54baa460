/*
 * Stands in front of the C library's waiting calls with functions of the same names, each of which
 * adds to a per-thread count and then forwards its arguments to the next definition. The switch
 * and the count are thread-local, so waits on other threads never show up in a result. A test
 * calls Begin and then End on the same thread, with the code under test between them.
 */
#include "LockWaitCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Nested in its own #if because a preprocessor without __has_feature could not parse the call in a
// shared condition.
#define QV_HAS_THREAD_SANITIZER 1
#endif
#endif
#ifndef QV_HAS_THREAD_SANITIZER
#define QV_HAS_THREAD_SANITIZER 0
#endif

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;

}  // namespace

#if !defined(__SANITIZE_THREAD__) && !QV_HAS_THREAD_SANITIZER
namespace {

// The next definition of the function (the C library's, or a sanitizer
// runtime's before it), looked up once.
template <typename Function>
Function next(std::atomic<Function>& cached, const char* name) {
  Function function = cached.load(std::memory_order_acquire);
  if (function == nullptr) {
    // RTLD_NEXT starts the search after the object holding this code; finding the wrapper itself
    // would recurse without end. Two threads may both get here and store the same address.
    function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    cached.store(function, std::memory_order_release);
  }
  return function;
}

void counted() {
  if (t_counting) ++t_count;
}

}  // namespace

// Counting comes before forwarding, so a wait that times out or returns at once still counts as
// one. The constant-initialized atomic needs no initialization guard, which could itself wait.
#define QV_COUNTED_WAIT(result, name, parameters, arguments) \
  extern "C" result name parameters {                        \
    counted();                                               \
    using Function = result(*) parameters;                   \
    static std::atomic<Function> real{nullptr};              \
    return next(real, #name) arguments;                      \
  }

QV_COUNTED_WAIT(int, pthread_mutex_lock, (pthread_mutex_t * mutex), (mutex))
QV_COUNTED_WAIT(int, pthread_mutex_timedlock,
                (pthread_mutex_t * mutex, const struct timespec* deadline), (mutex, deadline))
QV_COUNTED_WAIT(int, pthread_rwlock_rdlock, (pthread_rwlock_t * lock), (lock))
QV_COUNTED_WAIT(int, pthread_rwlock_wrlock, (pthread_rwlock_t * lock), (lock))
QV_COUNTED_WAIT(int, pthread_cond_wait, (pthread_cond_t * condition, pthread_mutex_t* mutex),
                (condition, mutex))
QV_COUNTED_WAIT(int, pthread_cond_timedwait,
                (pthread_cond_t * condition, pthread_mutex_t* mutex,
                 const struct timespec* deadline),
                (condition, mutex, deadline))
QV_COUNTED_WAIT(int, sem_wait, (sem_t * semaphore), (semaphore))
QV_COUNTED_WAIT(int, sem_timedwait, (sem_t * semaphore, const struct timespec* deadline),
                (semaphore, deadline))
QV_COUNTED_WAIT(int, nanosleep, (const struct timespec* time, struct timespec* left), (time, left))
QV_COUNTED_WAIT(int, clock_nanosleep,
                (clockid_t clock, int flags, const struct timespec* time, struct timespec* left),
                (clock, flags, time, left))
QV_COUNTED_WAIT(int, usleep, (useconds_t time), (time))

#undef QV_COUNTED_WAIT
#endif

namespace testing_support {

void LockWaitCounter::BeginOnThisThread() {
  t_count = 0;
  t_counting = true;
}

std::size_t LockWaitCounter::EndOnThisThread() {
  // The count stays until the next Begin, so a second End returns the same number.
  t_counting = false;
  return t_count;
}

bool LockWaitCounter::available() { return !QV_HAS_THREAD_SANITIZER; }

}  // namespace testing_support
