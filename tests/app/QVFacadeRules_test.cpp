// The facade's rule operations: setters that rewrite one rule field by
// field (their stored and display forms), the queries, moving and deleting,
// the operations that do nothing, and the values refused before anything is
// stored.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app/QVFacade.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// "Math" has four rules: pp=1, a conditional goto end, a label end and a
// goto end again; "Plain" has none.
constexpr char kRulesProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Verse\nActive=1\n"
    "Name0=Math\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\n"
    "Options0=Actv01Stop00OutO01StMa00000004pp=1if(qq>3)goto0003endlabel0003endgoto0003end\n"
    "Name1=Plain\nIncoming1=MID190ppqq\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n";

// Variable indexes.
constexpr int32_t kPP = 1;
constexpr int32_t kQQ = 2;
constexpr int32_t kRR = 3;
// Passing this index with a true variable flag makes a setter write "ga"; passing 10 with a false
// flag would store the plain number instead.
constexpr int32_t kGA = 10;
// The highest index the setters accept: 370 is refused with "outside 0 to 369", so this constant
// exercises the upper edge of the range.
constexpr int32_t kZ9 = 369;

// Edits go in through the facade, and the checks read the model's own rule list beside it, so a
// wrong facade query cannot hide a wrong edit.
class RulesTest : public FacadeTest {
 protected:
  QVFacade& WithRules() { return WithProject(kRulesProject); }
  // Walks from preset 0 to the translator's rule list anew on each call, so no pointer is held
  // across a reload. The result is null for a translator without rules, such as "Plain" (index 1)
  // until a rule is added to it.
  TTransStepMath* Rules(int32_t translator = 0) {
    return Project().GetPreset(0)->GetTransMsg(translator)->GetStepMath();
  }
  // Reads translator 0 only and dereferences the entry unchecked, so the rule must exist.
  std::string Stored(int32_t rule) { return Rules()->GetEntry(rule)->ExportToString(); }
};

// One row of the setter table: the edit is applied to rule 0 of "Math", then compared with the
// text written to the project and the text shown to the user. The two differ for conditions,
// jumps, labels and exits.
struct RuleEdit {
  const char* what;
  std::function<void(QVFacade&)> edit;
  const char* stored;
  const char* display;
};

