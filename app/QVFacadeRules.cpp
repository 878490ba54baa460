// The facade's rule operations: the rules' display lines, labels and
// description, moving and deleting rules, the setters that rewrite one rule
// field by field, and the rule list as the model classes show and edit it
// (counts, rules by index, new rules, rules from text).
#include <memory>
#include <optional>
#include <string>

#include "app/QVFacade.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "engine/VariableNames.h"

namespace {

// Reads and rewrites the rule list of one translator, found by preset and translator index through
// getTransMsgFromPreset. Queries hold the project lock and edits open a TQVProjectEdit, which
// covers the lookup as well as the change. A translator may have no rule list: most queries then
// answer with nothing, moving, deleting and describing do nothing, the setters of one rule throw,
// and adding or parsing rules makes the list first. The three names here go with each operand
// check, so that an error can tell which setter refused the index.
constexpr char kSetRuleAssigment[] = "setRuleAssigment";
constexpr char kSetRuleExpression[] = "setRuleExpression";
constexpr char kSetRuleConditional[] = "setRuleConditional";

// The operand, checked before anything is stored.
TVarOrNumber operand(bool isVar, int32_t value, const char* operation) {
  // Just variable indexes are checked. A plain number is taken as it is, so 100000 passes with
  // isVar clear, while with isVar set it has to satisfy isValidVariableIndex.
  if (isVar && !isValidVariableIndex(value)) throw VariableIndexOutOfRange(value, operation);
  return TVarOrNumber(isVar, value);
}

bool isOperator(TTransStepMathOp operation) {
  // A range test, so it depends on the operators being numbered without a gap from Add to Xor.
  // Assign and the jump kinds lie outside it.
  return operation >= StepMathOp::Add && operation <= StepMathOp::Xor;
}

bool isCondition(TTransStepMathComp comparator) {
  // Depends on the order of the constants in the same way. None lies outside the range, so it does
  // not count as a condition.
  return comparator >= StepMathComp::LessOrEqual && comparator <= StepMathComp::Greater;
}

// Every kind but the label, which this setter cannot make.
bool isConditionalKind(TTransStepMathOp kind) {
  return kind >= StepMathOp::Assign && kind <= StepMathOp::NoExecute && kind != StepMathOp::Label;
}

// A rule of a kind without operands and without condition.
void makeUnconditional(TTransStepMathEntry& entry, TTransStepMathOp operation) {
  // Operands and label are left as they are. A caller whose kind needs them stores them itself,
  // and old values otherwise stay in the entry.
  entry.operation = operation;
  entry.comparator = StepMathComp::None;
}

// The translator's rule at the index; null without rules or for an index
// outside them. The caller holds the project lock.
const TTransStepMathEntry* ruleOf(const TTransMsg& translator, int32_t rule) {
  const TTransStepMath* rules = translator.GetStepMath();
  return rules == nullptr ? nullptr : rules->GetEntry(rule);
}

// The translator's rule list, an empty one made first when it has none.
// The caller holds the write lock.
TTransStepMath& rulesForEdit(TTransMsg& translator) {
  if (translator.GetStepMath() == nullptr) {
    const TTransStepMath empty;
    translator.SetStepMath(&empty);
  }
  // Fetched again from the translator, because the local list above is gone once its block ends.
  return *translator.GetStepMath();
}

}  // namespace

// ---- Queries

TStringList QVFacade::getRules(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TStringList lines;
  if (const TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath()) {
    // No heading: line i is rule i, as moveRule and deleteRule count.
    rules->DisplayToStrings(lines, false, std::string());
  }
  return lines;
}

TStringList QVFacade::getGoTos(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TStringList labels;
  const TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath();
  if (rules == nullptr) return labels;
  // Walks the rules in order and takes a label from jumps as well as from label rules, each text
  // once. Goto "end", Label "loop", Goto "end" gives "end" and "loop". A jump to a label that no
  // rule defines is therefore listed too.
  for (int32_t i = 0; i < rules->GetCount(); ++i) {
    const TTransStepMathEntry& entry = *rules->GetEntry(i);
    const bool named = entry.operation == StepMathOp::Goto || entry.operation == StepMathOp::Label;
    if (named && !entry.label.empty() && labels.IndexOf(entry.label) < 0) labels.Add(entry.label);
  }
  return labels;
}

