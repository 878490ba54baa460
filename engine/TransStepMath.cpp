/*
 * Turns a translator's rule list into its stored string and back, edits the list and builds its
 * display texts. Import checks the list's head, then hands a position from rule to rule; each rule
 * reports how many characters it used, and since nothing separates stored rules, that count alone
 * says where the next one begins. Within a rule, a cursor reads an optional condition and then one
 * action. Export writes the same grammar and looks at the preceding rule to keep two neighbours
 * from merging. Positions passed between functions are 1-based, while the cursor inside the reader
 * is 0-based.
 */
#include "engine/TransStepMath.h"

#include <climits>
#include <memory>

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/TransAction.h"
#include "engine/TransStringField.h"

namespace {

// Shown to the user, so a translation file may replace them.
struct StepMathTexts {
  // The first placeholder receives the condition and the second the action, as in "if pp==1 then
  // skip next rule"; a translated text has to suit that order.
  std::string ifThen = UString::ResourceString("if %s then %s");
  std::string skipNextRule = UString::ResourceString("skip next rule");
  std::string skipNext2Rules = UString::ResourceString("skip next 2 rules");
  std::string exitExecute = UString::ResourceString("exit rules, execute Outgoing Action");
  std::string exitSkip = UString::ResourceString("exit rules, skip Outgoing Action");
  std::string gotoWord = UString::ResourceString("Goto");
  std::string labelWord = UString::ResourceString("Label");
  std::string gotoLabel = UString::ResourceString("Goto \"%s\"");
  std::string labelLabel = UString::ResourceString("Label \"%s\"");
  std::string ruleCount = UString::ResourceString("%d rules");
  std::string rulesHeading = UString::ResourceString("Rules:");
  std::string rulesDescribed = UString::ResourceString("Rules: '%s'");
  std::string corruptRule = UString::ResourceString("corrupt rule");
};

// Built on first use, whichever unit's static initialisation comes first.
const StepMathTexts& texts() {
  static const StepMathTexts built;
  return built;
}

// Build the texts while the library loads, before any of its threads run.
[[maybe_unused]] const StepMathTexts& textsAtLoad = texts();

// The index in this table is the comparator's value, so reordering entries changes what rules
// mean. Two-character texts must also stay ahead of the one-character texts they begin with. The
// empty last entry stands for no condition.
constexpr const char* kCompTexts[] = {"<=", "==", "!=", ">=", "<", ">", ""};
// Indexed by the operation's value. Stored rules take the arithmetic and bit codes from here but
// spell the later kinds as the words below; the letters from g on leave this unit through
// OpToString.
constexpr const char* kOpCodes[] = {"=", "+", "-", "*", "/", "|", "&",
                                    "^", "g", "l", "s", "2", "x", "n"};
constexpr int kCompCount = 7;
constexpr int kOpCount = 14;
// Comparators 0 to 5 carry a condition.
constexpr int kConditionCompCount = 6;

constexpr char kIf[] = "if";
constexpr char kIfBracket[] = "if(";
constexpr char kGoto[] = "goto";
constexpr char kLabel[] = "label";
constexpr char kSkip[] = "skip";
constexpr char kSkip2[] = "sk2ip";
constexpr char kExecute[] = "execute";
constexpr char kNoExecute[] = "noexecute";

// True for the kinds that have a second operand. A plain assignment is left out, and the test
// relies on the kinds from Add to Xor being consecutive.
bool isExpression(TTransStepMathOp operation) {
  return operation >= StepMathOp::Add && operation <= StepMathOp::Xor;
}

// A cursor over a stored rule: 0-based index, every read checked against
// the end of the text.
class StoredRuleReader {
 public:
  // Keeps a reference to the text, so the text must outlive the reader.
  StoredRuleReader(const std::string& text, size_t index) : text_(text), index_(index) {}

  size_t index() const { return index_; }

  // The exact word at the cursor; on a match the cursor moves past it.
  bool take(const char* word) {
    const std::string w(word);
    if (!StrStartsWithPos(text_, w, static_cast<int>(index_) + 1, false)) return false;
    index_ += w.size();
    return true;
  }

  bool takeChar(char c) {
    if (index_ >= text_.size() || text_[index_] != c) return false;
    ++index_;
    return true;
  }

  bool nextIs(char c) const { return index_ < text_.size() && text_[index_] == c; }