// Runs one edit per row on the same rule. Operands come as pairs of a flag and a value: true makes
// the value a variable index, false a number. So (true, kPP), (false, 3) with operator 1 gives
// "pp+3", and operators 1 to 7 stand for + - * / | & ^ in that order.
TEST_F(RulesTest, EachSetterGivesItsStoredAndDisplayForm) {
  const RuleEdit edits[] = {
      {"assignment of a number",
       [](QVFacade& m) { m.setRuleAssigment(0, 0, 0, true, kGA, false, -7); }, "ga=-7", "ga=-7"},
      {"assignment of a variable",
       [](QVFacade& m) { m.setRuleAssigment(0, 0, 0, true, kZ9, true, kQQ); }, "z9=qq", "z9=qq"},
      {"+", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 1); },
       "rr=pp+3", "rr=pp+3"},
      {"-", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 2); },
       "rr=pp-3", "rr=pp-3"},
      {"*", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, false, 2, true, kQQ, 3); },
       "rr=2*qq", "rr=2*qq"},
      {"/", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 4); },
       "rr=pp/3", "rr=pp/3"},
      {"|", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 5); },
       "rr=pp|3", "rr=pp|3"},
      {"&", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 6); },
       "rr=pp&3", "rr=pp&3"},
      {"^", [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 7); },
       "rr=pp^3", "rr=pp^3"},
      {"an operator outside 1 to 7 keeps the assignment",
       [](QVFacade& m) { m.setRuleExpression(0, 0, 0, true, kRR, true, kPP, false, 3, 8); },
       "rr=pp", "rr=pp"},
      {"<= with an assignment",
       [](QVFacade& m) {
         // After the three indexes come the comparator and the kind, two operand pairs for the
         // condition, then the pairs for target, first value and second value, and last the label.
         // Comparator 0 is <=, and kind 0 assigns one value, so the final pair (false, 0) goes
         // unused.
         m.setRuleConditional(0, 0, 0, 0, 0, true, kPP, false, 1, true, kQQ, false, 2, false, 0,
                              "");
       },
       "if(pp<=1)qq=2", "if pp<=1 then qq=2"},
      {"== with an expression",
       [](QVFacade& m) {
         // Kind 1 builds an expression with +, so both value pairs are used: pp and 4 give
         // "qq=pp+4".
         m.setRuleConditional(0, 0, 0, 1, 1, true, kPP, false, 1, true, kQQ, true, kPP, false, 4,
                              "");
       },
       "if(pp==1)qq=pp+4", "if pp==1 then qq=pp+4"},
      {"!= with a goto",
       [](QVFacade& m) {
         // Kind 8 takes only the label from the arguments after the condition. In the stored form
         // a four-digit length precedes the name, so "end" becomes "0003end".
         m.setRuleConditional(0, 0, 0, 2, 8, true, kPP, true, kGA, false, 0, false, 0, false, 0,
                              "end");
       },
       "if(pp!=ga)goto0003end", "if pp!=ga then Goto \"end\""},
      {">= with a skip",
       [](QVFacade& m) {
         // The left side of a condition may be a number: (false, 5) against (true, kPP) gives
         // "5>=pp".
         m.setRuleConditional(0, 0, 0, 3, 10, false, 5, true, kPP, false, 0, false, 0, false, 0,
                              "");
       },
       "if(5>=pp)skip", "if 5>=pp then skip next rule"},
      {"< with a skip of two",
       [](QVFacade& m) {
         // Kind 11 differs from kind 10 in its count, which the stored form carries inside the
         // word, as "sk2ip".
         m.setRuleConditional(0, 0, 0, 4, 11, true, kPP, false, 0, false, 0, false, 0, false, 0,
                              "");
       },
       "if(pp<0)sk2ip", "if pp<0 then skip next 2 rules"},
      {"> with an exit that executes",
       [](QVFacade& m) {
         m.setRuleConditional(0, 0, 0, 5, 12, true, kPP, false, 9, false, 0, false, 0, false, 0,
                              "");
       },
       "if(pp>9)execute", "if pp>9 then exit rules, execute Outgoing Action"},
      {"> with an exit that skips",
       [](QVFacade& m) {
         // Kinds 12 and 13 both leave the rules; 13 is the one that suppresses the outgoing
         // action.
         m.setRuleConditional(0, 0, 0, 5, 13, true, kPP, false, 9, false, 0, false, 0, false, 0,
                              "");
       },
       "if(pp>9)noexecute", "if pp>9 then exit rules, skip Outgoing Action"},
      {"label", [](QVFacade& m) { m.setRuleLabel(0, 0, 0, "loop"); }, "label0004loop",
       "Label \"loop\""},
      {"goto", [](QVFacade& m) { m.setRuleJump(0, 0, 0, "loop"); }, "goto0004loop",
       "Goto \"loop\""},
      {"exit and execute", [](QVFacade& m) { m.setRuleExitAndExecute(0, 0, 0); }, "execute",
       "exit rules, execute Outgoing Action"},
      {"exit and skip", [](QVFacade& m) { m.setRuleExitAndIgnore(0, 0, 0); }, "noexecute",
       "exit rules, skip Outgoing Action"},
  };
  QVFacade& facade = WithRules();
  // The rows share one project, so the reset to an unconditional assignment matters: without it, a
  // row could pass on a condition or label left behind by the row before.
  for (const RuleEdit& c : edits) {
    // From the plain pp=0 each time.
    facade.setRuleAssigment(0, 0, 0, true, kPP, false, 0);
    c.edit(facade);
    EXPECT_EQ(Stored(0), c.stored) << c.what;
    EXPECT_EQ(facade.getRules(0, 0).GetString(0), c.display) << c.what;
    // A setter rewrites the rule in place; a count other than 4 would mean it had inserted or
    // removed one.
    EXPECT_EQ(Rules()->GetCount(), 4) << c.what;
  }
}

