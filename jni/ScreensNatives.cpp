// Natives of the classes ScreenManager, Screen, ScreenControl and
// ScreenAction of the package screens. The interface keeps no screens in the
// library: every native ignores its arguments and answers as for an empty
// manager, a screen or control that does not exist, and no screen action.
// The one exception is ScreenAction.nGetInstance, which looks at the
// translator like every action class's lookup, and finds no action of the
// screen type.
#include <jni.h>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_screens_Screen.h"
#include "com_yelo_qv_jni_screens_ScreenAction.h"
#include "com_yelo_qv_jni_screens_ScreenControl.h"
#include "com_yelo_qv_jni_screens_ScreenManager.h"
#include "engine/TransType.h"
#include "jni/FixedAnswers.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"
#include "jni/NativeHandles.h"

// ---- ScreenManager

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenManager_hasScreens(JNIEnv* env,
                                                                                 jclass) {
  // The braces give the value its exact JNI type, which keeps the answer's type in step with the
  // native's declared return type.
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// With a count of 0, a Java loop over the screens ends before it asks for any ID.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenManager_nGetScreenCount(JNIEnv* env,
                                                                                  jclass) {
  return jniFixedAnswer(env, jint{0});
}

// Answers -1 for each position, in keeping with the count of 0: no position is valid.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenManager_nGetScreenID(JNIEnv* env, jclass,
                                                                               jint) {
  return jniFixedAnswer(env, jint{-1});
}

// The -1 tells Java that no screen was made. nGetScreenCount still gives 0 afterwards, so a caller
// must not expect an added screen to show up.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenManager_nAdd(JNIEnv* env, jclass) {
  return jniFixedAnswer(env, jint{-1});
}

// False means that nothing was removed. The ID is left unnamed because it cannot change the
// answer.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenManager_nRemoveByID(JNIEnv* env,
                                                                                  jclass, jint) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// ---- Screen

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_Screen_nGetControlCount(JNIEnv* env, jclass,
                                                                            jint) {
  // The screen index is not checked; an index out of range gets the same 0 as any other.
  return jniFixedAnswer(env, jint{0});
}

// No control position is handed out, so Java has nothing valid to pass on to the ScreenControl
// natives.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_Screen_nAddControl(JNIEnv* env, jclass, jint,
                                                                       jint) {
  return jniFixedAnswer(env, jint{-1});
}

// The string is never read, so null, malformed and well-formed XML all end in the same -1.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_Screen_nAddControlFromXMLString(JNIEnv* env,
                                                                                    jclass, jint,
                                                                                    jstring) {
  return jniFixedAnswer(env, jint{-1});
}

// There is no source control to copy, so no position of a copy can be returned.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_Screen_nDuplicateControl(JNIEnv* env, jclass,
                                                                             jint, jint) {
  return jniFixedAnswer(env, jint{-1});
}

// Reports failure even when the two positions are equal and a move would change nothing.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_Screen_nMoveControl(JNIEnv* env, jclass,
                                                                            jint, jint, jint) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// Calling it again gives the same false, so a Java loop that removes controls must stop on the
// result or on the count.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_Screen_nRemoveControl(JNIEnv* env, jclass,
                                                                              jint, jint) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// jstring{} is a null reference, so Java must be ready for null here. The text getters of
// ScreenControl go through jniFixedEmptyText instead.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_Screen_nGetName(JNIEnv* env, jclass, jint) {
  return jniFixedAnswer(env, jstring{});
}

// Null like nGetName, standing for a screen that has no image.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_Screen_nGetBackgroundImage(JNIEnv* env,
                                                                                  jclass, jint) {
  return jniFixedAnswer(env, jstring{});
}

// The given image is dropped, so nGetBackgroundImage keeps answering null after this call. Being
// void, the native gives Java no sign of that.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_screens_Screen_nSetBackgroundImage(JNIEnv* env, jclass,
                                                                               jint, jstring) {
  jniFixedNothing(env);
}

// With no screen there is no change to announce, so the request ends here.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_screens_Screen_nFireChangeEvent(JNIEnv* env, jclass,
                                                                            jint) {
  jniFixedNothing(env);
}

// ---- ScreenControl

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nGetID(JNIEnv* env, jclass, jint,
                                                                         jint) {
  // Uses -1 because 0 could be taken for a real ID.
  return jniFixedAnswer(env, jint{-1});
}

// The type is -1 as well, whereas ScreenAction.nGetType answers 0; Java code must not share one
// test for both.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nGetType(JNIEnv* env, jclass,
                                                                           jint, jint) {
  return jniFixedAnswer(env, jint{-1});
}

// A 0 does not show whether a parameter exists; the false from nSetIntParam is the sign that
// nothing is stored.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nGetIntParam(JNIEnv* env, jclass,
                                                                               jint, jint, jint) {
  return jniFixedAnswer(env, jint{0});
}

// Written as jdouble{0.0} because the Java method returns a double; an integer type here would not
// match the signature.
JNIEXPORT jdouble JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nGetDoubleParam(JNIEnv* env,
                                                                                     jclass, jint,
                                                                                     jint, jint) {
  return jniFixedAnswer(env, jdouble{0.0});
}

// Answers through jniFixedEmptyText rather than with a null reference, unlike the string getters
// of Screen.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nGetStringParam(JNIEnv* env,
                                                                                     jclass, jint,
                                                                                     jint, jint) {
  return jniFixedEmptyText(env);
}

