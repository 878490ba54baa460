// Natives of class QVHighLevel: the engine switch, panic and key output,
// opening files, action types, MIDI message names, variables, devices and
// timer names.
#include <jni.h>

#include <cstdint>
#include <vector>

#include "app/QVFacade.h"
#include "base/FileUtils.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "engine/TransType.h"
#include "engine/VariableNames.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

// The iterator-range constructor converts the types to int32_t one by one and keeps their order,
// since a Java int array takes plain 32-bit numbers. The vector is a temporary that lives until
// the array has been made.
jintArray typesToJava(JNIEnv* env, const std::vector<TTransType>& types) {
  return jniNewIntArray(env, std::vector<int32_t>(types.begin(), types.end()));
}

}  // namespace

// ---- Engine and environment

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_isEngineEnabled(JNIEnv* env, jclass) {
  // JNI_FALSE is a plain integer constant, so the braces give the fallback the type jboolean, the
  // one this native returns.
  return jniFacadeFrame(env, jboolean{JNI_FALSE},
                        [&](QVFacade& facade) { return jniBoolean(facade.isEngineEnabled()); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setEngineEnabled(JNIEnv* env, jclass,
                                                                         jboolean on) {
  // jniIsTrue turns the Java flag into a C++ condition before it reaches the facade; jniBoolean
  // does the reverse for results.
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.setEngineEnabled(jniIsTrue(on)); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_panic(JNIEnv* env, jclass) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.panic(); });
}

// The switches are process-wide, so no application object is needed.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setKeyOutEnabled(JNIEnv* env, jclass,
                                                                         jboolean on) {
  // A static call in the plain frame: it works before the application object exists and after it
  // has been freed.
  jniFrame(env, kNoResult, [&] { QVFacade::setKeyOutEnabled(jniIsTrue(on)); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_executeFile(JNIEnv* env, jclass,
                                                                        jstring file,
                                                                        jstring parameters,
                                                                        jstring directory) {
  return jniFrame(env, jboolean{JNI_FALSE}, [&] {
    // The file name is converted first because both branches below use it.
    const std::string name = jniGetText(env, file, "file");
    // Without parameters the directory is not looked at.
    if (parameters == nullptr) return jniBoolean(ExecuteFile(name));
    // The test above is for null, not for emptiness: an empty parameters text still comes here,
    // and then the directory is read too. Java must therefore pass null for parameters to get the
    // one-argument form.
    return jniBoolean(ExecuteFile(name, jniGetText(env, parameters, "parameters"),
                                  jniGetText(env, directory, "directory")));
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetActionTypeFromMagic(JNIEnv* env, jclass,
                                                                                jstring code) {
  // The stated return type makes the lambda yield a jint whatever integer or enumeration type the
  // facade uses. The fallback is 0.
  return jniFrame(env, jint{0}, [&]() -> jint {
    return QVFacade::getActionTypeFromMagic(jniGetText(env, code, "code"));
  });
}

JNIEXPORT jintArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getOutgoingPlugins(JNIEnv* env,
                                                                                jclass) {
  // An empty-braced jintArray is a null reference, so without a result Java receives null and not
  // an array of length zero.
  return jniFacadeFrame(env, jintArray{}, [&](QVFacade& facade) {
    return typesToJava(env, facade.getOutgoingPlugins());
  });
}

JNIEXPORT jintArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getIncomingPlugins(JNIEnv* env,
                                                                                jclass) {
  // Mirrors getOutgoingPlugins and shares its conversion, so a change to the element type belongs
  // in typesToJava.
  return jniFacadeFrame(env, jintArray{}, [&](QVFacade& facade) {
    return typesToJava(env, facade.getIncomingPlugins());
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getMidiStringName(JNIEnv* env, jclass,
                                                                             jstring midiText) {
  // The lambda leaves its facade unnamed because the name lookup is a static call. It still runs
  // in the facade frame, unlike nGetActionTypeFromMagic, which makes its static call in the plain
  // frame.
  return jniFacadeFrame(env, jstring{}, [&](QVFacade&) {
    return jniNewString(env, QVFacade::getMidiStringName(jniGetText(env, midiText, "midiText")));
  });
}

// ---- Variables, devices and timers

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getVariableValues(
    JNIEnv* env, jclass, jboolean globals, jboolean nonZeroOnly) {
  // The facade fills a list owned by this lambda. The Java array has to be built before the lambda
  // ends, because the list is destroyed with it.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    TStringList list;
    facade.getVariableValues(list, jniIsTrue(globals), jniIsTrue(nonZeroOnly));
    return jniHelpListToJArray(env, list);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetAllVariableNames(JNIEnv* env,
                                                                                     jclass) {
  // The names come from a function of the index, so the plain frame is enough and Java can ask for
  // them without an application object.
  return jniFrame(env, jobjectArray{}, [&] {
    TStringList names;
    // The final size is known beforehand, so the room is reserved once. The loop then adds the
    // names in index order, from 0 to VariableCount - 1.
    names.SetCapacity(VariableCount);
    for (int index = 0; index < VariableCount; ++index) names.Add(getVariableFromIndex(index));
    return jniHelpListToJArray(env, names);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetDeviceList(JNIEnv* env, jclass,
                                                                               jboolean inputs,
                                                                               jboolean openOnly,
                                                                               jboolean refresh) {
  // The return type has to be written out: one return gives nullptr and the other a jobjectArray,
  // and a lambda cannot deduce a single type from both.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) -> jobjectArray {
    TStringList list;
    // Three flags in a row, in the order inputs, openOnly, refresh. The list must be filled before
    // its count is tested below.
    facade.getDeviceList(list, jniIsTrue(inputs), jniIsTrue(openOnly), jniIsTrue(refresh));
    // The interface takes null, not an empty array, for no device.
    if (list.GetCount() == 0) return nullptr;
    return jniHelpListToJArray(env, list);
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getTimerNames(JNIEnv* env, jclass) {
  // Unlike nGetDeviceList, an empty list is not turned into null here; it goes through the usual
  // conversion.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    TStringList names;
    facade.getTimerNames(names);
    return jniHelpListToJArray(env, names);
  });
}
