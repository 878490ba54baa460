#include "base/RcuDomain.h"

#include <chrono>
#include <thread>

// Epochs: a reader counts itself in the counter of the current epoch's
// parity and then checks that the epoch has not moved meanwhile (else it
// tries again), so every open read section belongs to an epoch that was
// current while it registered. The epoch moves from e to e + 1 only once no
// section of epoch e - 1 is open (the counter of that parity is 0); hence
// open sections belong to the current epoch or the one before. An object
// unpublished during epoch e can only be held by sections of epochs e and
// e - 1, which have all closed once the epoch has reached e + 2.
// Sequentially consistent operations on both sides make the reader's count
// and the writer's check see each other (either the writer sees the count,
// or the reader sees the new epoch).

namespace {

bool reached(uint32_t epoch, uint32_t target) { return static_cast<int32_t>(epoch - target) >= 0; }

// The domains of the read sections the thread has open, innermost last
// (guards are scoped, so sections close in reverse order). Deeper nesting
// than the table holds is only counted, and then every domain counts as
// being read: Synchronize does not wait rather than risk waiting for itself.
constexpr int kMaxTrackedSections = 16;
thread_local const YRcuDomain* t_openSections[kMaxTrackedSections];
thread_local int t_openCount = 0;

}  // namespace

bool YRcuDomain::IsReadingOnThisThread() const {
  if (t_openCount > kMaxTrackedSections) return true;
  for (int i = 0; i < t_openCount; ++i) {
    if (t_openSections[i] == this) return true;
  }
  return false;
}

void YRcuDomain::PrepareThisThread() {
  // Volatile: the reads must happen, and with them the thread's copies.
  static_cast<void>(*static_cast<volatile int*>(&t_openCount));
  static_cast<void>(*static_cast<const YRcuDomain* volatile*>(&t_openSections[0]));
}

YRcuDomain::~YRcuDomain() {
  for (Retired& item : retired_) item.deleter();
}

YRcuDomain::ReadGuard::ReadGuard(const YRcuDomain& domain)
    : domain_(domain), parity_(domain.Enter()) {}

YRcuDomain::ReadGuard::~ReadGuard() { domain_.Leave(parity_); }

uint32_t YRcuDomain::Enter() const {
  for (;;) {
    const uint32_t epoch = epoch_.load(std::memory_order_seq_cst);
    const uint32_t parity = epoch & 1u;
    readers_[parity].fetch_add(1, std::memory_order_seq_cst);
    if (epoch_.load(std::memory_order_seq_cst) == epoch) {
      if (t_openCount < kMaxTrackedSections) t_openSections[t_openCount] = this;
      ++t_openCount;
      return parity;
    }
    readers_[parity].fetch_sub(1, std::memory_order_seq_cst);
  }
}

void YRcuDomain::Leave(uint32_t parity) const {
  --t_openCount;
  readers_[parity].fetch_sub(1, std::memory_order_seq_cst);
}

bool YRcuDomain::TryAdvanceLocked() {
  const uint32_t epoch = epoch_.load(std::memory_order_seq_cst);
  if (readers_[(epoch - 1u) & 1u].load(std::memory_order_seq_cst) != 0) return false;
  epoch_.store(epoch + 1u, std::memory_order_seq_cst);
  return true;
}

void YRcuDomain::Retire(std::function<void()> deleter) {
  std::vector<std::function<void()>> ready;
  {
    YMutexLock lock(retiredMutex_);
    retired_.push_back(Retired{epoch_.load(std::memory_order_seq_cst), std::move(deleter)});
    ready = TakeReclaimableLocked();
  }
  for (auto& run : ready) run();
}

bool YRcuDomain::Synchronize() {
  if (IsReadingOnThisThread()) return false;
  const uint32_t target = epoch_.load(std::memory_order_seq_cst) + 2u;
  for (int spins = 0;; ++spins) {
    std::vector<std::function<void()>> ready;
    bool done = false;
    {
      YMutexLock lock(retiredMutex_);
      ready = TakeReclaimableLocked();
      done = reached(epoch_.load(std::memory_order_seq_cst), target);
    }
    for (auto& run : ready) run();
    if (done) return true;
    if (spins < 64) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
}

void YRcuDomain::Reclaim() {
  std::vector<std::function<void()>> ready;
  {
    YMutexLock lock(retiredMutex_);
    ready = TakeReclaimableLocked();
  }
  for (auto& run : ready) run();
}

std::vector<std::function<void()>> YRcuDomain::TakeReclaimableLocked() {
  // Two steps are all an object ever needs.
  if (TryAdvanceLocked()) TryAdvanceLocked();
  const uint32_t now = epoch_.load(std::memory_order_seq_cst);
  std::vector<Retired> keep;
  std::vector<std::function<void()>> ready;
  for (Retired& item : retired_) {
    if (reached(now, item.epoch + 2u)) {
      ready.push_back(std::move(item.deleter));
    } else {
      keep.push_back(std::move(item));
    }
  }
  retired_.swap(keep);
  return ready;
}
