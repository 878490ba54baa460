// The project as the natives of the model, action and MIDI classes reach
// it: the native frame with the application object, then the project lock
// for the use (THandleUse::read: the read lock; THandleUse::change: the
// write lock with the MIDI notices held back, app/QVProjectEdit.h), then the
// native's work on the project. Every edit these natives make runs in the
// change form, so it races neither the engine's walk nor another edit.
//
// The lock is held only while the body runs. A body must not call into Java
// code (a callback or a factory method): Java could enter a native that
// asks for the write lock and wait for itself. Natives that call Java
// collect what they need under the lock and call after it.
//
// The text helpers read a text through a handle (jni/NativeHandles.h) and
// hand it to Java as a new string; handle 0 gives an empty string.
//
// Errors: as the native frame (jni/NativeFrame.h); after Close of the
// application object, Exception "internal error: the application object is
// closed".
//
// Threads: any Java thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include <optional>
#include "app/QVHighLevel.h"
#include "app/QVProjectEdit.h"
#include "base/Exception.h"
#include "engine/PresetHandler.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"
#include "jni/NativeHandles.h"

enum class THandleUse { read, change };

// The project lock for one use.
class THandleLock {
 public:
  THandleLock(TPresetHandler& project, THandleUse use) {
    if (use == THandleUse::change) {
      edit_.emplace(project);
    } else {
      readLock_.emplace(project.getProjectLock(), 0);
    }
  }

 private:
  std::optional<TProjectLockScope> readLock_;
  std::optional<TQVProjectEdit> edit_;
};

inline TPresetHandler& ProjectOfHandles(QVHighLevel& master) {
  TPresetHandler* project = master.GetPresetHandler();
  if (project == nullptr) throw Exception("internal error: the application object is closed");
  return *project;
}

template <typename Result, typename Body>
Result jniWithProject(JNIEnv* env, THandleUse use, Result neutral, Body&& body) noexcept {
  return jniMasterFrame(env, neutral, [&](QVHighLevel& master) -> Result {
    TPresetHandler& project = ProjectOfHandles(master);
    THandleLock lock(project, use);
    return jniResultOf(neutral, body, project);
  });
}
