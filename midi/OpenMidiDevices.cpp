#include "midi/OpenMidiDevices.h"

#include <atomic>

#include "base/YLock.h"

namespace {

// The lock object outlives the release on purpose: another thread may still
// be waiting on it when FreeMidiDevListBuffer runs, so it is never
// destroyed, only no longer used.
YLock& registryLock() {
  static YLock* const lock = new YLock;
  return *lock;
}

// freed is also read without the registry lock, to skip work.
TStringList* openInputs Y_GUARDED_BY(registryLock()) = nullptr;
TStringList* openOutputs Y_GUARDED_BY(registryLock()) = nullptr;
std::atomic<bool> freed{false};

// Registry-lock levels the calling thread took through
// midiShareMidiListLockEnter, so that a Leave never frees a lock it does not
// hold.
thread_local int sharedLockLevels = 0;

// The list of that direction.
TStringList* listOf(int input, bool create) Y_REQUIRES(registryLock()) {
  if (freed.load()) return nullptr;
  TStringList** slot = input == 1 ? &openInputs : input == 0 ? &openOutputs : nullptr;
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr && create) *slot = new TStringList;
  return *slot;
}

}  // namespace

void AddOpenMidiDevice(int input, const std::string& name) {
  if (freed.load()) return;
  ScopedYLock hold(registryLock());
  TStringList* list = listOf(input, true);
  if (list != nullptr) list->AddIfNotExists(name, true);
}

void RemoveOpenMidiDevice(int input, const std::string& name) {
  if (freed.load()) return;
  ScopedYLock hold(registryLock());
  TStringList* list = listOf(input, false);
  if (list == nullptr) return;
  const int index = list->IndexOfIgnoreCase(name);
  if (index >= 0) list->Delete(index);
}

bool IsMidiDeviceOpen(int input, const std::string& name) {
  if (freed.load()) return false;
  ScopedYLock hold(registryLock());
  const TStringList* list = listOf(input, false);
  return list != nullptr && list->IndexOfIgnoreCase(name) >= 0;
}

TStringList* getMidiDevList(int input, bool create) {
  if (freed.load()) return nullptr;
  ScopedYLock hold(registryLock());
  return listOf(input, create);
}

// The lock stays held after the call: the analysis cannot follow it.
void midiShareMidiListLockEnter() Y_NO_THREAD_SAFETY_ANALYSIS {
  if (freed.load()) return;
  registryLock().Enter();
  ++sharedLockLevels;
}

void midiShareMidiListLockLeave() Y_NO_THREAD_SAFETY_ANALYSIS {
  if (sharedLockLevels == 0) return;
  --sharedLockLevels;
  registryLock().Leave();
}

void FreeMidiDevListBuffer() {
  ScopedYLock hold(registryLock());
  if (freed.load()) return;
  freed.store(true);
  delete openInputs;
  delete openOutputs;
  openInputs = nullptr;
  openOutputs = nullptr;
}
