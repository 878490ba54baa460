// Natives of class PresetJNI: presets as a whole, by position. Reads run
// under the project's read lock, the insertion under the write lock.
#include <jni.h>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_PresetJNI.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/ProjectAccess.h"

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_PresetJNI_getPresetCount(JNIEnv* env, jclass) {
  return jniWithProject(env, THandleUse::read, jint{0},
                        [](TPresetHandler& project) -> jint { return project.GetCount(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_PresetJNI_getPresetName(JNIEnv* env, jclass,
                                                                       jint preset) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler& project) -> jstring {
    const TTransList* found = project.GetPreset(preset);
    if (found == nullptr) return nullptr;
    return jniNewString(env, found->GetDisplayName());
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_PresetJNI_exportAsText(JNIEnv* env, jclass,
                                                                           jint preset) {
  return jniWithProject(env, THandleUse::read, jobjectArray{},
                        [&](TPresetHandler& project) -> jobjectArray {
                          const TTransList* found = project.GetPreset(preset);
                          if (found == nullptr) return nullptr;
                          TStringList lines;
                          found->ExportAsText(lines, preset);
                          return jniHelpListToJArray(env, lines);
                        });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_PresetJNI_getClipboardData(JNIEnv* env, jclass,
                                                                               jint preset) {
  return jniWithProject(env, THandleUse::read, jobjectArray{},
                        [&](TPresetHandler& project) -> jobjectArray {
                          TTransList* found = project.GetPreset(preset);
                          if (found == nullptr) return nullptr;
                          TStringList lines;
                          found->ExportToStrings(lines);
                          return jniHelpListToJArray(env, lines);
                        });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_PresetJNI_addFromClipboardData(JNIEnv* env, jclass,
                                                                               jobjectArray lines,
                                                                               jint position) {
  return jniWithProject(env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler& project) {
    TStringList list;
    jniHelpJArrayToList(env, lines, list);
    return jniBoolean(project.InsertPresetFromExportedStrings(position, list, nullptr) != 0);
  });
}