  // Fails without moving the cursor at the end of the text or when no operand is found there.
  bool operand(TVarOrNumber& value) {
    if (index_ >= text_.size()) return false;
    const int consumed = parseVarOrNumber(text_, static_cast<int>(index_) + 1, value);
    index_ += static_cast<size_t>(consumed);
    return consumed > 0;
  }

  // The comparator texts in table order, so "<=" wins over "<".
  bool comparator(TTransStepMathComp& comparator) {
    for (int c = 0; c < kConditionCompCount; ++c) {
      if (take(kCompTexts[c])) {
        comparator = c;
        return true;
      }
    }
    return false;
  }

  // The operator codes of the kinds 1 to 7.
  bool operatorCode(TTransStepMathOp& operation) {
    // Starts after Assign, so a second "=" is not taken as an operator.
    for (int op = StepMathOp::Add; op <= StepMathOp::Xor; ++op) {
      if (takeChar(kOpCodes[op][0])) {
        operation = op;
        return true;
      }
    }
    return false;
  }

  // An undecodable label becomes a plain false, which makes the rule's import return 0 instead of
  // throwing. The cursor stays where it was, because the exception comes before the addition.
  bool labelField(std::string& label) {
    try {
      index_ += static_cast<size_t>(DecodeString(text_, static_cast<int>(index_) + 1, label));
      return true;
    } catch (const Exception&) {
      return false;
    }
  }

 private:
  const std::string& text_;
  size_t index_;
};

// The condition inside "if(...)": a missing piece ends it where it is.
void readBracketCondition(StoredRuleReader& reader, TTransStepMathEntry& rule) {
  // Nothing is reported back: the caller goes on to read the action from wherever the cursor
  // stopped, and pieces already read stay in the rule. The closing bracket's result is ignored, so
  // its absence alone does not reject the rule.
  if (!reader.operand(rule.conditionLeft)) return;
  if (!reader.comparator(rule.comparator)) return;
  if (!reader.operand(rule.conditionRight)) return;
  reader.takeChar(')');
}

// The condition of the old form without brackets: ifpp==1sn. True when a
// complete condition ended in one of the codes, which is then the rule.
bool readLegacyCondition(StoredRuleReader& reader, TTransStepMathEntry& rule) {
  // A false result does not undo anything. For ifpp==1skip the condition is complete but none of
  // the three codes fits, so the cursor stays before skip and the caller reads that as the action.
  if (!reader.operand(rule.conditionLeft)) return false;
  if (!reader.comparator(rule.comparator)) return false;
  if (!reader.operand(rule.conditionRight)) return false;
  if (reader.take("sn")) {
    rule.operation = StepMathOp::Skip;
  } else if (reader.take("ex")) {
    rule.operation = StepMathOp::Execute;
  } else if (reader.take("no")) {
    rule.operation = StepMathOp::NoExecute;
  } else {
    return false;
  }
  return true;
}

bool readActionPart(StoredRuleReader& reader, TTransStepMathEntry& rule) {
  // The words are tried before an assignment, since their first letters could otherwise be taken
  // for the name of a target variable.
  if (reader.take(kGoto)) {
    rule.operation = StepMathOp::Goto;
    return reader.labelField(rule.label);
  }
  if (reader.take(kLabel)) {
    rule.operation = StepMathOp::Label;
    return reader.labelField(rule.label);
  }
  struct Keyword {
    const char* word;
    TTransStepMathOp operation;
  };
  // No word here is the beginning of another ("sk2ip" does not start with "skip"), so the order of
  // the entries does not matter.
  static constexpr Keyword kKeywords[] = {{kSkip, StepMathOp::Skip},
                                          {kSkip2, StepMathOp::Skip2},
                                          {kExecute, StepMathOp::Execute},
                                          {kNoExecute, StepMathOp::NoExecute}};
  for (const Keyword& keyword : kKeywords) {
    if (reader.take(keyword.word)) {
      rule.operation = keyword.operation;
      return true;
    }
  }
  // What is left must be an assignment. For pp=qq+1 the target is pp, the first operand qq, the
  // operator code turns the kind into Add, and the second operand is 1. For pp=qq the kind stays
  // Assign.
  if (!reader.operand(rule.target) || !reader.takeChar('=') || !reader.operand(rule.first)) {
    return false;
  }
  rule.operation = StepMathOp::Assign;
  TTransStepMathOp operation = StepMathOp::Assign;
  if (reader.operatorCode(operation)) {
    // Once an operator code has been read, a missing second operand rejects the whole rule rather
    // than leaving an assignment.
    if (!reader.operand(rule.second)) return false;
    rule.operation = operation;
  }
  return true;
}

std::string conditionText(const TTransStepMathEntry& rule) {
  return varOrNumberToString(rule.conditionLeft) + CompToString(rule.comparator) +
         varOrNumberToString(rule.conditionRight);
}

// The stored form of a rule with the target written as given; empty for a
// comparator or kind outside the tables.
std::string storedRule(const TTransStepMathEntry& rule, const std::string& targetText) {
  const TTransStepMathOp operation = rule.operation;
  if (rule.comparator < 0 || rule.comparator >= kCompCount || operation < 0 ||
      operation >= kOpCount) {
    return "";
  }
  std::string stored;
  // The value for no condition passes the range check above but writes no "if(" part.
  if (rule.comparator < kConditionCompCount) {
    stored = kIfBracket + conditionText(rule) + ")";
  }
  switch (operation) {
    case StepMathOp::Goto: return stored + kGoto + EncodeString(rule.label);
    case StepMathOp::Label: return stored + kLabel + EncodeString(rule.label);
    case StepMathOp::Skip: return stored + kSkip;
    case StepMathOp::Skip2: return stored + kSkip2;
    case StepMathOp::Execute: return stored + kExecute;
    case StepMathOp::NoExecute: return stored + kNoExecute;
    default: break;
  }
  // Reached by assignments and expressions alone, so the target text given has no effect on the
  // other kinds.
  stored += targetText + "=" + varOrNumberToString(rule.first);
  if (isExpression(operation)) stored += kOpCodes[operation] + varOrNumberToString(rule.second);
  return stored;
}

// The stored rules have no separator, so a rule that ends with an operand
// (an assignment or expression) would run on into a following unconditional
// rule whose target is a decimal number: pp=1 then 9=1 would read back as
// pp=19, and pp=qq then -1=5 as pp=qq-1. Such a target is written as "$"
// and its hexadecimal digits (a negative one in all eight), which the
// operand reader takes as the same number and which no operand or operator
// code runs on into.
std::string storedRuleAfter(const TTransStepMathEntry* previous, const TTransStepMathEntry& rule) {
  const bool previousEndsWithOperand = previous != nullptr &&
                                       previous->operation >= StepMathOp::Assign &&
                                       previous->operation <= StepMathOp::Xor;
  // A conditional rule begins with "if(", so its target never directly follows the previous
  // operand. A jump or skip whose unused target is a number also enters this branch, harmlessly,
  // because storedRule does not write its target.
  if (previousEndsWithOperand && !rule.IsConditional() && rule.target.isNumber()) {
    return storedRule(rule, "$" + IntToHex(rule.target.getNumberOrVarIndex()));
  }
  return rule.ExportToString();
}

}  // namespace

