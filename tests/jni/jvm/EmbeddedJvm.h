// Test fixture: a Java virtual machine inside the test process, so that the
// bridge's helpers and natives can be called with a real JNI environment.
// The JVM checks every JNI call and its signal handlers (-Xcheck:jni); its
// output is captured, and a test fails when the JVM printed anything, a
// warning or an error, while it started or during the test. One JVM
// per process (a JVM cannot be made twice); each test runs in a local frame
// of its own and ends with no exception pending.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>

#include "tests/app/FacadeTestSupport.h"

namespace jvmtest {

// What the JVM has printed since the last call, which is then forgotten.
std::string TakeJvmOutput();

// The environment of the test's thread, with the JVM made on first use.
JNIEnv* JvmEnvironment();

// The application object's fixture (apptest::FacadeTest) with the JVM.
class EmbeddedJvmTest : public apptest::FacadeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The pending exception's class name ("java.lang.Exception") and message
  // as "class: message", cleared; "(none)" when none is pending.
  std::string TakeException();
  // A new Java string of the UTF-16 text.
  jstring JavaString(const std::u16string& text);
  // The Java string's UTF-16 text.
  std::u16string TextOf(jstring text);

  JNIEnv* env = nullptr;
};

}  // namespace jvmtest
