// Natives of class RulesJNI: the rule list of the translator at a position.
// Reads run under the project's read lock, edits under the write lock.
// npopulateRule copies the rule under the read lock and calls the Java
// target's callbacks after releasing it, so a callback may use any native.
#include <jni.h>

#include <memory>
#include <string>

#include "base/Exception.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "com_yelo_qv_jni_RulesJNI.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "jni/JavaHost.h"
#include "jni/JniHelp.h"
#include "jni/NativeHandles.h"
#include "jni/ProjectAccess.h"

namespace {

// The translator's rule list, or null when it has none; the caller holds
// the project lock. Null without application object; a translator that
// does not exist throws the facade's text.
TTransStepMath* jni_rules_getRules(jint preset, jint translator) {
  TTransMsg* found = QVJNIUtil::getTranslator(preset, translator);
  return found == nullptr ? nullptr : found->GetStepMath();
}

TTransStepMathEntry* jni_rules_getRuleEntry(jint preset, jint translator, jint rule) {
  TTransStepMath* rules = jni_rules_getRules(preset, translator);
  return rules == nullptr ? nullptr : rules->GetEntry(rule);
}

// The translator's rule list, an empty one made first when it has none.
// The caller holds the write lock.
TTransStepMath* rulesForEdit(jint preset, jint translator) {
  TTransMsg* found = QVJNIUtil::getTranslator(preset, translator);
  if (found == nullptr) return nullptr;
  if (found->GetStepMath() == nullptr) {
    const TTransStepMath empty;
    found->SetStepMath(&empty);
  }
  return found->GetStepMath();
}

// Calls the target's method; a Java exception it raises ends the native.
template <typename... Args>
void callVoid(JNIEnv* env, jobject target, jmethodID method, Args... args) {
  env->CallVoidMethod(target, method, args...);
  jniCheckPending(env);
}

void callWithOperands(JNIEnv* env, jobject target, jmethodID method, const TVarOrNumber& first,
                      const TVarOrNumber& second, const TVarOrNumber& third) {
  callVoid(env, target, method, jniBoolean(first.isVar()), jint{first.getNumberOrVarIndex()},
           jniBoolean(second.isVar()), jint{second.getNumberOrVarIndex()},
           jniBoolean(third.isVar()), jint{third.getNumberOrVarIndex()});
}

// Hands the rule to the target field by field; false at once when a
// callback method is missing (the calls made before stay made).
bool populateRule(JNIEnv* env, jobject target, const TTransStepMathEntry& rule) {
  jmethodID setOperation = jniFindMethod(env, target, "callbackSetOperation", "(I)V");
  if (setOperation == nullptr) return false;
  callVoid(env, target, setOperation, jint{rule.operation});
  if (rule.operation == StepMathOp::Goto || rule.operation == StepMathOp::Label) {
    jmethodID setLabel = jniFindMethod(env, target, "callbackSetLabel", "(Ljava/lang/String;)V");
    if (setLabel == nullptr) return false;
    jstring label = jniNewString(env, rule.label);
    env->CallVoidMethod(target, setLabel, label);
    env->DeleteLocalRef(label);
    jniCheckPending(env);
  } else if (rule.operation >= StepMathOp::Assign && rule.operation <= StepMathOp::Xor) {
    jmethodID setOperands = jniFindMethod(env, target, "callbackSetOperands", "(ZIZIZI)V");
    if (setOperands == nullptr) return false;
    callWithOperands(env, target, setOperands, rule.target, rule.first, rule.second);
  }
  jmethodID setComparator = jniFindMethod(env, target, "callbackSetComparator", "(I)V");
  if (setComparator == nullptr) return false;
  callVoid(env, target, setComparator, jint{rule.comparator});
  if (rule.comparator == StepMathComp::None) return true;
  jmethodID setComparands = jniFindMethod(env, target, "callbackSetComparands", "(ZIZIZI)V");
  if (setComparands == nullptr) return false;
  callWithOperands(env, target, setComparands, rule.conditionLeft, rule.conditionRight,
                   TVarOrNumber::empty);
  return true;
}

}  // namespace

