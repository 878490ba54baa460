// The one creation pattern of the library's process-wide singletons: the
// route table, the alias manager and the MIDI manager (one group,
// midi/MidiSingletons.h), both MIDI device factories and the timer manager.
//
// - Each keeps its object in a YSingleton slot, a static of its unit, tied
//   to a creation lock: one lock per group of singletons that create each
//   other, otherwise one of the singleton's own.
// - Its accessor is slot.Get(create). A published object comes back without
//   a lock. Otherwise the caller takes the creation lock and, unless the
//   object exists, runs create. Other threads wait on that lock until the
//   whole creation has ended; the creating thread, whose set-up steps reach
//   the accessors again, gets each object as soon as it is constructed.
// - create, with the lock held: constructs each object (a constructor sets
//   up only the object's own state and registers it with the shutdown
//   registry, AutoDelete, so creation order is shutdown order), records it
//   (Constructed), then runs the steps that wire it to other singletons in
//   the group's fixed order, and last publishes every object it made
//   (Publish; also when a step throws, which leaves the objects usable as
//   far as they were set up, and the exception passes to the caller).
// - The destructor retires the slot (Retire): from then on IsAllocated is
//   false and Get throws Exception with the slot's text; nothing is created
//   twice in a process.
//
// Threads: any thread may call Get and IsAllocated. Constructed and Publish
// run under the creation lock; Retire takes it, so a reader that holds the
// lock (CurrentObjectLocked) never sees the object go.
#pragma once

#include <atomic>

#include "base/Exception.h"
#include "primitives/YMutex.h"

// A creation lock: a function that returns the lock, so that slots can be
// constant-initialised and used from any static initialiser. Re-entrant,
// because a group's set-up reaches the accessors again on its own thread.
using YSingletonLock = YRecursiveMutex& (*)();

template <typename T>
class YSingleton {
 public:
  constexpr YSingleton(YSingletonLock lock, const char* cannotCreateAgainText)
      : lock_(lock), cannotCreateAgainText_(cannotCreateAgainText) {}
  YSingleton(const YSingleton&) = delete;
  YSingleton& operator=(const YSingleton&) = delete;

  // The object; runs create() under the creation lock when it does not
  // exist. Throws Exception after Retire, and what create throws.
  template <typename Create>
  T* Get(Create&& create) {
    if (T* object = published_.load(std::memory_order_acquire)) return object;
    YRecursiveMutexLock hold(lock_());
    if (T* object = constructed_.load(std::memory_order_acquire)) return object;
    throwIfRetired();
    create();
    if (T* object = constructed_.load(std::memory_order_acquire)) return object;
    throw Exception(cannotCreateAgainText_);
  }

  // From Constructed to Retire (also while the group is being set up).
  bool IsAllocated() const { return constructed_.load(std::memory_order_acquire) != nullptr; }
  // Whether create is to construct the object: it was never made. Creation
  // lock held.
  bool NeedsObject() const { return constructed_.load() == nullptr && !retired_.load(); }
  // Throws Exception with the slot's text once the object was retired.
  void throwIfRetired() const {
    if (retired_.load()) throw Exception(cannotCreateAgainText_);
  }

  // ---- For create, with the creation lock held
  void Constructed(T* object) { constructed_.store(object, std::memory_order_release); }
  void Publish() {
    published_.store(constructed_.load(std::memory_order_relaxed), std::memory_order_release);
  }

  // ---- For the destructor
  void Retire(const T* object) {
    YRecursiveMutexLock hold(lock_());
    if (constructed_.load() != object) return;
    published_.store(nullptr);
    constructed_.store(nullptr);
    retired_.store(true);
  }

  // The object or null, for a caller that holds the creation lock (the
  // object then cannot be retired meanwhile).
  T* CurrentObjectLocked() const { return constructed_.load(std::memory_order_acquire); }
  YRecursiveMutex& CreationLock() const { return lock_(); }

 private:
  const YSingletonLock lock_;
  const char* const cannotCreateAgainText_;
  std::atomic<T*> constructed_{nullptr};
  std::atomic<T*> published_{nullptr};
  std::atomic<bool> retired_{false};
};
