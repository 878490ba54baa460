// Natives of class TabletJNI: no tablet driver is reached, so there is never
// a tablet.
#include <jni.h>

#include "com_yelo_qv_jni_TabletJNI.h"
#include "jni/FixedAnswers.h"

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_TabletJNI_hasTablet(JNIEnv* env, jclass) {
  return jniFixedAnswer(env, jboolean{JNI_FALSE});
}
