// Change notices of the project: TProjectRawListener, the interface through
// which the project (TPresetHandler) announces changes; TProjectListenerList,
// the ordered listener list each project keeps and the process-wide list
// `g_ProjectListeners` shares; and the registration of process-wide
// listeners.
//
// Ownership: no list owns its listeners. A listener removes itself before it
// is destroyed; a notice that was already going out on another thread when
// the listener was removed may still reach it, so a listener removes itself
// while no other thread changes the project.
//
// Threads: the lists take their own short mutex for every change and to take
// a snapshot; notices go out from the snapshot with that mutex released, so
// a listener may add or remove listeners (itself included) while it is
// called. A notice runs on the thread that made the change; see
// engine/PresetHandler.h for which project locks are held then. Taking a
// snapshot of up to 16 listeners allocates nothing.
//
// Errors: nothing here throws; what a listener throws passes to the caller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/YList.h"
#include "primitives/YMutex.h"

class TPresetHandler;
class TTransList;
class TTransMsg;

class TProjectRawListener {
 public:
  // A project was started (StartProject).
  virtual void OnProjectLoaded(TPresetHandler* project) = 0;
  // A non-empty project was closed.
  virtual void OnProjectClosed(TPresetHandler* project) = 0;
  // A project text, the file name, the default ports or the route table
  // changed, or the presets were removed on close.
  virtual void OnProjectPropertyChange(TPresetHandler* project) = 0;
  // Presets were added, removed, moved or sorted.
  virtual void OnProjectPresetListChange(TPresetHandler* project) = 0;
  // A preset was activated or deactivated; index is its position in the
  // project, -1 when it is in none.
  virtual void OnPresetActiveChange(TPresetHandler* project, TTransList* preset, int32_t index) = 0;
  // A preset's name, active flag, always-active flag or default ports
  // changed; preset null after an exclusive switch to none.
  virtual void OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) = 0;
  // Translators were added, removed, moved or replaced in a preset, or the
  // preset was cleared or copied.
  virtual void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) = 0;
  // A translator's actions changed.
  virtual void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                        TTransMsg* translator) = 0;
  // The project object is being destroyed. Does nothing by default.
  virtual void OnProjectInstanceDestroyed(TPresetHandler* project);

 protected:
  ~TProjectRawListener() = default;
};

// A copy of a listener list taken for sending one notice.
class TProjectListenerSnapshot {
 public:
  TProjectListenerSnapshot() = default;
  TProjectListenerSnapshot(const TProjectListenerSnapshot&) = delete;
  TProjectListenerSnapshot& operator=(const TProjectListenerSnapshot&) = delete;

  int32_t GetCount() const { return count_; }
  void Clear() {
    count_ = 0;
    overflow_.clear();
  }
  TProjectRawListener* operator[](int32_t index) const {
    return index < kInline ? inline_[index] : overflow_[index - kInline];
  }

 private:
  friend class TProjectListenerList;
  static constexpr int32_t kInline = 16;

  void Append(TProjectRawListener* listener);

  std::array<TProjectRawListener*, kInline> inline_{};
  std::vector<TProjectRawListener*> overflow_;
  int32_t count_ = 0;
};

class TProjectListenerList {
 public:
  constexpr TProjectListenerList() = default;
  TProjectListenerList(const TProjectListenerList&) = delete;
  TProjectListenerList& operator=(const TProjectListenerList&) = delete;
  virtual ~TProjectListenerList() = default;

  // Appends the listener unless it is null or already listed; true when
  // added.
  bool Add(TProjectRawListener* listener);
  // Removes the listener; false when it was not listed.
  bool Remove(TProjectRawListener* listener);
  void Clear();
  int32_t GetCount() const;
  // Replaces the snapshot's contents by the listeners as they are now, in
  // list order.
  void TakeSnapshot(TProjectListenerSnapshot& snapshot) const;

 private:
  mutable YMutex lock_;
  YList<TProjectRawListener*> items_ Y_GUARDED_BY(lock_);
};

// The process-wide project listeners, told after each project's own
// listeners. Shared by all projects; listeners are not owned.
extern TProjectListenerList g_ProjectListeners;

// Appends the listener to g_ProjectListeners unless it is already there.
void RegisterGlobalPresetChangeListener(TProjectRawListener* listener);
// Removes it; does nothing once the list has been destroyed at unload.
void UnregisterGlobalPresetChangeListener(TProjectRawListener* listener);
// Every listener of g_ProjectListeners, in order, into the snapshot (empty
// once the list has been destroyed).
void SnapshotGlobalPresetChangeListeners(TProjectListenerSnapshot& snapshot);
