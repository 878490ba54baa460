// Natives of class PresetJNI: presets as a whole, by position, through the
// facade (app/QVFacade.h); a preset that does not exist gives null.
#include <jni.h>

#include <optional>
#include <string>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_PresetJNI.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

jobjectArray linesOrNull(JNIEnv* env, const std::optional<TStringList>& lines) {
  // Null stands only for a missing result. A list that is present but empty still goes through the
  // conversion.
  return lines ? jniHelpListToJArray(env, *lines) : nullptr;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_PresetJNI_getPresetCount(JNIEnv* env, jclass) {
  // 0 is also the neutral value, returned without an application object or with an exception
  // pending.
  return jniFacadeFrame(env, jint{0},
                        [](QVFacade& facade) -> jint { return facade.getPresetCount(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_PresetJNI_getPresetName(JNIEnv* env, jclass,
                                                                       jint preset) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) -> jstring {
    const std::optional<std::string> name = facade.getPresetName(preset);
    // A preset with an empty name gives an empty string, not null, because the test is for
    // presence and not for content.
    return name ? jniNewString(env, *name) : nullptr;
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_PresetJNI_exportAsText(JNIEnv* env, jclass,
                                                                           jint preset) {
  // The typed null fixes Result as jobjectArray; a bare nullptr would be deduced as its own type.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return linesOrNull(env, facade.exportPresetAsText(preset));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_PresetJNI_getClipboardData(JNIEnv* env, jclass,
                                                                               jint preset) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // The lines are already a C++ list when the Java array is made from them.
    return linesOrNull(env, facade.getPresetClipboardData(preset));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_PresetJNI_addFromClipboardData(JNIEnv* env, jclass,
                                                                               jobjectArray lines,
                                                                               jint position) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    TStringList list;
    // The Java array is copied before the facade is called. If the copying throws, no preset is
    // added and Java gets the exception, with false as the ignored result.
    jniHelpJArrayToList(env, lines, list);
    return jniBoolean(facade.addPresetFromClipboardData(list, position));
  });
}
