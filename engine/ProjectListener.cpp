#include "engine/ProjectListener.h"

#include <atomic>

void TProjectRawListener::OnProjectInstanceDestroyed(TPresetHandler* /*project*/) {}

void TProjectListenerSnapshot::Append(TProjectRawListener* listener) {
  if (count_ < kInline) {
    inline_[count_] = listener;
  } else {
    overflow_.push_back(listener);
  }
  ++count_;
}

bool TProjectListenerList::Add(TProjectRawListener* listener) {
  if (listener == nullptr) return false;
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < items_.getCount(); ++i) {
    if (items_[i] == listener) return false;
  }
  items_.add(listener);
  return true;
}

bool TProjectListenerList::Remove(TProjectRawListener* listener) {
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < items_.getCount(); ++i) {
    if (items_[i] == listener) return items_.remove(i);
  }
  return false;
}

void TProjectListenerList::Clear() {
  YMutexLock guard(lock_);
  items_.clear();
}

int32_t TProjectListenerList::GetCount() const {
  YMutexLock guard(lock_);
  return items_.getCount();
}

void TProjectListenerList::TakeSnapshot(TProjectListenerSnapshot& snapshot) const {
  snapshot.Clear();
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < items_.getCount(); ++i) snapshot.Append(items_[i]);
}

// Constant-initialised, so that listeners registering from static
// initialisers of other units find it ready.
constinit TProjectListenerList g_ProjectListeners;

namespace {

// Set when g_ProjectListeners is gone; a trivially destructible flag stays
// readable for destructors of other units that run later.
constinit std::atomic<bool> g_listenersDestroyed{false};

// Defined after the list, so it is destroyed first and marks the list gone.
struct ListenersDestroyedMarker {
  constexpr ListenersDestroyedMarker() = default;
  ~ListenersDestroyedMarker() { g_listenersDestroyed.store(true); }
};
constinit ListenersDestroyedMarker g_listenersMarker;

}  // namespace

void RegisterGlobalPresetChangeListener(TProjectRawListener* listener) {
  if (g_listenersDestroyed.load()) return;
  g_ProjectListeners.Add(listener);
}

void UnregisterGlobalPresetChangeListener(TProjectRawListener* listener) {
  if (g_listenersDestroyed.load()) return;
  g_ProjectListeners.Remove(listener);
}

void SnapshotGlobalPresetChangeListeners(TProjectListenerSnapshot& snapshot) {
  if (g_listenersDestroyed.load()) {
    snapshot.Clear();
    return;
  }
  g_ProjectListeners.TakeSnapshot(snapshot);
}
