// Natives of class QVHighLevel: presets and translators, addressed by their
// 0-based positions.
#include <jni.h>

#include "app/QVHighLevel.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

// ---- Presets

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getPresetNames(JNIEnv* env,
                                                                               jclass) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.getPresetNames());
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getPreset(JNIEnv* env, jclass,
                                                                          jint preset) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.getPreset(preset));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isPresetIndexValid(JNIEnv* env, jclass,
                                                                               jint preset) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.isPresetIndexValid(preset));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_nIsPreset(JNIEnv* env, jclass, jstring name,
                                                                  jboolean alwaysActive) {
  return jniMasterFrame(env, jint{-1}, [&](QVHighLevel& master) -> jint {
    return master.isPreset(jniGetText(env, name, "name"), jniIsTrue(alwaysActive));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_addPreset(JNIEnv* env, jclass,
                                                                          jstring name) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.addPreset(jniGetText(env, name, "name")));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_deletePreset(JNIEnv* env, jclass,
                                                                     jint preset) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) { master.delPreset(preset); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_movePreset(JNIEnv* env, jclass, jint preset,
                                                                   jint newIndex) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) { master.movePreset(preset, newIndex); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_renamePreset(JNIEnv* env, jclass,
                                                                     jint preset, jstring name) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    master.renamePreset(preset, jniGetText(env, name, "name"));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isPresetEnabled(JNIEnv* env, jclass,
                                                                            jint preset) {
  return jniMasterFrame(env, jboolean{JNI_FALSE},
                        [&](QVHighLevel& master) { return jniBoolean(master.isEnabled(preset)); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setPresetEnabled(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jboolean active) {
  jniMasterFrame(env, kNoResult,
                 [&](QVHighLevel& master) { master.setEnabled(preset, jniIsTrue(active)); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_IsAlwaysActivePresetSwitchIgnore(
    JNIEnv* env, jclass, jint preset) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.IsAlwaysActivePresetSwitchIgnore(preset));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_SetAlwaysActivePresetSwitchIgnore(
    JNIEnv* env, jclass, jint preset, jboolean on) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    master.SetAlwaysActivePresetSwitchIgnore(preset, jniIsTrue(on));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslatorCount(JNIEnv* env, jclass,
                                                                           jint preset) {
  return jniMasterFrame(env, jint{-1}, [&](QVHighLevel& master) -> jint {
    return master.getTranslatorCount(preset);
  });
}

// ---- Translators

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslators(JNIEnv* env, jclass,
                                                                               jint preset) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.getTranslators(preset));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslator(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jint translator) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.getTranslator(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslatorGeneralInfo(
    JNIEnv* env, jclass, jint preset, jint translator) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.getTranslatorGeneralInfo(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_addTranslator(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jstring name) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.addTranslator(preset, jniGetText(env, name, "name")));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_deleteTranslator(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator) {
  jniMasterFrame(env, kNoResult,
                 [&](QVHighLevel& master) { master.delTranslator(preset, translator); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_moveTranslator(JNIEnv* env, jclass,
                                                                       jint preset, jint from,
                                                                       jint to) {
  return jniMasterFrame(env, jint{0}, [&](QVHighLevel& master) -> jint {
    master.moveTranslator(preset, from, to);
    return 0;
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_renameTranslator(
    JNIEnv* env, jclass, jint preset, jint translator, jstring name) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(
        env, master.renameTranslator(preset, translator, jniGetText(env, name, "name")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isTranslatorEnabled(JNIEnv* env, jclass,
                                                                                jint preset,
                                                                                jint translator) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.isEnabled(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_setTranslatorEnabled(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean active) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env, master.setEnabled(preset, translator, jniIsTrue(active)));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_setEnableProcessing(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean stop) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel& master) {
    return jniHelpListToJArray(env,
                               master.setEnableProcessing(preset, translator, jniIsTrue(stop)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isOutputOriginal(JNIEnv* env, jclass,
                                                                             jint preset,
                                                                             jint translator) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.isOutputOriginal(preset, translator));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setTranslatorSwallow(JNIEnv* env, jclass,
                                                                             jint preset,
                                                                             jint translator,
                                                                             jboolean swallow) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    master.setTranslatorSwallow(preset, translator, jniIsTrue(swallow));
  });
}
