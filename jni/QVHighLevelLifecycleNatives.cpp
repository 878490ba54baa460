// Natives of class QVHighLevel: the application object's life, the
// product's identity and constants, and the settings file.
#include <jni.h>

#include "app/ProductInfo.h"
#include "app/QVFacade.h"
#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "app/TQVMaster.h"
#include "base/FileUtils.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

// Starts with a slash because it is appended directly to the program file name. The path follows
// the layout of a macOS application bundle, so it fits only behind the path of the bundle itself.
constexpr char kInstalledPresetsFolder[] = "/Contents/Resources/presets";
// Carries a slash at both ends, so it joins the documents directory and kPresetsFolder without
// further separators. Dropping either slash would fuse two path parts into one name.
constexpr char kDocumentsFolder[] = "/Yelo's Ovanti/";
// Has no slash of its own; the one before it comes from kDocumentsFolder.
constexpr char kPresetsFolder[] = "Presets";

// A text for Java that needs no application object.
template <typename Text>
jstring textWithoutObject(JNIEnv* env, Text&& text) {
  // The text is passed as a callable and not as a finished string, so that producing it also
  // happens inside the frame. A callable that fails is then handled like a failed conversion.
  return jniFrame(env, jstring{}, [&] { return jniNewString(env, text()); });
}

}  // namespace

