#include "base/YLock.h"

#include <memory>

#include "base/YThread.h"

void YLock::Enter() {
  const YThreadID self = YThread::getCurrentThreadID();
  if (owner_.load(std::memory_order_relaxed) != self) {
    mutex_.lock();
    owner_.store(self, std::memory_order_relaxed);
  }
  nesting_.fetch_add(1);
}

void YLock::Leave() {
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