// Covers the round trip through a file: the lines shown before saving must equal those shown after
// loading. A conditional expression, an exit and a description are edited first, so more than the
// initial text is tested.
TEST_F(RulesTest, EditedRulesAreSavedAndLoadedAsTheyWereShown) {
  QVFacade& facade = WithRules();
  // Comparator 3 with kind 2 gives "if pp>=64 then rr=pp-64", a condition and a subtraction in one
  // rule.
  facade.setRuleConditional(0, 0, 0, 3, 2, true, kPP, false, 64, true, kRR, true, kPP, false, 64,
                            "");
  facade.setRuleExitAndIgnore(0, 0, 3);
  facade.setRuleDescription(0, 0, "Velocity split");
  // Taken before the save, so the later comparison is against the edited rules in memory and not
  // against what the file happened to hold.
  const Lines shown = LinesOf(facade.getRules(0, 0));
  EXPECT_EQ(shown, (Lines{"if pp>=64 then rr=pp-64", "if qq>3 then Goto \"end\"", "Label \"end\"",
                          "exit rules, skip Outgoing Action"}));
  ASSERT_TRUE(facade.saveProject(path("saved.yqvp")));
  Master().SetProjectFile(path("saved.yqvp"));
  ASSERT_TRUE(Master().LoadProject(false, false, false));
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)), shown);
  EXPECT_EQ(facade.getRuleDescription(0, 0), "Velocity split");
}

TEST_F(RulesTest, TheQueriesGiveLinesLabelsAndDescription) {
  QVFacade& facade = WithRules();
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)),
            (Lines{"pp=1", "if qq>3 then Goto \"end\"", "Label \"end\"", "Goto \"end\""}));
  // Two gotos and a label of one name: the name once.
  EXPECT_EQ(LinesOf(facade.getGoTos(0, 0)), Lines{"end"});
  // The list is now goto "start", the conditional goto "end", label "end" and a label with an
  // empty name. The empty name is left out of the result, and the others keep the order in which
  // they first appear.
  facade.setRuleJump(0, 0, 0, "start");
  facade.setRuleLabel(0, 0, 3, "");
  EXPECT_EQ(LinesOf(facade.getGoTos(0, 0)), (Lines{"start", "end"}));
  EXPECT_EQ(facade.getRuleDescription(0, 0), "");
  facade.setRuleDescription(0, 0, "Split");
  EXPECT_EQ(facade.getRuleDescription(0, 0), "Split");
  // The facade hands out the list's own entry, not a copy, so the pointers must match. An index
  // outside an existing list gives null here, whereas the setters fail on it.
  EXPECT_EQ(facade.getRule(0, 0, 2), Rules()->GetEntry(2));
  EXPECT_EQ(facade.getRule(0, 0, 4), nullptr);
  EXPECT_EQ(facade.getRule(0, 0, -1), nullptr);
  EXPECT_EQ(&QVFacade::getStepMathEntry(3, Rules()), Rules()->GetEntry(3));
  EXPECT_TRUE(facade.translateToVarOrNumber(true, kZ9).isVar());
  // The range of 0 to 369 applies to variable indexes alone; as a plain number, -5 passes through
  // unchanged.
  EXPECT_EQ(facade.translateToVarOrNumber(false, -5).getNumberOrVarIndex(), -5);
}

