#include "jni/NativeFrame.h"

#include <exception>

#include "app/QVFacadeTexts.h"
#include "base/Exception.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"

namespace {

void raiseByType(JNIEnv* env) {
  try {
    throw;
  } catch (const JniPendingException&) {
    // The host's own exception is pending already.
  } catch (const JniIllegalArgument& e) {
    jniHelpThrowIllegalArgumentException(env, e.text());
  } catch (const TFacadeArgumentError& e) {
    jniHelpThrowIllegalArgumentException(env, e.what());
  } catch (const Exception& e) {
    jniHelpThrowException(env, e);
  } catch (const std::exception& e) {
    jniHelpThrowException(env, e.what());
  } catch (...) {
    jniHelpThrowException(env, "Internal error: unknown exception in native method");
  }
}

}  // namespace

void jniRaiseCurrentException(JNIEnv* env) noexcept {
  try {
    raiseByType(env);
  } catch (...) {
    // Making the text took memory that is not there; the host's own error
    // needs none of ours.
    if (env->ExceptionCheck() == JNI_TRUE) return;
    if (jclass error = env->FindClass("java/lang/OutOfMemoryError")) {
      env->ThrowNew(error, "Internal error: out of memory in native method");
      env->DeleteLocalRef(error);
    }
  }
}
