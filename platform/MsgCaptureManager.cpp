#include "platform/MsgCaptureManager.h"

#include <atomic>
#include <mutex>

#include "base/Exception.h"
#include "platform/MsgCaptureManagerMac.h"
#include "sys/HidService.h"

namespace {

std::mutex g_instanceMutex;
std::atomic<MsgCaptureManager*> g_instance{nullptr};
std::atomic<bool> g_destroyed{false};

template <typename Listener>
std::vector<Listener*> copyOf(const YList<Listener*>& list) {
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
  MsgCaptureManager* manager = g_instance.load(std::memory_order_acquire);
  if (manager != nullptr) return manager;
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_destroyed.load()) throw Exception("Cannot re-instanciate MsgCaptureManager!");
  manager = g_instance.load(std::memory_order_acquire);
  if (manager == nullptr) {
    manager = new MsgCaptureManagerMac();
    g_instance.store(manager, std::memory_order_release);
  }
  return manager;
}

bool MsgCaptureManager::IsInstanceAllocated() {
  return g_instance.load(std::memory_order_acquire) != nullptr;
}

void MsgCaptureManager::markDestroyed() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  g_instance.store(nullptr);
  g_destroyed.store(true);
}

MsgCaptureManager::MsgCaptureManager() = default;
MsgCaptureManager::~MsgCaptureManager() = default;

template <typename Listener>
bool MsgCaptureManager::start(YList<Listener*>& list, Listener* listener,
                              bool (MsgCaptureManager::*impl)()) {
  std::lock_guard<std::mutex> guard(lock_);
  if (positionIn(list, listener) >= 0) return true;
  if (list.getCount() == 0 && !(this->*impl)()) return false;
  list.add(listener);
  return true;
}

template <typename Listener>
bool MsgCaptureManager::stop(YList<Listener*>& list, Listener* listener,
                             bool (MsgCaptureManager::*impl)()) {
  std::lock_guard<std::mutex> guard(lock_);
  const int32_t index = positionIn(list, listener);
  if (index < 0) return false;
  list.remove(index);
  if (list.getCount() == 0) (this->*impl)();
  return true;
}

bool MsgCaptureManager::startKey(MsgCapture_KeyListener* listener) {
  return start(keyListeners_, listener, &MsgCaptureManager::startKeyImpl);
}
bool MsgCaptureManager::startMouse(MsgCapture_MouseListener* listener) {
  return start(mouseListeners_, listener, &MsgCaptureManager::startMouseImpl);
}
bool MsgCaptureManager::startShell(MsgCapture_ShellListener* listener) {
  return start(shellListeners_, listener, &MsgCaptureManager::startShellImpl);
}
bool MsgCaptureManager::stopKey(MsgCapture_KeyListener* listener) {
  return stop(keyListeners_, listener, &MsgCaptureManager::stopKeyImpl);
}
bool MsgCaptureManager::stopMouse(MsgCapture_MouseListener* listener) {
  return stop(mouseListeners_, listener, &MsgCaptureManager::stopMouseImpl);
}
bool MsgCaptureManager::stopShell(MsgCapture_ShellListener* listener) {
  return stop(shellListeners_, listener, &MsgCaptureManager::stopShellImpl);
}

bool MsgCaptureManager::isAssistiveDeviceAccessEnabled() { return sys::IsAccessibilityEnabled(); }

std::vector<MsgCapture_KeyListener*> MsgCaptureManager::keyListeners() const {
  std::lock_guard<std::mutex> guard(lock_);
  return copyOf(keyListeners_);
}
std::vector<MsgCapture_MouseListener*> MsgCaptureManager::mouseListeners() const {
  std::lock_guard<std::mutex> guard(lock_);
  return copyOf(mouseListeners_);
}
std::vector<MsgCapture_ShellListener*> MsgCaptureManager::shellListeners() const {
  std::lock_guard<std::mutex> guard(lock_);
  return copyOf(shellListeners_);
}
