// Natives of class RulesJNI: the rule list of the translator at a position,
// through the facade (app/QVFacade.h). nPopulateRule has the facade copy the
// rule and calls the Java target's callbacks on the copy, with no lock
// held, so a callback may use any native.
#include <jni.h>

#include <memory>
#include <optional>
#include <string>

#include "base/TStringList.h"
#include "com_yelo_qv_jni_RulesJNI.h"
#include "engine/TransStepMath.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeFrame.h"

namespace {

// Calls the target's method; a Java exception it raises ends the native.
template <typename... Args>
void callVoid(JNIEnv* env, jobject target, jmethodID method, Args... args) {
  // CallVoidMethod is variadic and checks no types, so the arguments must already be the JNI types
  // named in the method's signature. That is why callers wrap values as jint{...} or
  // jniBoolean(...).
  env->CallVoidMethod(target, method, args...);
  // Must follow directly: most JNI functions may not be called while a Java exception is pending.
  jniCheckPending(env);
}

// Flattens three operands into the six arguments of a (ZIZIZI)V callback, a flag and a number for
// each. Variable index 2 followed by the number 7 arrives as true, 2, false, 7 and then the third
// pair.
void callWithOperands(JNIEnv* env, jobject target, jmethodID method, const TVarOrNumber& first,
                      const TVarOrNumber& second, const TVarOrNumber& third) {
  callVoid(env, target, method, jniBoolean(first.isVar()), jint{first.getNumberOrVarIndex()},
           jniBoolean(second.isVar()), jint{second.getNumberOrVarIndex()},
           jniBoolean(third.isVar()), jint{third.getNumberOrVarIndex()});
}

// Hands the rule to the target field by field; false at once when a
// callback method is missing (the calls made before stay made).
bool populateRule(JNIEnv* env, jobject target, const TTransStepMathEntry& rule) {
  // Each callback is looked up just before its use, so a target lacks nothing if it omits a
  // callback that its rules never reach.
  jmethodID setOperation = jniFindMethod(env, target, "callbackSetOperation", "(I)V");
  if (setOperation == nullptr) return false;
  // The operation goes first, so the target knows it before the label or the operands arrive.
  callVoid(env, target, setOperation, jint{rule.operation});
  if (rule.operation == StepMathOp::Goto || rule.operation == StepMathOp::Label) {
    jmethodID setLabel = jniFindMethod(env, target, "callbackSetLabel", "(Ljava/lang/String;)V");
    if (setLabel == nullptr) return false;
    jstring label = jniNewString(env, rule.label);
    // Called directly instead of through callVoid, so that the local reference is released before
    // a pending exception can end the native. DeleteLocalRef is one of the JNI functions allowed
    // while an exception is pending.
    env->CallVoidMethod(target, setLabel, label);
    env->DeleteLocalRef(label);
    jniCheckPending(env);
  } else if (rule.operation >= StepMathOp::Assign && rule.operation <= StepMathOp::Xor) {
    // The range test relies on the order of StepMathOp: an operation placed outside Assign to Xor
    // gets no operands callback. Operations in neither branch report their number and go straight
    // on to the comparator.
    jmethodID setOperands = jniFindMethod(env, target, "callbackSetOperands", "(ZIZIZI)V");
    if (setOperands == nullptr) return false;
    // The order is fixed: the target first, then the two source operands, also for operations that
    // use fewer.
    callWithOperands(env, target, setOperands, rule.target, rule.first, rule.second);
  }
  // Sent for every operation, including the comparator None, so the target also learns that a rule
  // has no condition.
  jmethodID setComparator = jniFindMethod(env, target, "callbackSetComparator", "(I)V");
  if (setComparator == nullptr) return false;
  callVoid(env, target, setComparator, jint{rule.comparator});
  // Without a condition there are no comparands to send, and the rule counts as fully handed over.
  if (rule.comparator == StepMathComp::None) return true;
  jmethodID setComparands = jniFindMethod(env, target, "callbackSetComparands", "(ZIZIZI)V");
  if (setComparands == nullptr) return false;
  // A condition has two sides while the callback takes three pairs, so TVarOrNumber::empty fills
  // the third.
  callWithOperands(env, target, setComparands, rule.conditionLeft, rule.conditionRight,
                   TVarOrNumber::empty);
  return true;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_RulesJNI_getRuleCount(JNIEnv* env, jclass, jint preset,
                                                                  jint translator) {
  return jniFacadeFrame(env, jint{0}, [&](QVFacade& facade) -> jint {
    return facade.getRuleCount(preset, translator);
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_RulesJNI_getRuleDisplayText(JNIEnv* env, jclass,
                                                                           jint preset,
                                                                           jint translator,
                                                                           jint rule) {
  return jniFacadeFrame(env, jstring{}, [&](QVFacade& facade) -> jstring {
    const std::optional<std::string> text = facade.getRuleDisplayText(preset, translator, rule);
    // A missing text becomes null, which Java can tell apart from a text without characters.
    return text ? jniNewString(env, *text) : nullptr;
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_RulesJNI_nPopulateRule(JNIEnv* env, jclass,
                                                                       jobject target, jint preset,
                                                                       jint translator, jint rule) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The unique_ptr owns the copy and frees it when the lambda is left, also when a callback's
    // exception ends it early.
    const std::unique_ptr<TTransStepMathEntry> copy = facade.copyOfRule(preset, translator, rule);
    // The null test must come first, as it guards the dereference. False therefore means either
    // that no rule was copied or that the target lacks a callback.
    return jniBoolean(copy != nullptr && populateRule(env, target, *copy));
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_RulesJNI_addRule(JNIEnv* env, jclass, jint preset,
                                                                 jint translator, jint position,
                                                                 jboolean conditional,
                                                                 jint operation) {
  return jniFacadeFrame(env, jboolean{JNI_FALSE}, [&](QVFacade& facade) {
    // The answer is the facade's own; position and operation are passed on without a check here.
    return jniBoolean(
        facade.addRule(preset, translator, position, jniIsTrue(conditional), operation));
  });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_RulesJNI_parseLine(JNIEnv* env, jclass, jint preset,
                                                               jint translator, jint rule,
                                                               jstring line) {
  jniFacadeFrame(env, kNoResult, [&](QVFacade& facade) {
    // Returns nothing about how the parsing went, unlike parseCode, which hands back a list of
    // errors.
    facade.parseRuleLine(preset, translator, rule, jniGetText(env, line, "line"));
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_RulesJNI_parseCode(JNIEnv* env, jclass,
                                                                       jint preset, jint translator,
                                                                       jstring code) {
  return jniFacadeFrame(env, jobjectArray{}, [&](QVFacade& facade) -> jobjectArray {
    // Takes the code for the whole translator, so no rule position is passed.
    const TStringList errors =
        facade.setRulesCode(preset, translator, jniGetText(env, code, "code"));
    // Code without errors is answered with null, so Java must test for null before it reads the
    // array's length.
    if (errors.GetCount() == 0) return nullptr;
    return jniHelpListToJArray(env, errors);
  });
}
