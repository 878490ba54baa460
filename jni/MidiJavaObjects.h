// The Java objects the natives of class MIDI hand out: routes and aliases,
// built by the static factories createRoute "(III)Ljava/lang/Object;" and
// createAlias "(ILjava/lang/String;Ljava/lang/String;I)Ljava/lang/Object;"
// of the class the native was called on. Helpers for those natives: an
// alias's direction, and the alias table.
//
// The factories are Java code: no library lock may be held while they run
// (jni/ProjectAccess.h says why). An alias is read field by field, which is
// safe without a lock (midi/MidiAlias.h).
//
// Errors: a factory that the class lacks raises java/lang/Exception
// "Internal error: cannot get createRoute method ID" or "Internal error:
// cannot get createAlias method ID", with no NoSuchMethodError left
// pending, and gives null; a factory that throws leaves its exception
// pending and the helpers throw JniPendingException. theAliasManager
// throws what the alias manager's creation throws.
//
// Threads: the calling Java thread.
#pragma once

#include <jni.h>

#include <cstdint>

#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"

// Null when the index is negative or the alias null; else createAlias with
// (index, name, device name, type).
jobject midi_jni_createAliasInstance(JNIEnv* env, jclass cls, int32_t index,
                                     const TMidiAlias* alias);
// Null when an index is negative; else createRoute with the three indexes.
jobject midi_jni_createRouteInstance(JNIEnv* env, jclass cls, int32_t route, int32_t inAlias,
                                     int32_t outAlias);

// An input alias is of type MIDI IN or Serial Port, an output alias of type
// MIDI OUT or Serial Port.
bool isInputAlias(const TMidiAlias& alias);
bool isOutputAlias(const TMidiAlias& alias);

TMidiAliasManager& theAliasManager();
// The alias at the index when it exists and is not of type None, else null.
TMidiAlias* liveAlias(int32_t index);
