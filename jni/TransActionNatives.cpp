// Natives of the action classes that serve every kind: TTransAction (the
// delay of an outgoing action), TTransUnknownAction (the stored string) and
// TTransNoneAction (only its handle). Each reaches its action through its
// handle (jni/NativeHandles.h): the getters read it through the facade, the
// delay setters are facade edits.
#include <jni.h>

#include <cstdint>

#include "com_yelo_qv_jni_TTransAction.h"
#include "com_yelo_qv_jni_TTransNoneAction.h"
#include "com_yelo_qv_jni_TTransUnknownAction.h"
#include "engine/TransAction.h"
#include "engine/TransType.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeHandles.h"

// ---- TTransAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransAction_nInit(JNIEnv* env, jclass, jint preset,
                                                                jint translator,
                                                                jboolean incoming) {
  // The handle comes from position (preset, translator, side), and kAnyActionType puts no limit on
  // the kind of action found there. The delay belongs to every kind, so this class must not narrow
  // the lookup the way TTransNoneAction does.
  return jniActionHandle(env, preset, translator, incoming, kAnyActionType);
}

// The unit goes to Java as a plain number, the same numbering that nSetActionDelayType takes back.
// 0 is the fallback result passed to the helper.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayType(JNIEnv* env, jclass,
                                                                             jlong handle) {
  return jniWithAction(env, handle, kAnyActionType, jint{0},
                       [](const TTransAction& action) -> jint { return action.getDelayUnit(); });
}

// The number alone is ambiguous: it is either a literal delay or the index of a variable. A caller
// has to ask nGetActionDelayIsVar as well before it can interpret the result.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayValue(JNIEnv* env, jclass,
                                                                              jlong handle) {
  return jniWithAction(
      env, handle, kAnyActionType, jint{0},
      [](const TTransAction& action) -> jint { return action.getDelay().getNumberOrVarIndex(); });
}

// Tells which meaning the result of nGetActionDelayValue has. The fallbacks of the two getters
// agree: false here and 0 there read together as the literal number 0.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayIsVar(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  return jniWithAction(
      env, handle, kAnyActionType, jboolean{JNI_FALSE},
      [](const TTransAction& action) { return jniBoolean(action.getDelay().isVar()); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_TTransAction_nSetActionDelayType(JNIEnv* env, jclass,
                                                                             jlong handle,
                                                                             jint unit) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Handle 0 stands for no action: the call then ends without an edit, and jniHandleObject is
    // not asked to turn 0 into an object. The test sits inside the frame, so the frame is entered
    // even when there is nothing to change.
    if (handle != 0) facade.setActionDelayUnit(jniHandleObject(handle), unit);
  });
}

// The flag and the value travel in one edit because each gives the other its meaning. Setting them
// one after the other would let a literal 5 be read as variable index 5 in between.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_TTransAction_nSetActionDelay(JNIEnv* env, jclass,
                                                                         jlong handle,
                                                                         jboolean isVar,
                                                                         jint value) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    if (handle != 0) facade.setActionDelay(jniHandleObject(handle), jniIsTrue(isVar), value);
  });
}

// ---- TTransUnknownAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransUnknownAction_nInit(JNIEnv* env, jclass,
                                                                       jint preset, jint translator,
                                                                       jboolean incoming) {
  // Any kind is accepted here too, so the handle may refer to an action of a known kind.
  return jniActionHandle(env, preset, translator, incoming, kAnyActionType);
}

// In a JNI symbol "_1" encodes an underscore, so this binds to the Java method __getExportString.
// The odd spelling has to stay, or the Java method no longer finds its native.
JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_TTransUnknownAction__1_1getExportString(JNIEnv* env, jclass, jlong handle) {
  // The lambda takes the base type TTransAction, which matches kAnyActionType: no particular
  // derived class may be assumed for the object behind the handle.
  return jniActionText<TTransAction>(env, handle, kAnyActionType, [](const TTransAction& action) {
    return action.exportToString();
  });
}

// ---- TTransNoneAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransNoneAction_nInit(JNIEnv* env, jclass,
                                                                    jint preset, jint translator,
                                                                    jboolean incoming) {
  // Unlike the other two nInit functions, this one names a single kind, ttNone, for the lookup.
  return jniActionHandle(env, preset, translator, incoming, ttNone);
}
