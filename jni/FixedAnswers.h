// The bodies of natives that answer the same whatever their arguments: the
// screen natives, which reach no screen, and the tablet natives that reach
// no tablet. Each still runs in the native frame with the application object
// (jni/NativeFrame.h), so a pending exception or a failing creation of the
// object is handled as for every native.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include "app/QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

template <typename Result>
Result jniFixedAnswer(JNIEnv* env, Result answer) {
  return jniMasterFrame(env, answer, [&](QVHighLevel&) { return answer; });
}

// A new empty Java string.
inline jstring jniFixedEmptyText(JNIEnv* env) {
  return jniMasterFrame(env, jstring{}, [&](QVHighLevel&) { return jniNewString(env, ""); });
}

inline void jniFixedNothing(JNIEnv* env) {
  jniMasterFrame(env, kNoResult, [](QVHighLevel&) {});
}
