// Natives of class VarOrNumber: numbers and variable names as the user
// types them. They need no application object and touch no shared state.
#include <jni.h>

#include <string>

#include "base/UString.h"
#include "com_yelo_qv_jni_VarOrNumber.h"
#include "engine/VariableNames.h"
#include "jni/JavaHost.h"
#include "jni/NativeFrame.h"

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_VarOrNumber_nParseNumber(JNIEnv* env, jclass,
                                                                     jstring text) {
  return jniFrame(env, jint{0}, [&]() -> jint {
    const std::string number = jniGetText(env, text, "text");
    int value = 0;
    // parseNumber reports how far it got from position 0 and stores the number in value. Its
    // result has to be compared with the full length, since a number at the start of the text is
    // not enough.
    const int consumed = parseNumber(number, 0, value);
    // The whole text must be the number. For "12a" a parse that stops after the digits has
    // consumed 2 of 3 characters, so the field is rejected instead of being read as 12.
    if (consumed != static_cast<int>(number.size())) {
      throw JniIllegalArgument("field is not a number");
    }
    return value;
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_VarOrNumber_nGetVariableFromIndex(JNIEnv* env,
                                                                                 jclass,
                                                                                 jint index) {
  // The reverse direction of nGetVariableIndex; the fallback is a null string.
  return jniFrame(env, jstring{}, [&] { return jniNewString(env, getVariableFromIndex(index)); });
}

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_VarOrNumber_nGetVariableIndex(JNIEnv* env, jclass,
                                                                          jstring name) {
  // The fallback is -1 because 0 could be mistaken for an index.
  return jniFrame(env, jint{-1},
                  [&]() -> jint { return getVariableIndex(jniGetText(env, name, "name")); });
}
