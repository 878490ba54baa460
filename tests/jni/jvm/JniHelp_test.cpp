// The shared helpers with a real JNI environment: Java exceptions raised
// with their texts (the first one kept), string lists to and from String[],
// and texts through the checked host calls.
#include "jni/JniHelp.h"

#include <gtest/gtest.h>

#include <string>

#include "jni/JavaHost.h"
#include "tests/jni/jvm/EmbeddedJvm.h"

namespace jvmtest {
namespace {

class JniHelpTest : public EmbeddedJvmTest {
 protected:
  // A null pointer in texts becomes a null element: the array starts out filled with nulls and the
  // loop skips that index but still counts it.
  jobjectArray JavaArray(std::initializer_list<const char16_t*> texts) {
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array =
        env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
    jsize i = 0;
    for (const char16_t* text : texts) {
      if (text != nullptr) env->SetObjectArrayElement(array, i, JavaString(text));
      ++i;
    }
    return array;
  }
  std::u16string Element(jobjectArray array, jsize index) {
    return TextOf(static_cast<jstring>(env->GetObjectArrayElement(array, index)));
  }
  // Catches the C++ exception directly, as no native frame is here to turn it into a Java one.
  // Other exception types pass through and fail the test.
  static std::string IllegalArgumentOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const JniIllegalArgument& e) {
      return e.text();
    }
    return "(none)";
  }
};

// TakeException has to follow each throw, because a helper that finds an exception pending leaves
// it in place and the next text would be lost.
TEST_F(JniHelpTest, ExceptionsCarryTheLibrarysText) {
  jniHelpThrowException(env, Exception("Error loading project"));
  EXPECT_EQ(TakeException(), "java.lang.Exception: Error loading project");
  jniHelpThrowException(env, std::string("a text"));
  EXPECT_EQ(TakeException(), "java.lang.Exception: a text");
  jniHelpThrowIllegalArgumentException(env, "field is not a number");
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: field is not a number");
}

// The later calls go through both helpers and with a C string, an Exception and a std::string, so
// the rule is checked for each of these argument types.
TEST_F(JniHelpTest, APendingExceptionIsNeverReplaced) {
  jniHelpThrowIllegalArgumentException(env, "first");
  jniHelpThrowException(env, "second");
  jniHelpThrowException(env, Exception("third"));
  jniHelpThrowIllegalArgumentException(env, std::string("fourth"));
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: first");
}

TEST_F(JniHelpTest, ExceptionTextsThatAreNotModifiedUtf8AreMadeValid) {
  // The byte E9 would start a three-byte UTF-8 sequence, but a full stop follows it. It is
  // replaced by EF BF BD, the UTF-8 form of U+FFFD, and the rest of the text is kept.
  jniHelpThrowException(env, "Error reading file: caf\xE9.yqvp");
  EXPECT_EQ(TakeException(), "java.lang.Exception: Error reading file: caf\xEF\xBF\xBD.yqvp");
}

TEST_F(JniHelpTest, ListsBecomeArraysInOrderAndAnEmptyListAnEmptyArray) {
  jobjectArray empty = jniHelpListToJArray(env, TStringList());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(env->GetArrayLength(empty), 0);

  TStringList lines;
  lines.Add("true");
  lines.Add("Verse");
  lines.Add("");
  // The bytes Java writes for U+1F3B9, and a byte that is no UTF-8.
  lines.Add("\xED\xA0\xBC\xED\xBE\xB9 \xFF");
  jobjectArray array = jniHelpListToJArray(env, lines);
  ASSERT_EQ(env->GetArrayLength(array), 4);
  EXPECT_EQ(Element(array, 0), u"true");
  EXPECT_EQ(Element(array, 1), u"Verse");
  EXPECT_EQ(Element(array, 2), u"");
  // ED A0 BC and ED BE B9 are the surrogates D83C and DFB9, each written as three bytes. Together
  // they make U+1F3B9, while the lone FF becomes U+FFFD.
  EXPECT_EQ(Element(array, 3), u"\U0001F3B9 \uFFFD");
}

// The fixture's frame asks for room for 64 references. If the helper kept one for each of the 5000
// strings, the checking JVM would warn and TearDown would fail on that output.
TEST_F(JniHelpTest, ALongListLeavesNoLocalReferencesBehind) {
  TStringList lines;
  for (int i = 0; i < 5000; ++i) lines.Add("line");
  EXPECT_EQ(env->GetArrayLength(jniHelpListToJArray(env, lines)), 5000);
}

TEST_F(JniHelpTest, ArraysBecomeListsOfTheirModifiedUtf8Bytes) {
  TStringList list;
  list.Add("old");
  jniHelpJArrayToList(env, JavaArray({u"-midiin", u"Keys \U0001F3B9"}), list);
  // The count is 2 and not 3: the list's old content is replaced, not added to. An empty array
  // therefore empties the list.
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetString(0), "-midiin");
  EXPECT_EQ(list.GetString(1), "Keys \xED\xA0\xBC\xED\xBE\xB9");

  jniHelpJArrayToList(env, JavaArray({}), list);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(JniHelpTest, TheZeroCharacterArrivesAsJavaWritesIt) {
  // The length 3 is needed, as a constructor without it would stop at the zero character.
  const std::u16string withZero(u"a\0b", 3);
  // Modified UTF-8 writes the zero character as C0 80, so no zero byte ends the text early. The
  // literal is split because the b would otherwise be read as a further hex digit of the escape.
  EXPECT_EQ(jniGetText(env, JavaString(withZero), "text"),
            "a\xC0\x80"
            "b");
  EXPECT_EQ(TextOf(jniNewString(env,
                                "a\xC0\x80"
                                "b")),
            withZero);
  // A plain zero byte within a std::string gives the same Java text as C0 80.
  EXPECT_EQ(TextOf(jniNewString(env, std::string("a\0b", 3))), withZero);
}

TEST_F(JniHelpTest, NullArraysElementsAndStringsAreIllegalArguments) {
  TStringList list;
  list.Add("kept");
  EXPECT_EQ(IllegalArgumentOf([&] { jniHelpJArrayToList(env, nullptr, list); }),
            "Internal error: the string array is null");
  // The null array is refused before the list is touched, so its one entry is still there.
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(IllegalArgumentOf([&] {
              // The message counts elements from 0, so the second one is element 1.
              jniHelpJArrayToList(env, JavaArray({u"a", nullptr}), list);
            }),
            "Internal error: element 1 of the string array is null");
  EXPECT_EQ(IllegalArgumentOf([&] { jniGetText(env, nullptr, "file"); }),
            "Internal error: argument file is null");
}

}  // namespace
}  // namespace jvmtest