JNIEXPORT jint JNICALL Java_com_yelo_qv_jni_RulesJNI_getRuleCount(JNIEnv* env, jclass, jint preset,
                                                                  jint translator) {
  return jniWithProject(env, THandleUse::read, jint{0}, [&](TPresetHandler&) -> jint {
    const TTransStepMath* rules = jni_rules_getRules(preset, translator);
    return rules == nullptr ? 0 : rules->GetCount();
  });
}

JNIEXPORT jstring JNICALL Java_com_yelo_qv_jni_RulesJNI_getRuleDisplayText(JNIEnv* env, jclass,
                                                                           jint preset,
                                                                           jint translator,
                                                                           jint rule) {
  return jniWithProject(env, THandleUse::read, jstring{}, [&](TPresetHandler&) -> jstring {
    const TTransStepMathEntry* entry = jni_rules_getRuleEntry(preset, translator, rule);
    if (entry == nullptr) return nullptr;
    return jniNewString(env, entry->GetDisplayText());
  });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_RulesJNI_nPopulateRule(JNIEnv* env, jclass,
                                                                       jobject target, jint preset,
                                                                       jint translator, jint rule) {
  std::unique_ptr<TTransStepMathEntry> copy(jniWithProject(
      env, THandleUse::read, static_cast<TTransStepMathEntry*>(nullptr),
      [&](TPresetHandler&) -> TTransStepMathEntry* {
        const TTransStepMathEntry* entry = jni_rules_getRuleEntry(preset, translator, rule);
        return entry == nullptr ? nullptr : entry->Clone();
      }));
  return jniFrame(env, jboolean{JNI_FALSE},
                  [&] { return jniBoolean(copy != nullptr && populateRule(env, target, *copy)); });
}

JNIEXPORT jboolean JNICALL Java_com_yelo_qv_jni_RulesJNI_addRule(JNIEnv* env, jclass, jint preset,
                                                                 jint translator, jint position,
                                                                 jboolean conditional,
                                                                 jint operation) {
  return jniWithProject(
      env, THandleUse::change, jboolean{JNI_FALSE}, [&](TPresetHandler&) -> jboolean {
        if (operation < StepMathOp::Assign || operation > StepMathOp::NoExecute) {
          return JNI_FALSE;
        }
        TTransStepMath* rules = rulesForEdit(preset, translator);
        if (rules == nullptr) return JNI_FALSE;
        auto entry = std::make_unique<TTransStepMathEntry>();
        entry->operation = operation;
        entry->comparator = jniIsTrue(conditional) ? StepMathComp::Equal : StepMathComp::None;
        rules->Add(position, entry.release());
        return JNI_TRUE;
      });
}

JNIEXPORT void JNICALL Java_com_yelo_qv_jni_RulesJNI_parseLine(JNIEnv* env, jclass, jint preset,
                                                               jint translator, jint rule,
                                                               jstring line) {
  jniWithProject(env, THandleUse::change, kNoResult, [&](TPresetHandler&) {
    const std::string text = jniGetText(env, line, "line");
    // A negative index names no rule that the line could go into.
    if (rule < 0) throw JniIllegalArgument(Format("Internal error: no rule with index %d", rule));
    TTransStepMath* rules = rulesForEdit(preset, translator);
    if (rules == nullptr) return;
    while (rules->GetCount() <= rule) rules->Add(new TTransStepMathEntry());
    TTransStepMathEntry& entry = *rules->GetEntry(rule);
    if (!entry.ParseText(text)) throw Exception(entry.GetParseError());
  });
}

JNIEXPORT jobjectArray JNICALL Java_com_yelo_qv_jni_RulesJNI_parseCode(JNIEnv* env, jclass,
                                                                       jint preset, jint translator,
                                                                       jstring code) {
  return jniWithProject(env, THandleUse::change, jobjectArray{},
                        [&](TPresetHandler&) -> jobjectArray {
                          const std::string text = jniGetText(env, code, "code");
                          TTransStepMath* rules = rulesForEdit(preset, translator);
                          if (rules == nullptr) return nullptr;
                          TStringList errors;
                          rules->SetCode(text, &errors);
                          if (errors.GetCount() == 0) return nullptr;
                          return jniHelpListToJArray(env, errors);
                        });
}
