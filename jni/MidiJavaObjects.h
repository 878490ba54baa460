// The Java objects the natives of class MIDI hand out: routes and aliases
// as the facade gives them (app/QVFacade.h), built by the static factories
// createRoute "(III)Ljava/lang/Object;" and createAlias
// "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;" of the class
// the native was called on.
//
// The factories are Java code: no library lock may be held while they run
// (jni/NativeHandles.h says why), so the facade hands over copies.
//
// Errors: a factory that the class lacks raises java/lang/Exception
// "Internal error: cannot get createRoute method ID" or "Internal error:
// cannot get createAlias method ID", with no NoSuchMethodError left
// pending, and gives null; a factory that throws leaves its exception
// pending and the helpers throw JniPendingException.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include <optional>

#include "app/QVFacade.h"

// Null without an alias or for a negative index; else createAlias with
// (index, name, device name, type).
jobject midi_jni_createAliasInstance(JNIEnv* env, jclass cls,
                                     const std::optional<TFacadeAlias>& alias);
// Null without a route or when an index is negative; else createRoute with
// the three indexes.
jobject midi_jni_createRouteInstance(JNIEnv* env, jclass cls,
                                     const std::optional<TFacadeRoute>& route);
