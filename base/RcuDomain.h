// Read-copy-update: lock-free reading of values that other threads replace,
// for paths that must neither lock nor allocate (the MIDI manager's receive
// and send paths read their listener and filter lists, per-input thru lists
// and device objects this way). Readers open a read section (two atomic
// counter updates and a slot of a fixed process-wide table that records the
// section's thread and domain; no lock, no allocation, no thread-local) and
// see a value that stays alive until the section closes; writers publish a
// new value and hand the old one to the domain, which deletes it once no
// section that could see it is open.
//
// YRcuDomain: the read sections and the objects waiting for deletion.
// YRcuSnapshot<T>: one published value, replaced as a whole.
// YListenerList<L>: an ordered list of listener pointers (not owned),
// with add-unless-present and remove-if-present.
//
// Threads: readers on any thread, writers on any thread (serialised by the
// domain's and the list's own mutexes, never held while a listener runs).
// Synchronize, and so YListenerList::Remove, waits until the read
// sections of its domain open at the call have closed, so that a removed
// listener is not called any more once Remove has returned; its caller must
// not hold a lock that a reader of that domain takes meanwhile. Called
// inside a read section of the same domain it does not wait: that thread is
// itself one of the readers. More sections open at once, over all threads,
// than the table holds are only counted; while one is open, every domain
// counts as being read on every thread, and Synchronize does not wait rather
// than risk waiting for itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "primitives/YMutex.h"

class YRcuDomain {
 public:
  YRcuDomain() = default;
  YRcuDomain(const YRcuDomain&) = delete;
  YRcuDomain& operator=(const YRcuDomain&) = delete;
  // Deletes every retired object; no read section may be open.
  ~YRcuDomain();

  // A read section for the life of the guard. Sections nest.
  class ReadGuard {
   public:
    explicit ReadGuard(const YRcuDomain& domain);
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard();

   private:
    const YRcuDomain& domain_;
    // The section's slot of the table, or -1 when it is only counted.
    int32_t slot_;
    uint32_t parity_;
  };

  // Takes over a deleter for an object that is no longer published: it runs
  // once no read section that might still see the object is open (at a
  // later Retire, Synchronize or Reclaim, or at the latest when the domain
  // is destroyed). Never waits.
  void Retire(std::function<void()> deleter);
  template <typename T>
  void RetireObject(T* object) {
    if (object != nullptr) Retire([object] { delete object; });
  }

  // Waits until every read section open at the call has closed, then
  // reclaims. Returns false at once, waiting for nothing, when the calling
  // thread has a read section of this domain open.
  bool Synchronize();
  // Whether the calling thread has a read section of this domain open.
  bool IsReadingOnThisThread() const;
  // Runs the deleters whose objects no reader can see any more. Never waits.
  void Reclaim();

 private:
  uint32_t Enter() const;
  void Leave(uint32_t parity) const;
  // Moves the epoch on when the sections of the one before have closed.
  bool TryAdvanceLocked() Y_REQUIRES(retiredMutex_);
  // Advances where possible and takes out the deleters that may run now;
  // run them after leaving the mutex (a deleter may close a device).
  std::vector<std::function<void()>> TakeReclaimableLocked() Y_REQUIRES(retiredMutex_);

  struct Retired {
    uint32_t epoch;
    std::function<void()> deleter;
  };

  mutable std::atomic<uint32_t> epoch_{0};
  mutable std::atomic<int32_t> readers_[2] = {0, 0};
  // Held for every move of the epoch.
  YMutex retiredMutex_;
  std::vector<Retired> retired_ Y_GUARDED_BY(retiredMutex_);
};

template <typename T>
class YRcuSnapshot {
 public:
  // Starts with the value given (a default T when null).
  explicit YRcuSnapshot(YRcuDomain& domain, std::unique_ptr<T> initial = nullptr)
      : domain_(domain), current_(initial ? initial.release() : new T()) {}
  YRcuSnapshot(const YRcuSnapshot&) = delete;
  YRcuSnapshot& operator=(const YRcuSnapshot&) = delete;
  ~YRcuSnapshot() { delete current_.load(); }

  // The current value; valid while the guard (of this snapshot's domain)
  // lives.
  const T& Get(const YRcuDomain::ReadGuard& /*guard*/) const {
    return *current_.load(std::memory_order_seq_cst);
  }

  // Replaces the value; the old one is retired. Never waits.
  void Publish(std::unique_ptr<T> next) {
    if (!next) next = std::make_unique<T>();
    T* old = current_.exchange(next.release(), std::memory_order_seq_cst);
    domain_.RetireObject(old);
  }

  YRcuDomain& GetDomain() const { return domain_; }

 private:
  YRcuDomain& domain_;
  std::atomic<T*> current_;
};

template <typename L>
class YListenerList {
 public:
  explicit YListenerList(YRcuDomain& domain) : items_(domain) {}

  // Appends the listener unless it is null or present; true when added.
  bool Add(L* listener) {
    if (listener == nullptr) return false;
    YMutexLock edit(editMutex_);
    YRcuDomain::ReadGuard guard(items_.GetDomain());
    const std::vector<L*>& now = items_.Get(guard);
    if (std::find(now.begin(), now.end(), listener) != now.end()) return false;
    auto next = std::make_unique<std::vector<L*>>(now);
    next->push_back(listener);
    items_.Publish(std::move(next));
    return true;
  }

  // Removes the listener when present, then waits until no call to the old
  // list is in progress on another thread (see the header comment). True
  // when it was present.
  bool Remove(L* listener) {
    {
      YMutexLock edit(editMutex_);
      YRcuDomain::ReadGuard guard(items_.GetDomain());
      const std::vector<L*>& now = items_.Get(guard);
      auto found = std::find(now.begin(), now.end(), listener);
      if (found == now.end()) return false;
      auto next = std::make_unique<std::vector<L*>>(now);
      next->erase(next->begin() + (found - now.begin()));
      items_.Publish(std::move(next));
    }
    items_.GetDomain().Synchronize();
    return true;
  }

  // Empties the list (without waiting).
  void Clear() {
    YMutexLock edit(editMutex_);
    items_.Publish(std::make_unique<std::vector<L*>>());
  }

  // The listeners as they are now, for a read section's life.
  const std::vector<L*>& Get(const YRcuDomain::ReadGuard& guard) const { return items_.Get(guard); }

  // Calls fn(listener) for each listener, first to last, inside a read
  // section.
  template <typename F>
  void ForEach(F&& fn) const {
    YRcuDomain::ReadGuard guard(items_.GetDomain());
    for (L* listener : items_.Get(guard)) fn(listener);
  }
  // The same, last to first.
  template <typename F>
  void ForEachReverse(F&& fn) const {
    YRcuDomain::ReadGuard guard(items_.GetDomain());
    const std::vector<L*>& list = items_.Get(guard);
    for (auto it = list.rbegin(); it != list.rend(); ++it) fn(*it);
  }

  int Count() const {
    YRcuDomain::ReadGuard guard(items_.GetDomain());
    return static_cast<int>(items_.Get(guard).size());
  }
  bool Contains(L* listener) const {
    YRcuDomain::ReadGuard guard(items_.GetDomain());
    const std::vector<L*>& list = items_.Get(guard);
    return std::find(list.begin(), list.end(), listener) != list.end();
  }

 private:
  YMutex editMutex_;
  YRcuSnapshot<std::vector<L*>> items_;
};
