// Natives of classes TranslatorJNI (translators as a whole, by position)
// and TTransMsg (display texts of one translator, through its handle), all
// through the facade (app/QVFacade.h). A translator that does not exist
// raises the facade's lookup text.
#include <jni.h>

#include <string>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_TTransMsg.h"
#include "com_yelo_qv_jni_TranslatorJNI.h"
#include "engine/TransMsg.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeHandles.h"

// ---- TranslatorJNI

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getTranslatorCount(JNIEnv* env, jclass,
                                                                             jint preset) {
  // The lambda states its return type so that the count becomes a jint, the same type as the
  // fallback 0. The fallback looks like an empty preset, so the value 0 by itself does not tell a
  // failure from a preset without translators.
  return jniFacadeFrame(env, jint{0},
                        [&](QVFacade& facade) -> jint { return facade.countTranslators(preset); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getTranslatorName(JNIEnv* env, jclass,
                                                                               jint preset,
                                                                               jint translator) {
  // jstring{} is a null reference, the fallback when no name can be produced. It differs from a
  // Java string of length zero.
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) {
    return jniNewString(env, facade.getTranslatorName(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_TranslatorJNI_exportAsText(JNIEnv* env, jclass,
                                                                               jint preset,
                                                                               jint translator) {
  // The lines are turned into a Java array inside the frame, so a failure in the facade call or in
  // the conversion is handled in the same place. The fallback is a null array, not an empty one.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.exportTranslatorAsText(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getClipboardData(
    JNIEnv* env, jclass, jint preset, jint translator) {
  // Same path as exportAsText but with the facade's clipboard form, whose lines are the
  // counterpart of what addFromClipboardData takes.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.getTranslatorClipboardData(preset, translator));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TranslatorJNI_addFromClipboardData(
    JNIEnv* env, jclass, jint preset, jobjectArray lines, jint position) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The Java lines are copied into a local list before the facade is called, so the engine works
    // on native strings. The list lives until the lambda returns, which covers the whole facade
    // call.
    TStringList list;
    jniHelpJArrayToList(env, lines, list);
    // The position goes through unchecked; its range is a matter for the facade. The result tells
    // Java whether the translator was added.
    return jniBoolean(facade.addTranslatorFromClipboardData(preset, list, position));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TranslatorJNI_nGetActionType(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator,
                                                                         jboolean incoming) {
  // The fallback is -1, not 0, so a failed lookup is not reported as action type number 0.
  return jniFacadeFrame(env, jint{-1}, [&](QVFacade& facade) -> jint {
    return facade.getActionType(preset, translator, jniIsTrue(incoming));
  });
}

// ---- TTransMsg

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransMsg_nInit(JNIEnv* env, jclass, jint preset,
                                                             jint translator) {
  // The translator is looked up by position once, here; the display getters below then work from
  // the handle alone. This uses the plain frame because jniHelpGetTranslator does the lookup and
  // no facade is needed in the lambda. The fallback is handle 0.
  return jniFrame(env, jlong{0},
                  [&] { return jniHelpMakeHandle(jniHelpGetTranslator(env, preset, translator)); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetInDisplayString(JNIEnv* env, jclass,
                                                                             jlong handle) {
  // The helper resolves the handle and converts the text; the lambda merely picks which display
  // string to read. It gets a const translator, so reading a text cannot edit it through this
  // reference.
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetInDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetOutDisplayString(JNIEnv* env, jclass,
                                                                              jlong handle) {
  // Differs from the incoming getter just in the text it picks, so both sides of a translator
  // share one handle.
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetOutDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetRulesDisplayString(JNIEnv* env, jclass,
                                                                                jlong handle) {
  // The rules have their own getter because nGetOptionsDisplayString leaves them out.
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetRulesDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetOptionsDisplayString(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  // With the "disabled" word, without the rules.
  return jniTranslatorText(env, handle, [](const TTransMsg& translator) {
    // The two arguments are positional switches, 1 for the "disabled" word and 0 for the rules.
    // Swapping them still compiles but shows the wrong parts.
    return translator.GetOptionsDisplayString(1, 0);
  });
}
