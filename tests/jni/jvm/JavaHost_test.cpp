// The checked host calls: method lookups that miss leave no error pending,
// and int[] elements go back to Java only when committed.
#include "jni/JavaHost.h"

#include <gtest/gtest.h>

#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

using JavaHostTest = EmbeddedJvmTest;

// The lookup of valueOf, which String has, shows that the null for createRoute comes from the
// missing method and not from a bad class or environment.
TEST_F(JavaHostTest, AMissingStaticMethodGivesNullAndNoPendingError) {
  jclass stringClass = jniFindClass(env, "java/lang/String");
  EXPECT_NE(jniFindStaticMethod(env, stringClass, "valueOf", "(I)Ljava/lang/String;"), nullptr);
  EXPECT_EQ(jniFindStaticMethod(env, stringClass, "createRoute", "(III)Ljava/lang/Object;"),
            nullptr);
  EXPECT_EQ(TakeException(), "(none)");
}

TEST_F(JavaHostTest, AMissingInstanceMethodGivesNullAndNoPendingError) {
  jstring object = jniNewString(env, "rules");
  EXPECT_NE(jniFindMethod(env, object, "length", "()I"), nullptr);
  EXPECT_EQ(jniFindMethod(env, object, "callbackSetOperation", "(I)V"), nullptr);
  EXPECT_EQ(TakeException(), "(none)");
  // A null object is refused with a C++ exception, unlike a missing method, which is an ordinary
  // null result.
  EXPECT_THROW(jniFindMethod(env, nullptr, "length", "()I"), JniIllegalArgument);
}

// Here the C++ exception only unwinds the caller; the Java error stays pending for Java to see.
// TakeException has to clear it, or TearDown would report it.
TEST_F(JavaHostTest, AClassThatCannotBeFoundLeavesItsErrorPending) {
  EXPECT_THROW(jniFindClass(env, "com/yelo/qv/jni/NoSuchClass"), JniPendingException);
  EXPECT_EQ(TakeException(), "java.lang.NoClassDefFoundError: com/yelo/qv/jni/NoSuchClass");
}

TEST_F(JavaHostTest, IntElementsGoBackOnlyWhenCommitted) {
  jintArray array = jniNewIntArray(env, {1, 2, 3});
  {
    TJavaIntElements elements(env, array);
    elements[0] = 7;
  }
  jint values[3];
  env->GetIntArrayRegion(array, 0, 3, values);
  // The 7 was written without Commit, so Java still holds 1 after the destructor ran. Below, the 9
  // is committed and arrives.
  EXPECT_EQ(values[0], 1);
  {
    TJavaIntElements elements(env, array);
    elements[2] = 9;
    elements.Commit();
  }
  env->GetIntArrayRegion(array, 0, 3, values);
  EXPECT_EQ(values[2], 9);
}

}  // namespace
}  // namespace jvmtest
