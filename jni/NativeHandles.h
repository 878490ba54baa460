// Native handles: the Java long through which a Java object refers to a
// translator (TTransMsg) or to an incoming trigger or outgoing action
// (TTransAction) of the loaded project. The value is the object's address,
// widened with sign extension; 0 means no object. The project owns the
// object; Java neither owns nor counts it, and the library keeps no list of
// the handles it gave out.
//
// A handle ends when its object leaves the project (the translator deleted,
// its action replaced, the project closed or reloaded). The natives that take
// a handle therefore look it up: jniWithTranslator and jniWithAction take the
// project lock, find the object among the project's live translators and
// actions, check its kind, and run the native's work on it with the lock
// held. A handle that names no such object raises IllegalArgumentException
// and is never dereferenced; handle 0 gives the native's neutral result. An
// address that a new object of the project took over names that object: the
// native works on a live object, never on freed memory.
//
// Locks: THandleUse::read holds the project's read lock, THandleUse::change
// the write lock with the MIDI notices held back (app/QVProjectEdit.h). Work
// under the read lock must not ask for the write lock (a facade edit), and no
// work may call back into Java while the lock is held: a callback that
// entered a native asking for the write lock would wait for itself.
//
// Errors: jniHelpGetTranslator and jniHelpGetAction raise their Java
// exception and return null, as the nInit natives expect; the rest throw for
// the native frame (jni/NativeFrame.h).
//
// Threads: any Java thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <optional>

#include "app/QVHighLevel.h"
#include "app/QVProjectEdit.h"
#include "engine/PresetHandler.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

class TTransAction;
class TTransMsg;

// The required type that accepts an action of every type.
inline constexpr int32_t kAnyActionType = -1;

jlong jniHelpMakeHandle(const void* object);

// The translator at the position, as the handle source of nInit of
// TTransMsg. Raises java/lang/Exception "Internal error: object pointer is
// NULL" without application object, "Internal error: index out of bounds
// (translator=%d, preset=%d)" for a negative index, or the facade's lookup
// text, and returns null then.
TTransMsg* jniHelpGetTranslator(JNIEnv* env, jint preset, jint translator);

// The incoming trigger (incoming set) or outgoing action of the translator at
// the position, as the handle source of the action classes' nInit. Null
// without an exception when that side is empty. Raises the texts of
// jniHelpGetTranslator, and "Internal Error: %d.%d: TransAction of type %d
// requested, but got type %d!" when requiredType is not kAnyActionType and
// differs from the action's type; returns null then.
TTransAction* jniHelpGetAction(JNIEnv* env, jint preset, jint translator, jboolean incoming,
                               int32_t requiredType);

class QVJNIUtil {
 public:
  // Null without application object; else getTransMsgFromPreset, whose
  // failures pass on as Exception.
  static TTransMsg* getTranslator(int32_t preset, int32_t translator);
};

// The project's translator whose handle this is, or null. The caller holds
// the project lock.
TTransMsg* FindTranslatorByHandle(const TPresetHandler& project, jlong handle);
// The project's incoming trigger or outgoing action whose handle this is, or
// null. The caller holds the project lock.
TTransAction* FindActionByHandle(const TPresetHandler& project, jlong handle);

enum class THandleUse { read, change };

// The project lock for one use of a handle.
class THandleLock {
 public:
  THandleLock(TPresetHandler& project, THandleUse use);

 private:
  std::optional<TProjectLockScope> readLock_;
  std::optional<TQVProjectEdit> edit_;
};

// Under the lock: the live translator of the handle; IllegalArgumentException
// "Internal error: the handle names no translator of the project" otherwise.
TTransMsg& RequireTranslator(const TPresetHandler& project, jlong handle);
// Under the lock: the live action of the handle, of the required type (or
// any with kAnyActionType); IllegalArgumentException "Internal error: the
// handle names no action of the project" or "Internal error: the handle
// names an action of type %d, not of type %d" otherwise.
TTransAction& RequireAction(const TPresetHandler& project, jlong handle, int32_t requiredType);
// The application object's project; once the object is closed, Exception
// "internal error: the application object is closed".
TPresetHandler& ProjectOfHandles(QVHighLevel& master);

// The native frame with the application object, then: handle 0 gives the
// neutral result; otherwise body(object) runs under the lock of the use.
template <typename Result, typename Body>
Result jniWithTranslator(JNIEnv* env, jlong handle, THandleUse use, Result neutral,
                         Body&& body) noexcept {
  return jniMasterFrame(env, neutral, [&](QVHighLevel& master) -> Result {
    if (handle == 0) return neutral;
    TPresetHandler& project = ProjectOfHandles(master);
    THandleLock lock(project, use);
    return jniResultOf(neutral, body, RequireTranslator(project, handle));
  });
}

template <typename Result, typename Body>
Result jniWithAction(JNIEnv* env, jlong handle, int32_t requiredType, THandleUse use,
                     Result neutral, Body&& body) noexcept {
  return jniMasterFrame(env, neutral, [&](QVHighLevel& master) -> Result {
    if (handle == 0) return neutral;
    TPresetHandler& project = ProjectOfHandles(master);
    THandleLock lock(project, use);
    return jniResultOf(neutral, body, RequireAction(project, handle, requiredType));
  });
}