std::string QVFacade::getRuleDescription(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  const TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath();
  // A translator without rules and one with an empty description look the same to the caller.
  return rules != nullptr ? rules->GetDescription() : std::string();
}

// A translator without a list and an index outside the list raise the same exception. The setters
// can therefore use the reference without a test, as long as their edit scope is open.
TTransStepMathEntry& QVFacade::getStepMathEntry(int32_t rule, TTransStepMath* rules) {
  TTransStepMathEntry* entry = rules != nullptr ? rules->GetEntry(rule) : nullptr;
  if (entry == nullptr) throw Exception("rule index out of bounds");
  return *entry;
}

// The pointer leads to the project's own rule, and the lock ends when this method returns. It must
// not be kept across edits that remove or replace rules; copyOfRule gives the caller an object of
// its own.
TTransStepMathEntry* QVFacade::getRule(int32_t preset, int32_t translator, int32_t rule) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  const TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath();
  if (rules == nullptr) {
    throw Exception(Format(
        "internal error: No rules in this translator with index '%d' in preset with index '%d' "
        "[getRule]",
        translator, preset));
  }
  // Only a translator without a list throws. An index outside an existing list comes back as null,
  // so the result has to be tested.
  return rules->GetEntry(rule);
}

TVarOrNumber QVFacade::translateToVarOrNumber(bool isVar, int32_t value) {
  return operand(isVar, value, "translateToVarOrNumber");
}

// ---- Edits of the list

void QVFacade::setRuleDescription(int32_t preset, int32_t translator, const std::string& text) {
  TQVProjectEdit edit(FacadeProject());
  // Without a rule list the text is dropped; no list is made just to hold a description.
  if (TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath()) {
    rules->SetDescription(text);
  }
}

void QVFacade::moveRule(int32_t preset, int32_t translator, int32_t rule, bool up) {
  TQVProjectEdit edit(FacadeProject());
  if (TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath()) {
    // Move leaves the list alone unless both indexes are rules.
    rules->Move(rule, up ? rule - 1 : rule + 1);
  }
}

void QVFacade::deleteRule(int32_t preset, int32_t translator, int32_t rule) {
  TQVProjectEdit edit(FacadeProject());
  if (TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath()) {
    rules->Delete(rule);
  }
}

// ---- Setters of one rule. Each fetches the rule and checks every value
// it stores before it changes the first field.

void QVFacade::setRuleAssigment(int32_t preset, int32_t translator, int32_t rule, bool targetIsVar,
                                int32_t target, bool valueIsVar, int32_t value) {
  TQVProjectEdit edit(FacadeProject());
  TTransStepMathEntry& entry =
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath());
  const TVarOrNumber newTarget = operand(targetIsVar, target, kSetRuleAssigment);
  const TVarOrNumber newValue = operand(valueIsVar, value, kSetRuleAssigment);
  makeUnconditional(entry, StepMathOp::Assign);
  entry.target = newTarget;
  // The assigned value goes into first. An assignment does not set second, which keeps what an
  // earlier expression left there.
  entry.first = newValue;
}

void QVFacade::setRuleExpression(int32_t preset, int32_t translator, int32_t rule, bool resultIsVar,
                                 int32_t result, bool leftIsVar, int32_t left, bool rightIsVar,
                                 int32_t right, TTransStepMathOp operation) {
  TQVProjectEdit edit(FacadeProject());
  TTransStepMathEntry& entry =
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath());
  const TVarOrNumber newResult = operand(resultIsVar, result, kSetRuleExpression);
  const TVarOrNumber newLeft = operand(leftIsVar, left, kSetRuleExpression);
  const TVarOrNumber newRight = operand(rightIsVar, right, kSetRuleExpression);
  entry.target = newResult;
  entry.first = newLeft;
  entry.second = newRight;
  // An operation outside the operators is not an error: the operands are replaced and the old
  // operation stays. Passing Assign for a rule that adds leaves it adding, with the new operands.
  if (isOperator(operation)) entry.operation = operation;
  // An expression written by this setter applies without a condition, so one that the rule had is
  // removed.
  entry.comparator = StepMathComp::None;
}

