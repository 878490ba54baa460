// The frame of every native, with a real JNI environment: whatever leaves a
// native's body becomes the Java exception it names, and a native that finds
// an exception pending does nothing at all. The natives are called here as
// the JVM calls them.
#include "jni/NativeFrame.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/QVFacadeTexts.h"
#include "base/Exception.h"
#include "com_yelo_qv_jni_GUIEvents.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

using NativeFrameTest = EmbeddedJvmTest;

// One case of the table: a label for failure messages, a function that throws, and the result
// expected from TakeException. Lambdas without captures convert to the plain function pointer.
struct Thrown {
  const char* what;
  void (*raise)();
  const char* java;
};

TEST_F(NativeFrameTest, EveryExceptionBecomesTheJavaExceptionItNames) {
  const Thrown cases[] = {
      {"library", [] { throw Exception("internal error: preset with index '5' not found"); },
       "java.lang.Exception: internal error: preset with index '5' not found"},
      {"standard", [] { throw std::runtime_error("bad_alloc or the like"); },
       "java.lang.Exception: bad_alloc or the like"},
      {"argument", [] { throw JniIllegalArgument("Internal error: argument file is null"); },
       "java.lang.IllegalArgumentException: Internal error: argument file is null"},
      {"facade argument",
       [] { throw TFacadeArgumentError("Internal error: no rule with index -1"); },
       "java.lang.IllegalArgumentException: Internal error: no rule with index -1"},
      {"anything", [] { throw 42; },
       "java.lang.Exception: Internal error: unknown exception in native method"},
  };
  for (const Thrown& c : cases) {
    // The body would return 1 and the frame's neutral value is -1, so the result shows which of
    // the two came back.
    const int result = jniFrame(env, -1, [&]() -> int {
      c.raise();
      return 1;
    });
    EXPECT_EQ(result, -1) << c.what;
    // Also prepares the next case: with this exception still pending, the next frame would not run
    // its body.
    EXPECT_EQ(TakeException(), c.java) << c.what;
  }
}

TEST_F(NativeFrameTest, AHostFailureKeepsTheHostsException) {
  // The Java exception is raised first, then jniCheckPending leaves the body with a C++ exception.
  // The frame must keep what is already pending, and the last throw is never reached. kNoResult is
  // for bodies that return nothing.
  jniFrame(env, kNoResult, [&] {
    jniHelpThrowIllegalArgumentException(env, "the host's own");
    jniCheckPending(env);
    throw Exception("never raised");
  });
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: the host's own");
}

TEST_F(NativeFrameTest, ABodyDoesNotRunWhileAnExceptionIsPending) {
  jniHelpThrowException(env, "first");
  bool ran = false;
  // The neutral value 6 differs from the 0 the body would return, so the result alone already
  // shows that the body was skipped; ran confirms it.
  EXPECT_EQ(jniFrame(env, 6,
                     [&] {
                       ran = true;
                       return 0;
                     }),
            6);
  EXPECT_FALSE(ran);
  EXPECT_EQ(TakeException(), "java.lang.Exception: first");
}

TEST_F(NativeFrameTest, ANativeCalledWithAnExceptionPendingChangesNothing) {
  WithProject();
  const int presets = Facade().getPresetNames().GetCount();
  // The string is made before the exception is raised, since creating one is a JNI call that must
  // not be made with an exception pending.
  jstring name = jniNewString(env, "Chorus");
  jniHelpThrowException(env, "first");
  EXPECT_EQ(Java_com_yelo_qv_jni_QVHighLevel_addPreset(env, nullptr, name), nullptr);
  // Preset 0 exists, so -1 here comes from the pending exception and not from a bad index.
  EXPECT_EQ(Java_com_yelo_qv_jni_QVHighLevel_getTranslatorCount(env, nullptr, 0), -1);
  EXPECT_EQ(TakeException(), "java.lang.Exception: first");
  // The count is the same as before, so addPreset was stopped before it changed the project.
  EXPECT_EQ(Facade().getPresetNames().GetCount(), presets);
}

// The neutral value depends on the return type: -1 for a count, null for an object. The name in
// brackets is that of the facade call that failed, which can differ from the native's:
// getTranslatorCount reports getPresetCount.
TEST_F(NativeFrameTest, NativesReturnTheirNeutralValueAfterAFailure) {
  WithProject();
  EXPECT_EQ(Java_com_yelo_qv_jni_QVHighLevel_getTranslatorCount(env, nullptr, 9), -1);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: internal error: preset with index '9' not found "
            "[getPresetCount]");
  EXPECT_EQ(Java_com_yelo_qv_jni_QVHighLevel_getTranslators(env, nullptr, 9), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.Exception: internal error: preset with index '9' not found "
            "[getTranslators]");
}

// The header's length must be checked before the record leaves the queue, or a caller with a short
// array would lose the event. Four elements are refused, then five receive the same record.
TEST_F(NativeFrameTest, AShortHeaderLeavesTheRecordQueued) {
  WithProject();
  Master().GetEventQueue().EnqueueError("kept", 0);
  jintArray shortHeader = env->NewIntArray(4);
  EXPECT_EQ(Java_com_yelo_qv_jni_GUIEvents_getLogEvent(env, nullptr, shortHeader), nullptr);
  EXPECT_EQ(TakeException(),
            "java.lang.IllegalArgumentException: Internal error: the header array holds fewer "
            "than 5 elements");
  jintArray header = env->NewIntArray(5);
  jstring text = Java_com_yelo_qv_jni_GUIEvents_getLogEvent(env, nullptr, header);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(TextOf(text), u"kept");
  jint values[5];
  env->GetIntArrayRegion(header, 0, 5, values);
  // The first header element holds the record's type.
  EXPECT_EQ(values[0], etError);
}

}  // namespace
}  // namespace jvmtest
