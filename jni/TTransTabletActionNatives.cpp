// Natives of class TTransTabletAction: a translator's tablet trigger or
// action read through its handle (jni/NativeHandles.h), and the names of the
// pen-data parameters and scales. Nothing registers the tablet action, so a
// project holds one only when the library put it there itself.
#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "actions/TabletAction.h"
#include "actions/TabletData.h"
#include "app/QVHighLevel.h"
#include "base/TStringList.h"
#include "com_yelo_qv_jni_TTransTabletAction.h"
#include "engine/TransAction.h"
#include "engine/TransType.h"
#include "jni/FixedAnswers.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"
#include "jni/NativeHandles.h"

namespace {

// The tablet action of the handle, of the type the lookup checked.
const TTransTabletAction& asTablet(const TTransAction& action) {
  // A static_cast makes no run-time test, so a different action type here would be undefined
  // behaviour. The cast holds because readTablet, its caller, asks jniWithAction for ttTablet.
  return static_cast<const TTransTabletAction&>(action);
}

// Common path of the getters that take a handle: find the action, cast it, run read on it. The
// type of neutral fixes the result type, so passing jint{-1} makes the whole call return a jint.
// Read runs under the project lock, so it should only copy values out and leave the making of Java
// objects to toJava.
template <typename Result, typename Read>
Result readTablet(JNIEnv* env, jlong handle, Result neutral, Read&& read) {
  return jniWithAction(env, handle, ttTablet, neutral, [&](const TTransAction& action) -> Result {
    return read(asTablet(action));
  });
}

// The Java form of a value read under the project lock, made after the lock
// is released; none when the read raised an exception.
template <typename Value, typename Convert>
auto toJava(JNIEnv* env, const std::optional<Value>& value, Convert&& convert)
    -> decltype(convert(*value)) {
  using JavaResult = decltype(convert(*value));
  // A second frame of its own, since making a Java object can fail after the first frame has
  // ended. With no value the result is JavaResult{}, a null reference for strings and arrays.
  return jniFrame(env, JavaResult{},
                  [&]() -> JavaResult { return value ? convert(*value) : JavaResult{}; });
}

// A text of the action; neutral for handle 0 (nullopt for Java's null).
template <typename Read>
jstring tabletText(JNIEnv* env, jlong handle, std::optional<std::string> neutral, Read&& read) {
  // The text is copied into a std::string while the lock is held, so it stays valid even if the
  // action changes or goes away before the Java string is made.
  const std::optional<std::string> text = readTablet(
      env, handle, neutral,
      [&](const TTransTabletAction& tablet) { return std::optional<std::string>(read(tablet)); });
  // The conversion runs only when there is a text; a neutral of nullopt skips it and yields null.
  return toJava(env, text, [&](const std::string& value) { return jniNewString(env, value); });
}

// One field of every pen-data entry, in list order; null for handle 0.
template <typename Field>
jintArray penDataColumn(JNIEnv* env, jlong handle, Field&& field) {
  using Column = std::optional<std::vector<int32_t>>;
  // The optional keeps two cases apart: handle 0 leaves it without a value and gives Java null,
  // while an action with an empty list holds an empty vector and gives an array of length 0.
  const Column column = readTablet(env, handle, Column{}, [&](const TTransTabletAction& tablet) {
    std::vector<int32_t> values;
    const TabletPenDataList& entries = tablet.getPenDataParameters();
    values.reserve(static_cast<size_t>(entries.getCount()));
    // Keeping the list order lets Java join the three columns: position 2 in the arrays of
    // parameters, scales and variables belongs to the same entry, as long as the list does not
    // change between the calls.
    for (int32_t i = 0; i < entries.getCount(); ++i) values.push_back(field(entries[i]));
    return Column(std::move(values));
  });
  return toJava(env, column,
                [&](const std::vector<int32_t>& values) { return jniNewIntArray(env, values); });
}

// Backs three natives that all read the same flag. The neutral 0 becomes false in each of them.
jint stateFlag(JNIEnv* env, jlong handle) {
  return readTablet(env, handle, jint{0},
                    [](const TTransTabletAction& tablet) -> jint { return tablet.getFlag(); });
}

// The neutral is 0, not the -1 of the type and pen getters, so the result alone does not show
// whether the handle was 0.
jint controlIndex(JNIEnv* env, jlong handle) {
  return readTablet(env, handle, jint{0},
                    [](const TTransTabletAction& tablet) -> jint { return tablet.getIndex(); });
}

// Shared by the touch ring and the touch strip, which keep their variable index in the same place.
jint touchVarIndex(JNIEnv* env, jlong handle) {
  return readTablet(env, handle, jint{0},
                    [](const TTransTabletAction& tablet) -> jint { return tablet.getVarIndex(); });
}

}  // namespace