// The last argument of moveRule is true for up and false for down, and a move swaps the rule with
// its neighbour.
TEST_F(RulesTest, RulesMoveByOnePlaceAndAreDeleted) {
  QVFacade& facade = WithRules();
  const Lines start = LinesOf(facade.getRules(0, 0));
  // None of these five calls may alter the list: the first rule cannot go up, the last cannot go
  // down, and 7, 4 and -1 name no rule in a list of four.
  facade.moveRule(0, 0, 0, true);
  facade.moveRule(0, 0, 3, false);
  facade.moveRule(0, 0, 7, true);
  facade.deleteRule(0, 0, 4);
  facade.deleteRule(0, 0, -1);
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)), start);
  facade.moveRule(0, 0, 0, false);
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)),
            (Lines{"if qq>3 then Goto \"end\"", "pp=1", "Label \"end\"", "Goto \"end\""}));
  // Rule 3 changes places with the label above it, so the jump now stands before its label; moving
  // does not mind what the rules refer to.
  facade.moveRule(0, 0, 3, true);
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)),
            (Lines{"if qq>3 then Goto \"end\"", "pp=1", "Goto \"end\"", "Label \"end\""}));
  facade.deleteRule(0, 0, 0);
  EXPECT_EQ(LinesOf(facade.getRules(0, 0)), (Lines{"pp=1", "Goto \"end\"", "Label \"end\""}));
}

TEST_F(RulesTest, TheConditionalSetterKeepsWhatItsValuesDoNotName) {
  QVFacade& facade = WithRules();
  // Kind 9 changes the condition only; comparator 6 keeps the one there.
  facade.setRuleConditional(0, 0, 1, 6, 9, true, kRR, false, 7, true, kGA, false, 1, false, 2,
                            "ignored");
  // The rule began as "if(qq>3)goto0003end". Both operands were replaced, while the comparator and
  // the jump with its label stayed, so the label argument had no effect.
  EXPECT_EQ(Stored(1), "if(rr>7)goto0003end");
  // Kind 0 sets the target and the value; a comparator beyond 5 keeps the
  // condition's.
  facade.setRuleConditional(0, 0, 1, 99, 0, true, kPP, false, 0, true, kQQ, false, 5, true, kGA,
                            "");
  // Comparator 99 leaves > in place, and the jump gives way to the assignment. Kind 0 has a single
  // value, so the trailing pair (true, kGA) is not stored.
  EXPECT_EQ(Stored(1), "if(pp>0)qq=5");
  // The other setters take the condition away.
  facade.setRuleAssigment(0, 0, 1, true, kQQ, false, 1);
  EXPECT_EQ(Stored(1), "qq=1");
}

TEST_F(RulesTest, WithoutRulesQueriesAreEmptyEditsDoNothingAndSettersFail) {
  QVFacade& facade = WithRules();
  EXPECT_EQ(LinesOf(facade.getRules(0, 1)), Lines{});
  EXPECT_EQ(LinesOf(facade.getGoTos(0, 1)), Lines{});
  EXPECT_EQ(facade.getRuleDescription(0, 1), "");
  // Compared again after the silent edits and the failing setters, so one check covers both
  // groups.
  const Lines before = Snapshot();
  facade.setRuleDescription(0, 1, "text");
  facade.moveRule(0, 1, 0, false);
  facade.deleteRule(0, 1, 0);
  // Even index 0 is out of bounds when there is no list. A setter rewrites an existing rule and
  // does not create one, which is why all seven are expected to fail alike.
  const std::function<void()> setters[] = {
      [&] { facade.setRuleAssigment(0, 1, 0, true, kPP, false, 1); },
      [&] { facade.setRuleExpression(0, 1, 0, true, kPP, true, kPP, false, 1, 1); },
      [&] {
        facade.setRuleConditional(0, 1, 0, 1, 0, true, kPP, false, 1, true, kPP, false, 1, false, 0,
                                  "");
      },
      [&] { facade.setRuleLabel(0, 1, 0, "x"); },
      [&] { facade.setRuleJump(0, 1, 0, "x"); },
      [&] { facade.setRuleExitAndExecute(0, 1, 0); },
      [&] { facade.setRuleExitAndIgnore(0, 1, 0); },
  };
  for (const auto& setter : setters) EXPECT_EQ(FailureOf(setter), "rule index out of bounds");
  // A failed setter must not leave an empty list behind, or the translator would no longer count
  // as having no rules.
  EXPECT_EQ(Rules(1), nullptr);
  EXPECT_EQ(Snapshot(), before);
  // With no list at all getRule fails, unlike the null it returns for a bad index in an existing
  // list, so callers have to handle both outcomes.
  EXPECT_EQ(FailureOf([&] { facade.getRule(0, 1, 0); }),
            "internal error: No rules in this translator with index '1' in preset with index '0' "
            "[getRule]");
  EXPECT_EQ(FailureOf([] { QVFacade::getStepMathEntry(0, nullptr); }), "rule index out of bounds");
}

