#include "jni/MidiJavaObjects.h"

#include <string>

#include "jni/JavaHost.h"
#include "jni/JniHelp.h"

jobject midi_jni_createAliasInstance(JNIEnv* env, jclass cls, int32_t index,
                                     const TMidiAlias* alias) {
  if (index < 0 || alias == nullptr) return nullptr;
  jmethodID factory = jniFindStaticMethod(
      env, cls, "createAlias", "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;");
  if (factory == nullptr) {
    jniHelpThrowException(env, "Internal error: cannot get createAlias method ID");
    return nullptr;
  }
  const TAliasType type = alias->Type.load();
  jstring name = jniNewString(env, alias->Name.Get());
  jstring device = jniNewString(env, alias->DeviceName.Get());
  jobject result = env->CallStaticObjectMethod(cls, factory, jint{index}, name, device, jint{type});
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(device);
  jniCheckPending(env);
  return result;
}

jobject midi_jni_createRouteInstance(JNIEnv* env, jclass cls, int32_t route, int32_t inAlias,
                                     int32_t outAlias) {
  if (route < 0 || inAlias < 0 || outAlias < 0) return nullptr;
  jmethodID factory = jniFindStaticMethod(env, cls, "createRoute", "(III)Ljava/lang/Object;");
  if (factory == nullptr) {
    jniHelpThrowException(env, "Internal error: cannot get createRoute method ID");
    return nullptr;
  }
  jobject result =
      env->CallStaticObjectMethod(cls, factory, jint{route}, jint{inAlias}, jint{outAlias});
  jniCheckPending(env);
  return result;
}

bool isInputAlias(const TMidiAlias& alias) {
  const TAliasType type = alias.Type.load();
  return type == aliasMidiIn || type == aliasSerialPort;
}

bool isOutputAlias(const TMidiAlias& alias) {
  const TAliasType type = alias.Type.load();
  return type == aliasMidiOut || type == aliasSerialPort;
}

TMidiAliasManager& theAliasManager() { return *TMidiAliasManager::instance(); }

TMidiAlias* liveAlias(int32_t index) {
  TMidiAlias* alias = theAliasManager().GetAlias(index);
  return alias != nullptr && alias->Type.load() != aliasNone ? alias : nullptr;
}