std::string CompToString(TTransStepMathComp comparator) {
  // Empty for no condition as well as for a value outside the table, so callers cannot tell the
  // two apart by the text.
  return comparator >= 0 && comparator < kCompCount ? kCompTexts[comparator] : "";
}

std::string CompToDisplayString(TTransStepMathComp comparator) { return CompToString(comparator); }

std::string OpToString(TTransStepMathOp operation) {
  return operation >= 0 && operation < kOpCount ? kOpCodes[operation] : "";
}

std::string OpToDisplayString(TTransStepMathOp operation) {
  switch (operation) {
    case StepMathOp::Goto: return texts().gotoWord;
    case StepMathOp::Label: return texts().labelWord;
    case StepMathOp::Skip: return texts().skipNextRule;
    case StepMathOp::Skip2: return texts().skipNext2Rules;
    case StepMathOp::Execute: return texts().exitExecute;
    case StepMathOp::NoExecute: return texts().exitSkip;
    default:
      // Guards the table access: kinds outside the known range give "invalid" instead of reading
      // past the table.
      if (operation >= StepMathOp::Assign && operation <= StepMathOp::Xor) {
        return kOpCodes[operation];
      }
      return "invalid";
  }
}

// ---- TTransStepMathEntry

TTransStepMathEntry::TTransStepMathEntry() { defaults(); }

// Gives an unconditional assignment with cleared operands and label. The constructor relies on it
// for the starting state.
void TTransStepMathEntry::defaults() {
  operation = StepMathOp::Assign;
  target.init(true, 1);
  first.clear();
  second.clear();
  label.clear();
  comparator = StepMathComp::None;
  conditionLeft.clear();
  conditionRight.clear();
  line_ = -1;
  parseError_.clear();
}

