#include "base/YEvent.h"

#include <cerrno>
#include <ctime>

namespace {

// Unlocks the event's mutex when a wait is left by cancellation (the wait
// itself locks it again before the thread unwinds), or always when armed so.
class UnlockOnExit {
 public:
  UnlockOnExit(pthread_mutex_t& mutex, bool always) : mutex_(mutex), always_(always) {}
  UnlockOnExit(const UnlockOnExit&) = delete;
  UnlockOnExit& operator=(const UnlockOnExit&) = delete;
  ~UnlockOnExit() {
    if (always_ || !returned_) pthread_mutex_unlock(&mutex_);
  }
  void returned() { returned_ = true; }

 private:
  pthread_mutex_t& mutex_;
  const bool always_;
  bool returned_ = false;
};

}  // namespace

YEvent::YEvent() { create(); }

YEvent::~YEvent() { destroy(); }

void YEvent::create() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&condition_, &attributes);
  pthread_condattr_destroy(&attributes);
}

void YEvent::destroy() {
  pthread_cond_destroy(&condition_);
  pthread_mutex_destroy(&mutex_);
}

// Not instrumented by AddressSanitizer: a thread cancelled in the wait
// unwinds past this frame without running its epilogue, which would leave
// the frame's guard zones poisoned below the live stack.
__attribute__((no_sanitize("address"))) int YEvent::waitOnce(int ms) {
  if (ms <= 0) return pthread_cond_wait(&condition_, &mutex_);
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return pthread_cond_timedwait(&condition_, &mutex_, &deadline);
}

void YEvent::Wait() { WaitMs(0); }

void YEvent::WaitMs(int ms) {
  pthread_mutex_lock(&mutex_);
  UnlockOnExit unlock(mutex_, true);
  waitOnce(ms);
}

void YEvent::Notify() {
  pthread_mutex_lock(&mutex_);
  pthread_cond_broadcast(&condition_);
  pthread_mutex_unlock(&mutex_);
}

bool YEvent::TryNotify() {
  if (pthread_mutex_trylock(&mutex_) != 0) return false;
  pthread_cond_broadcast(&condition_);
  pthread_mutex_unlock(&mutex_);
  return true;
}

void YEvent::Reset() {
  destroy();
  create();
}

void YLockedEvent::Enter() { pthread_mutex_lock(&event_.mutex_); }

void YLockedEvent::Leave() { pthread_mutex_unlock(&event_.mutex_); }

int YLockedEvent::Wait() { return WaitMs(0); }

int YLockedEvent::WaitMs(int ms) {
  // The caller holds the mutex before and after; only a cancelled wait
  // gives it up, so that other users are not locked out for good.
  UnlockOnExit unlockIfCancelled(event_.mutex_, false);
  const int result = event_.waitOnce(ms);
  unlockIfCancelled.returned();
  return result;
}

void YLockedEvent::Notify() { pthread_cond_broadcast(&event_.condition_); }
