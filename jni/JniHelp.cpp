/*
 * Raises Java exceptions by class name and converts between TStringList and String[]. The raising
 * overloads all end in throwNew, which returns normally with the exception pending, so the native
 * still has to return by itself. The conversions instead leave by a C++ exception when they fail,
 * and both drop their local references element by element so that long lists do not pile them up.
 */
#include "jni/JniHelp.h"

#include "base/UString.h"
#include "jni/JavaHost.h"
#include "jni/ModifiedUtf8.h"

namespace {

constexpr char kException[] = "java/lang/Exception";
constexpr char kIllegalArgumentException[] = "java/lang/IllegalArgumentException";
constexpr char kString[] = "java/lang/String";

void throwNew(JNIEnv* env, const char* className, const char* text) {
  if (env->ExceptionCheck() == JNI_TRUE) return;
  jclass cls = env->FindClass(className);
  // A class that cannot be found leaves its own error pending.
  if (cls == nullptr) return;
  env->ThrowNew(cls, ToModifiedUtf8(text).c_str());
  env->DeleteLocalRef(cls);
}

}  // namespace

void jniHelpThrowException(JNIEnv* env, const char* text) { throwNew(env, kException, text); }

void jniHelpThrowException(JNIEnv* env, const std::string& text) {
  throwNew(env, kException, text.c_str());
}

void jniHelpThrowException(JNIEnv* env, const Exception& exception) {
  throwNew(env, kException, exception.what());
}

void jniHelpThrowIllegalArgumentException(JNIEnv* env, const char* text) {
  throwNew(env, kIllegalArgumentException, text);
}

void jniHelpThrowIllegalArgumentException(JNIEnv* env, const std::string& text) {
  throwNew(env, kIllegalArgumentException, text.c_str());
}

jobjectArray jniHelpListToJArray(JNIEnv* env, const TStringList& list) {
  jclass stringClass = jniFindClass(env, kString);
  // The slots start as null and are filled below; if a string cannot be made, the half-filled
  // array is abandoned and the caller gets no reference to it.
  jobjectArray array = env->NewObjectArray(list.GetCount(), stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  if (array == nullptr) throw JniPendingException();
  for (int i = 0; i < list.GetCount(); ++i) {
    jstring line = jniNewString(env, list.GetString(i));
    env->SetObjectArrayElement(array, i, line);
    // One local reference per line would overflow the frame of a long list.
    env->DeleteLocalRef(line);
    jniCheckPending(env);
  }
  return array;
}

void jniHelpJArrayToList(JNIEnv* env, jobjectArray array, TStringList& list) {
  // Checked before Clear, so a null array leaves the caller's list as it was.
  if (array == nullptr) throw JniIllegalArgument("Internal error: the string array is null");
  list.Clear();
  const jsize count = env->GetArrayLength(array);
  list.SetCapacity(count);
  for (jsize i = 0; i < count; ++i) {
    auto element = static_cast<jstring>(env->GetObjectArrayElement(array, i));
    jniCheckPending(env);
    // Elements before the null one are already in the list: {"a", null, "c"} leaves "a" in it and
    // the text names element 1, counted from 0.
    if (element == nullptr) {
      throw JniIllegalArgument(Format("Internal error: element %d of the string array is null", i));
    }
    const char* bytes = env->GetStringUTFChars(element, nullptr);
    if (bytes == nullptr) {
      // Both the release and the throw leave the host's exception pending for the native frame.
      env->DeleteLocalRef(element);
      throw JniPendingException();
    }
    list.Add(bytes);
    env->ReleaseStringUTFChars(element, bytes);
    env->DeleteLocalRef(element);
  }
}
