/*
 * Turns lines of rule text into rule objects by recursive descent over a cursor. ParseCode drops
 * blank and comment lines and gives the others to ParseText, which resets the rule and calls
 * readRule; that reads the optional condition, then one action, and requires the end of the line.
 * A reader that matches moves the cursor past its item and the blanks after it, so the next one
 * starts on text. At a failure the readers return false and leave its text in the parser, from
 * where ParseText copies it into the rule.
 */
#include "engine/RulesParser.h"

#include <cstdint>
#include <memory>

#include "base/UString.h"

namespace {

constexpr char kVariableOrNumberExpected[] = "variable or number expected";
constexpr char kConditionExpected[] = "condition expected";
constexpr char kOperatorExpected[] = "operator expected";
constexpr char kErroneousIf[] = "erroneous 'if' statement.";
constexpr char kDoubleQuoteExpected[] = "double quote expected";
constexpr char kUnterminatedString[] = "unterminated string";
constexpr char kSyntaxError[] = "syntax error";
constexpr char kSecondOperandExpected[] = "second operand expected";
constexpr char kUnknownTextAtEnd[] = "unknown text at end of line";
constexpr char kLineParseError[] = "Line %d: parse error: %s";

// What a parse starts from and falls back to; the label, line and parse
// error are not touched.
void resetParsedFields(TTransStepMathEntry& rule) {
  rule.operation = StepMathOp::Assign;
  rule.target.init(true, 1);
  rule.first.clear();
  rule.second.clear();
  rule.comparator = StepMathComp::None;
  rule.conditionLeft.clear();
  rule.conditionRight.clear();
}

// A failure up to the first operand becomes "syntax error", replacing the text ReadOperand has
// set. A misspelt keyword ends here too.
bool readAssignment(RuleParser& parser, TTransStepMathEntry& rule) {
  if (!parser.ReadOperand(rule.target) || !rule.target.isVar() || !parser.equalSubString("=") ||
      !parser.ReadOperand(rule.first)) {
    parser.SetError(kSyntaxError);
    return false;
  }
  TTransStepMathOp operation = StepMathOp::Assign;
  // A missing operator is no failure: "qq=pp" keeps Assign and a cleared second operand. The error
  // text this leaves goes unread, since a later failure overwrites it.
  if (parser.ReadOperator(StepMathOp::Add, StepMathOp::Xor, operation)) {
    if (!parser.ReadOperand(rule.second)) {
      parser.SetError(kSecondOperandExpected);
      return false;
    }
  }
  rule.operation = operation;
  return true;
}

bool readAction(RuleParser& parser, TTransStepMathEntry& rule) {
  if (parser.equalSubString("goto")) {
    rule.operation = StepMathOp::Goto;
    return parser.ReadLabel(rule.label);
  }
  if (parser.equalSubString("label")) {
    rule.operation = StepMathOp::Label;
    return parser.ReadLabel(rule.label);
  }
  for (TTransStepMathOp op :
       {StepMathOp::Skip, StepMathOp::Skip2, StepMathOp::Execute, StepMathOp::NoExecute}) {
    if (parser.equalSubString(OpToDisplayString(op))) {
      rule.operation = op;
      return true;
    }
  }
  return readAssignment(parser, rule);
}

bool readCondition(RuleParser& parser, TTransStepMathEntry& rule) {
  if (!parser.ReadOperand(rule.conditionLeft)) return false;
  TTransStepMathComp comparator = StepMathComp::None;
  if (!parser.ReadCondition(comparator)) return false;
  if (!parser.ReadOperand(rule.conditionRight)) return false;
  if (!parser.equalSubString("then")) {
    parser.SetError(kErroneousIf);
    return false;
  }
  rule.comparator = comparator;
  return true;
}

bool readRule(RuleParser& parser, TTransStepMathEntry& rule) {
  parser.SkipBlanks();
  if (parser.equalSubString("if")) {
    // In "if = 5" the blanks after the word are already skipped, so the next character decides: a
    // condition has an operand here. The cursor then goes back so that readAssignment reads "if"
    // as the target.
    if (parser.NextIs('=')) {
      // The global variable if, assigned to.
      parser.Restart();
      parser.SkipBlanks();
    } else if (!readCondition(parser, rule)) {
      return false;
    }
  }
  if (!readAction(parser, rule)) return false;
  if (!parser.AtEnd()) {
    parser.SetError(kUnknownTextAtEnd);
    return false;
  }
  return true;
}

}  // namespace

// ---- RuleParser

