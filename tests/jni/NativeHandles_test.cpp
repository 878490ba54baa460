// A handle is the object's address, and only an address gives the object
// back; 0 stands for no object. These run without a JVM (jni/jvm has the
// Java side), so they run under ThreadSanitizer too.
#include "jni/NativeHandles.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(NativeHandlesTest, AHandleIsTheObjectsAddressAndGivesItBack) {
  const int object = 0;
  const jlong handle = jniHelpMakeHandle(&object);
  EXPECT_EQ(handle, static_cast<jlong>(reinterpret_cast<intptr_t>(&object)));
  EXPECT_EQ(jniHandleObject(handle), &object);
  EXPECT_EQ(jniHelpMakeHandle(nullptr), 0);
  EXPECT_EQ(jniHandleObject(0), nullptr);
}

}  // namespace
