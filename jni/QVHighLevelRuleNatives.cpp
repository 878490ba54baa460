// Natives of class QVHighLevel: the rules of a translator, addressed by the
// positions of its preset, of the translator and of the rule.
#include <jni.h>

#include <string>

#include "app/QVHighLevel.h"
#include "com_yelo_qv_jni_QVHighLevel.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

// Passes Java calls about a translator's rules on to the QVFacade. Natives run their work as a
// lambda inside a frame from jni/NativeFrame.h, which gets the fallback result, or kNoResult for
// void natives, and supplies the facade; getRuleDescription alone fetches the facade itself. Java
// booleans go through jniIsTrue and Java strings through jniGetText before the facade sees them,
// and lists and texts are turned into Java objects on the way back. Positions, operators and kinds
// are handed over without a range check, and no state is kept here between calls.
JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getRules(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator) {
  // The fallback jobjectArray{} is a null reference, not an array of length zero.
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.getRules(preset, translator));
  });
}

// Differs from getRules only in the facade call, so a change to how lists reach Java belongs in
// both.
JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_QVHighLevel_getGoTos(JNIEnv* env, jclass,
                                                                         jint preset,
                                                                         jint translator) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) {
    return jniHelpListToJArray(env, facade.getGoTos(preset, translator));
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_QVHighLevel_getRuleDescription(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jint translator) {
  // Uses jniFrame rather than jniFacadeFrame because this body has to run even when there is no
  // facade.
  return jniFrame(env, jstring{}, [&] {
    // The pointer may be null here, so it must be tested before use; the lambdas that take a
    // reference need no such test.
    QVFacade* facade = jniFacade();
    // Without a facade Java still gets a string object made from a fixed text. Null comes only
    // from the frame's fallback.
    return jniNewString(env,
                        facade != nullptr ? facade->getRuleDescription(preset, translator) : "");
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleDescription(JNIEnv* env, jclass,
                                                                           jint preset,
                                                                           jint translator,
                                                                           jstring text) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The text is converted as an argument, so before the facade is entered: if the conversion
    // throws, the description is left as it was.
    facade.setRuleDescription(preset, translator, jniGetText(env, text, "text"));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_moveRule(JNIEnv* env, jclass, jint preset,
                                                                 jint translator, jint rule,
                                                                 jboolean up) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The rule's new position is not returned, so the Java side has to work it out or read the
    // rules again.
    facade.moveRule(preset, translator, rule, jniIsTrue(up));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_deleteRule(JNIEnv* env, jclass, jint preset,
                                                                   jint translator, jint rule) {
  // A void call: the result does not tell Java whether a rule existed at that position.
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.deleteRule(preset, translator, rule); });
}

// Each operand comes as a pair, a flag and a number; with the flag set the number is a variable
// index, otherwise a plain number. For example (true, 3, false, 10) assigns the number 10 to the
// variable with index 3. The exported name must match the Java method letter for letter.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleAssigment(
    JNIEnv* env, jclass, jint preset, jint translator, jint rule, jboolean targetIsVar, jint target,
    jboolean valueIsVar, jint value) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    facade.setRuleAssigment(preset, translator, rule, jniIsTrue(targetIsVar), target,
                            jniIsTrue(valueIsVar), value);
  });
}

// Three operand pairs in the order result, left, right, followed by the operator. With (true, 0,
// true, 0, false, 5) the variable with index 0 is both result and left side, and the right side is
// the number 5.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleExpression(
    JNIEnv* env, jclass, jint preset, jint translator, jint rule, jboolean resultIsVar, jint result,
    jboolean leftIsVar, jint left, jboolean rightIsVar, jint right, jint op) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    facade.setRuleExpression(preset, translator, rule, jniIsTrue(resultIsVar), result,
                             jniIsTrue(leftIsVar), left, jniIsTrue(rightIsVar), right, op);
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleConditional(
    JNIEnv* env, jclass, jint preset, jint translator, jint rule, jint comparator, jint kind,
    jboolean condLeftIsVar, jint condLeft, jboolean condRightIsVar, jint condRight,
    jboolean op1IsVar, jint op1, jboolean op2IsVar, jint op2, jboolean op3IsVar, jint op3,
    jstring label) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // The interface passes no label for the kinds that need none.
    const std::string labelText = label != nullptr ? jniGetText(env, label, "label") : "";
    // Both condition sides and all three operand pairs are passed on whatever the kind is. The
    // arguments are matched by position alone, and comparator and kind are both plain integers, so
    // swapping them would still compile.
    facade.setRuleConditional(preset, translator, rule, comparator, kind, jniIsTrue(condLeftIsVar),
                              condLeft, jniIsTrue(condRightIsVar), condRight, jniIsTrue(op1IsVar),
                              op1, jniIsTrue(op2IsVar), op2, jniIsTrue(op3IsVar), op3, labelText);
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleLabel(JNIEnv* env, jclass,
                                                                     jint preset, jint translator,
                                                                     jint rule, jstring label) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Unlike in setRuleConditional, a null label is not filtered out here but left to jniGetText.
    facade.setRuleLabel(preset, translator, rule, jniGetText(env, label, "label"));
  });
}

// The destination is given as label text, not as a rule position, and this native does not look
// whether a rule with that label exists.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleJump(JNIEnv* env, jclass,
                                                                    jint preset, jint translator,
                                                                    jint rule, jstring label) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    facade.setRuleJump(preset, translator, rule, jniGetText(env, label, "label"));
  });
}

// Needs no operands or label: the three positions pick the rule, and the choice of facade call
// carries the rest.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleExitAndExecute(JNIEnv* env, jclass,
                                                                              jint preset,
                                                                              jint translator,
                                                                              jint rule) {
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.setRuleExitAndExecute(preset, translator, rule); });
}

// The counterpart of setRuleExitAndExecute with the same arguments; only the facade call tells the
// two apart.
JNIEXPORT void JNICALL Java_com_yelo_qv_jni_QVHighLevel_setRuleExitAndIgnore(JNIEnv* env, jclass,
                                                                             jint preset,
                                                                             jint translator,
                                                                             jint rule) {
  jniFacadeFrame(env, kNoResult,
                 [&](QVFacade& facade) { facade.setRuleExitAndIgnore(preset, translator, rule); });
}
