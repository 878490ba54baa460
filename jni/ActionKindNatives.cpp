// Natives of the action classes of one kind each: TTransMidiAction,
// TTransTimerAction, TTransChangePresetAction and TTransSpecialAction. The
// getters read the action through its handle, which the facade looks up and
// reads under the project's read lock; a handle that names no live action
// of the class's type raises IllegalArgumentException (jni/NativeHandles.h),
// handle 0 gives the neutral value.
#include <jni.h>

#include <string>

#include "base/Exception.h"
#include "base/UString.h"
#include "com_yelo_qv_jni_TTransChangePresetAction.h"
#include "com_yelo_qv_jni_TTransMidiAction.h"
#include "com_yelo_qv_jni_TTransSpecialAction.h"
#include "com_yelo_qv_jni_TTransTimerAction.h"
#include "engine/MidiAction.h"
#include "engine/PresetChangeAction.h"
#include "engine/ProcessingSwitchAction.h"
#include "engine/TimerAction.h"
#include "engine/TransType.h"
#include "engine/VarOrNumber.h"
#include "jni/JavaHost.h"
#include "jni/NativeHandles.h"

// ---- TTransMidiAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransMidiAction_nInit(JNIEnv* env, jclass,
                                                                    jint preset, jint translator,
                                                                    jboolean incoming) {
  // The tag ttMidi must be the one the getters below pass, since they check the handle made here
  // against it.
  return jniActionHandle(env, preset, translator, incoming, ttMidi);
}