// The copy belongs to the caller. The line number and parse error are not copied and keep their
// defaults; a new field that is part of the rule has to be added here, or copied lists lose it.
TTransStepMathEntry* TTransStepMathEntry::Clone() const {
  auto* copy = new TTransStepMathEntry();
  copy->operation = operation;
  copy->target = target;
  copy->first = first;
  copy->second = second;
  copy->label = label;
  copy->comparator = comparator;
  copy->conditionLeft = conditionLeft;
  copy->conditionRight = conditionRight;
  return copy;
}

// Writes the rule as if it stood alone. Within a list, storedRuleAfter decides whether the target
// needs its other spelling.
std::string TTransStepMathEntry::ExportToString() const {
  return storedRule(*this, varOrNumberToString(target));
}

// Returns the number of characters used from the 1-based position, or 0 when no rule can be read;
// "pp=1" at position 1 gives 4. The size limit keeps positions within int. Fields the text does
// not mention keep their old values, and a failed read may leave the rule partly changed, so start
// from a fresh entry.
int TTransStepMathEntry::ImportFromString(const std::string& text, int position) {
  if (position < 1 || text.size() >= INT_MAX || static_cast<size_t>(position) > text.size()) {
    return 0;
  }
  const size_t start = static_cast<size_t>(position) - 1;
  StoredRuleReader reader(text, start);
  comparator = StepMathComp::None;
  // The bracket form has to be tested first, since the shorter "if" would match it too. The middle
  // branch deliberately consumes nothing: for if=5 the cursor stays on "if", which readActionPart
  // then reads as the target.
  if (reader.take(kIfBracket)) {
    readBracketCondition(reader, *this);
  } else if (StrStartsWithPos(text, std::string(kIf) + "=", position, false)) {
    // The global variable if as the target of an assignment.
  } else if (reader.take(kIf)) {
    // The old form's code already is the action, so no action part is read after it.
    if (readLegacyCondition(reader, *this)) return static_cast<int>(reader.index() - start);
  }
  if (!readActionPart(reader, *this)) return 0;
  return static_cast<int>(reader.index() - start);
}

std::string TTransStepMathEntry::ActionDisplayText() const {
  switch (operation) {
    case StepMathOp::Goto: return UString::FormatS1(texts().gotoLabel, label);
    case StepMathOp::Label: return UString::FormatS1(texts().labelLabel, label);
    case StepMathOp::Skip:
    case StepMathOp::Skip2:
    case StepMathOp::Execute:
    case StepMathOp::NoExecute: return OpToDisplayString(operation);
    default: break;
  }
  // Must come before the table access below, which needs a kind within the table.
  if (operation < StepMathOp::Assign || operation > StepMathOp::Xor) return "invalid";
  std::string text = varOrNumberToString(target) + "=" + varOrNumberToString(first);
  if (isExpression(operation)) text += kOpCodes[operation] + varOrNumberToString(second);
  return text;
}

std::string TTransStepMathEntry::GetDisplayText() const {
  if (!IsConditional()) return ActionDisplayText();
  return UString::FormatS2(texts().ifThen, conditionText(*this), ActionDisplayText());
}

// ---- TTransStepMath

TTransStepMathEntry* TTransStepMath::GetEntry(int32_t index) const {
  // An index outside the list gives null, so callers can probe without checking the count first.
  if (index < 0 || index >= rules_.getCount()) return nullptr;
  return rules_[index];
}

void TTransStepMath::Add(TTransStepMathEntry* rule) {
  // The list takes over the rule and deletes it later; null is ignored.
  if (rule) rules_.add(rule);
}

void TTransStepMath::Add(int32_t index, TTransStepMathEntry* rule) {
  if (!rule) return;
  const int32_t count = rules_.getCount();
  // The index is clamped: with 3 rules, 9 appends at place 3 and -2 inserts at place 0.
  rules_.insert(index < 0 ? 0 : (index > count ? count : index), rule);
}

void TTransStepMath::Delete(int32_t index) { rules_.remove(index); }

