// Natives of classes TranslatorJNI (translators as a whole, by position)
// and TTransMsg (display texts of one translator, through its handle).
// A translator that does not exist raises the facade's lookup text; reads
// run under the project's read lock, the insertion under the write lock.
#include <jni.h>

#include <string>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_TTransMsg.h"
#include "com_yelo_qv_jni_TranslatorJNI.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeHandles.h"
#include "jni/ProjectAccess.h"

namespace {

// The translator at the position, under the lock the caller holds. Null
// only without application object; a missing one throws the facade's text.
TTransMsg* translatorAt(jint preset, jint translator) {
  return QVJNIUtil::getTranslator(preset, translator);
}

}  // namespace

// ---- TranslatorJNI

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getTranslatorCount(JNIEnv* env, jclass,
                                                                             jint preset) {
  return jniWithProject(env, THandleUse::read, jint{0}, [&](TPresetHandler& project) -> jint {
    const TTransList* found = project.GetPreset(preset);
    return found == nullptr ? 0 : found->GetCount();
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getTranslatorName(JNIEnv* env, jclass,
                                                                               jint preset,
                                                                               jint translator) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler&) -> jstring {
    const TTransMsg* found = translatorAt(preset, translator);
    if (found == nullptr) return nullptr;
    return jniNewString(env, found->GetName());
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_TranslatorJNI_exportAsText(JNIEnv* env, jclass,
                                                                               jint preset,
                                                                               jint translator) {
  return jniWithProject(env, THandleUse::read, jobjectArray{},
                        [&](TPresetHandler&) -> jobjectArray {
                          const TTransMsg* found = translatorAt(preset, translator);
                          if (found == nullptr) return nullptr;
                          TStringList lines;
                          found->ExportAsText(lines, translator, preset);
                          return jniHelpListToJArray(env, lines);
                        });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_TranslatorJNI_getClipboardData(
    JNIEnv* env, jclass, jint preset, jint translator) {
  return jniWithProject(env, THandleUse::read, jobjectArray{},
                        [&](TPresetHandler&) -> jobjectArray {
                          const TTransMsg* found = translatorAt(preset, translator);
                          if (found == nullptr) return nullptr;
                          TStringList lines;
                          found->ExportToStrings(lines);
                          return jniHelpListToJArray(env, lines);
                        });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TranslatorJNI_addFromClipboardData(
    JNIEnv* env, jclass, jint preset, jobjectArray lines, jint position) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TStringList list;
    jniHelpJArrayToList(env, lines, list);
    TTransList* found = project.GetPreset(preset);
    if (found == nullptr) return jboolean{JNI_FALSE};
    return jniBoolean(found->InsertTranslatorFromExportedStrings(position, list, nullptr) != 0);
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TranslatorJNI_nGetActionType(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator,
                                                                         jboolean incoming) {
  return jniWithProject(env, THandleUse::read, jint{-1}, [&](TPresetHandler&) -> jint {
    const TTransMsg* found = translatorAt(preset, translator);
    if (found == nullptr) return -1;
    return jniIsTrue(incoming) ? found->GetTransInType() : found->GetTransOutType();
  });
}

// ---- TTransMsg

JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransMsg_nInit(JNIEnv* env, jclass, jint preset,
                                                             jint translator) {
  return jniFrame(env, jlong{0},
                  [&] { return jniHelpMakeHandle(jniHelpGetTranslator(env, preset, translator)); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetInDisplayString(JNIEnv* env, jclass,
                                                                             jlong handle) {
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetInDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetOutDisplayString(JNIEnv* env, jclass,
                                                                              jlong handle) {
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetOutDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetRulesDisplayString(JNIEnv* env, jclass,
                                                                                jlong handle) {
  return jniTranslatorText(
      env, handle, [](const TTransMsg& translator) { return translator.GetRulesDisplayString(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransMsg_nGetOptionsDisplayString(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  // With the "disabled" word, without the rules.
  return jniTranslatorText(env, handle, [](const TTransMsg& translator) {
    return translator.GetOptionsDisplayString(1, 0);
  });
}
