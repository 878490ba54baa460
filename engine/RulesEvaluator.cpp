#include "engine/RulesEvaluator.h"

#include <cstdint>

#include "base/RealTimeSection.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"

namespace {

// Rule log texts; a translation file may replace them.
struct RuleLogTexts {
  std::string conditionSatisfied = UString::ResourceString("condition satisfied: %s");
  std::string assignment = UString::ResourceString("assignment: (%s) = %d");
  std::string expression = UString::ResourceString("expression: (%s) = %d");
  std::string infiniteLoop = UString::ResourceString("Infinite Loop detected!");
  std::string missingDestination =
      UString::ResourceString("Error: Cannot find jump destination: \"%s\"");
};

const RuleLogTexts& logTexts() {
  static const RuleLogTexts built;
  return built;
}

[[maybe_unused]] const RuleLogTexts& logTextsAtLoad = logTexts();

// Rules keep no line numbers.
constexpr int kRuleNumber = -1;

// The translate parameters when the rule log takes lines, else null; so
// that no text is built while the log is off.
TGlobalTranslateParams* ruleLog(const TIncomingActionParams& event) {
  TGlobalTranslateParams* params = event.globalParams;
  // A same-period delivery makes no text: it walks rules only while the
  // rule log is off (engine/MidiCyclePlan.h).
  if (YRealTimeSection::OnThisThread()) return nullptr;
  return params && params->getLogRules() && params->getLogListener() ? params : nullptr;
}

TGlobalVars* globalsOf(const TIncomingActionParams& event) {
  return event.globalParams ? &event.globalParams->globalVars : nullptr;
}

int32_t valueOf(const TVarOrNumber& operand, const TIncomingActionParams& event,
                const TGlobalVars* globals) {
  if (operand.isNumber()) return operand.getNumberOrVarIndex();
  return GetVariable(operand.getNumberOrVarIndex(), &event.localVars, globals);
}

int32_t valueOf(const TVarOrNumber& operand, const TIncomingActionParams& event) {
  return valueOf(operand, event, globalsOf(event));
}

// Arithmetic on the unsigned forms is defined for every value; the result's
// bits are those of the two's-complement operation.
int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

int32_t compute(TTransStepMathOp operation, int32_t first, int32_t second) {
  const auto a = static_cast<uint32_t>(first);
  const auto b = static_cast<uint32_t>(second);
  switch (operation) {
    case StepMathOp::Add: return wrap(a + b);
    case StepMathOp::Subtract: return wrap(a - b);
    case StepMathOp::Multiply: return wrap(a * b);
    case StepMathOp::Divide:
      if (second == 0) return 0;
      if (first == INT32_MIN && second == -1) return INT32_MIN;
      return first / second;
    case StepMathOp::Or: return wrap(a | b);
    case StepMathOp::And: return wrap(a & b);
    case StepMathOp::Xor: return wrap(a ^ b);
    default: return first;
  }
}

bool compare(TTransStepMathComp comparator, int32_t left, int32_t right) {
  switch (comparator) {
    case StepMathComp::LessOrEqual: return left <= right;
    case StepMathComp::Equal: return left == right;
    case StepMathComp::NotEqual: return left != right;
    case StepMathComp::GreaterOrEqual: return left >= right;
    case StepMathComp::Less: return left < right;
    case StepMathComp::Greater: return left > right;
    default: return false;
  }
}

// The index of the label rule a goto lands on, or -1. Every matching label
// counts one jump and becomes the target, so the last one wins; past the
// limit each further match is reported and drops the target.
int32_t findJumpTarget(const YOwnedList<TTransStepMathEntry*>& rules, int32_t count,
                       const std::string& label, int64_t& jumps,
                       const TIncomingActionParams& event) {
  int32_t target = -1;
  for (int32_t i = 0; i < count; ++i) {
    const TTransStepMathEntry& rule = *rules[i];
    if (rule.operation != StepMathOp::Label || CompareText(rule.label, label) != 0) continue;
    target = i;
    if (++jumps > MaxStepMathJumps) {
      if (TGlobalTranslateParams* log = ruleLog(event)) {
        log->LogRule(logTexts().infiniteLoop, kRuleNumber, event);
      }
      target = -1;
    }
  }
  return target;
}

void logActionText(const TTransStepMathEntry& rule, const TIncomingActionParams& event) {
  if (rule.IsConditional()) return;
  if (TGlobalTranslateParams* log = ruleLog(event)) {
    log->LogRule(rule.ActionDisplayText(), kRuleNumber, event);
  }
}

}  // namespace

