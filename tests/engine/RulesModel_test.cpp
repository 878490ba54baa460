/*
 * Checks how rules and rule lists are held in memory, written to stored text, read back and shown
 * to a user. Stored text is compact and has no separators, so reading a rule returns the number of
 * characters it took and the list continues from there. Display text is a second, readable form of
 * the same fields. An unreadable single rule reports 0 characters, while an unreadable list throws
 * an Exception.
 */
#include "engine/TransStepMath.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/TransStringField.h"

namespace {

TVarOrNumber var(const std::string& name) { return TVarOrNumber(true, getVariableIndex(name)); }
TVarOrNumber num(int32_t value) { return TVarOrNumber(false, value); }

// Joins rule texts as they stand, without the care the list's own export takes when a number
// target follows an operand. Use it only for sequences that stay unambiguous, such as a number
// target after a keyword.
std::string storedList(const std::vector<std::string>& rules, const std::string& description = "") {
  std::string stored =
      "StMa" + EncodeString(description) + IntToHexLen(static_cast<int>(rules.size()), 4, 4);
  for (const std::string& rule : rules) stored += rule;
  return stored;
}

// Positions are counted from 1, so 1 is the start of the text. The rule is returned even if
// nothing could be read; consumed is then 0.
std::unique_ptr<TTransStepMathEntry> readRule(const std::string& stored, int* consumed = nullptr) {
  auto rule = std::make_unique<TTransStepMathEntry>();
  const int n = rule->ImportFromString(stored, 1);
  if (consumed) *consumed = n;
  return rule;
}

// An empty result means that no Exception was thrown.
std::string exceptionText(const std::string& stored) {
  TTransStepMath rules;
  try {
    rules.ImportFromString(stored);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(RulesModel, ANewRuleAssignsZeroToPpWithoutCondition) {
  TTransStepMathEntry rule;
  EXPECT_EQ(rule.operation, StepMathOp::Assign);
  EXPECT_TRUE(rule.target.isVar());
  EXPECT_EQ(rule.target.getNumberOrVarIndex(), 1);
  EXPECT_FALSE(rule.IsConditional());
  EXPECT_EQ(rule.GetLine(), -1);
  EXPECT_EQ(rule.ExportToString(), "pp=0");
  EXPECT_EQ(rule.GetDisplayText(), "pp=0");
}

// Comparator 6 means no condition and has an empty text, just like numbers outside the table.
// Operations differ: an unknown one has an empty code but shows as "invalid". The single letters
// for operations 8 to 13 are not their stored keywords, which are longer, such as goto and
// noexecute.
TEST(RulesModel, TextFunctionsFollowTheTables) {
  const char* comps[] = {"<=", "==", "!=", ">=", "<", ">", ""};
  for (int c = 0; c <= 6; ++c) {
    EXPECT_EQ(CompToString(c), comps[c]);
    EXPECT_EQ(CompToDisplayString(c), comps[c]);
  }
  EXPECT_EQ(CompToString(7), "");
  EXPECT_EQ(CompToString(-1), "");
  const char* codes[] = {"=", "+", "-", "*", "/", "|", "&", "^", "g", "l", "s", "2", "x", "n"};
  for (int op = 0; op <= 13; ++op) EXPECT_EQ(OpToString(op), codes[op]) << op;
  EXPECT_EQ(OpToString(14), "");
  const std::vector<std::string> display = {"=",
                                            "+",
                                            "-",
                                            "*",
                                            "/",
                                            "|",
                                            "&",
                                            "^",
                                            "Goto",
                                            "Label",
                                            "skip next rule",
                                            "skip next 2 rules",
                                            "exit rules, execute Outgoing Action",
                                            "exit rules, skip Outgoing Action"};
  for (int op = 0; op <= 13; ++op) EXPECT_EQ(OpToDisplayString(op), display[op]) << op;
  EXPECT_EQ(OpToDisplayString(14), "invalid");
  EXPECT_EQ(OpToDisplayString(-1), "invalid");
}

// The fields of one rule and the two texts it must produce. Comparator 6 makes the rule
// unconditional, and an empty stored text means that the rule cannot be exported.
struct ExportCase {
  TTransStepMathOp operation;
  TVarOrNumber target, first, second;
  std::string label;
  TTransStepMathComp comparator;
  TVarOrNumber left, right;
  std::string stored;
  std::string display;
};

// Operations 0 to 7 use the target and operands, 8 and 9 the label, and 10 to 13 neither; z fills
// the fields that a row does not use. A label is stored behind its length, so "end" becomes
// goto0003end. With comparator 7 or -1 nothing is exported, but the display text still shows both
// condition operands with no comparator between them, hence "if 00 then pp=0".
TEST(RulesModel, EveryKindHasItsStoredFormAndDisplayText) {
  const TVarOrNumber z = num(0);
  const std::vector<ExportCase> cases = {
      {0, var("qq"), var("pp"), z, "", 6, z, z, "qq=pp", "qq=pp"},
      {2, var("qq"), var("pp"), num(10), "", 5, var("pp"), num(10), "if(pp>10)qq=pp-10",
       "if pp>10 then qq=pp-10"},
      {1, var("pp"), var("qq"), num(1), "", 6, z, z, "pp=qq+1", "pp=qq+1"},
      {3, var("ga"), num(-5), var("z9"), "", 6, z, z, "ga=-5*z9", "ga=-5*z9"},
      {4, var("pp"), num(INT32_MIN), num(-1), "", 6, z, z, "pp=-2147483648/-1",
       "pp=-2147483648/-1"},
      {5, var("pp"), var("pp"), num(15), "", 6, z, z, "pp=pp|15", "pp=pp|15"},
      {6, var("pp"), var("pp"), num(15), "", 6, z, z, "pp=pp&15", "pp=pp&15"},
      {7, var("pp"), var("pp"), num(-1), "", 6, z, z, "pp=pp^-1", "pp=pp^-1"},
      {8, z, z, z, "end", 6, z, z, "goto0003end", "Goto \"end\""},
      {9, z, z, z, "end", 6, z, z, "label0003end", "Label \"end\""},
      {8, z, z, z, "", 6, z, z, "goto0000", "Goto \"\""},
      {10, z, z, z, "", 6, z, z, "skip", "skip next rule"},
      {11, z, z, z, "", 1, var("pp"), num(1), "if(pp==1)sk2ip", "if pp==1 then skip next 2 rules"},
      {12, z, z, z, "", 0, var("pp"), num(-1), "if(pp<=-1)execute",
       "if pp<=-1 then exit rules, execute Outgoing Action"},
      {13, z, z, z, "", 6, z, z, "noexecute", "exit rules, skip Outgoing Action"},
      {0, num(5), num(3), z, "", 6, z, z, "5=3", "5=3"},
      {0, var("if"), num(5), z, "", 2, var("pp"), var("qq"), "if(pp!=qq)if=5",
       "if pp!=qq then if=5"},
      {14, z, z, z, "", 6, z, z, "", "invalid"},
      {-1, z, z, z, "", 6, z, z, "", "invalid"},
      {0, var("pp"), z, z, "", 7, z, z, "", "if 00 then pp=0"},
      {0, var("pp"), z, z, "", -1, z, z, "", "if 00 then pp=0"},
  };
  for (const ExportCase& c : cases) {
    TTransStepMathEntry rule;
    rule.operation = c.operation;
    rule.target = c.target;
    rule.first = c.first;
    rule.second = c.second;
    rule.label = c.label;
    rule.comparator = c.comparator;
    rule.conditionLeft = c.left;
    rule.conditionRight = c.right;
    EXPECT_EQ(rule.ExportToString(), c.stored) << c.stored;
    EXPECT_EQ(rule.GetDisplayText(), c.display) << c.stored;
    // Rules without a stored form have nothing to read back.
    if (c.stored.empty()) continue;
    int consumed = 0;
    auto back = readRule(c.stored, &consumed);
    EXPECT_EQ(consumed, static_cast<int>(c.stored.size())) << c.stored;
    EXPECT_EQ(back->ExportToString(), c.stored);
    EXPECT_EQ(back->GetDisplayText(), c.display);
  }
}

// The text to read, how many characters belong to the first rule in it, and that rule as exported
// again, which turns older spellings into the current one.
struct ImportCase {
  std::string stored;
  int consumed;
  std::string readAs;
};

// A rule ends where its grammar ends, and what follows is left for the next one. In pp=0xx=1 the
// 0x has no hexadecimal digit behind it, so the rule is pp=0 with 4 characters and xx=1 remains.
// goto0003endskip takes 4 + 4 + 3 = 11, because the label's length says where it stops. The
// two-letter codes sn, ex and no are read as skip, execute and noexecute.
TEST(RulesModel, StoredRulesReadAsTheOldAndNewFormsSay) {
  const std::vector<ImportCase> cases = {
      {"if(pp>10)qq=pp-10", 17, "if(pp>10)qq=pp-10"},
      // The variable if, not a condition.
      {"if=5", 4, "if=5"},
      {"if=if+1", 7, "if=if+1"},
      // Legacy conditions without brackets and their two-letter codes.
      {"ifpp==1sn", 9, "if(pp==1)skip"},
      {"ifga>=-3ex", 10, "if(ga>=-3)execute"},
      {"if1!=ppno", 9, "if(1!=pp)noexecute"},
      {"ifpp<1qq=5", 10, "if(pp<1)qq=5"},
      {"ifpp<1zz=5", 10, "if(pp<1)zz=5"},
      // Comparators tried in table order: "<=" before "<", ">=" before ">".
      {"if(pp<=1)skip", 13, "if(pp<=1)skip"},
      {"if(pp>=1)skip", 13, "if(pp>=1)skip"},
      {"if(pp<1)skip", 12, "if(pp<1)skip"},
      // A missing closing bracket is passed over.
      {"if(pp>10qq=1", 12, "if(pp>10)qq=1"},
      // Hexadecimal operands are read too; only what forms the rule is taken.
      {"pp=$1F", 6, "pp=31"},
      {"pp=0xx=1", 4, "pp=0"},
      {"goto0003endskip", 11, "goto0003end"},
      {"label0000execute", 9, "label0000"},
      {"sk2ipskip", 5, "sk2ip"},
      {"noexecute", 9, "noexecute"},
      {"pp=qq^rrskip", 8, "pp=qq^rr"},
      {"5=3", 3, "5=3"},
      {"-1=-2147483648", 14, "-1=-2147483648"},
  };
  for (const ImportCase& c : cases) {
    int consumed = 0;
    auto rule = readRule(c.stored, &consumed);
    EXPECT_EQ(consumed, c.consumed) << c.stored;
    EXPECT_EQ(rule->ExportToString(), c.readAs) << c.stored;
  }
}

// Unlike rule lines typed by a user, stored keywords are case sensitive, so SKIP is refused. A
// label must be as long as its length says: goto0005ab promises 5 characters and has 2. A
// condition with no action behind it is unreadable as well.
TEST(RulesModel, UnreadableStoredRulesConsumeNothing) {
  const std::vector<std::string> cases = {
      "",         "Goto0003end", "SKIP",   "goto",   "goto00", "goto0005ab", "gotoZZZZab", "label",
      "pp",       "pp=",         "pp=qq+", "pp=qq/", "=5",     "pp5",        "if(",        "if(pp>",
      "if(pp>1)", "ifpp==1",     "if",     "xyz",    "pp==1",  "label00",
  };
  for (const std::string& stored : cases) {
    // Starts at -1 so that the 0 must come from the import.
    int consumed = -1;
    readRule(stored, &consumed);
    EXPECT_EQ(consumed, 0) << stored;
  }
  TTransStepMathEntry rule;
  // Valid positions for this text are 1 to 4. The others, including 5 just behind the end, give 0
  // and do not throw.
  EXPECT_EQ(rule.ImportFromString("pp=1", 0), 0);
  EXPECT_EQ(rule.ImportFromString("pp=1", -3), 0);
  EXPECT_EQ(rule.ImportFromString("pp=1", 5), 0);
  EXPECT_EQ(rule.ImportFromString("pp=1", 1000), 0);
  EXPECT_EQ(rule.ImportFromString("xpp=1", 2), 4);
}

// The twelve are 4 for the tag, 4 for the description's length and 4 for the count. Importing
// replaces the rules already in the list, accepts the tag in either case and leaves following text
// such as Actv to the caller.
TEST(RulesModel, AnEmptyListIsStoredInTwelveCharacters) {
  TTransStepMath rules;
  EXPECT_EQ(rules.ExportToString(), "StMa00000000");
  rules.Add(new TTransStepMathEntry());
  EXPECT_EQ(rules.ImportFromString("StMa00000000"), 12);
  EXPECT_EQ(rules.GetCount(), 0);
  EXPECT_EQ(rules.ImportFromString("stma00000000Actv"), 12);
}

TEST(RulesModel, AListRoundTripsThroughItsStoredForm) {
  TTransStepMath rules;
  rules.SetDescription("my rules");
  const std::vector<std::string> stored = {"if(pp>10)qq=pp-10",
                                           "goto0003end",
                                           "ga=-1",
                                           "label0003End",
                                           "if(pp!=0)noexecute",
                                           "skip",
                                           "sk2ip",
                                           "execute",
                                           "5=3"};
  for (const std::string& s : stored) {
    auto rule = readRule(s);
    // release hands the rule over to the list; the test must not delete it.
    rules.Add(rule.release());
  }
  const std::string text = rules.ExportToString();
  EXPECT_EQ(text, storedList(stored, "my rules"));

  TTransStepMath back;
  // The text behind the list must not be consumed, since the returned count tells a caller where
  // the next item starts.
  EXPECT_EQ(back.ImportFromString(text + "OutO1"), static_cast<int>(text.size()));
  EXPECT_EQ(back.GetDescription(), "my rules");
  ASSERT_EQ(back.GetCount(), static_cast<int32_t>(stored.size()));
  EXPECT_EQ(back.ExportToString(), text);
}

TEST(RulesModel, ANumberTargetAfterAnOperandReadsBackAsARuleOfItsOwn) {
  // Without a separator, a decimal target would run on from the operand
  // that ends the rule before it: pp=1 then 9=1 must not read as pp=19.
  const std::vector<std::vector<std::string>> lists = {
      {"pp=1", "9=1"},         {"pp=qq", "-1=5"},
      {"pp=qq+1", "+7=2"},     {"pp=0", "0=0", "-2147483648=1", "2147483647=-1"},
      {"if(pp>1)qq=2", "5=3"},
  };
  // Rules are compared one by one and not with the joined input, because the list may write a
  // number target differently from the rule on its own. The last pair shows the danger: a 2
  // followed by 5=3 would read as 25=3.
  for (const std::vector<std::string>& list : lists) {
    TTransStepMath rules;
    for (const std::string& s : list) rules.Add(readRule(s).release());
    const std::string text = rules.ExportToString();
    TTransStepMath back;
    EXPECT_EQ(back.ImportFromString(text), static_cast<int>(text.size())) << text;
    ASSERT_EQ(back.GetCount(), rules.GetCount()) << text;
    for (int32_t i = 0; i < rules.GetCount(); ++i) {
      EXPECT_EQ(back.GetEntry(i)->ExportToString(), rules.GetEntry(i)->ExportToString()) << text;
    }
    EXPECT_EQ(back.ExportToString(), text);
  }
  // A first rule, or one after a keyword, keeps its decimal target.
  TTransStepMath rules;
  rules.Add(readRule("5=3").release());
  rules.Add(readRule("skip").release());
  rules.Add(readRule("6=3").release());
  EXPECT_EQ(rules.ExportToString(), storedList({"5=3", "skip", "6=3"}));
}

// Two texts are possible. A description whose length is not hexadecimal, or is larger than what is
// left, gives "Wrong string format": 0009 asks for 9 characters where 7 remain. Faults in the tag,
// the count or the rules give "corrupt rule", including a negative count and a count of 1 with no
// rule behind it.
TEST(RulesModel, CorruptStoredListsThrowTheirTexts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "corrupt rule"},
      {"StMa", "corrupt rule"},
      {"StMa000", "corrupt rule"},
      {"XtMa00000000", "corrupt rule"},
      {"StMa0000", "corrupt rule"},
      {"StMa000000", "corrupt rule"},
      {"StMa0000GGGG", "corrupt rule"},
      {"StMa0000-001", "corrupt rule"},
      {"StMa00000001Goto0003end", "corrupt rule"},
      {"StMa00000001", "corrupt rule"},
      {"StMaZZZZ0000", "Wrong string format"},
      {"StMa0009abc0000", "Wrong string format"},
  };
  for (const auto& [stored, text] : cases) EXPECT_EQ(exceptionText(stored), text) << stored;
}

// A failed import is not rolled back: the count says 2, one rule is read, and it stays in the list
// after the throw.
TEST(RulesModel, ACountAboveTheRulesThrowsAndKeepsTheRulesRead) {
  TTransStepMath rules;
  EXPECT_THROW(rules.ImportFromString("StMa00000002pp=1"), Exception);
  ASSERT_EQ(rules.GetCount(), 1);
  EXPECT_EQ(rules.GetEntry(0)->ExportToString(), "pp=1");
}

// Tries each prefix of a valid list, then puts each replacement character at each position, once
// with the rest of the text and once cut off right behind the change. Throwing an Exception is an
// accepted outcome. A successful read must take at least the 12 fixed characters and no more than
// the text has.
TEST(RulesModel, NoPrefixOrMutationOfAStoredListCrashes) {
  TTransStepMath source;
  for (const char* s : {"if(pp>10)qq=pp-10", "goto0003end", "label0003end", "ifpp==1sn",
                        "ga=-2147483648/-1", "noexecute"}) {
    source.Add(readRule(s).release());
  }
  source.SetDescription("d");
  const std::string text = source.ExportToString();
  const auto tryRead = [](const std::string& stored) {
    TTransStepMath rules;
    try {
      const int consumed = rules.ImportFromString(stored);
      EXPECT_GE(consumed, 12);
      EXPECT_LE(consumed, static_cast<int>(stored.size()));
    } catch (const Exception&) {
    }
  };
  for (size_t length = 0; length <= text.size(); ++length) tryRead(text.substr(0, length));
  const char replacements[] = {'\0', '(', ')', '=', '-', 'F', 'f', '0', '9', '\xFF', 'g', 'x'};
  for (size_t i = 0; i < text.size(); ++i) {
    for (char c : replacements) {
      std::string mutated = text;
      mutated[i] = c;
      tryRead(mutated);
      tryRead(mutated.substr(0, i + 1));
    }
  }
}

// Index 99 appends, -5 inserts at the front, and a null rule is ignored. Move swaps two entries
// and does not shift those between: Move(3, 1) gives 0, 3, 2, 1, 4, where a shift would give 0, 3,
// 1, 2, 4. Invalid indexes change nothing in Move and Delete, and GetEntry returns null for them.
TEST(RulesModel, AddClampsTheIndexAndMoveOnlyExchangesValidIndexes) {
  TTransStepMath rules;
  for (const char* s : {"pp=1", "pp=2", "pp=3"}) rules.Add(readRule(s).release());
  rules.Add(99, readRule("pp=4").release());
  rules.Add(-5, readRule("pp=0").release());
  rules.Add(nullptr);
  rules.Add(1, nullptr);
  const auto order = [&rules] {
    std::string text;
    for (int32_t i = 0; i < rules.GetCount(); ++i)
      text += rules.GetEntry(i)->ExportToString() + ";";
    return text;
  };
  EXPECT_EQ(order(), "pp=0;pp=1;pp=2;pp=3;pp=4;");
  rules.Move(0, 5);
  rules.Move(-1, 0);
  rules.Move(2, 2);
  EXPECT_EQ(order(), "pp=0;pp=1;pp=2;pp=3;pp=4;");
  rules.Move(3, 1);
  EXPECT_EQ(order(), "pp=0;pp=3;pp=2;pp=1;pp=4;");
  rules.Delete(5);
  rules.Delete(-1);
  rules.Delete(0);
  EXPECT_EQ(order(), "pp=3;pp=2;pp=1;pp=4;");
  EXPECT_EQ(rules.GetEntry(4), nullptr);
  EXPECT_EQ(rules.GetEntry(-1), nullptr);
  rules.SetDescription("kept");
  rules.Clear();
  EXPECT_EQ(rules.GetCount(), 0);
  EXPECT_EQ(rules.GetDescription(), "kept");
}

// Copies are deep, so changing the label in the clone leaves the source alone. Assign drops the
// old rules first, which makes assigning a list to itself a case of its own: the rules must
// survive it.
TEST(RulesModel, CloneAndAssignCopyDescriptionAndRulesIndependently) {
  TTransStepMath rules;
  rules.SetDescription("desc");
  rules.Add(readRule("if(pp>1)goto0001a").release());
  rules.Add(readRule("label0001a").release());
  std::unique_ptr<TTransStepMath> copy(rules.Clone());
  EXPECT_EQ(copy->ExportToString(), rules.ExportToString());
  EXPECT_NE(copy->GetEntry(0), rules.GetEntry(0));
  copy->GetEntry(0)->label = "b";
  EXPECT_EQ(rules.GetEntry(0)->label, "a");

  TTransStepMath other;
  other.Add(readRule("pp=9").release());
  other.Assign(rules);
  EXPECT_EQ(other.ExportToString(), rules.ExportToString());
  other.Assign(other);
  EXPECT_EQ(other.ExportToString(), rules.ExportToString());

  auto entry = readRule("if(pp>1)qq=rr*ss");
  // The failed parse leaves an error text in the entry; a clone starts without it.
  entry->ParseText("bad line");
  std::unique_ptr<TTransStepMathEntry> entryCopy(entry->Clone());
  EXPECT_EQ(entryCopy->GetParseError(), "");
  EXPECT_EQ(entryCopy->GetLine(), -1);
}

TEST(RulesModel, TheListShowsItsDescriptionOrRuleCount) {
  TTransStepMath rules;
  EXPECT_EQ(rules.GetDisplayText(), "0 rules");
  for (const char* s : {"pp=1", "qq=2", "rr=3"}) rules.Add(readRule(s).release());
  EXPECT_EQ(rules.GetDisplayText(), "3 rules");
  rules.SetDescription("mine");
  EXPECT_EQ(rules.GetDisplayText(), "mine");
}

// Without a heading, each rule gets the prefix as given. With one, an empty prefix turns into two
// blanks, and the description is trimmed and quoted. A single rule without a description goes on
// the heading line itself and its prefix is not used. A description of blanks counts as none.
TEST(RulesModel, DisplayLinesFollowTheHeadingRules) {
  const auto lines = [](const std::vector<std::string>& stored, const std::string& description,
                        bool heading, const std::string& prefix) {
    TTransStepMath rules;
    rules.ImportFromString(storedList(stored, description));
    TStringList list;
    list.Add("before");
    rules.DisplayToStrings(list, heading, prefix);
    std::vector<std::string> result;
    // Starts at 1 to leave out "before", which is there because display lines are added to what
    // the list already holds.
    for (int i = 1; i < list.GetCount(); ++i) result.push_back(list.GetString(i));
    return result;
  };
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines({"pp=1", "skip"}, "", false, "> "), (Lines{"> pp=1", "> skip next rule"}));
  EXPECT_EQ(lines({"pp=1", "skip"}, "  desc ", true, ""),
            (Lines{"Rules: 'desc'", "  pp=1", "  skip next rule"}));
  EXPECT_EQ(lines({"pp=1"}, "", true, "    "), (Lines{"Rules: pp=1"}));
  EXPECT_EQ(lines({"pp=1"}, " ", true, ""), (Lines{"Rules: pp=1"}));
  EXPECT_EQ(lines({"pp=1"}, "d", true, "\t"), (Lines{"Rules: 'd'", "\tpp=1"}));
  EXPECT_EQ(lines({}, "", true, ""), (Lines{"Rules:"}));
  EXPECT_EQ(lines({"pp=1", "if(pp==1)goto0001x"}, "", true, "- "),
            (Lines{"Rules:", "- pp=1", "- if pp==1 then Goto \"x\""}));
}

}  // namespace
