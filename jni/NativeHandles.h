// Native handles: the Java long through which a Java object refers to a
// translator (TTransMsg) or to an incoming trigger or outgoing action
// (TTransAction) of the loaded project. The value is the object's address,
// widened with sign extension; 0 means no object. The project owns the
// object; Java neither owns nor counts it, and the library keeps no list of
// the handles it gave out.
//
// A handle ends when its object leaves the project (the translator deleted,
// its action replaced, the project closed or reloaded). The natives that take
// a handle therefore never use it as a pointer: they hand the address to the
// facade, which finds it among the project's live translators and actions,
// checks its kind and reads it under the project lock (app/QVFacade.h:
// readTranslator, readAction), or edits it in a named operation. A handle
// that names no such object raises IllegalArgumentException; handle 0 gives
// the native's neutral result without asking the facade.
//
// Locks: a read runs under the project's read lock, which must not ask for
// the write lock (a facade edit) and must not call back into Java: a
// callback that entered a native asking for the write lock would wait for
// itself. So the readers here give C++ values, and the Java values are made
// from them after the lock is released.
//
// Errors: jniHelpGetTranslator and jniHelpGetAction raise their Java
// exception and return null, as the nInit natives expect; the rest throw for
// the native frame (jni/NativeFrame.h).
//
// Threads: any Java thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include "app/QVFacade.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

class TTransAction;
class TTransMsg;

jlong jniHelpMakeHandle(const void* object);
// The address a handle holds; null for 0 and for a value that no address
// gives.
const void* jniHandleObject(jlong handle);

// The translator at the position, as the handle source of nInit of
// TTransMsg. Raises java/lang/Exception "Internal error: object pointer is
// NULL" without application object, or the facade's text
// (QVFacade::translatorAt), and returns null then.
TTransMsg* jniHelpGetTranslator(JNIEnv* env, jint preset, jint translator);

// The incoming trigger (incoming set) or outgoing action of the translator at
// the position, as the handle source of the action classes' nInit. Null
// without an exception when that side is empty. Raises the texts of
// jniHelpGetTranslator and of QVFacade::actionAt (an action of another type
// than the required one, unless that is kAnyActionType) and returns null
// then.
TTransAction* jniHelpGetAction(JNIEnv* env, jint preset, jint translator, jboolean incoming,
                               int32_t requiredType);

// The native frame with the facade, then: handle 0 gives the neutral
// result; otherwise read(object) runs on the handle's live object under the
// project's read lock, and its result is the native's.
template <typename Result, typename Read>
Result jniWithTranslator(JNIEnv* env, jlong handle, Result neutral, Read&& read) noexcept {
  return jniFacadeFrame(env, neutral, [&](QVFacade& facade) -> Result {
    if (handle == 0) return neutral;
    return facade.readTranslator(jniHandleObject(handle), read);
  });
}

// The same for an action of the required type (or any, kAnyActionType).
template <typename Result, typename Read>
Result jniWithAction(JNIEnv* env, jlong handle, int32_t requiredType, Result neutral,
                     Read&& read) noexcept {
  return jniFacadeFrame(env, neutral, [&](QVFacade& facade) -> Result {
    if (handle == 0) return neutral;
    return facade.readAction(jniHandleObject(handle), requiredType, read);
  });
}

// getter(const TTransMsg&) -> std::string, read through the translator's
// handle and handed to Java as a new string; handle 0 gives an empty
// string.
template <typename Getter>
jstring jniTranslatorText(JNIEnv* env, jlong handle, Getter&& getter) noexcept {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) -> jstring {
    std::string text;
    if (handle != 0) text = facade.readTranslator(jniHandleObject(handle), getter);
    return jniNewString(env, text);
  });
}

// The same through an action's handle, for the classes of one action kind:
// getter(const Action&), where Action is the class of the required type,
// which the facade has made sure of (kAnyActionType: TTransAction).
template <typename Action, typename Getter>
jstring jniActionText(JNIEnv* env, jlong handle, int32_t requiredType, Getter&& getter) noexcept {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) -> jstring {
    std::string text;
    if (handle != 0) {
      text = facade.readAction(jniHandleObject(handle), requiredType,
                               [&](const TTransAction& action) -> std::string {
                                 return getter(static_cast<const Action&>(action));
                               });
    }
    return jniNewString(env, text);
  });
}

// A field of an action of one kind as jniActionText reads it; neutral for
// handle 0.
template <typename Action, typename Result, typename Getter>
Result jniActionField(JNIEnv* env, jlong handle, int32_t requiredType, Result neutral,
                      Getter&& getter) noexcept {
  return jniWithAction(env, handle, requiredType, neutral,
                       [&](const TTransAction& action) -> Result {
                         return getter(static_cast<const Action&>(action));
                       });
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
