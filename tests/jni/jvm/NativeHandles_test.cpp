// Handles with a real JNI environment: the nInit sources with their texts,
// and the natives' use of a handle, which rejects a stale handle or one of
// another kind with IllegalArgumentException instead of touching it.
#include "jni/NativeHandles.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/TransAction.h"
#include "engine/TransMsg.h"
#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

class NativeHandlesJvmTest : public EmbeddedJvmTest {
 protected:
  void SetUp() override {
    // The base class goes first: it sets up the application object and env, which the project and
    // the tests build on.
    EmbeddedJvmTest::SetUp();
    WithProject();
  }
  // What a translator native sees of the handle: the name of its
  // translator, or the neutral "-".
  std::string NameThroughHandle(jlong handle) {
    // The "-" is no translator's name in these tests, so it can only mean that the body did not
    // run.
    return jniWithTranslator(env, handle, std::string("-"),
                             [](const TTransMsg& translator) { return translator.GetName(); });
  }
  TTransType TypeThroughHandle(jlong handle, int32_t requiredType) {
    // The required type is checked before the lambda runs, so a mismatch gives ttUnknown and the
    // action is not read.
    return jniWithAction(env, handle, requiredType, ttUnknown,
                         [](const TTransAction& action) { return action.getActionType(); });
  }
};

// The arguments are preset, then translator, while the message names the translator first.
// Negative positions get the helper's own text; one past the end, such as preset 5, gets the
// facade's text with the name of the failed call.
TEST_F(NativeHandlesJvmTest, TranslatorsComeByPositionWithTheirTexts) {
  EXPECT_EQ(jniHelpGetTranslator(env, 0, 1), Facade().getTransMsgFromPreset(0, 1));
  EXPECT_EQ(TakeException(), "(none)");
  EXPECT_EQ(jniHelpGetTranslator(env, -1, 0), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal error: index out of bounds (translator=0, preset=-1)");
  EXPECT_EQ(jniHelpGetTranslator(env, 0, -3), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal error: index out of bounds (translator=-3, preset=0)");
  EXPECT_EQ(jniHelpGetTranslator(env, 5, 0), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: internal error: preset with index '5' not found "
            "[getTransMsgFromPreset]");
}

TEST_F(NativeHandlesJvmTest, ActionsComeByPositionAndRequiredType) {
  // JNI_TRUE picks the incoming action and JNI_FALSE the outgoing one. kAnyActionType accepts
  // whatever type is found.
  EXPECT_EQ(jniHelpGetAction(env, 0, 0, JNI_TRUE, ttMidi), Facade().getInAction(0, 0));
  EXPECT_EQ(jniHelpGetAction(env, 0, 0, JNI_FALSE, kAnyActionType), Facade().getOutAction(0, 0));
  // An empty side gives no handle and no exception.
  EXPECT_EQ(jniHelpGetAction(env, 0, 1, JNI_FALSE, ttMidi), nullptr);
  EXPECT_EQ(TakeException(), "(none)");
  // The incoming action of preset 0, translator 1 has type 1, but type 2 is asked for. The message
  // gives the position as 0.1, preset before translator.
  EXPECT_EQ(jniHelpGetAction(env, 0, 1, JNI_TRUE, ttKeystroke), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: Internal Error: 0.1: TransAction of type 2 requested, but got "
            "type 1!");
  EXPECT_EQ(jniHelpGetAction(env, 0, 7, JNI_TRUE, ttMidi), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: internal error: Translator with index '7' not found "
            "[getTransMsgFromPreset]");
}

TEST_F(NativeHandlesJvmTest, ALiveHandleReachesItsObjectAndHandleZeroNothing) {
  const jlong echo = jniHelpMakeHandle(jniHelpGetTranslator(env, 0, 0));
  EXPECT_EQ(NameThroughHandle(echo), "Echo");
  // Handle 0 means no object, so it gives the neutral value without an exception, unlike a handle
  // that is wrong.
  EXPECT_EQ(NameThroughHandle(0), "-");
  const jlong trigger = jniHelpMakeHandle(jniHelpGetAction(env, 0, 0, JNI_TRUE, ttMidi));
  EXPECT_EQ(TypeThroughHandle(trigger, ttMidi), ttMidi);
  EXPECT_EQ(TakeException(), "(none)");
}

// Handles are plain numbers and outlive their objects, so they must be looked up in the project
// before use. The test ends objects in two ways: by deleting one translator and by closing the
// whole project.
TEST_F(NativeHandlesJvmTest, AStaleHandleIsRejected) {
  const jlong quiet = jniHelpMakeHandle(jniHelpGetTranslator(env, 0, 1));
  // Belongs to translator 0, which outlives the deletion of translator 1, so this handle only goes
  // stale when the project closes.
  const jlong echoOut = jniHelpMakeHandle(jniHelpGetAction(env, 0, 0, JNI_FALSE, ttMidi));
  Facade().delTranslator(0, 1);
  EXPECT_EQ(NameThroughHandle(quiet), "-");
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names no translator "
            "of the project");
  Facade().closeProject();
  EXPECT_EQ(TypeThroughHandle(echoOut, ttMidi), ttUnknown);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names no action of "
            "the project");
}

TEST_F(NativeHandlesJvmTest, AHandleOfAnotherKindIsRejected) {
  const jlong echo = jniHelpMakeHandle(jniHelpGetTranslator(env, 0, 0));
  const jlong trigger = jniHelpMakeHandle(jniHelpGetAction(env, 0, 0, JNI_TRUE, ttMidi));
  // The action is alive, but its address is not that of a translator, so being a live object is
  // not enough.
  EXPECT_EQ(NameThroughHandle(trigger), "-");
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names no translator "
            "of the project");
  // kAnyActionType loosens the check of the type only; the handle must still be that of an action.
  EXPECT_EQ(TypeThroughHandle(echo, kAnyActionType), ttUnknown);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names no action of "
            "the project");
  // This handle does name an action, so the message can give both types: 1 found, 4 required.
  EXPECT_EQ(TypeThroughHandle(trigger, ttTimer), ttUnknown);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names an action of "
            "type 1, not of type 4");
  // A value that was never a handle.
  EXPECT_EQ(NameThroughHandle(0x10), "-");
  // Reading an object at address 0x10 would crash, so this passes only because the handle is
  // compared with known objects before it is followed.
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the handle names no translator "
            "of the project");
}

}  // namespace
}  // namespace jvmtest