int32_t StepMathCompute(TTransStepMathOp operation, int32_t first, int32_t second) {
  return compute(operation, first, second);
}

bool StepMathCompare(TTransStepMathComp comparator, int32_t left, int32_t right) {
  return compare(comparator, left, right);
}

namespace {

// One rule on the event: the condition and, for kinds 0 to 7, the store;
// 1 when the condition held. A run with the rule log off at its start
// passes logging false and builds no log text; otherwise the log switch is
// looked at again for every line. globals: the event's, or null.
inline int executeRule(const TTransStepMathEntry& rule, TIncomingActionParams& event,
                       TGlobalVars* globals, bool logging) {
  if (rule.IsConditional()) {
    if (!compare(rule.comparator, valueOf(rule.conditionLeft, event, globals),
                 valueOf(rule.conditionRight, event, globals))) {
      return 0;
    }
    if (TGlobalTranslateParams* log = logging ? ruleLog(event) : nullptr) {
      log->LogRule(UString::FormatS1(logTexts().conditionSatisfied, rule.GetDisplayText()),
                   kRuleNumber, event);
    }
  }
  if (rule.operation < StepMathOp::Assign || rule.operation > StepMathOp::Xor) return 1;

  // Both operands are read before the store: pp=pp+pp doubles pp.
  const int32_t value = compute(rule.operation, valueOf(rule.first, event, globals),
                                valueOf(rule.second, event, globals));
  // A number target names the variable index; outside 0 to 369 nothing is
  // stored.
  SetVariable(rule.target.getNumberOrVarIndex(), value, &event.localVars, globals);
  if (TGlobalTranslateParams* log = logging ? ruleLog(event) : nullptr) {
    const std::string& format =
        rule.operation == StepMathOp::Assign ? logTexts().assignment : logTexts().expression;
    log->LogRule(UString::FormatS2(format, rule.GetDisplayText(), valueOf(rule.target, event)),
                 kRuleNumber, event);
  }
  return 1;
}

}  // namespace

int TTransStepMathEntry::Execute(TIncomingActionParams& event) const {
  return executeRule(*this, event, globalsOf(event), true);
}

int32_t TTransStepMath::Execute(TIncomingActionParams& event) const {
  const int32_t count = rules_.getCount();
  TGlobalVars* const globals = globalsOf(event);
  const bool logging = ruleLog(event) != nullptr;
  int64_t jumps = 0;
  int64_t index = 0;
  while (index < count) {
    const TTransStepMathEntry& rule = *rules_[static_cast<int32_t>(index)];
    if (!executeRule(rule, event, globals, logging)) {
      ++index;
      continue;
    }
    switch (rule.operation) {
      case StepMathOp::Goto: {
        const int32_t target = findJumpTarget(rules_, count, rule.label, jumps, event);
        if (target < 0) {
          if (TGlobalTranslateParams* log = ruleLog(event)) {
            log->LogRule(UString::FormatS1(logTexts().missingDestination, rule.label), kRuleNumber,
                         event);
          }
          return 0;
        }
        logActionText(rule, event);
        index = target + 1;
        break;
      }
      case StepMathOp::Skip:
        logActionText(rule, event);
        index += 2;
        break;
      case StepMathOp::Skip2:
        logActionText(rule, event);
        index += 3;
        break;
      case StepMathOp::Execute: logActionText(rule, event); return 0;
      case StepMathOp::NoExecute: logActionText(rule, event); return 1;
      default: ++index; break;
    }
  }
  return 0;
}
