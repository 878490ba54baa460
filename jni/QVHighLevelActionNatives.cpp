// Natives of class QVHighLevel: the incoming triggers and outgoing actions
// of a translator, its key sequences, and its timer run by hand.
#include <jni.h>

#include <cstdint>

#include "actions/KeyAction.h"
#include "app/QVHighLevel.h"
#include "base/UString.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "engine/PresetChangeAction.h"
#include "engine/ProcessingSwitchAction.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

// The interface's switch types: 1 and 2 stand for themselves, every other
// value for disable.
int32_t processingSwitchType(jint type) {
  // The two accepted values pass through unchanged and the rest collapse to one. 1 comes out as 1,
  // while 0, 3 and -1 come out as EnableTypeDisable, so a stray number from Java raises no
  // exception here. A new switch type has to be added to this test, or it will be treated as
  // disable.
  return type == EnableTypeEnable || type == EnableTypeProjectOpened ? type : EnableTypeDisable;
}

// The interface's preset change kinds: 1 to 9 stand for themselves, every
// other value for the first kind.
TPresetChangeType presetChangeType(jint type) {
  // Both bounds are inclusive: 9 passes through, while 10 and -1 become
  // PresetChangeActivateOnlyNext. Because this is a range test and not a list of cases, it stays
  // right only as long as the kinds between the two named bounds are contiguous. A kind added
  // after PresetChangeThisDeactivated needs the upper bound moved.
  return type >= PresetChangeActivateOnlyPrevious && type <= PresetChangeThisDeactivated
             ? type
             : PresetChangeActivateOnlyNext;
}

}  // namespace

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_createNoneTranslation(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jint translator,
                                                                              jboolean incoming) {
  // The frame supplies the facade and runs the lambda before it returns, so capturing the
  // parameters by reference is sound. kNoResult fills the place where natives with a result give
  // their fallback value.
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    facade.createNoneTranslation(preset, translator, jniIsTrue(incoming));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_nCreateSpecialTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming, jint type) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The type is normalised before the facade sees it, so the facade receives one of three values
    // whatever Java sent.
    facade.createSpecialTranslation(preset, translator, jniIsTrue(incoming),
                                    processingSwitchType(type));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_nCreateChangePresetTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming, jint type,
    jstring presetName, jboolean numberIsVar, jint number) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The text is converted inside the lambda, so that a failure of the conversion is met by the
    // frame and does not leave the native directly. The kind goes through presetChangeType, but
    // number is handed over without a range check, together with the flag that says how to read
    // it.
    facade.createChangePresetTranslation(
        preset, translator, jniIsTrue(incoming), presetChangeType(type),
        jniGetText(env, presetName, "presetName"), jniIsTrue(numberIsVar), number);
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_createMIDITranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming, jstring midiText,
    jstring description) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // C++ does not fix the order in which arguments are evaluated, so either text may be converted
    // first. Nothing may depend on which one it is.
    facade.createMIDITranslation(preset, translator, jniIsTrue(incoming),
                                 jniGetText(env, midiText, "midiText"),
                                 jniGetText(env, description, "description"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_nCreateTimerTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jstring timerName, jint type,
    jboolean delayIsVar, jint delay, jboolean intervalIsVar, jint interval, jboolean repeatsIsVar,
    jint repeats) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // There is no incoming flag here, so Java cannot choose the side of the translator. The type
    // goes through as received, without the mapping used for switch types and preset changes.
    // Delay, interval and repeats each travel as a flag followed by a number, and swapping two
    // neighbours would still compile.
    facade.createTimerTranslation(preset, translator, jniGetText(env, timerName, "timerName"), type,
                                  jniIsTrue(delayIsVar), delay, jniIsTrue(intervalIsVar), interval,
                                  jniIsTrue(repeatsIsVar), repeats);
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_createExecuteFileTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jstring file, jstring parameters) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // As with the timer, no side is passed. Both texts are converted within the frame, in no fixed
    // order.
    facade.createExecuteFileTranslation(preset, translator, jniGetText(env, file, "file"),
                                        jniGetText(env, parameters, "parameters"));
  });
}

// A type the interface should not send still installs a keystroke action;
// the exception that reports it is raised after the action is in place (a
// failure of the installation itself is raised instead).
JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_nCreateKeyTranslation(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming, jint flags,
    jint javaKeyCode, jint type, jboolean repeat, jint repeatSpeed, jint repeatDelay) {
  // Computed outside the frame because it is needed twice: inside the lambda to choose the type to
  // install, and after the frame to decide on the exception. Both ends of the range count as
  // known, so it relies on the key action types between katKeystroke and katKeyUp being
  // contiguous.
  const bool typeKnown = type >= katKeystroke && type <= katKeyUp;
  // The cast gives the fallback the type jstring; a bare nullptr would have a type of its own,
  // different from what the lambda returns.
  jstring text = jniFacadeFrame(env, static_cast<jstring>(nullptr), [&](QVFacade& facade) {
    return jniNewString(env,
                        facade.createKeyTranslation(preset, translator, jniIsTrue(incoming), flags,
                                                    javaKeyCode, typeKnown ? type : katKeystroke,
                                                    jniIsTrue(repeat), repeatSpeed, repeatDelay));
  });
  // The frame may have left an exception pending, and JNI allows few calls in that state;
  // ExceptionCheck is one of them. Testing first keeps the earlier failure from being replaced by
  // the message about the type. For a type just above katKeyUp, a keystroke action is installed,
  // no exception is pending, and the one below is raised.
  if (!typeKnown && env->ExceptionCheck() != JNI_TRUE) {
    jniHelpThrowException(env, Format("Internal Error: invalid key action type: %d", type));
  }
  // When an exception is pending, the Java caller gets the exception and never sees this value.
  return text;
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_removeLastKeySequence(
    JNIEnv* env, jclass, jint preset, jint translator, jboolean incoming) {
  // The text the facade returns becomes the Java result; null is the fallback when the frame
  // cannot deliver one.
  return jniFacadeFrame(env, static_cast<jstring>(nullptr), [&](QVFacade& facade) {
    return jniNewString(env, facade.removeLastKeySequence(preset, translator, jniIsTrue(incoming)));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_clearKeyTranslation(JNIEnv* env, jclass,
                                                                            jint preset,
                                                                            jint translator,
                                                                            jboolean incoming) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Clearing goes to a different facade method than removeAction below, so the two natives are
    // not interchangeable.
    facade.clearKeyTranslation(preset, translator, jniIsTrue(incoming));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_removeAction(JNIEnv* env, jclass,
                                                                     jint preset, jint translator,
                                                                     jboolean incoming) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    facade.removeAction(preset, translator, jniIsTrue(incoming));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_executeTimer(JNIEnv* env, jclass,
                                                                     jint preset, jint translator,
                                                                     jboolean incoming,
                                                                     jboolean stop) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Two flags stand side by side, first the side of the translator and then stop. The compiler
    // would not notice if they were exchanged.
    facade.executeTimer(preset, translator, jniIsTrue(incoming), jniIsTrue(stop));
  });
}