// Exchanges the two rules; those between them stay in place. An index outside the list changes
// nothing.
void TTransStepMath::Move(int32_t index, int32_t otherIndex) {
  const int32_t count = rules_.getCount();
  if (index < 0 || index >= count || otherIndex < 0 || otherIndex >= count) return;
  if (index == otherIndex) return;
  const int32_t low = index < otherIndex ? index : otherIndex;
  const int32_t high = index < otherIndex ? otherIndex : index;
  // Out of the list without deleting, then back at each other's place.
  TTransStepMathEntry* later = rules_.steal(high);
  // Taking the higher one first keeps the lower index valid. For A B C D with 0 and 2, removal
  // leaves B D; inserting C at 0 gives C B D, and A at 2 gives C B A D. Inserting in the other
  // order would use an index that does not fit the shortened list.
  TTransStepMathEntry* earlier = rules_.steal(low);
  rules_.insert(low, later);
  rules_.insert(high, earlier);
}

// The description stays; Assign and ImportFromString overwrite it themselves.
void TTransStepMath::Clear() { rules_.clear(); }

void TTransStepMath::Assign(const TTransStepMath& other) {
  // Without this test, clearing would delete the very rules about to be copied.
  if (&other == this) return;
  Clear();
  description_ = other.description_;
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    // The smart pointer holds the clone until the list has it, so a throwing add does not leak it.
    std::unique_ptr<TTransStepMathEntry> copy(other.rules_[i]->Clone());
    rules_.add(copy.get());
    copy.release();
  }
}

// The caller owns the copy, whose rules are clones and independent of this list.
TTransStepMath* TTransStepMath::Clone() const {
  auto* copy = new TTransStepMath();
  copy->Assign(*this);
  return copy;
}

// The head is the magic, the encoded description and the rule count as four hexadecimal digits, so
// 18 rules give 0012. The rules follow directly.
std::string TTransStepMath::ExportToString() const {
  std::string stored =
      StepMathMagic + EncodeString(description_) + IntToHexLen(rules_.getCount(), 4, 4);
  for (int32_t i = 0; i < rules_.getCount(); ++i) {
    stored += storedRuleAfter(i > 0 ? rules_[i - 1] : nullptr, *rules_[i]);
  }
  return stored;
}

// Returns the number of characters used, so the caller can continue with whatever follows; text
// after the last rule is no error. The old rules go first, so after an exception the list holds
// just the rules read before the failure.
int TTransStepMath::ImportFromString(const std::string& text) {
  Clear();
  const std::string magic(StepMathMagic);
  if (text.size() <= 7 || text.size() >= INT_MAX || !StrStartsWith(text, magic, true)) {
    throw Exception(texts().corruptRule);
  }
  int position = static_cast<int>(magic.size()) + 1;
  // A failed decode is not caught here, so its exception reaches the caller, unlike a bad label
  // inside a rule.
  position += DecodeString(text, position, description_);
  const int count = HexToIntPos(text, position, 4);
  if (count < 0) throw Exception(texts().corruptRule);
  position += 4;
  for (int i = 0; i < count; ++i) {
    auto rule = std::make_unique<TTransStepMathEntry>();
    const int consumed = rule->ImportFromString(text, position);
    // Also ends the loop when the count promises more rules than the text holds, because a
    // position past the end yields 0.
    if (consumed <= 0) throw Exception(texts().corruptRule);
    rules_.add(rule.get());
    rule.release();
    position += consumed;
  }
  // The position is that of the next unread character, counted from 1, hence one less.
  return position - 1;
}

std::string TTransStepMath::GetDisplayText() const {
  // Tested untrimmed, so a description of blanks is returned as it is, while DisplayToStrings
  // treats it as missing.
  if (!description_.empty()) return description_;
  return UString::FormatS1(texts().ruleCount, static_cast<int>(rules_.getCount()));
}

// Without a heading, each rule gets one line after the prefix. With one, a sole rule without
// description shares the heading's line and the prefix is not used; an empty list gives the
// heading alone.
void TTransStepMath::DisplayToStrings(TStringList& lines, bool withHeading,
                                      const std::string& prefix) const {
  const int32_t count = rules_.getCount();
  if (!withHeading) {
    for (int32_t i = 0; i < count; ++i) lines.Add(prefix + rules_[i]->GetDisplayText());
    return;
  }
  const std::string description = Trim(description_);
  if (!description.empty()) {
    lines.Add(UString::FormatS1(texts().rulesDescribed, description));
  } else if (count == 1) {
    lines.Add(texts().rulesHeading + " " + rules_[0]->GetDisplayText());
    return;
  } else {
    lines.Add(texts().rulesHeading);
  }
  // Under a heading an empty prefix becomes two blanks, so the rules stay visibly indented.
  const std::string indent = prefix.empty() ? "  " : prefix;
  for (int32_t i = 0; i < count; ++i) lines.Add(indent + rules_[i]->GetDisplayText());
}