// In JNI names "_1" stands for an underscore, so the Java method is __getDescription. Renaming
// either side alone breaks the link between them. The jclass parameter marks a static native,
// which is why the handle is passed as an argument.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMidiAction__1_1getDescription(JNIEnv* env,
                                                                                   jclass,
                                                                                   jlong handle) {
  // The template argument decides what type the lambda receives, the tag what type the handle must
  // name. The two have to be changed together, or the lambda would read an action as the wrong
  // class.
  return jniActionText<TTransMidiAction>(
      env, handle, ttMidi, [](const TTransMidiAction& action) { return action.GetDescription(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMidiAction__1_1getMidiString(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  // The lambda states no return type, so a string that the getter returned by reference would
  // leave it as a copy and not as a reference into the action.
  return jniActionText<TTransMidiAction>(
      env, handle, ttMidi, [](const TTransMidiAction& action) { return action.GetMidiString(); });
}

// ---- TTransTimerAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransTimerAction_nInit(JNIEnv* env, jclass,
                                                                     jint preset, jint translator,
                                                                     jboolean incoming) {
  // Takes the same three coordinates as the other nInit functions; only the tag differs, and with
  // it the getters that accept the handle.
  return jniActionHandle(env, preset, translator, incoming, ttTimer);
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransTimerAction__1_1getName(JNIEnv* env, jclass,
                                                                             jlong handle) {
  // Plain text of the action, passed on without the variable-or-number conversion that the three
  // timing getters below need.
  return jniActionText<TTransTimerAction>(
      env, handle, ttTimer, [](const TTransTimerAction& action) { return action.GetName(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransTimerAction__1_1getInitialDelay(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong handle) {
  return jniActionText<TTransTimerAction>(env, handle, ttTimer,
                                          [](const TTransTimerAction& action) {
                                            // The delay may be a number or a variable, so it goes
                                            // to Java as text. A bare jint could not tell the
                                            // number 5 from the variable with index 5.
                                            return varOrNumberToString(action.GetInitialDelay());
                                          });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransTimerAction__1_1getDelay(JNIEnv* env, jclass,
                                                                              jlong handle) {
  // The Java side's delay is the action's interval; the initial delay has its own getter above.
  return jniActionText<TTransTimerAction>(
      env, handle, ttTimer,
      [](const TTransTimerAction& action) { return varOrNumberToString(action.GetInterval()); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransTimerAction__1_1getRepetitions(JNIEnv* env,
                                                                                    jclass,
                                                                                    jlong handle) {
  // Repetitions may be a variable as well, so they take the same text form as the two delays.
  return jniActionText<TTransTimerAction>(
      env, handle, ttTimer,
      [](const TTransTimerAction& action) { return varOrNumberToString(action.GetRepetitions()); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTimerAction__1_1getType(JNIEnv* env, jclass,
                                                                          jlong handle) {
  // The jint{0} is the answer for handle 0 and has the same type as the lambda's declared result.
  // It is given without running the lambda, so the range check below does not apply to it.
  return jniActionField<TTransTimerAction>(
      env, handle, ttTimer, jint{0}, [](const TTransTimerAction& action) -> jint {
        // Read once into a local, so that the value checked is the value returned.
        const int32_t type = action.GetTimerType();
        // Both ends are included. The test relies on the timer types being numbered without gaps
        // between these two constants; a type added beyond either end is refused until the bound
        // moves with it.
        if (type < TimerTypeStart || type > TimerTypeOnTimer) {
          // The throw leaves the lambda before its return, so an unknown type never reaches Java
          // as a number. The message carries the offending value.
          throw Exception(Format("Internal Error: not a valid timer type: %d", type));
        }
        return type;
      });
}

// ---- TTransChangePresetAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransChangePresetAction_nInit(JNIEnv* env, jclass,
                                                                            jint preset,
                                                                            jint translator,
                                                                            jboolean incoming) {
  // The word order differs between the two sides: the Java class is TTransChangePresetAction,
  // while the tag is ttPresetChange and the C++ class TTransPresetChangeAction.
  return jniActionHandle(env, preset, translator, incoming, ttPresetChange);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransChangePresetAction__1_1getType(JNIEnv* env,
                                                                                 jclass,
                                                                                 jlong handle) {
  // The change type is passed on as stored, without the range check that the timer type gets, so
  // the Java side must cope with any value the action holds.
  return jniActionField<TTransPresetChangeAction>(
      env, handle, ttPresetChange, jint{0},
      [](const TTransPresetChangeAction& action) -> jint { return action.GetPresetChangeType(); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransChangePresetAction__1_1isVar(JNIEnv* env,
                                                                                   jclass,
                                                                                   jlong handle) {
  // Tells how the result of getIndex is to be read. For handle 0 the pair is false and 0, which
  // reads as the plain number 0.
  return jniActionField<TTransPresetChangeAction>(
      env, handle, ttPresetChange, jboolean{JNI_FALSE}, [](const TTransPresetChangeAction& action) {
        // jniBoolean turns the C++ bool into the jboolean that the neutral value above also has.
        return jniBoolean(action.GetPresetNumber().isVar());
      });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransChangePresetAction__1_1getIndex(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  return jniActionField<TTransPresetChangeAction>(
      env, handle, ttPresetChange, jint{0}, [](const TTransPresetChangeAction& action) -> jint {
        // One number serves both cases: preset number 3 and the variable with index 3 both give 3,
        // and only isVar tells them apart. The value is passed on with no offset added.
        return action.GetPresetNumber().getNumberOrVarIndex();
      });
}

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_TTransChangePresetAction__1_1getPresetName(JNIEnv* env, jclass, jlong handle) {
  // The name is read on its own. Nothing here makes it depend on the change type or on whether the
  // preset number is a variable, so the caller decides when it matters.
  return jniActionText<TTransPresetChangeAction>(
      env, handle, ttPresetChange,
      [](const TTransPresetChangeAction& action) { return action.GetPresetName(); });
}

// ---- TTransSpecialAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransSpecialAction_nInit(JNIEnv* env, jclass,
                                                                       jint preset, jint translator,
                                                                       jboolean incoming) {
  // The tag ttSpecial belongs to the C++ class TTransEnableAction, not to one named like the Java
  // class.
  return jniActionHandle(env, preset, translator, incoming, ttSpecial);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransSpecialAction__1_1getType(JNIEnv* env, jclass,
                                                                            jlong handle) {
  // Java's type is the action's enable type, passed on unchecked. Handle 0 also gives 0, so a
  // caller that must tell the two apart has to look at the handle first.
  return jniActionField<TTransEnableAction>(
      env, handle, ttSpecial, jint{0},
      [](const TTransEnableAction& action) -> jint { return action.GetEnableType(); });
}
