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
  // Natives that return a list share this pattern: the facade produces the list, the helper turns
  // it into a Java array, and null is the fallback.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.getPresetNames());
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getPreset(JNIEnv* env, jclass,
                                                                          jint preset) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // The position is handed on without a check here. Java can ask isPresetIndexValid first.
    return jniHelpListToJArray(env, facade.getPreset(preset));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isPresetIndexValid(JNIEnv* env, jclass,
                                                                               jint preset) {
  // With no result from the frame the answer is false, so a position is never reported as valid by
  // default.
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    return jniBoolean(facade.isPresetIndexValid(preset));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_nIsPreset(JNIEnv* env, jclass, jstring name,
                                                                  jboolean alwaysActive) {
  // Despite its name this returns a number, not a boolean. The fallback is -1 and not 0, because 0
  // is a legitimate position where counting starts at 0.
  return jniFacadeFrame(env, jint{-1}, [&](QVFacade& facade) -> jint {
    return facade.isPreset(jniGetText(env, name, "name"), jniIsTrue(alwaysActive));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_addPreset(JNIEnv* env, jclass,
                                                                          jstring name) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // Adding answers with a list from the facade, so Java need not make a second call to learn
    // what it says about the new preset.
    return jniHelpListToJArray(env, facade.addPreset(jniGetText(env, name, "name")));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_deletePreset(JNIEnv* env, jclass,
                                                                     jint preset) {
  // Presets are addressed by position, so a number that Java kept from before a deletion may stand
  // for a different preset afterwards.
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.delPreset(preset); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_movePreset(JNIEnv* env, jclass, jint preset,
                                                                   jint newIndex) {
  // Both arguments are positions of the same type: first the preset to move, then its new place.
  // Moving also makes positions remembered by Java stale.
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.movePreset(preset, newIndex); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_renamePreset(JNIEnv* env, jclass,
                                                                     jint preset, jstring name) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Returns nothing, in contrast to renameTranslator, which hands a list back. A failure can
    // reach Java only as an exception.
    facade.renamePreset(preset, jniGetText(env, name, "name"));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isPresetEnabled(JNIEnv* env, jclass,
                                                                            jint preset) {
  // The one-argument form of isEnabled asks about a preset; isTranslatorEnabled below uses the
  // form with two arguments.
  return jniFacadeFrame(env, jboolean{JNI_FALSE},
                        [&](QVFacade& facade) { return jniBoolean(facade.isEnabled(preset)); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setPresetEnabled(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jboolean active) {
  // The number of arguments picks the overload: position and flag address a preset, while a
  // translator position between them would address a translator. Leaving out an argument in
  // setTranslatorEnabled would thus compile against this form and switch the whole preset.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.setEnabled(preset, jniIsTrue(active)); });
}

// The capital letter after the class name is deliberate: JNI finds a native by a symbol built from
// the exact Java method name, so changing its case here would break the link with Java.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_IsAlwaysActivePresetSwitchIgnore(
    JNIEnv* env, jclass, jint preset) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    return jniBoolean(facade.IsAlwaysActivePresetSwitchIgnore(preset));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_SetAlwaysActivePresetSwitchIgnore(
    JNIEnv* env, jclass, jint preset, jboolean on) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The flag is passed as it stands, so true switches on the same property that the getter above
    // reports.
    facade.SetAlwaysActivePresetSwitchIgnore(preset, jniIsTrue(on));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslatorCount(JNIEnv* env, jclass,
                                                                           jint preset) {
  // The fallback is -1 because 0 is a possible count: Java can tell a preset without translators
  // from a missing result.
  return jniFacadeFrame(
      env, jint{-1}, [&](QVFacade& facade) -> jint { return facade.getTranslatorCount(preset); });
}

// ---- Translators

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslators(JNIEnv* env, jclass,
                                                                               jint preset) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // Covers the translators of one preset; getTranslator below narrows the request to a single
    // one by its position.
    return jniHelpListToJArray(env, facade.getTranslators(preset));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslator(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jint translator) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // A translator position has meaning only together with its preset, so the pair is passed in
    // this order throughout: preset first, then translator.
    return jniHelpListToJArray(env, facade.getTranslator(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTranslatorGeneralInfo(
    JNIEnv* env, jclass, jint preset, jint translator) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // Takes the same pair of positions as getTranslator but asks the facade for a different list.
    return jniHelpListToJArray(env, facade.getTranslatorGeneralInfo(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_addTranslator(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jstring name) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // Takes a preset position and a name, but no translator position, so Java has no say here in
    // where the new one is placed.
    return jniHelpListToJArray(env, facade.addTranslator(preset, jniGetText(env, name, "name")));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_deleteTranslator(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator) {
  // As with presets, translator positions remembered from before the deletion may no longer stand
  // for the same translator.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.delTranslator(preset, translator); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_moveTranslator(JNIEnv* env, jclass,
                                                                       jint preset, jint from,
                                                                       jint to) {
  return jniFacadeFrame(env, jint{0}, [&](QVFacade& facade) -> jint {
    // The preset stays the same for both positions, so this cannot carry a translator over to
    // another preset.
    facade.moveTranslator(preset, from, to);
    // The fallback is 0 as well, so the number tells Java nothing about how the move went; a
    // failure shows itself as an exception.
    return 0;
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_renameTranslator(
    JNIEnv* env, jclass, jint preset, jint translator, jstring name) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // The name is converted before the facade is called, so a failed conversion leaves the old
    // name in place.
    return jniHelpListToJArray(
        env, facade.renameTranslator(preset, translator, jniGetText(env, name, "name")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isTranslatorEnabled(JNIEnv* env, jclass,
                                                                                jint preset,
                                                                                jint translator) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The two-argument overload, which asks about the translator and not about its preset.
    return jniBoolean(facade.isEnabled(preset, translator));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_setTranslatorEnabled(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean active) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // With three arguments this reaches the translator overload. It returns a list for Java,
    // whereas the native for presets returns nothing.
    return jniHelpListToJArray(env, facade.setEnabled(preset, translator, jniIsTrue(active)));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_setEnableProcessing(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean stop) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // The flag arrives under the name stop and is passed on without being inverted, although the
    // method name speaks of enabling. Whoever changes a caller must keep to the facade's reading
    // of it.
    return jniHelpListToJArray(env,
                               facade.setEnableProcessing(preset, translator, jniIsTrue(stop)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isOutputOriginal(JNIEnv* env, jclass,
                                                                             jint preset,
                                                                             jint translator) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The answer is passed on as the facade gives it, with no inversion; false doubles as the
    // fallback.
    return jniBoolean(facade.isOutputOriginal(preset, translator));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setTranslatorSwallow(JNIEnv* env, jclass,
                                                                             jint preset,
                                                                             jint translator,
                                                                             jboolean swallow) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The flag is likewise not inverted on its way to the facade.
    facade.setTranslatorSwallow(preset, translator, jniIsTrue(swallow));
  });
}