TEST_F(RulesTest, FailuresNameWhatIsMissingAndChangeNothing) {
  QVFacade& facade = WithRules();
  const Lines before = Snapshot();
  // Each row pairs a call with its exact message. A translator index that is too high and a
  // negative one are reported in different words, while a missing preset reads the same either
  // way.
  const struct {
    std::function<void()> call;
    const char* failure;
  } cases[] = {
      {[&] { facade.getRules(2, 0); },
       "internal error: preset with index '2' not found [getTransMsgFromPreset]"},
      {[&] { facade.setRuleLabel(-1, 0, 0, "x"); },
       "internal error: preset with index '-1' not found [getTransMsgFromPreset]"},
      {[&] { facade.getGoTos(0, 2); },
       "internal error: Translator with index '2' not found [getTransMsgFromPreset]"},
      {[&] { facade.moveRule(0, -1, 0, true); },
       "internal error: Translator list for Translator with index '-1', in preset with index "
       "'0' not found [getTransMsgFromPreset]"},
      {[&] { facade.setRuleJump(0, 0, 4, "x"); }, "rule index out of bounds"},
      {[&] { facade.setRuleExitAndExecute(0, 0, -1); }, "rule index out of bounds"},
      {[&] { facade.setRuleAssigment(0, 0, 0, true, 370, false, 1); },
       "internal error: variable index '370' is outside 0 to 369 [setRuleAssigment]"},
      {[&] { facade.setRuleAssigment(0, 0, 0, true, kPP, true, -1); },
       "internal error: variable index '-1' is outside 0 to 369 [setRuleAssigment]"},
      {[&] { facade.setRuleExpression(0, 0, 0, true, kPP, true, kPP, true, 1000, 1); },
       "internal error: variable index '1000' is outside 0 to 369 [setRuleExpression]"},
      {[&] {
         facade.setRuleConditional(0, 0, 0, 1, 1, true, 370, false, 1, true, kPP, true, kPP, false,
                                   1, "");
       },
       "internal error: variable index '370' is outside 0 to 369 [setRuleConditional]"},
      {[&] {
         // Kind 1 stores the second value, so its index 400 is checked although the operands
         // before it are valid.
         facade.setRuleConditional(0, 0, 0, 1, 1, true, kPP, false, 1, true, kPP, true, kPP, true,
                                   400, "");
       },
       "internal error: variable index '400' is outside 0 to 369 [setRuleConditional]"},
      {[&] { facade.translateToVarOrNumber(true, 370); },
       "internal error: variable index '370' is outside 0 to 369 [translateToVarOrNumber]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.failure);
  // Has to come before the next edit, which succeeds and changes rule 0.
  EXPECT_EQ(Snapshot(), before);
  // An operand that the kind does not store is not looked at.
  facade.setRuleConditional(0, 0, 0, 1, 12, true, kPP, false, 1, true, 999, true, 999, true, 999,
                            "");
  EXPECT_EQ(Stored(0), "if(pp==1)execute");
}

// The rule list as the model classes edit it: new rules, a line parsed
// into a rule (default rules filling the gap), code parsed into the whole
// list; a translator without rules gets a list first.
TEST_F(RulesTest, TheModelClassesAddRulesAndParseLinesAndCode) {
  QVFacade& facade = WithRules();
  EXPECT_EQ(facade.getRuleCount(0, 0), 4);
  EXPECT_EQ(facade.getRuleDisplayText(0, 0, 2), Rules()->GetEntry(2)->GetDisplayText());
  EXPECT_EQ(facade.getRuleDisplayText(0, 0, 4), std::nullopt);
  EXPECT_EQ(facade.copyOfRule(0, 0, 4), nullptr);
  EXPECT_EQ(facade.copyOfRule(0, 0, 0)->ExportToString(), "pp=1");

  EXPECT_EQ(facade.getRuleCount(0, 1), 0);
  EXPECT_EQ(facade.getRuleDisplayText(0, 1, 0), std::nullopt);
  // Kind 14 is refused, and the refusal comes without creating a list for the translator.
  EXPECT_FALSE(facade.addRule(0, 1, 0, false, 14));
  EXPECT_EQ(Rules(1), nullptr);
  // Index 9 lies far beyond the empty list, yet the new rule ends up as entry 0 and no gap is
  // filled, unlike with parseRuleLine below.
  EXPECT_TRUE(facade.addRule(0, 1, 9, true, StepMathOp::Execute));
  EXPECT_EQ(Rules(1)->GetEntry(0)->comparator, StepMathComp::Equal);

  // The list holds one rule, so parsing into index 3 first adds default rules at 1 and 2, giving
  // four in all.
  facade.parseRuleLine(0, 1, 3, "qq=qq+1");
  EXPECT_EQ(facade.getRuleCount(0, 1), 4);
  EXPECT_EQ(Rules(1)->GetEntry(3)->ExportToString(), "qq=qq+1");
  // The list grows before the line is parsed: from four rules to six, with a default at 4 and the
  // unparsable rule at 5. That rule stays and keeps its error text, which is also the failure
  // reported.
  const std::string failure = FailureOf([&] { facade.parseRuleLine(0, 1, 5, "qq=="); });
  ASSERT_EQ(facade.getRuleCount(0, 1), 6);
  EXPECT_EQ(failure, Rules(1)->GetEntry(5)->GetParseError());
  // Rules out that both sides of the comparison above were merely "(none)".
  EXPECT_NE(failure, "(none)");

  // Replaces the whole list, so six rules become two. The returned lines are the errors, and none
  // are expected here.
  EXPECT_EQ(LinesOf(facade.setRulesCode(0, 1, "pp=2\nrr=pp*2")), Lines{});
  EXPECT_EQ(facade.getRuleCount(0, 1), 2);
  // A bad line is reported but does not discard the good ones: "pp=2" remains as the only rule.
  EXPECT_NE(LinesOf(facade.setRulesCode(0, 1, "pp=2\nnonsense")), Lines{});
  EXPECT_EQ(facade.getRuleCount(0, 1), 1);
}

TEST_F(RulesTest, TheModelClassesEditsFailBeforeTheyChangeAnything) {
  QVFacade& facade = WithRules();
  const Lines before = Snapshot();
  EXPECT_EQ(FailureOf([&] { facade.parseRuleLine(0, 0, -1, "pp=1"); }),
            "Internal error: no rule with index -1");
  // Preset 5 does not exist either, yet the message is about the rule, which shows that the rule
  // index is checked before the preset is looked up.
  EXPECT_EQ(FailureOf([&] { facade.parseRuleLine(5, 0, -1, "pp=1"); }),
            "Internal error: no rule with index -1");
  EXPECT_EQ(FailureOf([&] { facade.addRule(0, 2, 0, false, 0); }),
            "internal error: Translator with index '2' not found [getTransMsgFromPreset]");
  EXPECT_EQ(FailureOf([&] { facade.setRulesCode(1, 0, "pp=1"); }),
            "internal error: preset with index '1' not found [getTransMsgFromPreset]");
  EXPECT_EQ(FailureOf([&] { facade.getRuleCount(0, -1); }),
            "internal error: Translator list for Translator with index '-1', in preset with index "
            "'0' not found [getTransMsgFromPreset]");
  // One comparison at the end suffices, since a change by any of the calls above would still show
  // here.
  EXPECT_EQ(Snapshot(), before);
}

}  // namespace
}  // namespace apptest
