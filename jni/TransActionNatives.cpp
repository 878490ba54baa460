// Natives of the action classes that serve every kind: TTransAction (the
// delay of an outgoing action), TTransUnknownAction (the stored string) and
// TTransNoneAction (only its handle). Reads run under the project's read
// lock, the delay setters under the write lock; each checks its handle
// (jni/NativeHandles.h).
#include <jni.h>

#include <cstdint>

#include "base/UString.h"
#include "com_yelo_qv_jni_TTransAction.h"
#include "com_yelo_qv_jni_TTransNoneAction.h"
#include "com_yelo_qv_jni_TTransUnknownAction.h"
#include "engine/TransAction.h"
#include "engine/TransType.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeHandles.h"
#include "jni/ProjectAccess.h"

// ---- TTransAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransAction_nInit(JNIEnv* env, jclass, jint preset,
                                                                jint translator,
                                                                jboolean incoming) {
  return jniActionHandle(env, preset, translator, incoming, kAnyActionType);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayType(JNIEnv* env, jclass,
                                                                             jlong handle) {
  return jniWithAction(env, handle, kAnyActionType, THandleUse::read, jint{0},
                       [](TTransAction& action) -> jint { return action.getDelayUnit(); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayValue(JNIEnv* env, jclass,
                                                                              jlong handle) {
  return jniWithAction(
      env, handle, kAnyActionType, THandleUse::read, jint{0},
      [](TTransAction& action) -> jint { return action.getDelay().getNumberOrVarIndex(); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransAction_nGetActionDelayIsVar(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  return jniWithAction(env, handle, kAnyActionType, THandleUse::read, jboolean{JNI_FALSE},
                       [](TTransAction& action) { return jniBoolean(action.getDelay().isVar()); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_TTransAction_nSetActionDelayType(JNIEnv* env, jclass,
                                                                             jlong handle,
                                                                             jint unit) {
  jniWithAction(
      env, handle, kAnyActionType, THandleUse::change, kNoResult, [&](TTransAction& action) {
        if (unit < DelayUnitNone || unit > DelayUnitMilliseconds) {
          throw JniIllegalArgument(Format("Internal error: delay unit %d is not 0, 1 or 2", unit));
        }
        action.setDelayUnit(unit);
      });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_TTransAction_nSetActionDelay(JNIEnv* env, jclass,
                                                                         jlong handle,
                                                                         jboolean isVar,
                                                                         jint value) {
  jniWithAction(env, handle, kAnyActionType, THandleUse::change, kNoResult,
                [&](TTransAction& action) { action.setDelay(jniHelpVarOrNumber(isVar, value)); });
}

// ---- TTransUnknownAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransUnknownAction_nInit(JNIEnv* env, jclass,
                                                                       jint preset, jint translator,
                                                                       jboolean incoming) {
  return jniActionHandle(env, preset, translator, incoming, kAnyActionType);
}

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_TTransUnknownAction__1_1getExportString(JNIEnv* env, jclass, jlong handle) {
  return jniActionText(env, handle, kAnyActionType,
                       [](const TTransAction& action) { return action.exportToString(); });
}

// ---- TTransNoneAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransNoneAction_nInit(JNIEnv* env, jclass,
                                                                    jint preset, jint translator,
                                                                    jboolean incoming) {
  return jniActionHandle(env, preset, translator, incoming, ttNone);
}
