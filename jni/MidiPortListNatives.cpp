// Natives of class MIDI for the aliases assigned as default ports of the
// project and of its presets, and as ports of a translator's MIDI action,
// through the facade (app/QVFacade.h says how a native chooses the list and
// what it gives for an alias, preset or action that is not there).
#include <jni.h>

#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

// ---- The project's default ports

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetProjectDefaultAlias(JNIEnv* env, jclass,
                                                                             jint alias,
                                                                             jboolean add) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // One native both adds and removes, chosen by the flag. It takes no input flag, unlike
    // getProjectAliasesString, so the facade has only the alias to tell which list is meant.
    return jniBoolean(facade.setProjectDefaultAlias(alias, jniIsTrue(add)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsProjectDefaultAlias(JNIEnv* env, jclass,
                                                                            jint alias) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The index is not checked on this side; a negative or too large one reaches the facade as it
    // came.
    return jniBoolean(facade.isProjectDefaultAlias(alias));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getProjectAliasesString(JNIEnv* env, jclass,
                                                                            jboolean input) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) {
    // The facade returns before the Java string is made, so creating it happens outside that call.
    // A project without aliases in the list is not null in Java as long as the facade answers with
    // text, even empty text; null comes from the failure path.
    return jniNewString(env, facade.getProjectAliasesString(jniIsTrue(input)));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeProjectAliases(JNIEnv* env, jclass,
                                                                      jboolean input) {
  // With no value to return, the frame gets kNoResult, and Java learns of a failure by an
  // exception alone.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.removeProjectAliases(jniIsTrue(input)); });
}

// ---- A preset's default ports

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetPresetDefaultAlias(JNIEnv* env, jclass,
                                                                            jint alias,
                                                                            jboolean add,
                                                                            jint preset) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The preset comes last, behind the flag, in both the native and the facade. Alias 3 added to
    // preset 1 arrives as (3, true, 1); exchanging the two numbers would compile and change
    // another preset.
    return jniBoolean(facade.setPresetDefaultAlias(alias, jniIsTrue(add), preset));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsPresetDefaultAlias(JNIEnv* env, jclass,
                                                                           jint alias,
                                                                           jint preset) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // Here the two indexes stand side by side with no flag between them, so nothing but their
    // order tells alias from preset.
    return jniBoolean(facade.isPresetDefaultAlias(alias, preset));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getPresetAliasesString(JNIEnv* env, jclass,
                                                                           jboolean input,
                                                                           jint preset) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) {
    // The flag precedes the preset here, while the setters put the alias first. The text is a
    // temporary that lives until jniNewString has built the Java string from it.
    return jniNewString(env, facade.getPresetAliasesString(jniIsTrue(input), preset));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removePresetAliases(JNIEnv* env, jclass,
                                                                     jboolean input, jint preset) {
  // Both the flag and the preset limit the removal: one call names one direction of one preset, so
  // emptying both directions takes two calls.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.removePresetAliases(jniIsTrue(input), preset); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_presetHasSpecificPorts(JNIEnv* env, jclass,
                                                                            jboolean input,
                                                                            jint preset) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The question is asked per direction, so an answer for input says nothing about output. False
    // is also the fallback, and a caller that acts on false should first know that no exception
    // was raised.
    return jniBoolean(facade.presetHasSpecificPorts(jniIsTrue(input), preset));
  });
}

// ---- Ports of a MIDI action

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetActionAlias(JNIEnv* env, jclass,
                                                                     jint alias, jboolean add,
                                                                     jint preset, jint translator) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // A translator is addressed by two indexes, preset first and then translator. For alias 4,
    // preset 2 and translator 0 the facade receives (4, add, 2, 0); three of the four are plain
    // integers, so the compiler catches no mix-up.
    return jniBoolean(facade.setActionAlias(alias, jniIsTrue(add), preset, translator));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nIsActionAlias(JNIEnv* env, jclass, jint alias,
                                                                    jint preset, jint translator) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // Takes the same address as nSetActionAlias without the flag, which moves the preset up to
    // second place.
    return jniBoolean(facade.isActionAlias(alias, preset, translator));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_MIDI_getActionAliasesString(JNIEnv* env, jclass,
                                                                           jboolean incoming,
                                                                           jint preset,
                                                                           jint translator) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) {
    // The direction flag is called incoming for actions where the project and preset natives say
    // input; it goes through jniIsTrue in the same way, any non-zero byte counting as true.
    return jniNewString(env,
                        facade.getActionAliasesString(jniIsTrue(incoming), preset, translator));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeActionAliases(JNIEnv* env, jclass,
                                                                     jboolean incoming, jint preset,
                                                                     jint translator) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Needs the full address of preset and translator, since an action's ports are kept apart from
    // the preset's defaults, which removePresetAliases handles.
    facade.removeActionAliases(jniIsTrue(incoming), preset, translator);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_actionHasSpecificPorts(JNIEnv* env, jclass,
                                                                            jboolean incoming,
                                                                            jint preset,
                                                                            jint translator) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The action's counterpart of presetHasSpecificPorts, again for one direction at a time; the
    // indexes are passed on unchecked.
    return jniBoolean(facade.actionHasSpecificPorts(jniIsTrue(incoming), preset, translator));
  });
}
