#include "base/YLock.h"

#include <memory>

#include "base/CpuPause.h"
#include "base/YThread.h"

namespace {

// Tries before a contended Enter sleeps: the library's locks guard short
// sections, so the holder is usually gone within a few hundred cycles, and
// sleeping and waking would cost two system calls on each side.
// With the pauses between tries doubling up to 2 to the power of
// kLongestBackoff, the spin lasts about 200 pauses, a few microseconds.
constexpr int kSpinTries = 10;
constexpr int kLongestBackoff = 5;

}  // namespace

void YLock::Enter() Y_NO_THREAD_SAFETY_ANALYSIS {
  const YThreadID self = YThread::getCurrentThreadID();
  if (owner_.load(std::memory_order_relaxed) != self) {
    // Each try takes the lock's cache line from the holder: the pauses
    // between tries grow, so that a short hold ends sooner.
    bool locked = mutex_.try_lock();
    for (int i = 0; !locked && i < kSpinTries; ++i) {
      for (int pause = 0; pause < (1 << (i < kLongestBackoff ? i : kLongestBackoff)); ++pause)
        pauseProcessor();
      locked = mutex_.try_lock();
    }
    if (!locked) mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
  }
  nesting_.fetch_add(1);
}

void YLock::Leave() Y_NO_THREAD_SAFETY_ANALYSIS {
  if (nesting_.fetch_sub(1) - 1 != 0) return;
  owner_.store(0, std::memory_order_relaxed);
  mutex_.unlock();
}

void YLock::Reset() {
  std::destroy_at(&mutex_);
  std::construct_at(&mutex_);
  nesting_.store(0);
  owner_.store(0);
}
