// Natives of class GUIEvents: the interface's poll of the event feed
// (engine/MYEventQueue.h, engine/EventRingBuffer.h). One Java thread polls;
// producers on other threads append records meanwhile, guarded by the
// buffer's own locks.
#include <jni.h>

#include "app/QVHighLevel.h"
#include "com_yelo_qv_jni_GUIEvents.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

namespace {

// Type and four values.
constexpr jsize kHeaderLength = 5;

}  // namespace

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_GUIEvents_setLogTimeStamps(JNIEnv* env, jclass,
                                                                       jboolean on) {
  jniMasterFrame(env, kNoResult, [&](QVHighLevel& master) {
    master.GetEventQueue().SetTimestampingEnabled(jniIsTrue(on));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_GUIEvents_isEventTypeEnabled(JNIEnv* env, jclass,
                                                                             jint type) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.GetEventQueue().IsEventTypeEnabled(type));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_GUIEvents_setEventTypeEnabled(JNIEnv* env, jclass,
                                                                              jint type,
                                                                              jboolean on) {
  return jniMasterFrame(env, jboolean{JNI_FALSE}, [&](QVHighLevel& master) {
    return jniBoolean(master.GetEventQueue().SetEventTypeEnabled(type, jniIsTrue(on)));
  });
}

// The oldest record leaves the queue only once it is in Java's hands: a
// header that cannot take it, or a host that cannot make its text, leaves
// it for the next poll.
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_GUIEvents_getLogEvent(JNIEnv* env, jclass,
                                                                     jintArray header) {
  return jniMasterFrame(env, jstring{}, [&](QVHighLevel& master) -> jstring {
    if (header == nullptr) throw JniIllegalArgument("Internal error: argument header is null");
    if (env->GetArrayLength(header) < kHeaderLength) {
      throw JniIllegalArgument("Internal error: the header array holds fewer than 5 elements");
    }
    TGUICallbacks& buffer = master.GetEventQueue().GetEventBuffer();
    TGUIEventRecord record;
    if (!buffer.readMessage(record)) return nullptr;
    TJavaIntElements values(env, header);
    values[0] = record.type;
    values[1] = record.value1;
    values[2] = record.value2;
    values[3] = record.value3;
    values[4] = record.value4;
    jstring text = jniNewString(env, record.text);
    buffer.removeReadMessage();
    values.Commit();
    return text;
  });
}
