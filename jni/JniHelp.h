// The helpers every native shares: raising the library's failures as Java
// exceptions, and converting string lists to and from Java String[].
//
// A pending Java exception is never replaced: each raising helper does
// nothing while one is pending, so the first exception reaches Java with its
// class and text. Texts are made valid modified UTF-8 before they go to Java.
//
// Errors: the list conversions throw JniPendingException when the host
// cannot make the array or a string (its exception pending), and
// jniHelpJArrayToList throws JniIllegalArgument for a null array or a null
// element (jni/JavaHost.h).
//
// Threads: the calling Java thread only.
#pragma once

#include <jni.h>

#include <string>

#include "base/Exception.h"
#include "base/TStringList.h"

// Raises java/lang/Exception with the text (for an Exception: its what text)
// unless an exception is pending.
void jniHelpThrowException(JNIEnv* env, const char* text);
void jniHelpThrowException(JNIEnv* env, const std::string& text);
void jniHelpThrowException(JNIEnv* env, const Exception& exception);

// The same with java/lang/IllegalArgumentException.
void jniHelpThrowIllegalArgumentException(JNIEnv* env, const char* text);
void jniHelpThrowIllegalArgumentException(JNIEnv* env, const std::string& text);

// A new String[] with one string per line of the list, in list order; an
// empty list gives an empty array, never null.
jobjectArray jniHelpListToJArray(JNIEnv* env, const TStringList& list);

// Clears the list, sets its capacity to the array's length and appends the
// text of every element in array order.
void jniHelpJArrayToList(JNIEnv* env, jobjectArray array, TStringList& list);
