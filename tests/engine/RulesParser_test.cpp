/*
 * Checks how rule lines typed by a user become rules, both one by one and as a block of text.
 * RuleParser reads a line from left to right in small steps, each of which moves on only past what
 * it recognises. ParseText uses it to fill an entry and sets an error text on failure; ParseCode
 * and SetCode do this for many lines and collect the errors with their line numbers.
 */
#include "engine/RulesParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TransStepMath.h"

namespace {

struct ParseCase {
  std::string line;
  std::string stored;
  std::string display;
};

// Text -> stored form -> display text, and the display text parses back to
// the same rule.
TEST(RulesParser, LinesParseToTheirStoredFormAndDisplayTextAndBack) {
  // Blanks are mostly optional, so ifpp>10then is read like the spaced form. A word if followed by
  // a single = is the variable of that name and not a condition. A label loses its leading blanks
  // but keeps trailing ones: "  x y " is stored with length 4. Hexadecimal input is written back
  // in decimal, so $1F becomes 31.
  const std::vector<ParseCase> cases = {
      {"IF pp>10 THEN qq=pp-10", "if(pp>10)qq=pp-10", "if pp>10 then qq=pp-10"},
      {"ifpp>10then qq=1", "if(pp>10)qq=1", "if pp>10 then qq=1"},
      {"  if  PP  <=  -1  then  skip next rule  ", "if(pp<=-1)skip",
       "if pp<=-1 then skip next rule"},
      {"if pp<1 then qq=1", "if(pp<1)qq=1", "if pp<1 then qq=1"},
      {"if pp >= qq then qq = pp", "if(pp>=qq)qq=pp", "if pp>=qq then qq=pp"},
      {"if ga != $10 then goto \"loop\"", "if(ga!=16)goto0004loop", "if ga!=16 then Goto \"loop\""},
      {"if 1==1 then if=2", "if(1==1)if=2", "if 1==1 then if=2"},
      {"if = 5", "if=5", "if=5"},
      {"if=5", "if=5", "if=5"},
      {"IF=if+1", "if=if+1", "if=if+1"},
      {"pp=$1F", "pp=31", "pp=31"},
      {"pp=-0x10", "pp=-16", "pp=-16"},
      {"PP=QQ", "pp=qq", "pp=qq"},
      {"pp = qq + 1", "pp=qq+1", "pp=qq+1"},
      {"pp=qq -5", "pp=qq-5", "pp=qq-5"},
      {"pp=5--5", "pp=5--5", "pp=5--5"},
      {"ga=ga*2", "ga=ga*2", "ga=ga*2"},
      {"pp=qq/0", "pp=qq/0", "pp=qq/0"},
      {"pp = pp | 0x0F", "pp=pp|15", "pp=pp|15"},
      {"xx=oo&z9", "xx=oo&z9", "xx=oo&z9"},
      {"ga=ga^-1", "ga=ga^-1", "ga=ga^-1"},
      {"pp=-2147483648", "pp=-2147483648", "pp=-2147483648"},
      {"pp=1\x80\xFF", "pp=1", "pp=1"},
      {"GOTO \"end\"", "goto0003end", "Goto \"end\""},
      {"goto\"end\"", "goto0003end", "Goto \"end\""},
      {"label \"  x y \"", "label0004x y ", "Label \"x y \""},
      {"goto \"\"", "goto0000", "Goto \"\""},
      {"SKIP NEXT RULE", "skip", "skip next rule"},
      {"skip next 2 rules", "sk2ip", "skip next 2 rules"},
      {"Exit Rules, Execute Outgoing Action", "execute", "exit rules, execute Outgoing Action"},
      {"exit rules, skip Outgoing Action", "noexecute", "exit rules, skip Outgoing Action"},
  };
  for (const ParseCase& c : cases) {
    TTransStepMathEntry rule;
    ASSERT_TRUE(rule.ParseText(c.line)) << c.line << ": " << rule.GetParseError();
    EXPECT_EQ(rule.ExportToString(), c.stored) << c.line;

    TTransStepMathEntry stored;
    EXPECT_EQ(stored.ImportFromString(c.stored, 1), static_cast<int>(c.stored.size())) << c.line;
    EXPECT_EQ(stored.GetDisplayText(), c.display) << c.line;

    TTransStepMathEntry again;
    ASSERT_TRUE(again.ParseText(stored.GetDisplayText())) << c.display;
    EXPECT_EQ(again.ExportToString(), c.stored) << c.display;
  }
}

// The label is held exactly as typed, with the backslash still in it. Display therefore adds no
// escape of its own; if it did, each pass through text and back would make the label longer.
TEST(RulesParser, ALabelKeepsItsBackslashesAndEscapedQuotes) {
  TTransStepMathEntry rule;
  ASSERT_TRUE(rule.ParseText("label \"x\\\"y\""));
  EXPECT_EQ(rule.label, "x\\\"y");
  EXPECT_EQ(rule.GetDisplayText(), "Label \"x\\\"y\"");
  TTransStepMathEntry again;
  ASSERT_TRUE(again.ParseText(rule.GetDisplayText()));
  EXPECT_EQ(again.label, rule.label);
}

struct ErrorCase {
  std::string line;
  std::string error;
};

// A number as target is refused here, although the stored form allows 5=3. A rule has one operator
// at most, so the minus in pp=qq+rr- is already unknown text. Phrases must match blank for blank,
// which is why "skip  next rule" fails. A quote behind a backslash does not end a label.
TEST(RulesParser, BadLinesGiveTheirErrorText) {
  const std::vector<ErrorCase> cases = {
      {"5=pp", "syntax error"},
      {"pp=", "syntax error"},
      {"pp", "syntax error"},
      {"", "syntax error"},
      {"= 5", "syntax error"},
      {"pp 5", "syntax error"},
      {"pp=qq+", "second operand expected"},
      {"pp=qq + ", "second operand expected"},
      {"pp=qq+rr-", "unknown text at end of line"},
      {"pp=qq qq", "unknown text at end of line"},
      {"skip next rule now", "unknown text at end of line"},
      {"goto \"end\" x", "unknown text at end of line"},
      {"goto end", "double quote expected"},
      {"label", "double quote expected"},
      {"goto \"end", "unterminated string"},
      {"goto \"end\\\"", "unterminated string"},
      {"if pp then qq=1", "condition expected"},
      {"if pp = 1 then qq=1", "condition expected"},
      {"if pp>1 qq=1", "erroneous 'if' statement."},
      {"if pp>1", "erroneous 'if' statement."},
      {"if", "variable or number expected"},
      {"if >1 then qq=1", "variable or number expected"},
      {"if pp> then qq=1", "variable or number expected"},
      {"if pp>1 then", "syntax error"},
      {"if pp>1 then 5=1", "syntax error"},
      {"skip  next rule", "syntax error"},
      {"if==1", "syntax error"},
  };
  for (const ErrorCase& c : cases) {
    TTransStepMathEntry rule;
    EXPECT_FALSE(rule.ParseText(c.line)) << c.line;
    EXPECT_EQ(rule.GetParseError(), c.error) << c.line;
  }
}

// Parts read before the error must not survive, so the rule goes back to the default pp=0 without
// a condition.
TEST(RulesParser, AFailedParseResetsTheRule) {
  TTransStepMathEntry rule;
  ASSERT_TRUE(rule.ParseText("if ga>1 then qq=rr+5"));
  EXPECT_FALSE(rule.ParseText("if ga>1 then qq=rr+"));
  EXPECT_EQ(rule.GetParseError(), "second operand expected");
  EXPECT_EQ(rule.ExportToString(), "pp=0");
  EXPECT_FALSE(rule.IsConditional());
}

// A failed match leaves the position alone, so "thenx" does not stop "THEN" from matching
// afterwards. A match also passes the blanks and the tab behind it, and ReadOperand then starts
// right at qq, variable index 2.
TEST(RulesParser, EqualSubStringIgnoresCaseAndSkipsFollowingBlanks) {
  RuleParser parser("Then \t qq");
  EXPECT_FALSE(parser.equalSubString(""));
  EXPECT_FALSE(parser.equalSubString("thenx"));
  EXPECT_TRUE(parser.equalSubString("THEN"));
  TVarOrNumber value;
  EXPECT_TRUE(parser.ReadOperand(value));
  EXPECT_EQ(value.getNumberOrVarIndex(), 2);
  EXPECT_TRUE(parser.AtEnd());
  EXPECT_FALSE(parser.equalSubString("q"));
  EXPECT_FALSE(parser.ReadOperand(value));
  EXPECT_EQ(parser.GetError(), "variable or number expected");
}

// "<=" has to be tried before "<", or "<=1" would stop at "<" and leave "=1". A blank splits the
// pair, so "< =1" reads as 4.
TEST(RulesParser, ComparatorsAndOperatorsAreTriedInTableOrder) {
  const std::vector<std::pair<std::string, TTransStepMathComp>> comparators = {
      {"<=1", 0}, {"==1", 1}, {"!=1", 2}, {">=1", 3}, {"<1", 4}, {">1", 5}, {"< =1", 4}};
  for (const auto& [text, expected] : comparators) {
    RuleParser parser(text);
    TTransStepMathComp comparator = -1;
    ASSERT_TRUE(parser.ReadCondition(comparator)) << text;
    EXPECT_EQ(comparator, expected) << text;
  }
  RuleParser noComparator("=1");
  TTransStepMathComp comparator = -1;
  EXPECT_FALSE(noComparator.ReadCondition(comparator));
  EXPECT_EQ(noComparator.GetError(), "condition expected");

  const std::string codes = "+-*/|&^";
  for (size_t i = 0; i < codes.size(); ++i) {
    RuleParser parser(codes.substr(i, 1));
    TTransStepMathOp operation = -1;
    ASSERT_TRUE(parser.ReadOperator(1, 7, operation));
    EXPECT_EQ(operation, static_cast<TTransStepMathOp>(i + 1));
  }
  // The first two arguments limit which operators are accepted: ^ is number 7 and thus outside 1
  // to 6.
  RuleParser outOfRange("^");
  TTransStepMathOp operation = -1;
  EXPECT_FALSE(outOfRange.ReadOperator(1, 6, operation));
  EXPECT_EQ(outOfRange.GetError(), "operator expected");
}

// Comments and empty lines make no rule but still count as lines, so the two errors are reported
// for 4 and 7. Old rules and old error texts are dropped first. The return value is false even
// though three rules were kept.
TEST(RulesParser, ABlockReportsFailingLinesByTheirNumberAndKeepsTheOthers) {
  TStringList lines;
  for (const char* line : {"// set up", "pp=1", "", "pp=", "  // indented comment",
                           "if pp==1 then goto \"x\"", "pp=qq qq", "label \"x\""}) {
    lines.Add(line);
  }
  TTransStepMath rules;
  rules.Add(new TTransStepMathEntry());
  TStringList errors;
  errors.Add("old");
  EXPECT_FALSE(rules.ParseCode(lines, &errors));
  ASSERT_EQ(errors.GetCount(), 2);
  EXPECT_EQ(errors.GetString(0), "Line 4: parse error: syntax error");
  EXPECT_EQ(errors.GetString(1), "Line 7: parse error: unknown text at end of line");
  ASSERT_EQ(rules.GetCount(), 3);
  EXPECT_EQ(rules.ExportToString(), "StMa00000003pp=1if(pp==1)goto0001xlabel0001x");

  // The error list is optional; with a null pointer the failure shows only in the return value.
  EXPECT_FALSE(rules.SetCode(lines, nullptr));
  EXPECT_EQ(rules.GetCount(), 3);
}

// CR LF, a single CR and a single LF each end a line. Empty text is valid and leaves the list
// without rules.
TEST(RulesParser, SetCodeSplitsTextIntoLines) {
  TTransStepMath rules;
  TStringList errors;
  EXPECT_TRUE(rules.SetCode("pp=1\r\nqq=2\rrr=3\n\n// end\n", &errors));
  EXPECT_EQ(errors.GetCount(), 0);
  EXPECT_EQ(rules.ExportToString(), "StMa00000003pp=1qq=2rr=3");
  EXPECT_TRUE(rules.SetCode("", &errors));
  EXPECT_EQ(rules.GetCount(), 0);
}

}  // namespace
