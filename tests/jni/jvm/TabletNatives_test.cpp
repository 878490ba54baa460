// The tablet action's natives with a real JNI environment: nothing registers
// the tablet action, so the test installs one in a translator itself and
// reads it back through its handle; handle 0 gives the neutral results, and
// a handle of another kind of action is refused.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "actions/TabletAction.h"
#include "com_yelo_qv_jni_TTransTabletAction.h"
#include "com_yelo_qv_jni_TabletJNI.h"
#include "engine/TransMsg.h"
#include "engine/TransType.h"
#include "jni/NativeHandles.h"
#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

class TabletNativesTest : public EmbeddedJvmTest {
 protected:
  void SetUp() override {
    EmbeddedJvmTest::SetUp();
    WithProject();
  }

  // Installs the action as the outgoing action of "Quiet" (preset 0,
  // translator 1) and gives its handle as nInit does.
  jlong InstallOutgoing(TTransTabletAction* action) {
    // The action passes to the translator here, and the tests do not delete it. They may still
    // change it through their own pointer, and the handle stays good because the address is the
    // same.
    Facade().getTransMsgFromPreset(0, 1)->SetOutActionDirect(action, 1);
    // Position 0, 1 and JNI_FALSE name the same outgoing side that was just filled.
    return Java_com_yelo_qv_jni_TTransTabletAction_nInit(env, nullptr, 0, 1, JNI_FALSE);
  }

  std::vector<jint> Ints(jintArray array) {
    // Null and an empty array both come back as an empty vector, so a test that must tell them
    // apart has to look at the array itself.
    if (array == nullptr) return {};
    std::vector<jint> values(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
    return values;
  }

  std::vector<std::u16string> Texts(jobjectArray array) {
    std::vector<std::u16string> texts;
    for (jsize i = 0; i < env->GetArrayLength(array); ++i) {
      // Each element takes a local reference until the frame is popped. The longest use here, 11
      // parameter names and 10 scale names, fits into the fixture's 64.
      texts.push_back(TextOf(static_cast<jstring>(env->GetObjectArrayElement(array, i))));
    }
    return texts;
  }
};

TEST_F(TabletNativesTest, APenDataActionIsReadThroughItsHandle) {
  // The last three arguments come back below as tablet index 1, pen index 2 and pen type 1.
  auto* action = new TTransTabletAction(0, TabletActionPenData, 1, 2, 1);
  action->SetPenPosition(1);
  TabletPenDataList entries;
  // The two entries differ in every field that is read back, so a getter that mixed up fields or
  // order would show.
  entries.add({/*parameter*/ 3, /*scale*/ 2, /*var*/ 10, 0, 0});
  entries.add({/*parameter*/ 10, /*scale*/ 0, /*var*/ 4, 0, 0});
  action->SetPenDataParameters(entries);
  const jlong handle = InstallOutgoing(action);
  // ASSERT, because handle 0 would turn all the reads below into neutral values and hide the real
  // cause.
  ASSERT_NE(handle, 0);

  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getTabletType(env, nullptr, handle), 0);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getMappedTabletIndex(env, nullptr, handle),
            1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenIndex(env, nullptr, handle), 2);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenType(env, nullptr, handle), 1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetPenPosition(env, nullptr, handle), 1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getArrayLength(env, nullptr, handle), 2);
  // The list is given to Java as three parallel arrays, one for each field: position 0 is (3, 2,
  // 10) and position 1 is (10, 0, 4) across parameters, scales and variables.
  EXPECT_EQ(
      Ints(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataParameters(env, nullptr, handle)),
      (std::vector<jint>{3, 10}));
  EXPECT_EQ(
      Ints(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataScales(env, nullptr, handle)),
      (std::vector<jint>{2, 0}));
  EXPECT_EQ(
      Ints(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataVariables(env, nullptr, handle)),
      (std::vector<jint>{10, 4}));
  // The description counts from one where the getters count from zero: tablet index 1 reads as #2
  // and pen index 2 as #3.
  EXPECT_EQ(
      TextOf(Java_com_yelo_qv_jni_TTransTabletAction__1_1getDescription(env, nullptr, handle)),
      u"tablet #2: pen #3 down (eraser), Pen Data");
  // Regions are never tied to a screen.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetRegionScreenIndex(env, nullptr, handle),
            -1);
  EXPECT_EQ(
      Java_com_yelo_qv_jni_TTransTabletAction_nGetRegionScreenControlIndex(env, nullptr, handle),
      -1);
  EXPECT_EQ(TakeException(), "(none)");
}

