/*
 * Keeps one listener list per kind of capture and switches the platform capture on for a kind's
 * first listener and off after its last. The public start and stop methods take lock_ and pass
 * their list, with the matching virtual method, to the start and stop templates, which hold the
 * shared rules. Event delivery works on copies of the lists, so listeners run without the lock.
 * The creation lock guards the manager's existence, lock_ its contents; where both are needed the
 * creation lock comes first.
 */
#include "keys/MsgCaptureManager.h"

#include "base/ProcessSingleton.h"
#include "keys/MsgCaptureManagerMac.h"
#include "sys/hid/HidService.h"

namespace {

YRecursiveMutex& creationLock() {
  // A local static is built on the first call, so the lock is ready even for a caller that runs
  // during static initialization.
  static YRecursiveMutex lock;
  return lock;
}

constinit YSingleton<MsgCaptureManager> g_singleton{&creationLock,
                                                    "Cannot re-instanciate MsgCaptureManager!"};

template <typename Listener>
std::vector<Listener*> copyOf(const YList<Listener*>& list) {
  // The pointers are copied, not the listeners, so a listener must outlive any copy that still
  // names it.
  std::vector<Listener*> copy;
  copy.reserve(static_cast<size_t>(list.getCount()));
  for (int32_t i = 0; i < list.getCount(); ++i) copy.push_back(list[i]);
  return copy;
}

template <typename Listener>
int32_t positionIn(const YList<Listener*>& list, const Listener* listener) {
  for (int32_t i = 0; i < list.getCount(); ++i)
    if (list[i] == listener) return i;
  return -1;
}

}  // namespace

MsgCaptureManager* MsgCaptureManager::instance() {
  return g_singleton.Get([] {
    g_singleton.Constructed(new MsgCaptureManagerMac());
    g_singleton.Publish();
  });
}

bool MsgCaptureManager::IsInstanceAllocated() { return g_singleton.IsAllocated(); }

void MsgCaptureManager::markDestroyed() { g_singleton.Retire(this); }

MsgCaptureManager::MsgCaptureManager() = default;
MsgCaptureManager::~MsgCaptureManager() = default;

template <typename Listener>
bool MsgCaptureManager::start(YList<Listener*>& list, Listener* listener,
                              bool (MsgCaptureManager::*impl)()) {
  if (positionIn(list, listener) >= 0) return true;
  // The capture starts before the listener is added, so a failure leaves the list empty and the
  // next start tries again.
  if (list.getCount() == 0 && !(this->*impl)()) return false;
  list.add(listener);
  return true;
}

template <typename Listener>
bool MsgCaptureManager::stop(YList<Listener*>& list, Listener* listener,
                             bool (MsgCaptureManager::*impl)()) {
  const int32_t index = positionIn(list, listener);
  if (index < 0) return false;
  list.remove(index);
  // The listener is already off the list here, so the result of the platform stop does not change
  // what the caller gets.
  if (list.getCount() == 0) (this->*impl)();
  return true;
}

bool MsgCaptureManager::startKey(MsgCapture_KeyListener* listener) {
  YMutexLock guard(lock_);
  return start(keyListeners_, listener, &MsgCaptureManager::startKeyImpl);
}
bool MsgCaptureManager::startMouse(MsgCapture_MouseListener* listener) {
  YMutexLock guard(lock_);
  return start(mouseListeners_, listener, &MsgCaptureManager::startMouseImpl);
}
bool MsgCaptureManager::startShell(MsgCapture_ShellListener* listener) {
  YMutexLock guard(lock_);
  return start(shellListeners_, listener, &MsgCaptureManager::startShellImpl);
}
bool MsgCaptureManager::stopKey(MsgCapture_KeyListener* listener) {
  YMutexLock guard(lock_);
  return stop(keyListeners_, listener, &MsgCaptureManager::stopKeyImpl);
}
bool MsgCaptureManager::stopMouse(MsgCapture_MouseListener* listener) {
  YMutexLock guard(lock_);
  return stop(mouseListeners_, listener, &MsgCaptureManager::stopMouseImpl);
}
bool MsgCaptureManager::stopShell(MsgCapture_ShellListener* listener) {
  YMutexLock guard(lock_);
  return stop(shellListeners_, listener, &MsgCaptureManager::stopShellImpl);
}

bool MsgCaptureManager::isAssistiveDeviceAccessEnabled() { return sys::IsAccessibilityEnabled(); }

bool MsgCaptureManager::IsKeyCaptureRunning() {
  // The creation lock keeps the manager from going meanwhile.
  YRecursiveMutexLock hold(g_singleton.CreationLock());
  const MsgCaptureManager* manager = g_singleton.CurrentObjectLocked();
  if (manager == nullptr) return false;
  YMutexLock guard(manager->lock_);
  // A listener is added only after its capture has started, so a list that is not empty also means
  // that the platform capture was started.
  return manager->keyListeners_.getCount() > 0;
}

std::vector<MsgCapture_KeyListener*> MsgCaptureManager::keyListeners() const {
  YMutexLock guard(lock_);
  return copyOf(keyListeners_);
}
std::vector<MsgCapture_MouseListener*> MsgCaptureManager::mouseListeners() const {
  YMutexLock guard(lock_);
  return copyOf(mouseListeners_);
}
std::vector<MsgCapture_ShellListener*> MsgCaptureManager::shellListeners() const {
  YMutexLock guard(lock_);
  return copyOf(shellListeners_);
}
