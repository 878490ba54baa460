/*
 * Wraps the JNI calls for strings, arrays, classes and methods so that a failure leaves as a C++
 * exception instead of a null the caller must test. Method lookups differ: both send a null ID
 * through clearNoSuchMethod, which settles whether the caller gets a plain null or
 * JniPendingException. Elements of an int array belong to an object that gives them back to the
 * host exactly once, by Commit or on destruction.
 */
#include "jni/JavaHost.h"

#include "jni/ModifiedUtf8.h"

namespace {

constexpr char kNoSuchMethodError[] = "java/lang/NoSuchMethodError";

// After a failed method lookup: clears a pending NoSuchMethodError; puts any
// other exception back and throws JniPendingException.
void clearNoSuchMethod(JNIEnv* env) {
  // The local reference keeps the exception for the later Throw; it must be cleared first because
  // JNI does not allow FindClass while one is pending.
  jthrowable thrown = env->ExceptionOccurred();
  if (thrown == nullptr) return;
  env->ExceptionClear();
  jclass noSuchMethod = env->FindClass(kNoSuchMethodError);
  // FindClass has left its own exception pending, and that one reaches Java in place of the first.
  if (noSuchMethod == nullptr) {
    env->DeleteLocalRef(thrown);
    throw JniPendingException();
  }
  const bool missing = env->IsInstanceOf(thrown, noSuchMethod) == JNI_TRUE;
  env->DeleteLocalRef(noSuchMethod);
  if (!missing) env->Throw(thrown);
  env->DeleteLocalRef(thrown);
  if (!missing) throw JniPendingException();
}

}  // namespace

void jniCheckPending(JNIEnv* env) {
  if (env->ExceptionCheck() == JNI_TRUE) throw JniPendingException();
}

std::string jniGetText(JNIEnv* env, jstring text, const char* name) {
  if (text == nullptr) {
    throw JniIllegalArgument(std::string("Internal error: argument ") + name + " is null");
  }
  const char* bytes = env->GetStringUTFChars(text, nullptr);
  if (bytes == nullptr) throw JniPendingException();
  // Modified UTF-8 writes U+0000 as two non-zero bytes, so the first zero byte is the real end and
  // the copy is not cut short.
  std::string copy(bytes);
  env->ReleaseStringUTFChars(text, bytes);
  return copy;
}

jstring jniNewString(JNIEnv* env, const std::string& text) {
  jstring result = env->NewStringUTF(ToModifiedUtf8(text).c_str());
  if (result == nullptr) throw JniPendingException();
  return result;
}

jintArray jniNewIntArray(JNIEnv* env, const std::vector<int32_t>& values) {
  const auto count = static_cast<jsize>(values.size());
  jintArray result = env->NewIntArray(count);
  if (result == nullptr) throw JniPendingException();
  env->SetIntArrayRegion(result, 0, count, values.data());
  jniCheckPending(env);
  return result;
}

jclass jniFindClass(JNIEnv* env, const char* name) {
  jclass result = env->FindClass(name);
  if (result == nullptr) throw JniPendingException();
  return result;
}

jmethodID jniFindStaticMethod(JNIEnv* env, jclass cls, const char* name, const char* signature) {
  jmethodID method = env->GetStaticMethodID(cls, name, signature);
  if (method == nullptr) clearNoSuchMethod(env);
  return method;
}

jmethodID jniFindMethod(JNIEnv* env, jobject object, const char* name, const char* signature) {
  if (object == nullptr) throw JniIllegalArgument("Internal error: the callback object is null");
  jclass cls = env->GetObjectClass(object);
  jmethodID method = env->GetMethodID(cls, name, signature);
  // JNI permits DeleteLocalRef while an exception is pending, so the reference can go before a
  // failed lookup is sorted out.
  env->DeleteLocalRef(cls);
  if (method == nullptr) clearNoSuchMethod(env);
  return method;
}

TJavaIntElements::TJavaIntElements(JNIEnv* env, jintArray array)
    : env_(env), array_(array), elements_(env->GetIntArrayElements(array, nullptr)) {
  if (elements_ == nullptr) throw JniPendingException();
}

TJavaIntElements::~TJavaIntElements() {
  if (elements_ != nullptr) env_->ReleaseIntArrayElements(array_, elements_, JNI_ABORT);
}

void TJavaIntElements::Commit() {
  env_->ReleaseIntArrayElements(array_, elements_, 0);
  // The null keeps the destructor from releasing the elements again; operator[] must not be used
  // after this.
  elements_ = nullptr;
}
