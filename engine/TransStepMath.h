// The rules of a translator: TTransStepMathEntry (one rule) and
// TTransStepMath (a translator's ordered rule list), their kinds, operators
// and comparators, the stored form that begins with "StMa" (embedded in the
// translator's options string) and the display texts of rules.
//
// Stored form of a list: "StMa", the description as a length-prefixed field
// (engine/TransStringField.h), four upper-case hexadecimal digits of the
// rule count, then every rule with no separator. A rule is an optional
// condition "if(" left comparator right ")" followed by its action part:
// target "=" first [operator second], "goto" or "label" with a
// length-prefixed label, "skip", "sk2ip", "execute" or "noexecute". So
// if(pp>10)qq=pp-10 sets qq to pp minus 10 when pp is above 10.
//
// This header declares the whole model; its operations live in three units:
// the model, stored form and display texts in engine/TransStepMath.cpp, the
// text parser (ParseText, ParseCode, SetCode) in engine/RulesParser.cpp and
// the evaluator (Execute) in engine/RulesEvaluator.cpp.
//
// Ownership: a translator owns at most one rule list; the list owns its
// rules (added rules become the list's, Clone results the caller's).
// Threads: a list is guarded by the project lock of its translator; Execute
// only reads the list and runs under the read lock on the translating thread.
// Errors: TTransStepMath::ImportFromString throws Exception ("corrupt rule",
// or "Wrong string format" for a bad description field); the rule reader
// returns 0 characters consumed; parsing stores an error text and returns
// false; nothing else fails.
#pragma once

#include <cstdint>
#include <string>

#include "base/TStringList.h"
#include "base/YList.h"
#include "engine/EventRecords.h"
#include "engine/VarOrNumber.h"

// The comparator of a rule's condition.
using TTransStepMathComp = int32_t;
namespace StepMathComp {
inline constexpr TTransStepMathComp LessOrEqual = 0;     // "<="
inline constexpr TTransStepMathComp Equal = 1;           // "=="
inline constexpr TTransStepMathComp NotEqual = 2;        // "!="
inline constexpr TTransStepMathComp GreaterOrEqual = 3;  // ">="
inline constexpr TTransStepMathComp Less = 4;            // "<"
inline constexpr TTransStepMathComp Greater = 5;         // ">"
inline constexpr TTransStepMathComp None = 6;            // no condition
}  // namespace StepMathComp

// The kind of a rule.
using TTransStepMathOp = int32_t;
namespace StepMathOp {
inline constexpr TTransStepMathOp Assign = 0;    // target = first
inline constexpr TTransStepMathOp Add = 1;       // target = first + second
inline constexpr TTransStepMathOp Subtract = 2;  // likewise -, *, /, |, &, ^
inline constexpr TTransStepMathOp Multiply = 3;
inline constexpr TTransStepMathOp Divide = 4;
inline constexpr TTransStepMathOp Or = 5;
inline constexpr TTransStepMathOp And = 6;
inline constexpr TTransStepMathOp Xor = 7;
inline constexpr TTransStepMathOp Goto = 8;        // jump to a label
inline constexpr TTransStepMathOp Label = 9;       // a jump target
inline constexpr TTransStepMathOp Skip = 10;       // skip the next rule
inline constexpr TTransStepMathOp Skip2 = 11;      // skip the next two rules
inline constexpr TTransStepMathOp Execute = 12;    // exit, run the outgoing action
inline constexpr TTransStepMathOp NoExecute = 13;  // exit, skip the outgoing action
}  // namespace StepMathOp

// The comparator's text ("<=" ... ">"); empty for 6 and any other value.
std::string CompToString(TTransStepMathComp comparator);
std::string CompToDisplayString(TTransStepMathComp comparator);
// The one-character code of the kind ("=", "+", ... "^", "g", "l", "s", "2",
// "x", "n"); empty outside 0 to 13.
std::string OpToString(TTransStepMathOp operation);
// 0 to 7 the code; 8 "Goto"; 9 "Label"; 10 to 13 "skip next rule", "skip
// next 2 rules", "exit rules, execute Outgoing Action", "exit rules, skip
// Outgoing Action" (localised); any other value "invalid".
std::string OpToDisplayString(TTransStepMathOp operation);

class TTransStepMathEntry {
 public:
  // The defaults: pp = 0, no condition.
  TTransStepMathEntry();
  TTransStepMathEntry(const TTransStepMathEntry&) = delete;
  TTransStepMathEntry& operator=(const TTransStepMathEntry&) = delete;
  virtual ~TTransStepMathEntry() = default;

  // Operation 0, target the variable pp, first and second the number 0,
  // comparator 6, condition operands 0, label and parse error empty, line -1.
  void defaults();
  // A new rule (the caller's) with this rule's operation, operands, label,
  // comparator and condition operands; parse error empty, line -1.
  TTransStepMathEntry* Clone() const;

