/*
 * Turns the facade's copies into Java objects by calling a static factory of the class passed in.
 * Each helper first rejects absent or negative data, then looks the factory up, calls it and
 * checks for an exception before handing out the result.
 */
#include "jni/MidiJavaObjects.h"

#include "jni/JavaHost.h"
#include "jni/JniHelp.h"

jobject midi_jni_createAliasInstance(JNIEnv* env, jclass cls,
                                     const std::optional<TFacadeAlias>& alias) {
  if (!alias || alias->index < 0) return nullptr;
  jmethodID factory = jniFindStaticMethod(
      env, cls, "createAlias", "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;");
  if (factory == nullptr) {
    // The lookup has already cleared the NoSuchMethodError; otherwise this call would do nothing,
    // as it never replaces a pending exception.
    jniHelpThrowException(env, "Internal error: cannot get createAlias method ID");
    return nullptr;
  }
  jstring name = jniNewString(env, alias->name);
  jstring device = jniNewString(env, alias->deviceName);
  jobject result = env->CallStaticObjectMethod(cls, factory, jint{alias->index}, name, device,
                                               jint{alias->type});
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(device);
  // The check follows the two deletions, which JNI permits while an exception is pending.
  jniCheckPending(env);
  return result;
}

jobject midi_jni_createRouteInstance(JNIEnv* env, jclass cls,
                                     const std::optional<TFacadeRoute>& route) {
  if (!route || route->route < 0 || route->inAlias < 0 || route->outAlias < 0) return nullptr;
  jmethodID factory = jniFindStaticMethod(env, cls, "createRoute", "(III)Ljava/lang/Object;");
  if (factory == nullptr) {
    jniHelpThrowException(env, "Internal error: cannot get createRoute method ID");
    return nullptr;
  }
  jobject result = env->CallStaticObjectMethod(cls, factory, jint{route->route},
                                               jint{route->inAlias}, jint{route->outAlias});
  jniCheckPending(env);
  return result;
}
