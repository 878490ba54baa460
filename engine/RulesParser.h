// The text parser of rules: RuleParser, a cursor over one line of rule text,
// and (in engine/RulesParser.cpp) TTransStepMathEntry::ParseText and
// TTransStepMath::ParseCode / SetCode, declared in engine/TransStepMath.h.
//
// A line is an optional condition "if" left comparator right "then",
// followed by an action: "goto" "label", "label" "label", one of the texts
// "skip next rule", "skip next 2 rules", "exit rules, execute Outgoing
// Action", "exit rules, skip Outgoing Action" (localised), or target "="
// first [operator second]. Keywords are compared without regard to case and
// need no separator; blanks (bytes whose signed value is at most 32) may
// stand between all items. "if" followed by "=" is the global variable if.
// So "IF pp > 10 THEN qq = pp - 10" and "ifpp>10then qq=pp-10" both parse.
//
// Errors: parsing never throws. A failure is one of the texts "variable or
// number expected", "condition expected", "erroneous 'if' statement.",
// "double quote expected", "unterminated string", "syntax error", "second
// operand expected", "unknown text at end of line".
// Threads: a parser is a local object of one call.
#pragma once

#include <cstdint>
#include <string>

#include "engine/TransStepMath.h"
#include "engine/VarOrNumber.h"

class RuleParser {
 public:
  // The cursor at position 0 of the text.
  explicit RuleParser(const std::string& text);

  // Whether the text at the position begins with the word, letters compared
  // without case; an empty word never matches. On a match the position
  // moves past the word and the blanks after it.
  bool equalSubString(const std::string& word);
  // The comparator texts in table order ("<=" before "<"); on no match the
  // error becomes "condition expected".
  bool ReadCondition(TTransStepMathComp& comparator);
  // The operator codes of the kinds first to last; on no match the error
  // becomes "operator expected".
  bool ReadOperator(TTransStepMathOp first, TTransStepMathOp last, TTransStepMathOp& operation);
  // A double-quoted label: everything up to the next double quote that does
  // not follow a backslash (backslashes stay). Errors "double quote
  // expected", "unterminated string".
  bool ReadLabel(std::string& label);
  // A two-letter variable name or a number (parseVarOrNumber), then blanks;
  // on failure the error becomes "variable or number expected".
  bool ReadOperand(TVarOrNumber& value);

  void SkipBlanks();
  // Only blanks remain.
  bool AtEnd() const;
  // The character at the position is c.
  bool NextIs(char c) const;
  // Back to position 0.
  void Restart() { position_ = 0; }

  const std::string& GetError() const { return error_; }
  void SetError(const std::string& error) { error_ = error; }

 private:
  int32_t position_ = 0;
  int32_t length_;
  std::string error_;
  std::string text_;
};