void QVFacade::setRuleConditional(int32_t preset, int32_t translator, int32_t rule,
                                  TTransStepMathComp comparator, TTransStepMathOp kind,
                                  bool condLeftIsVar, int32_t condLeft, bool condRightIsVar,
                                  int32_t condRight, bool op1IsVar, int32_t op1, bool op2IsVar,
                                  int32_t op2, bool op3IsVar, int32_t op3,
                                  const std::string& label) {
  TQVProjectEdit edit(FacadeProject());
  TTransStepMathEntry& entry =
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath());
  const TVarOrNumber left = operand(condLeftIsVar, condLeft, kSetRuleConditional);
  const TVarOrNumber right = operand(condRightIsVar, condRight, kSetRuleConditional);
  // Only the operands that the kind stores are checked and stored.
  TVarOrNumber first = entry.target;
  // The numbering is shifted by one: op1 goes to target, op2 to first and op3 to second. Starting
  // from the present values lets the assignments at the end write back unchanged whatever the kind
  // does not use.
  TVarOrNumber second = entry.first;
  TVarOrNumber third = entry.second;
  // An assignment takes two operands, an operator three, and the remaining kinds none. For a Goto,
  // a bad variable index in op1 to op3 is therefore not noticed.
  if (kind == StepMathOp::Assign || isOperator(kind)) {
    first = operand(op1IsVar, op1, kSetRuleConditional);
    second = operand(op2IsVar, op2, kSetRuleConditional);
  }
  if (isOperator(kind)) third = operand(op3IsVar, op3, kSetRuleConditional);

  // From here on nothing throws for an operand. Both sides of the condition are stored even if the
  // kind is refused further down.
  entry.conditionLeft = left;
  entry.conditionRight = right;
  // A comparator outside 0 to 5 keeps the one there: this setter never
  // takes a condition away.
  if (isCondition(comparator)) entry.comparator = comparator;
  // For a label or an unknown kind just the condition has changed by now; operation, operands and
  // label text stay as they were.
  if (!isConditionalKind(kind)) return;
  entry.operation = kind;
  // Other kinds keep the label text that is already in the entry, and the label argument is
  // ignored.
  if (kind == StepMathOp::Goto) entry.label = label;
  entry.target = first;
  entry.first = second;
  entry.second = third;
}

void QVFacade::setRuleLabel(int32_t preset, int32_t translator, int32_t rule,
                            const std::string& label) {
  TQVProjectEdit edit(FacadeProject());
  TTransStepMathEntry& entry =
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath());
  // A label rule carries no condition, so turning a conditional rule into a label drops its
  // comparator.
  makeUnconditional(entry, StepMathOp::Label);
  entry.label = label;
}

void QVFacade::setRuleJump(int32_t preset, int32_t translator, int32_t rule,
                           const std::string& label) {
  TQVProjectEdit edit(FacadeProject());
  TTransStepMathEntry& entry =
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath());
  // Makes a jump that is always taken. A jump under a condition comes from setRuleConditional with
  // the kind Goto.
  makeUnconditional(entry, StepMathOp::Goto);
  entry.label = label;
}

void QVFacade::setRuleExitAndExecute(int32_t preset, int32_t translator, int32_t rule) {
  TQVProjectEdit edit(FacadeProject());
  // The rule is fetched as an argument, so a bad index throws before makeUnconditional changes a
  // field. The counterpart below does the same with NoExecute.
  makeUnconditional(
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath()),
      StepMathOp::Execute);
}

