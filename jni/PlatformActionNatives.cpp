// Natives of the action classes of the keyboard, the mouse and the document
// opener: TTransKeyAction, TTransMouseAction and TTransExecuteFileAction.
// The getters read the action through its handle, which the facade looks up
// and reads under the project's read lock; a handle that names no live
// action of the class's type raises IllegalArgumentException
// (jni/NativeHandles.h), handle 0 gives the neutral value.
// TTransMouseAction's nCreateTranslation installs a new mouse action through
// the facade, which also gives the default key repeat.
#include <jni.h>

#include <cstdint>

#include "actions/ExecuteFileAction.h"
#include "actions/KeyAction.h"
#include "actions/MouseAction.h"
#include "app/QVFacade.h"
#include "com_yelo_qv_jni_TTransExecuteFileAction.h"
#include "com_yelo_qv_jni_TTransKeyAction.h"
#include "com_yelo_qv_jni_TTransMouseAction.h"
#include "engine/TransType.h"
#include "engine/VarOrNumber.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"
#include "jni/NativeHandles.h"

namespace {

// What the handle getters give for handle 0.
constexpr jint kNeutralRepeatValue = 1000;

// The mouse action's value that `which` names (0 x, 1 y, 2 wheel delta);
// null for any other.
const TVarOrNumber* mouseValue(const TTransMouseAction& action, jint which) {
  // The addresses point at what the getters return by reference, so callers use them only inside
  // the read callback, while the project lock is held. Null lets a caller answer an unknown
  // selector with a plain value instead of an exception.
  switch (which) {
    case 0: return &action.getX();
    case 1: return &action.getY();
    case 2: return &action.getWheelDelta();
    default: return nullptr;
  }
}

}  // namespace

