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

#include "app/QVHighLevel.h"
#include "engine/PresetHandler.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"
#include "jni/NativeHandles.h"

template <typename Result, typename Body>
Result jniWithProject(JNIEnv* env, THandleUse use, Result neutral, Body&& body) noexcept {
  return jniMasterFrame(env, neutral, [&](QVHighLevel& master) -> Result {
    TPresetHandler& project = ProjectOfHandles(master);
    THandleLock lock(project, use);
    return jniResultOf(neutral, body, project);
  });
}

// getter(TTransMsg&) -> std::string, read through the translator's handle.
template <typename Getter>
jstring jniTranslatorText(JNIEnv* env, jlong handle, Getter&& getter) noexcept {
  return jniMasterFrame(env, jstring{}, [&](QVHighLevel& master) -> jstring {
    std::string text;
    if (handle != 0) {
      TPresetHandler& project = ProjectOfHandles(master);
      THandleLock lock(project, THandleUse::read);
      text = getter(RequireTranslator(project, handle));
    }
    return jniNewString(env, text);
  });
}

// getter(TTransAction&) -> std::string, read through the action's handle;
// the action must be of the required type (or any, kAnyActionType).
template <typename Getter>
jstring jniActionText(JNIEnv* env, jlong handle, int32_t requiredType, Getter&& getter) noexcept {
  return jniMasterFrame(env, jstring{}, [&](QVHighLevel& master) -> jstring {
    std::string text;
    if (handle != 0) {
      TPresetHandler& project = ProjectOfHandles(master);
      THandleLock lock(project, THandleUse::read);
      text = getter(RequireAction(project, handle, requiredType));
    }
    return jniNewString(env, text);
  });
}

// The same for the classes of one action kind: getter(const Action&), where
// Action is the class of the required type, which the handle check has made
// sure of. jniActionField gives neutral for handle 0.
template <typename Action, typename Getter>
jstring jniActionKindText(JNIEnv* env, jlong handle, int32_t requiredType,
                          Getter&& getter) noexcept {
  return jniActionText(env, handle, requiredType, [&](const TTransAction& action) {
    return getter(static_cast<const Action&>(action));
  });
}

template <typename Action, typename Result, typename Getter>
Result jniActionField(JNIEnv* env, jlong handle, int32_t requiredType, Result neutral,
                      Getter&& getter) noexcept {
  return jniWithAction(
      env, handle, requiredType, THandleUse::read, neutral,
      [&](TTransAction& action) -> Result { return getter(static_cast<const Action&>(action)); });
}

// nInit of an action class: the handle of the translator's incoming trigger
// (incoming set) or outgoing action of the required type, through
// jniHelpGetAction with its texts; 0 for an empty side or a failure.
inline jlong jniActionHandle(JNIEnv* env, jint preset, jint translator, jboolean incoming,
                             int32_t requiredType) noexcept {
  return jniFrame(env, jlong{0}, [&] {
    return jniHelpMakeHandle(jniHelpGetAction(env, preset, translator, incoming, requiredType));
  });
}
