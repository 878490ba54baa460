/*
 * Starts one JVM inside the test process and wraps every test in a JNI local frame with checks on
 * both sides. The JVM's printing goes through a hook into one shared, locked string, which SetUp
 * and TearDown empty and expect to be blank. SetUp must obtain the environment before it pushes
 * the frame. TearDown clears any exception first, then pops the frame, and reads the output last,
 * so that warnings from its own JNI calls also count.
 */
#include "tests/jni/jvm/EmbeddedJvm.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

// A JVM in the process: it handles SIGSEGV itself, and it never frees what
// it allocates for itself (libjvm's and the class library's leaks are not
// ours).
extern "C" const char* __asan_default_options() { return "handle_segv=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libjvm.so\nleak:libjava.so\nleak:libjli.so\n";
}

namespace jvmtest {
namespace {

// Guards output, because the JVM may print from threads of its own while a test reads.
std::mutex outputLock;
std::string output;

extern "C" jint JNICALL captureOutput(FILE*, const char* format, va_list args) {
  char line[4096];
  // vsnprintf cuts the text to the buffer, so at most 4095 bytes of one message are kept, while
  // the returned length is that of the whole message.
  const int length = vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> hold(outputLock);
  output += line;
  return length;
}

JavaVM* makeJvm() {
  JavaVMOption options[2];
  options[0].optionString = const_cast<char*>("-Xcheck:jni");
  options[0].extraInfo = nullptr;
  options[1].optionString = const_cast<char*>("vfprintf");
  options[1].extraInfo = reinterpret_cast<void*>(&captureOutput);
  JavaVMInitArgs arguments{};
  arguments.version = JNI_VERSION_10;
  arguments.nOptions = 2;
  arguments.options = options;
  // With JNI_FALSE an option the JVM doesn't know makes its creation fail, so the checks can't be
  // dropped silently.
  arguments.ignoreUnrecognized = JNI_FALSE;
  JavaVM* jvm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&jvm, reinterpret_cast<void**>(&env), &arguments) != JNI_OK) return nullptr;
  return jvm;
}

}  // namespace

std::string TakeJvmOutput() {
  std::lock_guard<std::mutex> hold(outputLock);
  std::string taken;
  taken.swap(output);
  return taken;
}

JNIEnv* JvmEnvironment() {
  // The static runs makeJvm once, even with several threads. A failed start is remembered too:
  // later calls return null without trying again.
  static JavaVM* const jvm = makeJvm();
  if (jvm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  // Attaching a thread that is already attached just gives back its environment, so this can run
  // for every test.
  if (jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return nullptr;
  return env;
}

void EmbeddedJvmTest::SetUp() {
  apptest::FacadeTest::SetUp();
  env = JvmEnvironment();
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(env->PushLocalFrame(64), JNI_OK);
  EXPECT_EQ(TakeJvmOutput(), "") << "the JVM warned before the test";
}

void EmbeddedJvmTest::TearDown() {
  // TearDown also runs after a failed SetUp, when env may still be null.
  if (env != nullptr) {
    EXPECT_EQ(TakeException(), "(none)") << "an exception was left pending";
    env->PopLocalFrame(nullptr);
    EXPECT_EQ(TakeJvmOutput(), "") << "the JVM warned";
  }
  apptest::FacadeTest::TearDown();
}

std::string EmbeddedJvmTest::TakeException() {
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return "(none)";
  // Cleared before the lookups below, since most JNI functions must not be called while an
  // exception is pending.
  env->ExceptionClear();
  jclass throwable = env->FindClass("java/lang/Throwable");
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getMessage = env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;");
  jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  jclass thrownClass = env->GetObjectClass(thrown);
  auto name = static_cast<jstring>(env->CallObjectMethod(thrownClass, getName));
  if (env->ExceptionCheck() == JNI_TRUE) return "(exception while naming the exception)";
  auto message = static_cast<jstring>(env->CallObjectMethod(thrown, getMessage));
  if (env->ExceptionCheck() == JNI_TRUE) return "(exception while reading its message)";
  const char* nameBytes = env->GetStringUTFChars(name, nullptr);
  std::string result = nameBytes;
  env->ReleaseStringUTFChars(name, nameBytes);
  result += ": ";
  if (message != nullptr) {
    const char* messageBytes = env->GetStringUTFChars(message, nullptr);
    result += messageBytes;
    env->ReleaseStringUTFChars(message, messageBytes);
  }
  for (jobject local : {jobject{thrown}, jobject{throwable}, jobject{classClass},
                        jobject{thrownClass}, jobject{name}, jobject{message}}) {
    env->DeleteLocalRef(local);
  }
  return result;
}

jstring EmbeddedJvmTest::JavaString(const std::u16string& text) {
  // The length is passed explicitly, so zero characters inside the text survive.
  return env->NewString(reinterpret_cast<const jchar*>(text.data()),
                        static_cast<jsize>(text.size()));
}

std::u16string EmbeddedJvmTest::TextOf(jstring text) {
  const jsize length = env->GetStringLength(text);
  std::u16string result(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(result.data()));
  return result;
}

}  // namespace jvmtest
