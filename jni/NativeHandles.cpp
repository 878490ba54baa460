#include "jni/NativeHandles.h"

#include <cstdint>

#include "base/Exception.h"
#include "jni/JniHelp.h"

namespace {

// The facade; raises the text and gives null without application object.
QVFacade* facadeForLookup(JNIEnv* env) {
  QVFacade* facade = jniFacade();
  if (facade == nullptr) jniHelpThrowException(env, "Internal error: object pointer is NULL");
  return facade;
}

}  // namespace

jlong jniHelpMakeHandle(const void* object) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(object));
}

const void* jniHandleObject(jlong handle) {
  const void* object = reinterpret_cast<const void*>(static_cast<intptr_t>(handle));
  // Where a pointer is narrower than a handle, a value beyond it is no
  // address.
  return jniHelpMakeHandle(object) == handle ? object : nullptr;
}

TTransMsg* jniHelpGetTranslator(JNIEnv* env, jint preset, jint translator) {
  QVFacade* facade = facadeForLookup(env);
  if (facade == nullptr) return nullptr;
  try {
    return facade->translatorAt(preset, translator);
  } catch (const Exception& e) {
    jniHelpThrowException(env, e);
    return nullptr;
  }
}

TTransAction* jniHelpGetAction(JNIEnv* env, jint preset, jint translator, jboolean incoming,
                               int32_t requiredType) {
  QVFacade* facade = facadeForLookup(env);
  if (facade == nullptr) return nullptr;
  try {
    return facade->actionAt(preset, translator, jniIsTrue(incoming), requiredType);
  } catch (const Exception& e) {
    jniHelpThrowException(env, e);
    return nullptr;
  }
}
