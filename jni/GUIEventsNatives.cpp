// Natives of class GUIEvents: the interface's poll of the event feed through
// the facade (app/QVFacade.h). One Java thread polls; producers on other
// threads append records meanwhile, guarded by the feed's own locks.
#include <jni.h>

#include <optional>

#include "app/QVFacade.h"
#include "com_yelo_qv_jni_GUIEvents.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

namespace {

// Type and four values.
constexpr jsize kHeaderLength = 5;

}  // namespace

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_GUIEvents_setLogTimeStamps(JNIEnv* env, jclass,
                                                                       jboolean on) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) { facade.setLogTimeStamps(jniIsTrue(on)); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_GUIEvents_isEventTypeEnabled(JNIEnv* env, jclass,
                                                                             jint type) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    return jniBoolean(facade.isEventTypeEnabled(type));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_GUIEvents_setEventTypeEnabled(JNIEnv* env, jclass,
                                                                              jint type,
                                                                              jboolean on) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    return jniBoolean(facade.setEventTypeEnabled(type, jniIsTrue(on)));
  });
}

// The oldest record leaves the queue only once it is in Java's hands: a
// header that cannot take it, or a host that cannot make its text, leaves
// it for the next poll.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_GUIEvents_getLogEvent(JNIEnv* env, jclass,
                                                                     jintArray header) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) -> jstring {
    if (header == nullptr) throw JniIllegalArgument("Internal error: argument header is null");
    if (env->GetArrayLength(header) < kHeaderLength) {
      throw JniIllegalArgument("Internal error: the header array holds fewer than 5 elements");
    }
    const std::optional<TFacadeLogEvent> record = facade.readLogEvent();
    if (!record) return nullptr;
    TJavaIntElements values(env, header);
    values[0] = record->type;
    values[1] = record->value1;
    values[2] = record->value2;
    values[3] = record->value3;
    values[4] = record->value4;
    jstring text = jniNewString(env, record->text);
    facade.removeReadLogEvent();
    values.Commit();
    return text;
  });
}