  bool IsConditional() const { return comparator != StepMathComp::None; }
  int32_t GetLine() const { return line_; }
  // The error text of the last ParseText that failed.
  const std::string& GetParseError() const { return parseError_; }

  // The rule's stored form; empty for a comparator outside 0 to 6 or a kind
  // outside 0 to 13.
  std::string ExportToString() const;
  // Reads one stored rule at the 1-based position; returns the characters
  // consumed, 0 when no rule can be read there (the fields are then
  // undefined). Never reads outside the text.
  int ImportFromString(const std::string& text, int position);

  // The action text: pp=qq+1, Goto "end", skip next rule, ...; "invalid"
  // for an unknown kind.
  std::string ActionDisplayText() const;
  // The action text, or for a conditional rule "if pp>10 then <action>".
  std::string GetDisplayText() const;

  // Parses one line of rule text (engine/RulesParser.h) into this rule.
  // True on success; false with the error text stored for GetParseError.
  bool ParseText(const std::string& line);

  // Evaluates the condition and, when it holds, carries out an assignment or
  // expression on the event's locals and the globals of its translate
  // parameters (a null pointer: globals read 0 and are not written). Logs to
  // the rule log. Returns 1 when the condition held (always for a rule
  // without condition), else 0. Jumps, skips and exits are the list's.
  int Execute(TIncomingActionParams& event) const;

  TTransStepMathOp operation = StepMathOp::Assign;
  // The target takes the result; the parser accepts only a variable, the
  // stored form also a number, which is then used as a variable index.
  TVarOrNumber target{true, 1};
  TVarOrNumber first;
  TVarOrNumber second;
  // The label name of a goto or label rule.
  std::string label;
  TTransStepMathComp comparator = StepMathComp::None;
  TVarOrNumber conditionLeft;
  TVarOrNumber conditionRight;

 private:
  int32_t line_ = -1;
  std::string parseError_;
};

class TTransStepMath {
 public:
  TTransStepMath() = default;
  TTransStepMath(const TTransStepMath&) = delete;
  TTransStepMath& operator=(const TTransStepMath&) = delete;
  virtual ~TTransStepMath() = default;

  int32_t GetCount() const { return rules_.getCount(); }
  // The rule, or null when the index is outside 0 to count - 1.
  TTransStepMathEntry* GetEntry(int32_t index) const;
  // Append, or insert at the index clamped to 0 to count; the list takes
  // the rule. A null rule is ignored.
  void Add(TTransStepMathEntry* rule);
  void Add(int32_t index, TTransStepMathEntry* rule);
  // Deletes the rule at a valid index; nothing otherwise.
  void Delete(int32_t index);
  // Exchanges the two rules when both indexes are valid; nothing otherwise.
  void Move(int32_t index, int32_t otherIndex);
  // Deletes all rules; the description stays.
  void Clear();
  // Deletes all rules, copies the description and appends a clone of each
  // of the other list's rules.
  void Assign(const TTransStepMath& other);
  // A new list (the caller's) assigned from this one.
  TTransStepMath* Clone() const;

  // Shown in place of the rule count when not empty.
  const std::string& GetDescription() const { return description_; }
  void SetDescription(const std::string& description) { description_ = description; }

  // The stored form "StMa...".
  std::string ExportToString() const;
  // Replaces the rules by those of the stored form at the start of the
  // text; returns the characters consumed, so the caller can read on.
  // Throws Exception "corrupt rule" (bad magic, count or rule; the rules
  // read before stay) or "Wrong string format" (bad description field).
  int ImportFromString(const std::string& text);

  // The description when not empty, else "%d rules" with the count.
  std::string GetDisplayText() const;
  // Appends one display line per rule, each the prefix and the rule's text.
  // With the heading: first "Rules: '<description>'" or "Rules:" (a single
  // rule without description shares that line: "Rules: pp=1"), and the
  // rules are indented by the prefix or, when it is empty, two blanks.
  void DisplayToStrings(TStringList& lines, bool withHeading, const std::string& prefix) const;

  // Replace all rules by those parsed from the lines (engine/RulesParser.h);
  // empty lines and lines beginning with "//" are skipped. Every failing
  // line adds "Line %d: parse error: %s" (1-based) to the error list, when
  // given; the lines that parsed stay. True when every line parsed.
  bool ParseCode(const TStringList& lines, TStringList* errors);
  bool SetCode(const TStringList& lines, TStringList* errors);
  // The text is split into lines at LF, CR and CR LF.
  bool SetCode(const std::string& code, TStringList* errors);

  // Runs the rules from the first on the event; returns 1 when they ended
  // with "exit rules, skip Outgoing Action", else 0 (engine/RulesEvaluator.h).
  int32_t Execute(TIncomingActionParams& event) const;

 private:
  YOwnedList<TTransStepMathEntry*> rules_;
  std::string description_;
};