// ---- Lifecycle

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_nCreate(JNIEnv* env, jclass,
                                                                jstring programFile) {
  // The master frame hands over the QVHighLevel object itself, where the facade frame gives a
  // QVFacade. The lifecycle calls below need the former.
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    master.Create(jniGetText(env, programFile, "programFile"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setCommandLineArgs(JNIEnv* env, jclass,
                                                                           jobjectArray args) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    TStringList list;
    // The Java array is copied into a local list first, because the application object takes its
    // arguments as a TStringList.
    jniHelpJArrayToList(env, args, list);
    master.SetCommandlineArgs(list);
  });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_nInit(JNIEnv* env, jclass) {
  // Should the frame not deliver a result, Java reads kInitFailed, so such a failure cannot be
  // mistaken for success.
  return jniMasterFrame(env, jint{QVHighLevel::kInitFailed}, [&](QVHighLevel& master) -> jint {
    // Init must run before the status is read, and the conditional guarantees that order. A true
    // result gives kInitSucceeded without consulting GetInitStatus; a false one passes on the more
    // detailed status.
    return master.Init() ? QVHighLevel::kInitSucceeded : master.GetInitStatus();
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_QVHighLevel_hasCloseParam(JNIEnv* env, jclass) {
  // False is also the fallback, so a failure inside the frame reads as no close parameter.
  return jniMasterFrame(env, jboolean{JNI_FALSE},
                        [&](QVHighLevel& master) { return jniBoolean(master.HasCloseParam()); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_parseCommandLineArgs(JNIEnv* env, jclass) {
  // The number from the parser is passed on unchanged. Since the fallback is 0, a 0 can also mean
  // that the frame had no result.
  return jniMasterFrame(env, jint{0},
                        [&](QVHighLevel& master) -> jint { return master.ParseCommandlineArgs(); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_readSettings(JNIEnv* env, jclass) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) { master.LoadSettings(); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_start(JNIEnv* env, jclass) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) { master.Start(); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_delete(JNIEnv* env, jclass) {
  // Frees the object when there is one; creates none.
  jniFrame(env, kNoResult, [] { FreeQVMaster(); });
}

// ---- Identity and constants

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetAppBaseName(JNIEnv* env, jclass) {
  // The constant is wrapped in a std::string so that the callable returns an owned text. The other
  // identity constants below are handled the same way.
  return textWithoutObject(env, [] { return std::string(kAppBaseName); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetAppNameWithEdition(JNIEnv* env,
                                                                                  jclass) {
  return textWithoutObject(env, [] { return std::string(kAppNameWithEdition); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetAppFullName(JNIEnv* env, jclass) {
  return textWithoutObject(env, [] { return std::string(kAppFullName); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_nGetEdition(JNIEnv* env, jclass) {
  // The edition comes from a function and not from a constant, so it needs no wrapping.
  return textWithoutObject(env, [] { return getEditionName(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getCopyrightNotice(JNIEnv* env, jclass) {
  return textWithoutObject(env, [] { return std::string(kCopyrightNotice); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getApplicationURL(JNIEnv* env, jclass) {
  return textWithoutObject(env, [] { return std::string(kApplicationURL); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getContactURL(JNIEnv* env, jclass) {
  return textWithoutObject(env, [] { return std::string(kContactURL); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getForumURL(JNIEnv* env, jclass) {
  return textWithoutObject(env, [] { return std::string(kForumURL); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getMaxVirtualMidiPortCount(JNIEnv*,
                                                                                   jclass) {
  // A number needs neither a Java object nor any conversion, so no frame is used and env stays
  // unnamed.
  return kMaxVirtualMidiPortCount;
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getSupportedProjectFileVersion(JNIEnv*,
                                                                                       jclass) {
  // A static call, so Java can ask for the version before the application object exists.
  // getLoadedProjectFileVersion uses the same number as its fallback.
  return QVFacade::getSupportedProjectFileVersion();
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_QVHighLevel_getVersionFlags(JNIEnv*, jclass) {
  // This does not call itself: the native's real name is the long JNI symbol, and the short name
  // belongs to a function of the application.
  return getVersionFlags();
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getInstalledPresetsDir(JNIEnv* env,
                                                                                  jclass) {
  // Uses the plain frame with its own test for the object, so a missing object leads to an empty
  // text and not to the frame's null. With the object there and a program file name of
  // /Applications/A.app, the result is /Applications/A.app/Contents/Resources/presets.
  return jniFrame(env, jstring{}, [&] {
    if (getQVHighLevel() == nullptr) return jniNewString(env, "");
    return jniNewString(env, TQVMaster::GetProgramFilename() + kInstalledPresetsFolder);
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getDefaultPresetsDir(JNIEnv* env,
                                                                                jclass) {
  // Needs no object, unlike getInstalledPresetsDir. With a documents directory of /d, the result
  // is /d, then the folder in kDocumentsFolder, then Presets, without a slash at the end.
  return textWithoutObject(
      env, [] { return getMyDocumentsDirectory() + kDocumentsFolder + kPresetsFolder; });
}

// ---- Settings

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_QVHighLevel_getSettingsFilenameForReading(JNIEnv* env, jclass) {
  return jniFrame(env, jstring{}, [&] {
    // The pointer is fetched and tested here because a missing object is an ordinary case for this
    // native: Java gets an empty text.
    QVHighLevel* master = getQVHighLevel();
    return jniNewString(env, master != nullptr ? master->GetSettingsFilenameForReading() : "");
  });
}

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_QVHighLevel_getSettingsFilenameForWriting(JNIEnv* env, jclass) {
  return jniFrame(env, jstring{}, [&] {
    QVHighLevel* master = getQVHighLevel();
    // Reading and writing each have their own getter, so callers must not assume that both names
    // are the same. The case without an object is treated as in the native above.
    return jniNewString(env, master != nullptr ? master->GetSettingsFilenameForWriting() : "");
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_saveSettings(JNIEnv* env, jclass) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) { master.SaveSettings(); });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_importSettings(JNIEnv* env, jclass,
                                                                       jstring file) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    // The file name is converted within the frame, before the import begins, so a failed
    // conversion leaves the settings untouched.
    master.ImportSettings(jniGetText(env, file, "file"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_exportSettings(JNIEnv* env, jclass,
                                                                       jstring file) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    // As with the import, the conversion comes first, and nothing is exported if it fails.
    master.ExportSettings(jniGetText(env, file, "file"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setFriendlyDescription(JNIEnv* env, jclass,
                                                                               jboolean on) {
  // This setting goes through the facade, unlike the load, save, import and export calls, which go
  // to the application object.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.setFriendlyDescription(jniIsTrue(on)); });
}
