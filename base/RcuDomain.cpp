#include "base/RcuDomain.h"

#include <pthread.h>

#include <chrono>
#include <functional>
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

// The open read sections of all threads, one slot each, so that a thread can
// tell whether it reads a domain without thread-locals (which a library
// loaded with dlopen makes at a thread's first use, allocating). A section
// claims a free slot with one compare-and-swap, starting at a place that
// follows from its thread, and frees it when it closes; a thread only ever
// finds its own identifier in a slot while that section is open. The slots
// lie on cache lines of their own: the threads that read at once do not
// share one.
constexpr int32_t kSectionSlots = 256;

struct alignas(64) SectionSlot {
  // The reader's thread; pthread_t{} while free.
  std::atomic<pthread_t> reader{};
  // Written by the reader after its claim, read only by that reader.
  const YRcuDomain* domain = nullptr;
};

SectionSlot g_sections[kSectionSlots];
// Sections that found every slot taken.
std::atomic<int32_t> g_untrackedSections{0};

int32_t homeSlot(pthread_t thread) {
  const uint64_t mixed =
      static_cast<uint64_t>(std::hash<pthread_t>{}(thread)) * 0x9E3779B97F4A7C15ull;
  return static_cast<int32_t>((mixed >> 32) % kSectionSlots);
}

int32_t openSection(const YRcuDomain* domain) {
  const pthread_t self = pthread_self();
  const int32_t home = homeSlot(self);
  for (int32_t step = 0; step < kSectionSlots; ++step) {
    const int32_t index = (home + step) % kSectionSlots;
    SectionSlot& slot = g_sections[index];
    pthread_t free{};
    if (pthread_equal(slot.reader.load(std::memory_order_relaxed), free) == 0) continue;
    // Acquire: the previous reader's last write of domain comes before ours.
    if (slot.reader.compare_exchange_strong(free, self, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      slot.domain = domain;
      return index;
    }
  }
  g_untrackedSections.fetch_add(1, std::memory_order_relaxed);
  return -1;
}

void closeSection(int32_t index) {
  if (index < 0) {
    g_untrackedSections.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  g_sections[index].reader.store(pthread_t{}, std::memory_order_release);
}

}  // namespace

bool YRcuDomain::IsReadingOnThisThread() const {
  if (g_untrackedSections.load(std::memory_order_relaxed) > 0) return true;
  const pthread_t self = pthread_self();
  for (const SectionSlot& slot : g_sections) {
    if (pthread_equal(slot.reader.load(std::memory_order_relaxed), self) != 0 &&
        slot.domain == this) {
      return true;
    }
  }
  return false;
}

YRcuDomain::~YRcuDomain() {
  for (Retired& item : retired_) item.deleter();
}

YRcuDomain::ReadGuard::ReadGuard(const YRcuDomain& domain)
    : domain_(domain), slot_(openSection(&domain)), parity_(domain.Enter()) {}

YRcuDomain::ReadGuard::~ReadGuard() {
  domain_.Leave(parity_);
  closeSection(slot_);
}

uint32_t YRcuDomain::Enter() const {
  for (;;) {
    const uint32_t epoch = epoch_.load(std::memory_order_seq_cst);
    const uint32_t parity = epoch & 1u;
    readers_[parity].fetch_add(1, std::memory_order_seq_cst);
    if (epoch_.load(std::memory_order_seq_cst) == epoch) return parity;
    readers_[parity].fetch_sub(1, std::memory_order_seq_cst);
  }
}

void YRcuDomain::Leave(uint32_t parity) const {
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