// ---- TTransKeyAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransKeyAction_nInit(JNIEnv* env, jclass, jint preset,
                                                                   jint translator,
                                                                   jboolean incoming) {
  // An empty side and a failure both come back as 0, because the null from jniHelpGetAction turns
  // into handle 0. Only the failure leaves a Java exception pending, for example when the action
  // there is not a ttKeystroke.
  return jniActionHandle(env, preset, translator, incoming, ttKeystroke);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransKeyAction__1_1getKeyType(JNIEnv* env, jclass,
                                                                           jlong handle) {
  return jniActionField<TTransKeyAction>(
      env, handle, ttKeystroke, jint{0}, [](const TTransKeyAction& action) -> jint {
        const TTransKeyActionType kind = action.getKeyActionType();
        // Only key down and key up go out under their own enum values. Any other kind is reported
        // as 0, the same answer as for handle 0.
        return kind == katKeyDown || kind == katKeyUp ? kind : 0;
      });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransKeyAction__1_1getRepeatEnabled(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong handle) {
  // The repeat setting is compared with 0, so every nonzero value reaches Java as true.
  return jniActionField<TTransKeyAction>(
      env, handle, ttKeystroke, jboolean{JNI_FALSE},
      [](const TTransKeyAction& action) { return jniBoolean(action.getRepeat() != 0); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransKeyAction__1_1getRepeatDelay(JNIEnv* env, jclass,
                                                                               jlong handle) {
  // Handle 0 gives 1000 here and not 0, although the repeat itself is reported as off for that
  // handle.
  return jniActionField<TTransKeyAction>(
      env, handle, ttKeystroke, kNeutralRepeatValue,
      [](const TTransKeyAction& action) -> jint { return action.getRepeatDelay(); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransKeyAction__1_1getRepeatSpeed(JNIEnv* env, jclass,
                                                                               jlong handle) {
  // The neutral value is shared with the delay getter. A result of 1000 therefore does not tell
  // Java whether the handle was 0 or the action holds that number.
  return jniActionField<TTransKeyAction>(
      env, handle, ttKeystroke, kNeutralRepeatValue,
      [](const TTransKeyAction& action) -> jint { return action.getRepeatSpeed(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransKeyAction__1_1getKeyStroke(JNIEnv* env, jclass,
                                                                                jlong handle) {
  // The display text is built as a C++ string under the read lock, and the Java string is made
  // from it after the lock is released. Handle 0 gives an empty string, while a failure gives null
  // with an exception pending.
  return jniActionText<TTransKeyAction>(
      env, handle, ttKeystroke,
      [](const TTransKeyAction& action) { return action.GetKeySequence().DisplayText(); });
}

JNIEXPORT jint JNICALL
Java_com_yelo_qv_jni_TTransKeyAction__1_1getDefaultKeyRepeatSpeed(JNIEnv* env, jclass) {
  // The default comes from a static function of the facade, so the plain frame is enough: no
  // handle is looked up and the frame does not ask for the application object.
  return jniFrame(env, jint{0}, [] { return QVFacade::getDefaultKeyRepeatSpeed(); });
}

JNIEXPORT jint JNICALL
Java_com_yelo_qv_jni_TTransKeyAction__1_1getDefaultKeyRepeatInitialDelay(JNIEnv* env, jclass) {
  // The neutral 0 is returned when an exception was already pending or leaves the body. It is
  // unrelated to the 1000 that the handle getters use.
  return jniFrame(env, jint{0}, [] { return QVFacade::getDefaultKeyRepeatInitialDelay(); });
}

// ---- TTransMouseAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nInit(JNIEnv* env, jclass,
                                                                     jint preset, jint translator,
                                                                     jboolean incoming) {
  // The type is checked here and again at each later read, since the getters below pass ttMouse
  // along with the handle. A handle whose action has since been replaced is thus caught by the
  // lookup and not followed as a pointer.
  return jniActionHandle(env, preset, translator, incoming, ttMouse);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nGetActionType(JNIEnv* env, jclass,
                                                                             jlong handle) {
  // The action type goes out as the number the action gives, without the filtering that the key
  // type gets above.
  return jniActionField<TTransMouseAction>(
      env, handle, ttMouse, jint{0},
      [](const TTransMouseAction& action) -> jint { return action.getMouseActionType(); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nGetButtonIndex(JNIEnv* env, jclass,
                                                                              jlong handle) {
  // The index is passed on unchanged. Handle 0 also gives 0, so the result alone does not show
  // that an action was read.
  return jniActionField<TTransMouseAction>(
      env, handle, ttMouse, jint{0},
      [](const TTransMouseAction& action) -> jint { return action.getButtonIndex(); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nVarOrNumberValue(JNIEnv* env, jclass,
                                                                                jlong handle,
                                                                                jint which) {
  return jniActionField<TTransMouseAction>(env, handle, ttMouse, jint{0},
                                           [&](const TTransMouseAction& action) -> jint {
                                             // With which 2 this reads the wheel delta; with which
                                             // 3 there is no value and the result is 0. Whether
                                             // the number is a plain number or a variable's index
                                             // is told by nVarOrNumberIsVar for the same selector.
                                             // Each of the two calls takes the read lock for
                                             // itself.
                                             const TVarOrNumber* value = mouseValue(action, which);
                                             return value ? value->getNumberOrVarIndex() : 0;
                                           });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nVarOrNumberIsVar(JNIEnv* env,
                                                                                    jclass,
                                                                                    jlong handle,
                                                                                    jint which) {
  return jniActionField<TTransMouseAction>(env, handle, ttMouse, jboolean{JNI_FALSE},
                                           [&](const TTransMouseAction& action) {
                                             const TVarOrNumber* value = mouseValue(action, which);
                                             // The null test must come first, as it keeps isVar
                                             // from being called for an unknown selector, which
                                             // then counts as no variable.
                                             return jniBoolean(value != nullptr && value->isVar());
                                           });
}

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransMouseAction_nCreateTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming, jint type,
    jboolean xIsVar, jint x, jboolean yIsVar, jint y, jint button, jboolean wheelIsVar,
    jint wheel) {
  // There is no handle to look up yet, so the body gets the facade itself. If the creation throws,
  // the frame raises the Java exception and returns handle 0.
  return jniFacadeFrame(env, jlong{0}, [&](QVFacade& facade) {
    // Flags and numbers alternate in this call, and C++ converts silently between bool and
    // integers, so a swapped pair can still compile. Keep the order: x, y, button, wheel, with
    // each flag before its number. The returned handle is the one to use from then on, because the
    // handle of a replaced action has ended.
    return jniHelpMakeHandle(facade.createMouseTranslation(
        preset, translator, jniIsTrue(incoming), type, jniIsTrue(xIsVar), x, jniIsTrue(yIsVar), y,
        button, jniIsTrue(wheelIsVar), wheel));
  });
}

// ---- TTransExecuteFileAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransExecuteFileAction_nInit(JNIEnv* env, jclass,
                                                                           jint preset,
                                                                           jint translator,
                                                                           jboolean incoming) {
  // Requiring ttExecute here is what lets the getters below treat the object as a
  // TTransExecuteFileAction.
  return jniActionHandle(env, preset, translator, incoming, ttExecute);
}

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_TTransExecuteFileAction__1_1getFileName(JNIEnv* env, jclass, jlong handle) {
  // The lambda runs only after the facade has checked the type, which the static cast in
  // jniActionText relies on. The type constant and the template argument must therefore be changed
  // together.
  return jniActionText<TTransExecuteFileAction>(
      env, handle, ttExecute,
      [](const TTransExecuteFileAction& action) { return action.GetFilename(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransExecuteFileAction__1_1getParams(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong handle) {
  // As with the file name, the text is copied out under the read lock and is empty for handle 0.
  return jniActionText<TTransExecuteFileAction>(
      env, handle, ttExecute,
      [](const TTransExecuteFileAction& action) { return action.GetParams(); });
}