// One action object is initialised again and again under the same handle, and getters with
// different names read the same stored value. A change to what one of them reads must therefore
// keep the others right.
TEST_F(TabletNativesTest, TheStateFlagAndControlIndexAnswerUnderEveryKindsName) {
  auto* action = new TTransTabletAction(0);
  action->InitOutExpressKeyText(0, 4, "Undo \xC3\xA9");
  const jlong handle = InstallOutgoing(action);
  // The bytes C3 A9 are UTF-8 for U+00E9 and reach Java as one character.
  EXPECT_EQ(
      TextOf(Java_com_yelo_qv_jni_TTransTabletAction_nGetExpressButtonText(env, nullptr, handle)),
      u"Undo \u00e9");
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetExpressButtonIndex(env, nullptr, handle),
            4);
  // The 4 given as the express key's index also answers as the plain button index.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetButtonIndex(env, nullptr, handle), 4);

  // The true given as the last argument answers both as pen in and as button down.
  action->InitPenProximity(0, 0, -1, true);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1isPenIn(env, nullptr, handle), JNI_TRUE);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nIsButtonDown(env, nullptr, handle), JNI_TRUE);
  // The false replaces the true set just before, so the flag follows the latest initialisation.
  action->InitInExpressKey(0, 2, false);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nIsExpressButtonDown(env, nullptr, handle),
            JNI_FALSE);

  // The ring's index 3 and variable 12 differ from the values before and after, so a value left
  // over from another kind would be noticed. The strip below does the same with 1 and 7.
  action->InitTouchRing(0, 3, 12);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchRingIndex(env, nullptr, handle), 3);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchRingVarIndex(env, nullptr, handle),
            12);
  action->InitTouchStrip(0, 1, 7);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchStripIndex(env, nullptr, handle), 1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchStripVarIndex(env, nullptr, handle),
            7);
  // A pen-data list that is empty gives an empty array, not null.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getArrayLength(env, nullptr, handle), 0);
  // Read without Ints, which would make null look like an empty array.
  jintArray scales =
      Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataScales(env, nullptr, handle);
  // ASSERT, since GetArrayLength must not be called on null.
  ASSERT_NE(scales, nullptr);
  EXPECT_EQ(env->GetArrayLength(scales), 0);
  EXPECT_EQ(TakeException(), "(none)");
}

// The neutral result differs by native and Java code may depend on it: -1 for the tablet, pen and
// region queries, JNI_FALSE for the flag, null for the data array and the button text, and an
// empty string for the description. None of them raises an exception.
TEST_F(TabletNativesTest, HandleZeroGivesTheNeutralResults) {
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getTabletType(env, nullptr, 0), -1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getMappedTabletIndex(env, nullptr, 0), -1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenIndex(env, nullptr, 0), -1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenType(env, nullptr, 0), -1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetPenPosition(env, nullptr, 0), -1);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1isPenIn(env, nullptr, 0), JNI_FALSE);
  // The touch natives give 0 here and not -1, which can't be told from a real index 0.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchRingIndex(env, nullptr, 0), 0);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetTouchStripVarIndex(env, nullptr, 0), 0);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getArrayLength(env, nullptr, 0), 0);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenDataParameters(env, nullptr, 0),
            nullptr);
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetExpressButtonText(env, nullptr, 0),
            nullptr);
  // An empty string and not null; null is what this native returns when a handle is refused.
  EXPECT_EQ(TextOf(Java_com_yelo_qv_jni_TTransTabletAction__1_1getDescription(env, nullptr, 0)),
            u"");
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nGetRegionScreenIndex(env, nullptr, 0), -1);
  EXPECT_EQ(TakeException(), "(none)");
}

TEST_F(TabletNativesTest, AnotherKindOfActionIsRefused) {
  // Echo's MIDI trigger: nInit names the mismatch, a handle of it is refused
  // without being read.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nInit(env, nullptr, 0, 0, JNI_TRUE), 0);
  // The 0 from nInit is also what an empty side gives, so only the exception tells the mismatch
  // apart.
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal Error: 0.0: TransAction of type 12 requested, but got "
            "type 1!");
  // Made straight from the facade's pointer, because nInit gives no handle for an action of the
  // wrong type.
  const jlong midi = jniHelpMakeHandle(Facade().getInAction(0, 0));
  // Handle 0 gives the same -1, but without an exception.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getPenIndex(env, nullptr, midi), -1);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names an action of "
            "type 1, not of type 12");
  // A refused handle gives null here, whereas handle 0 gives the empty string.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction__1_1getDescription(env, nullptr, midi),
            nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names an action of "
            "type 1, not of type 12");
  // Quiet's empty outgoing side: no handle and no exception.
  EXPECT_EQ(Java_com_yelo_qv_jni_TTransTabletAction_nInit(env, nullptr, 0, 1, JNI_FALSE), 0);
  EXPECT_EQ(TakeException(), "(none)");
}

TEST_F(TabletNativesTest, TheNamesOfParametersAndScalesAndNoTablet) {
  // These natives take no handle, so the names can be read without any action or project.
  const std::vector<std::u16string> parameters =
      Texts(Java_com_yelo_qv_jni_TTransTabletAction_getAllPenDataParameters(env, nullptr));
  // The size is asserted first, as front and back are undefined on an empty vector.
  ASSERT_EQ(parameters.size(), 11u);
  EXPECT_EQ(parameters.front(), u"x");
  EXPECT_EQ(parameters.back(), u"x/y knob");
  const std::vector<std::u16string> scales =
      Texts(Java_com_yelo_qv_jni_TTransTabletAction_getAllPenDataScales(env, nullptr));
  ASSERT_EQ(scales.size(), 10u);
  EXPECT_EQ(scales.front(), u"MIDI data [0..127]");
  EXPECT_EQ(scales.back(), u"raw");
  // No tablet is present in the test process, which is an ordinary answer and not an error.
  EXPECT_EQ(Java_com_yelo_qv_jni_TabletJNI_hasTablet(env, nullptr), JNI_FALSE);
  EXPECT_EQ(TakeException(), "(none)");
}

}  // namespace
}  // namespace jvmtest
