/*
 * Publishes one heap-allocated object through an atomic pointer, which readers take without the
 * lock; creationLock only serializes creation. Freeing takes two steps: FreeQVMaster closes and
 * deletes, and the destructor calls back ForgetQVMaster, which clears the pointer and sets a flag
 * that nothing here resets.
 */
#include "app/QVMasterInstance.h"

#include <atomic>

#include "app/QVHighLevel.h"
#include "primitives/YMutex.h"

namespace {

std::atomic<TQVMaster*> g_master{nullptr};
std::atomic<bool> qvMasterWasFreed{false};
constinit YMutex creationLock;

TQVMaster* createQVMaster() { return new QVHighLevel(); }

}  // namespace

TQVMaster* GetQVMaster() {
  if (TQVMaster* master = g_master.load(std::memory_order_acquire)) return master;
  YMutexLock hold(creationLock);
  // Another thread may have stored the object while this one waited for the lock.
  if (TQVMaster* master = g_master.load(std::memory_order_acquire)) return master;
  TQVMaster* created = createQVMaster();
  g_master.store(created, std::memory_order_release);
  return created;
}

QVHighLevel* getQVHighLevel() { return static_cast<QVHighLevel*>(GetQVMaster()); }

bool getQVHighLevel(QVHighLevel*& out) {
  out = getQVHighLevel();
  return out != nullptr;
}

void FreeQVMaster() {
  TQVMaster* master = g_master.load(std::memory_order_acquire);
  if (master == nullptr) return;
  master->Close();
  // The destructor forgets the object.
  delete master;
}

bool isQVMasterAllocated() { return g_master.load() != nullptr && !qvMasterWasFreed.load(); }

bool wasQVMasterFreed() { return qvMasterWasFreed.load(); }

void ForgetQVMaster(const TQVMaster* master) {
  TQVMaster* expected = const_cast<TQVMaster*>(master);
  // Clears the pointer only while it still holds this very object.
  g_master.compare_exchange_strong(expected, nullptr);
  qvMasterWasFreed.store(true);
}
