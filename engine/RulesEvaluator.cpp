#include "engine/RulesEvaluator.h"

#include <cstdint>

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
  return params && params->getLogRules() && params->getLogListener() ? params : nullptr;
}

TGlobalVars* globalsOf(const TIncomingActionParams& event) {
  return event.globalParams ? &event.globalParams->globalVars : nullptr;
}

int32_t valueOf(const TVarOrNumber& operand, const TIncomingActionParams& event) {
  if (operand.isNumber()) return operand.getNumberOrVarIndex();
  return GetVariable(operand.getNumberOrVarIndex(), &event.localVars, globalsOf(event));
}

// Arithmetic on the unsigned forms is defined for every value; the result's
// bits are those of the two's-complement operation.
int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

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

bool StepMathCompare(TTransStepMathComp comparator, int32_t left, int32_t right) {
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

int TTransStepMathEntry::Execute(TIncomingActionParams& event) const {
  if (IsConditional()) {
    if (!StepMathCompare(comparator, valueOf(conditionLeft, event),
                         valueOf(conditionRight, event))) {
      return 0;
    }
    if (TGlobalTranslateParams* log = ruleLog(event)) {
      log->LogRule(UString::FormatS1(logTexts().conditionSatisfied, GetDisplayText()),
                   kRuleNumber, event);
    }
  }
  if (operation < StepMathOp::Assign || operation > StepMathOp::Xor) return 1;

  // Both operands are read before the store: pp=pp+pp doubles pp.
  const int32_t value = StepMathCompute(operation, valueOf(first, event), valueOf(second, event));
  // A number target names the variable index; outside 0 to 369 nothing is
  // stored.
  SetVariable(target.getNumberOrVarIndex(), value, &event.localVars, globalsOf(event));
  if (TGlobalTranslateParams* log = ruleLog(event)) {
    const std::string& format =
        operation == StepMathOp::Assign ? logTexts().assignment : logTexts().expression;
    log->LogRule(UString::FormatS2(format, GetDisplayText(), valueOf(target, event)), kRuleNumber,
                 event);
  }
  return 1;
}

int32_t TTransStepMath::Execute(TIncomingActionParams& event) const {
  const int32_t count = rules_.getCount();
  int64_t jumps = 0;
  int64_t index = 0;
  while (index < count) {
    const TTransStepMathEntry& rule = *rules_[static_cast<int32_t>(index)];
    if (!rule.Execute(event)) {
      ++index;
      continue;
    }
    switch (rule.operation) {
      case StepMathOp::Goto: {
        const int32_t target = findJumpTarget(rules_, count, rule.label, jumps, event);
        if (target < 0) {
          if (TGlobalTranslateParams* log = ruleLog(event)) {
            log->LogRule(UString::FormatS1(logTexts().missingDestination, rule.label),
                         kRuleNumber, event);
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
      case StepMathOp::Execute:
        logActionText(rule, event);
        return 0;
      case StepMathOp::NoExecute:
        logActionText(rule, event);
        return 1;
      default:
        ++index;
        break;
    }
  }
  return 0;
}
