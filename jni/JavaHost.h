// The calls the bridge makes into the Java virtual machine, each checked as
// the JNI rules ask: after a call that can raise a Java exception the
// exception is looked for at once, and no further call is made while one is
// pending. A native reaches the host only through the environment pointer of
// the Java thread that called it; the bridge keeps no Java reference beyond
// the call and no library thread calls into Java.
//
// Errors: a call that leaves a Java exception pending (out of memory, a
// class that cannot be loaded) throws JniPendingException, which the native
// frame (jni/NativeFrame.h) catches to return at once. A Java argument the
// bridge cannot take throws JniIllegalArgument, which the frame raises as
// java/lang/IllegalArgumentException. Neither derives from std::exception,
// so no handler for the library's or the standard exceptions takes them.
//
// Threads: the calling Java thread only.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A Java exception is pending in the calling thread.
class JniPendingException {};

// A Java argument that the native cannot take, with the text for Java.
class JniIllegalArgument {
 public:
  explicit JniIllegalArgument(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Java booleans arrive as the bytes 0 and 1 and go back as them.
inline bool jniIsTrue(jboolean value) { return value != JNI_FALSE; }
inline jboolean jniBoolean(bool value) { return value ? JNI_TRUE : JNI_FALSE; }

// Throws JniPendingException when a Java exception is pending.
void jniCheckPending(JNIEnv* env);

// The bytes of the string's modified UTF-8 form, released again before it
// returns. A null string throws JniIllegalArgument "Internal error: argument
// <name> is null".
std::string jniGetText(JNIEnv* env, jstring text, const char* name);

// A new Java string of the text, made valid modified UTF-8 first
// (jni/ModifiedUtf8.h).
jstring jniNewString(JNIEnv* env, const std::string& text);

// A new Java int[] holding the values in order.
jintArray jniNewIntArray(JNIEnv* env, const std::vector<int32_t>& values);

// A class by its JNI name ("java/lang/String").
jclass jniFindClass(JNIEnv* env, const char* name);

// A static method of the class, or an instance method of the object's class;
// null when the class has no such method, and then no NoSuchMethodError is
// left pending. Any other failure throws JniPendingException; a null object
// throws JniIllegalArgument.
jmethodID jniFindStaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature);
jmethodID jniFindMethod(JNIEnv* env, jobject object, const char* name, const char* signature);

// The elements of a Java int[], writable, for one native: Commit copies them
// back to Java; otherwise the destructor releases them unchanged. Throws
// JniPendingException when the host cannot provide them.
class TJavaIntElements {
 public:
  TJavaIntElements(JNIEnv* env, jintArray array);
  TJavaIntElements(const TJavaIntElements&) = delete;
  TJavaIntElements& operator=(const TJavaIntElements&) = delete;
  ~TJavaIntElements();

  jint& operator[](int index) { return elements_[index]; }
  void Commit();

 private:
  JNIEnv* env_;
  jintArray array_;
  jint* elements_;
};