// The text describes no control, so it cannot serve as a copy: nAddControlFromXMLString answers -1
// whatever it is given.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nToXMLString(JNIEnv* env,
                                                                                  jclass, jint,
                                                                                  jint) {
  return jniFixedEmptyText(env);
}

// False tells Java that the value was not stored, and nGetIntParam goes on answering 0.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nSetIntParam(JNIEnv* env,
                                                                                   jclass, jint,
                                                                                   jint, jint,
                                                                                   jint) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// The same refusal as for integers; a later nGetDoubleParam still gives 0.0.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nSetDoubleParam(JNIEnv* env,
                                                                                      jclass, jint,
                                                                                      jint, jint,
                                                                                      jdouble) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// The string is not read or kept, so the caller need not hold on to it for the library's sake.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nSetStringParam(JNIEnv* env,
                                                                                      jclass, jint,
                                                                                      jint, jint,
                                                                                      jstring) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// False for any text, since there is no control whose settings the XML could replace.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nApplyXMLString(JNIEnv* env,
                                                                                      jclass, jint,
                                                                                      jint,
                                                                                      jstring) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}

// The pair of screen and control position leads to no control, so there is nothing to announce.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_screens_ScreenControl_nFireChangeEvent(JNIEnv* env,
                                                                                   jclass, jint,
                                                                                   jint) {
  jniFixedNothing(env);
}

// ---- ScreenAction

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetInstance(JNIEnv* env, jclass,
                                                                               jint preset,
                                                                               jint translator,
                                                                               jboolean incoming) {
  // The fallback 0 is the handle that stands for no action.
  return jniFrame(env, jlong{0}, [&] {
    // Takes the same path as TTransTabletAction.nInit but asks for ttScreen. The type argument
    // matters: it keeps an action of another type from being returned as a screen action. The flag
    // incoming is passed on as the raw jboolean.
    return jniHelpMakeHandle(jniHelpGetAction(env, preset, translator, incoming, ttScreen));
  });
}

// The handle is unnamed and never turned back into an action, so handle 0 and an outdated handle
// get the same answer.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetType(JNIEnv* env, jclass,
                                                                          jlong) {
  return jniFixedAnswer(env, jint{0});
}

// The value 0 is fixed and says nothing about a parameter of an actual control.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetControlParam(JNIEnv* env,
                                                                                  jclass, jlong) {
  return jniFixedAnswer(env, jint{0});
}

// Text getters of this class answer through jniFixedEmptyText, so Java can use the result without
// a null test of its own for the no-action case.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetControlName(JNIEnv* env,
                                                                                    jclass, jlong) {
  return jniFixedEmptyText(env);
}

// The value comes as text whatever kind of control is meant, because no control is looked up.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetControlStrValue(JNIEnv* env,
                                                                                        jclass,
                                                                                        jlong) {
  return jniFixedEmptyText(env);
}

// Kept apart from nGetControlStrValue because Java declares both methods and each needs its own
// exported function.
JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_screens_ScreenAction_nGetControlDisplayValue(JNIEnv* env, jclass, jlong) {
  return jniFixedEmptyText(env);
}

// Not linked to Screen.nGetName, which answers null where this one gives a text.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetScreenName(JNIEnv* env,
                                                                                   jclass, jlong) {
  return jniFixedEmptyText(env);
}

// Reads no project data; getProjectWindowNames likewise offers no window name to match it with.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nGetWindowName(JNIEnv* env,
                                                                                   jclass, jlong) {
  return jniFixedEmptyText(env);
}

JNIEXPORT jobjectArray JNICALL
Java_com_yelo_qv_jni_screens_ScreenAction_getProjectWindowNames(JNIEnv* env, jclass) {
  // The list is built empty on the spot and converted like a filled one, so Java gets an array
  // without names while null remains the frame's fallback. The QVHighLevel reference is unnamed
  // because the answer does not depend on it.
  return jniMasterFrame(env, jobjectArray{},
                        [&](QVHighLevel&) { return jniHelpListToJArray(env, TStringList()); });
}

// Creates no action in the translator, so nGetInstance finds none afterwards. The void return
// leaves Java to discover that through the handle.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nCreateShowTranslation(
    JNIEnv* env, jclass, jint, jint, jboolean, jstring, jstring) {
  jniFixedNothing(env);
}

// Takes one string fewer than the show variant; both end the same way, with the translator
// unchanged.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_screens_ScreenAction_nCreateHideTranslation(
    JNIEnv* env, jclass, jint, jint, jboolean, jstring) {
  jniFixedNothing(env);
}

// The parameter list has to follow the Java declaration even though no argument is used, because
// callers pass them all.
JNIEXPORT void JNICALL
Java_com_yelo_qv_jni_screens_ScreenAction_nCreateSetControlIntValueTranslation(JNIEnv* env, jclass,
                                                                               jint, jint, jboolean,
                                                                               jstring, jstring,
                                                                               jint, jint) {
  jniFixedNothing(env);
}

// Differs from the integer variant in its last parameter, a string in place of a number, which is
// neither read nor kept.
JNIEXPORT void JNICALL
Java_com_yelo_qv_jni_screens_ScreenAction_nCreateSetControlStrValueTranslation(JNIEnv* env, jclass,
                                                                               jint, jint, jboolean,
                                                                               jstring, jstring,
                                                                               jint, jstring) {
  jniFixedNothing(env);
}