void QVFacade::setRuleExitAndIgnore(int32_t preset, int32_t translator, int32_t rule) {
  TQVProjectEdit edit(FacadeProject());
  makeUnconditional(
      getStepMathEntry(rule, getTransMsgFromPreset(preset, translator)->GetStepMath()),
      StepMathOp::NoExecute);
}

// ---- The rule list as the model classes show it

int32_t QVFacade::getRuleCount(int32_t preset, int32_t translator) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  const TTransStepMath* rules = getTransMsgFromPreset(preset, translator)->GetStepMath();
  return rules == nullptr ? 0 : rules->GetCount();
}

std::optional<std::string> QVFacade::getRuleDisplayText(int32_t preset, int32_t translator,
                                                        int32_t rule) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  // A translator without rules and an index outside them both give null here and nullopt to the
  // caller, which keeps them apart from a rule with an empty text.
  const TTransStepMathEntry* entry = ruleOf(*getTransMsgFromPreset(preset, translator), rule);
  if (entry == nullptr) return std::nullopt;
  return entry->GetDisplayText();
}

std::unique_ptr<TTransStepMathEntry> QVFacade::copyOfRule(int32_t preset, int32_t translator,
                                                          int32_t rule) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  const TTransStepMathEntry* entry = ruleOf(*getTransMsgFromPreset(preset, translator), rule);
  // Cloned while the lock is held, and owned by the caller from then on. An empty pointer means
  // that there is no such rule.
  return std::unique_ptr<TTransStepMathEntry>(entry == nullptr ? nullptr : entry->Clone());
}

bool QVFacade::addRule(int32_t preset, int32_t translator, int32_t position, bool conditional,
                       int32_t operation) {
  // Tested before the edit is opened, so a refused operation neither starts an edit nor makes a
  // rule list. Label is accepted here, although setRuleConditional refuses it.
  if (operation < StepMathOp::Assign || operation > StepMathOp::NoExecute) return false;
  TQVProjectEdit edit(FacadeProject());
  TTransStepMath& rules = rulesForEdit(*getTransMsgFromPreset(preset, translator));
  auto entry = std::make_unique<TTransStepMathEntry>();
  entry->operation = operation;
  // A new conditional rule needs some comparator to count as one, so it starts with Equal and the
  // entry's default operands until a setter fills them in.
  entry->comparator = conditional ? StepMathComp::Equal : StepMathComp::None;
  // release hands the entry over to the list, which owns it from here on. The position is passed
  // on as given.
  rules.Add(position, entry.release());
  return true;
}

void QVFacade::parseRuleLine(int32_t preset, int32_t translator, int32_t rule,
                             const std::string& line) {
  // A negative index names no rule that the line could go into.
  if (rule < 0) throw TFacadeArgumentError(Format("Internal error: no rule with index %d", rule));
  TQVProjectEdit edit(FacadeProject());
  // The list is made if needed and then padded with default rules until the index exists. With 2
  // rules and index 4, three are added, at 2, 3 and 4, and the line goes into the last.
  TTransStepMath& rules = rulesForEdit(*getTransMsgFromPreset(preset, translator));
  while (rules.GetCount() <= rule) rules.Add(new TTransStepMathEntry());
  TTransStepMathEntry& entry = *rules.GetEntry(rule);
  // The entry parses the line itself and keeps the reason for a failure. When this throws, nothing
  // here takes back the rules added above.
  if (!entry.ParseText(line)) throw Exception(entry.GetParseError());
}

TStringList QVFacade::setRulesCode(int32_t preset, int32_t translator, const std::string& code) {
  TQVProjectEdit edit(FacadeProject());
  TStringList errors;
  // Replaces rules from a whole text. Unlike parseRuleLine, problems in the text are gathered and
  // returned instead of thrown, so an empty result means that none was reported.
  rulesForEdit(*getTransMsgFromPreset(preset, translator)).SetCode(code, &errors);
  return errors;
}
