// Natives of class QVHighLevel: opening, starting, closing and saving the
// project, its text exports, its file version and its author fields.
#include <jni.h>

#include <string>

#include "app/QVFacade.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

// Getter is deduced as a pointer to a member function of QVFacade, so one body serves the five
// author getters below. Deduction needs each named method to be free of overloads; adding a second
// getAuthorName, for instance, would stop its native from compiling.
template <typename Getter>
jstring authorField(JNIEnv* env, Getter getter) {
  // The parentheses around facade.*getter are required, because the call operator binds more
  // tightly than the member pointer operator.
  return jniFacadeFrame(env, jstring{},
                        [&](QVFacade& facade) { return jniNewString(env, (facade.*getter)()); });
}

// The counterpart for writing. The text is converted inside the frame, before the setter runs, so
// a failed conversion leaves the field as it was. The label "text" matches the parameter name that
// the five setters share.
template <typename Setter>
void setAuthorField(JNIEnv* env, jstring text, Setter setter) {
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { (facade.*setter)(jniGetText(env, text, "text")); });
}

}  // namespace

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_openProject(JNIEnv* env, jclass,
                                                                            jstring file,
                                                                            jboolean start) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    // The file name and the start flag go to the facade in one call, so opening and starting need
    // no second call from Java. The list that comes back becomes the Java array, with null as the
    // fallback.
    return jniHelpListToJArray(env,
                               facade.openProject(jniGetText(env, file, "file"), jniIsTrue(start)));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_startProject(JNIEnv* env, jclass) {
  // False can mean either that the facade answered so or that the frame had no result; in the
  // latter case an exception may be pending.
  return jniFacadeFrame(env, jboolean{JNI_FALSE},
                        [&](QVFacade& facade) { return jniBoolean(facade.startProject()); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_restartProject(JNIEnv* env, jclass) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.restartProject(); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_closeProject(JNIEnv* env, jclass) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.closeProject(); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_saveProject(JNIEnv* env, jclass,
                                                                        jstring file) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // Saving the project reports its outcome as a boolean, so callers should look at the result as
    // well as at exceptions.
    return jniBoolean(facade.saveProject(jniGetText(env, file, "file")));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_saveProjectAsTextFile(JNIEnv* env, jclass,
                                                                              jstring file) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The text export has no result, unlike saveProject, so a failure can be noticed in Java only
    // through an exception.
    facade.saveProjectAsTextFile(jniGetText(env, file, "file"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_savePresetAsTextFile(JNIEnv* env, jclass,
                                                                             jstring file,
                                                                             jint preset) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Here the file comes first and the preset position second, the reverse of the natives that
    // put the preset in front.
    facade.savePresetAsTextFile(jniGetText(env, file, "file"), preset);
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getLoadedProjectFileVersion(JNIEnv* env,
                                                                                    jclass) {
  // The supported version is read before the frame starts and serves as the fallback. Without a
  // result from the facade, Java therefore sees the version this program supports and not an
  // impossible number such as 0.
  return jniFacadeFrame(
      env, jint{QVFacade::getSupportedProjectFileVersion()},
      [](QVFacade& facade) -> jint { return facade.getLoadedProjectFileVersion(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getAuthorName(JNIEnv* env, jclass) {
  // Only the member pointer differs between the five getters; the frame, the conversion and the
  // null fallback come from authorField.
  return authorField(env, &QVFacade::getAuthorName);
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getAuthorContact(JNIEnv* env, jclass) {
  return authorField(env, &QVFacade::getAuthorContact);
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getAuthorComments(JNIEnv* env, jclass) {
  return authorField(env, &QVFacade::getAuthorComments);
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getAuthorWWW(JNIEnv* env, jclass) {
  // A new author field needs a getter of this form, a setter like those below, and the matching
  // facade methods.
  return authorField(env, &QVFacade::getAuthorWWW);
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getAuthorCopyright(JNIEnv* env, jclass) {
  return authorField(env, &QVFacade::getAuthorCopyright);
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setAuthorName(JNIEnv* env, jclass,
                                                                      jstring text) {
  // The setters return nothing, so a failed conversion or assignment reaches Java as an exception
  // at most.
  setAuthorField(env, text, &QVFacade::setAuthorName);
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setAuthorContact(JNIEnv* env, jclass,
                                                                         jstring text) {
  setAuthorField(env, text, &QVFacade::setAuthorContact);
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setAuthorComments(JNIEnv* env, jclass,
                                                                          jstring text) {
  setAuthorField(env, text, &QVFacade::setAuthorComments);
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setAuthorWWW(JNIEnv* env, jclass,
                                                                     jstring text) {
  setAuthorField(env, text, &QVFacade::setAuthorWWW);
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setAuthorCopyright(JNIEnv* env, jclass,
                                                                           jstring text) {
  // Getter and setter are paired by hand. Naming the wrong facade setter here would still compile,
  // since the five are called in the same way, and would silently write to another field.
  setAuthorField(env, text, &QVFacade::setAuthorCopyright);
}