// Looks the action up by its positions and gives Java a handle that the other natives take back.
// The type ttTablet is checked at this point, and the fallback 0 means no action.
JNIEXPORT jlong JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nInit(JNIEnv* env, jclass,
                                                                      jint preset, jint translator,
                                                                      jboolean incoming) {
  return jniFrame(env, jlong{0}, [&] {
    return jniHelpMakeHandle(jniHelpGetAction(env, preset, translator, incoming, ttTablet));
  });
}

// In exported JNI names _1 stands for an underscore, so the part __1_1getTabletType is the
// separator followed by the Java name __getTabletType. Dropping a _1 would keep Java from finding
// the function.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getTabletType(JNIEnv* env,
                                                                                 jclass,
                                                                                 jlong handle) {
  return readTablet(env, handle, jint{-1}, [](const TTransTabletAction& tablet) -> jint {
    return tablet.getTabletType();
  });
}

// Answers -1 for handle 0, which leaves index 0 free to mean a real entry.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getMappedTabletIndex(
    JNIEnv* env, jclass, jlong handle) {
  return readTablet(env, handle, jint{-1}, [](const TTransTabletAction& tablet) -> jint {
    return tablet.getMappedTabletIndex();
  });
}

// The pen's index and the pen's type are separate values; each is read in a call of its own, with
// its own lookup of the handle.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenIndex(JNIEnv* env, jclass,
                                                                               jlong handle) {
  return readTablet(env, handle, jint{-1},
                    [](const TTransTabletAction& tablet) -> jint { return tablet.getPenIndex(); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenType(JNIEnv* env, jclass,
                                                                              jlong handle) {
  return readTablet(env, handle, jint{-1},
                    [](const TTransTabletAction& tablet) -> jint { return tablet.getPenType(); });
}

// Returns the stored number as it is; it is not checked against a range or turned into a name
// here.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetPenPosition(JNIEnv* env, jclass,
                                                                               jlong handle) {
  return readTablet(env, handle, jint{-1}, [](const TTransTabletAction& tablet) -> jint {
    return tablet.getPenPosition();
  });
}

// Comparing with 0 turns any other flag value into true, so a flag of 2 counts like a flag of 1.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1isPenIn(JNIEnv* env, jclass,
                                                                               jlong handle) {
  return jniBoolean(stateFlag(env, handle) != 0);
}

// Reads the same flag as __isPenIn. Nothing here checks that the action concerns a button, so the
// caller should look at the tablet type first.
JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nIsButtonDown(JNIEnv* env,
                                                                                 jclass,
                                                                                 jlong handle) {
  return jniBoolean(stateFlag(env, handle) != 0);
}

// Gives the same result as nIsButtonDown for the same handle; what the flag means depends on the
// kind of tablet action.
JNIEXPORT jboolean JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_nIsExpressButtonDown(JNIEnv* env, jclass, jlong handle) {
  return jniBoolean(stateFlag(env, handle) != 0);
}

// The four index natives return one shared value, so for a given handle they agree whichever is
// called.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetButtonIndex(JNIEnv* env, jclass,
                                                                               jlong handle) {
  return controlIndex(env, handle);
}

