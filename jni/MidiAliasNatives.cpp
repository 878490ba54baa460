// Natives of class MIDI for thru routes and the alias table, through the
// facade (app/QVFacade.h: aliases by their index in the table, routes by
// their index in the route list, and the locks each takes). The Java
// objects are built from the facade's copies, with no library lock held.
#include <jni.h>

#include "com_yelo_qv_jni_MIDI.h"
#include "jni/JavaHost.h"
#include "jni/MidiJavaObjects.h"
#include "jni/NativeFrame.h"

// ---- Routes

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetRouteCount(JNIEnv* env, jclass) {
  // The 0 is the value the frame has for Java when the body cannot deliver a count. The explicit
  // jint return type makes the lambda's result the same type as that fallback.
  return jniFacadeFrame(env, jint{0},
                        [](QVFacade& facade) -> jint { return facade.getRouteCount(); });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetRoute(JNIEnv* env, jclass cls, jint route) {
  return jniFacadeFrame(env, jobject{}, [&](QVFacade& facade) {
    // The class is passed on because createRoute is a static method looked up on it. When the
    // facade gives no route the helper returns null without calling into Java, so the Java side
    // must expect null as an ordinary answer.
    return midi_jni_createRouteInstance(env, cls, facade.getRoute(route));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nCreateRoute(JNIEnv* env, jclass, jint inAlias,
                                                              jint outAlias) {
  // The fallback is -1, not 0, because 0 is a valid route index: midi_jni_createRouteInstance
  // rejects only negative ones. Java can thus tell a failed creation from the first route.
  return jniFacadeFrame(env, jint{-1}, [&](QVFacade& facade) -> jint {
    return facade.createRoute(inAlias, outAlias);
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nModifyRoute(JNIEnv* env, jclass, jint route,
                                                                  jint inAlias, jint outAlias) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // All three indexes are plain jint, so a swapped pair would compile; the order is route,
    // incoming alias, outgoing alias.
    return jniBoolean(facade.modifyRoute(route, inAlias, outAlias));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_MIDI_removeAllRoutes(JNIEnv* env, jclass) {
  jniFacadeFrame(env, kNoResult, [](QVFacade& facade) { facade.removeAllRoutes(); });
}

// ---- The alias table

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasCount(JNIEnv* env, jclass) {
  // The count takes no filter, whereas nGetAlias does, so the number says nothing about how many
  // aliases match a given set of flags.
  return jniFacadeFrame(env, jint{0},
                        [](QVFacade& facade) -> jint { return facade.getAliasCount(); });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAlias(JNIEnv* env, jclass cls, jint alias,
                                                              jboolean inputs, jboolean outputs,
                                                              jboolean named, jboolean deviceNamed,
                                                              jboolean deviceNamedOutsideProject,
                                                              jboolean all) {
  return jniFacadeFrame(env, jobject{}, [&](QVFacade& facade) {
    // The flags fill the filter by position. All six are bools, so reordering the members of
    // TFacadeAliasFilter or these lines would compile and silently select other aliases.
    const TFacadeAliasFilter filter{jniIsTrue(inputs),
                                    jniIsTrue(outputs),
                                    jniIsTrue(named),
                                    jniIsTrue(deviceNamed),
                                    jniIsTrue(deviceNamedOutsideProject),
                                    jniIsTrue(all)};
    // An empty answer from the facade becomes null in Java, with no exception raised.
    return midi_jni_createAliasInstance(env, cls, facade.getAlias(alias, filter));
  });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasByName(JNIEnv* env, jclass cls,
                                                                    jstring name, jint type,
                                                                    jboolean create) {
  return jniFacadeFrame(env, jobject{}, [&](QVFacade& facade) {
    // The name is converted while the arguments are evaluated, before the facade is entered. A
    // null name therefore raises IllegalArgumentException with "Internal error: argument name is
    // null", and nothing is looked up or created even with create set.
    return midi_jni_createAliasInstance(
        env, cls, facade.getAliasByName(jniGetText(env, name, "name"), type, jniIsTrue(create)));
  });
}

JNIEXPORT jobject JNICALL Java_com_yelo_qv_jni_MIDI_nGetAliasUsedInProject(JNIEnv* env, jclass cls,
                                                                           jint alias) {
  return jniFacadeFrame(env, jobject{}, [&](QVFacade& facade) {
    // The index goes to the facade unchecked. The alias that comes back carries its own index, and
    // createAlias receives that one rather than the argument.
    return midi_jni_createAliasInstance(env, cls, facade.getAliasUsedInProject(alias));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_midiAliasExists(JNIEnv* env, jclass,
                                                                     jstring name, jboolean input,
                                                                     jboolean usable) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // A null name is an error here, not a plain false: jniGetText throws before midiAliasExists is
    // called.
    return jniBoolean(
        facade.midiAliasExists(jniGetText(env, name, "name"), jniIsTrue(input), jniIsTrue(usable)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nDeleteAlias(JNIEnv* env, jclass, jint alias) {
  // The fallback equals the facade's own false, so the return value alone does not tell a refusal
  // from a call that ended in an exception; the pending exception does.
  return jniFacadeFrame(env, jboolean{JNI_FALSE},
                        [&](QVFacade& facade) { return jniBoolean(facade.deleteAlias(alias)); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nRenameAlias(JNIEnv* env, jclass, jint alias,
                                                                  jstring name) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The new name is copied out of the Java string first, so the facade works on a std::string
    // and holds no pinned Java characters while it renames. A null name throws before the table is
    // touched; an empty one is passed on for the facade to judge.
    return jniBoolean(facade.renameAlias(alias, jniGetText(env, name, "name")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetAliasDev(JNIEnv* env, jclass, jint alias,
                                                                  jstring device) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The second argument of jniGetText only serves the error text: a null device reads "Internal
    // error: argument device is null".
    return jniBoolean(facade.setAliasDevice(alias, jniGetText(env, device, "device")));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_MIDI_nSetAliasDevIndex(JNIEnv* env, jclass,
                                                                       jint alias,
                                                                       jint deviceAlias) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The device is given by an alias index here instead of by text, so this variant has no string
    // to convert and raises no argument error of its own. Both parameters are jint; keep their
    // order.
    return jniBoolean(facade.setAliasDeviceIndex(alias, deviceAlias));
  });
}
