#include "base/AutoDelete.h"

#include <atomic>

#include "primitives/YMutex.h"

YList<AutoDelete*>* YeloSystem::autoDels = nullptr;

namespace {

// Constant-initialised, so singletons created during static initialisation
// can register safely.
constinit YMutex registryLock;
std::atomic<bool> shuttingDown{false};

// Index of the first slot holding object, -1 when none. Lock held.
int32_t slotOf(const AutoDelete* object) {
  const YList<AutoDelete*>* list = YeloSystem::autoDels;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    if ((*list)[i] == object) return i;
  }
  return -1;
}

}  // namespace

AutoDelete::AutoDelete() { YeloSystem::AddAutoDelete(this); }

AutoDelete::~AutoDelete() {
  YMutexLock guard(registryLock);
  if (YeloSystem::autoDels == nullptr) return;
  const int32_t slot = slotOf(this);
  if (slot >= 0) YeloSystem::autoDels->setItem(slot, nullptr);
}

void YeloSystem::AddAutoDelete(AutoDelete* object) {
  YMutexLock guard(registryLock);
  if (shuttingDown) return;
  if (autoDels == nullptr) autoDels = new YList<AutoDelete*>();
  if (slotOf(object) < 0) autoDels->add(object);
}

void YeloSystem::RemoveAutoDelete(AutoDelete* object) {
  YMutexLock guard(registryLock);
  if (shuttingDown || autoDels == nullptr) return;
  autoDels->remove(slotOf(object));
}

bool YeloSystem::hasAutoDeletes() {
  YMutexLock guard(registryLock);
  return autoDels != nullptr && autoDels->getCount() > 0;
}

bool YeloSystem::isShuttingDown() { return shuttingDown; }

void YeloSystem::shutdown() {
  {
    YMutexLock guard(registryLock);
    if (autoDels == nullptr || shuttingDown) return;
    shuttingDown = true;
  }
  // The count is read again on every step; each object's slot is cleared
  // before it is deleted, and the lock is not held while its destructor runs.
  for (int32_t i = 0;; ++i) {
    AutoDelete* object;
    {
      YMutexLock guard(registryLock);
      if (i >= autoDels->getCount()) break;
      object = (*autoDels)[i];
      if (object == nullptr) continue;
      autoDels->setItem(i, nullptr);
    }
    delete object;
  }
  YMutexLock guard(registryLock);
  delete autoDels;
  autoDels = nullptr;
  shuttingDown = false;
}