JNIEXPORT jint JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_nGetExpressButtonIndex(JNIEnv* env, jclass, jlong handle) {
  return controlIndex(env, handle);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchRingIndex(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  return controlIndex(env, handle);
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchStripIndex(JNIEnv* env,
                                                                                   jclass,
                                                                                   jlong handle) {
  return controlIndex(env, handle);
}

// The index of a variable, not its value; the value has to be read elsewhere.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchRingVarIndex(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong handle) {
  return touchVarIndex(env, handle);
}

JNIEXPORT jint JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchStripVarIndex(JNIEnv* env, jclass, jlong handle) {
  return touchVarIndex(env, handle);
}

// Gives 0 for handle 0, where the three array natives give null, so a length of 0 does not promise
// that the arrays exist.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getArrayLength(JNIEnv* env,
                                                                                  jclass,
                                                                                  jlong handle) {
  return readTablet(env, handle, jint{0}, [](const TTransTabletAction& tablet) -> jint {
    return tablet.getPenDataParameters().getCount();
  });
}

// The lambda picks the field and penDataColumn does the rest, so another column needs only another
// lambda.
JNIEXPORT jintArray JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataParameters(
    JNIEnv* env, jclass, jlong handle) {
  return penDataColumn(
      env, handle, [](const TabletPenDataParameterVarElement& entry) { return entry.parameter; });
}

JNIEXPORT jintArray JNICALL
Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataScales(JNIEnv* env, jclass, jlong handle) {
  return penDataColumn(env, handle,
                       [](const TabletPenDataParameterVarElement& entry) { return entry.scale; });
}

// The values are variable indexes in the order of the entries; they are not resolved to names.
JNIEXPORT jintArray JNICALL
Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataVariables(JNIEnv* env, jclass, jlong handle) {
  return penDataColumn(
      env, handle, [](const TabletPenDataParameterVarElement& entry) { return entry.varIndex; });
}

JNIEXPORT jstring JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_nGetExpressButtonText(JNIEnv* env, jclass, jlong handle) {
  // With nullopt as neutral, handle 0 gives Java null rather than a string.
  return tabletText(env, handle, std::nullopt,
                    [](const TTransTabletAction& tablet) { return tablet.getText(); });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_TTransTabletAction__1_1getDescription(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong handle) {
  // The neutral is a std::string here, so handle 0 gives a string object without characters, and
  // Java can show the description without a null test.
  return tabletText(env, handle, std::string(),
                    [](const TTransTabletAction& tablet) { return tablet.getDisplayText(); });
}

// Regions are never tied to a screen control.
JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_TTransTabletAction_nGetRegionScreenIndex(JNIEnv* env,
                                                                                     jclass,
                                                                                     jlong) {
  return jniFixedAnswer(env, jint{-1});
}

// Has to agree with nGetRegionScreenIndex: both say -1, so neither half of the pair points at
// anything.
JNIEXPORT jint JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_nGetRegionScreenControlIndex(JNIEnv* env, jclass, jlong) {
  return jniFixedAnswer(env, jint{-1});
}

JNIEXPORT jobjectArray JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_getAllPenDataParameters(JNIEnv* env, jclass) {
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel&) {
    TStringList names;
    // Runs in ascending order so that a name's position in the array equals its parameter number:
    // element 0 names parameter 0. Skipping or sorting entries would break that match.
    for (int parameter = 0; parameter < TabletParameterCount; ++parameter) {
      names.Add(TTabletData::getPenDataParameterString(parameter));
    }
    return jniHelpListToJArray(env, names);
  });
}

JNIEXPORT jobjectArray JNICALL
Java_com_yelo_qv_jni_TTransTabletAction_getAllPenDataScales(JNIEnv* env, jclass) {
  // Needs no handle, since the names do not depend on an action; the frame's QVHighLevel is not
  // used either.
  return jniMasterFrame(env, jobjectArray{}, [&](QVHighLevel&) {
    TStringList names;
    // As with the parameters, position and scale number are the same, up to TabletScaleCount - 1.
    for (int scale = 0; scale < TabletScaleCount; ++scale) {
      names.Add(TTabletData::getPenDataScaleString(scale));
    }
    return jniHelpListToJArray(env, names);
  });
}