RuleParser::RuleParser(const std::string& text)
    : length_(text.size() < INT32_MAX ? static_cast<int32_t>(text.size()) : INT32_MAX),
      text_(text) {}

// A mismatch leaves the cursor where it was, so callers can try one word after another.
bool RuleParser::equalSubString(const std::string& word) {
  if (word.empty() || word.size() > static_cast<size_t>(length_ - position_)) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (UpCase(text_[static_cast<size_t>(position_) + i]) != UpCase(word[i])) return false;
  }
  position_ += static_cast<int32_t>(word.size());
  SkipBlanks();
  return true;
}

bool RuleParser::ReadCondition(TTransStepMathComp& comparator) {
  // The first match wins: were "<" tried first on "pp<=5", it would match and leave "=5", which is
  // no operand.
  for (TTransStepMathComp c = StepMathComp::LessOrEqual; c < StepMathComp::None; ++c) {
    if (equalSubString(CompToString(c))) {
      comparator = c;
      return true;
    }
  }
  error_ = kConditionExpected;
  return false;
}

bool RuleParser::ReadOperator(TTransStepMathOp first, TTransStepMathOp last,
                              TTransStepMathOp& operation) {
  for (TTransStepMathOp op = first; op <= last; ++op) {
    if (equalSubString(OpToString(op))) {
      operation = op;
      return true;
    }
  }
  error_ = kOperatorExpected;
  return false;
}

bool RuleParser::ReadLabel(std::string& label) {
  // Matching the quote also skips the blanks after it, so a label loses its leading blanks but
  // keeps trailing ones. Goto and label rules are read alike, so their names still agree.
  if (!equalSubString("\"")) {
    error_ = kDoubleQuoteExpected;
    return false;
  }
  std::string read;
  bool afterBackslash = false;
  while (position_ < length_) {
    const char c = text_[static_cast<size_t>(position_++)];
    // A quote after a backslash belongs to the label. The flag covers just the character before,
    // so a doubled backslash keeps the quote as well.
    if (c == '"' && !afterBackslash) {
      label = read;
      SkipBlanks();
      return true;
    }
    read += c;
    afterBackslash = c == '\\';
  }
  label = read;
  error_ = kUnterminatedString;
  return false;
}

bool RuleParser::ReadOperand(TVarOrNumber& value) {
  // The cursor counts from 0, the position passed on from 1. The result is the number of
  // characters used; 0 or less means no operand.
  const int consumed = position_ < length_ ? parseVarOrNumber(text_, position_ + 1, value) : 0;
  if (consumed <= 0) {
    error_ = kVariableOrNumberExpected;
    return false;
  }
  position_ += consumed;
  SkipBlanks();
  return true;
}

void RuleParser::SkipBlanks() {
  while (position_ < length_ && IsWhiteSpace(text_[static_cast<size_t>(position_)])) ++position_;
}

bool RuleParser::AtEnd() const {
  for (int32_t i = position_; i < length_; ++i) {
    if (!IsWhiteSpace(text_[static_cast<size_t>(i)])) return false;
  }
  return true;
}

bool RuleParser::NextIs(char c) const {
  return position_ < length_ && text_[static_cast<size_t>(position_)] == c;
}

// ---- Parsing into the rule model

bool TTransStepMathEntry::ParseText(const std::string& line) {
  resetParsedFields(*this);
  RuleParser parser(Trim(line));
  if (readRule(parser, *this)) return true;
  // The failure may have come after some fields were filled, such as a condition before a bad
  // action; none of them may stay.
  resetParsedFields(*this);
  parseError_ = parser.GetError();
  return false;
}

bool TTransStepMath::ParseCode(const TStringList& lines, TStringList* errors) {
  if (errors) errors->Clear();
  Clear();
  // A bad line does not stop the parse: the good ones are kept and the result is false.
  bool allParsed = true;
  std::unique_ptr<TTransStepMathEntry> rule;
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string line = Trim(lines.GetString(i));
    if (line.empty() || StrStartsWith(line, "//", false)) continue;
    // A rule that failed is reused for the next line.
    if (!rule) rule = std::make_unique<TTransStepMathEntry>();
    if (rule->ParseText(line)) {
      rules_.add(rule.get());
      rule.release();
    } else {
      allParsed = false;
      if (errors) errors->Add(Format(kLineParseError, i + 1, rule->GetParseError().c_str()));
    }
  }
  return allParsed;
}

bool TTransStepMath::SetCode(const TStringList& lines, TStringList* errors) {
  return ParseCode(lines, errors);
}

bool TTransStepMath::SetCode(const std::string& code, TStringList* errors) {
  return ParseCode(TStringList(code), errors);
}
