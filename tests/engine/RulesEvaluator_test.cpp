/*
 * Runs stored rule lists against an event and checks the variables, result and log lines they
 * leave. A list is built as stored text, read into a TTransStepMath and executed on the fixture's
 * event, where rules use the event's locals and the globals in params. The result 0 lets the
 * outgoing action run and 1 skips it. The event lives for a whole test, so variables carry over
 * between runs unless a test resets them.
 */
#include "engine/RulesEvaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransStepMath.h"
#include "engine/TransStringField.h"

namespace {

struct RuleLine {
  std::string text;
  int preset;
  int translator;
  int rule;
};

// Keeps the rule lines in order of arrival and drops the other log calls. Lines add up over
// several runs, so a test that checks runs separately must clear them in between.
class RuleLogRecorder : public TLogListener {
 public:
  void OnLogMsg(const std::string&) override {}
  void OnLogInAction(const std::string&, TTransType, TPresetHandler*, int, int) override {}
  void OnLogOutAction(const std::string&, TTransType, TPresetHandler*, int, int) override {}
  void OnLogRule(const std::string& text, TPresetHandler*, int preset, int translator,
                 int rule) override {
    lines.push_back({text, preset, translator, rule});
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const RuleLine& line : lines) result.push_back(line.text);
    return result;
  }
  std::vector<RuleLine> lines;
};

class RulesEvaluator : public ::testing::Test {
 protected:
  RulesEvaluator() {
    event.globalParams = params.get();
    event.presetIndex = 3;
    event.translatorIndex = 7;
  }

  void logRules() {
    params->setLogListener(&recorder);
    params->setLogRules(1);
  }

  // The list of the stored rules.
  static std::unique_ptr<TTransStepMath> list(const std::vector<std::string>& stored) {
    // The stored form is the tag StMa, the description's length in four hexadecimal digits (0000
    // for none), the rule count in four more, then the rules with nothing between them. A list of
    // two rules starts with StMa00000002.
    std::string text = "StMa0000" + IntToHexLen(static_cast<int>(stored.size()), 4, 4);
    for (const std::string& rule : stored) text += rule;
    auto rules = std::make_unique<TTransStepMath>();
    rules->ImportFromString(text);
    return rules;
  }

  int32_t run(const std::vector<std::string>& stored) { return list(stored)->Execute(event); }

  int32_t local(const char* name) const {
    return event.localVars[static_cast<size_t>(getVariableIndex(name))];
  }
  int32_t global(const char* name) const {
    // Globals start at variable index 10: ga is 10 and lands at 0, z9 is 369 and lands at 359. A
    // local's name would give a negative number, which becomes a huge size_t.
    return params->globalVars[static_cast<size_t>(getVariableIndex(name) - 10)].load();
  }

  std::unique_ptr<TGlobalTranslateParams> params = std::make_unique<TGlobalTranslateParams>();
  TIncomingActionParams event{};
  RuleLogRecorder recorder;
};

// One StepMathCompute call. Operation 0 takes the first operand, 1 to 4 are + - * / and 5 to 7 are
// | & ^.
struct ComputeCase {
  TTransStepMathOp operation;
  int32_t first;
  int32_t second;
  int32_t result;
};

// Overflow keeps the low 32 bits: 65536 * 65536 is 2^32, which leaves 0. Division truncates toward
// zero, so -7 / 2 is -3. The two divisions that C++ leaves undefined have fixed results: a zero
// divisor gives 0, and INT_MIN / -1 gives INT_MIN.
TEST(RulesArithmetic, EveryOperatorWrapsAndNeverTraps) {
  const std::vector<ComputeCase> cases = {
      {0, 42, 7, 42},
      {1, 2, 3, 5},
      {1, INT_MAX, 1, INT_MIN},
      {1, INT_MIN, -1, INT_MAX},
      {1, INT_MAX, INT_MAX, -2},
      {2, 2, 3, -1},
      {2, INT_MIN, 1, INT_MAX},
      {2, INT_MAX, -1, INT_MIN},
      {2, 0, INT_MIN, INT_MIN},
      {3, -6, 7, -42},
      {3, 65536, 65536, 0},
      {3, INT_MAX, 2, -2},
      {3, INT_MIN, -1, INT_MIN},
      {3, 0x12345, 0x54321, static_cast<int32_t>(0x12345u * 0x54321u)},
      {4, 10, 0, 0},
      {4, INT_MIN, 0, 0},
      {4, -7, 2, -3},
      {4, 7, -2, -3},
      {4, -7, -2, 3},
      {4, INT_MIN, -1, INT_MIN},
      {4, INT_MIN, 1, INT_MIN},
      {4, INT_MAX, -1, -INT_MAX},
      {5, 0x0F, 0xF0, 0xFF},
      {5, INT_MIN, 1, INT_MIN + 1},
      {6, -1, 0x7F, 0x7F},
      {6, INT_MIN, -1, INT_MIN},
      {7, -1, 0x0F, -16},
      {7, INT_MIN, INT_MAX, -1},
  };
  for (const ComputeCase& c : cases) {
    EXPECT_EQ(StepMathCompute(c.operation, c.first, c.second), c.result)
        << c.operation << " " << c.first << " " << c.second;
  }
}

TEST(RulesArithmetic, ComparisonsAreSigned) {
  struct Case {
    int32_t left, right;
    bool expected[6];  // <= == != >= < >
  };
  const std::vector<Case> cases = {
      {-1, 1, {true, false, true, false, true, false}},
      {1, 1, {true, true, false, true, false, false}},
      {INT_MAX, INT_MIN, {false, false, true, true, false, true}},
  };
  for (const Case& c : cases) {
    for (int comparator = 0; comparator < 6; ++comparator) {
      EXPECT_EQ(StepMathCompare(comparator, c.left, c.right), c.expected[comparator])
          << c.left << CompToString(comparator) << c.right;
    }
    // 6 marks a rule without a condition, yet it compares as false here. A caller must therefore
    // recognise an unconditional rule before it compares.
    EXPECT_FALSE(StepMathCompare(6, c.left, c.right));
    EXPECT_FALSE(StepMathCompare(7, c.left, c.right));
    EXPECT_FALSE(StepMathCompare(-1, c.left, c.right));
  }
}

struct StoreCase {
  std::string rule;
  int32_t ppBefore;
  int32_t ppAfter;
};

TEST_F(RulesEvaluator, AssignmentsAndExpressionsStoreTheirValue) {
  const std::vector<StoreCase> cases = {
      {"pp=10/0", 5, 0},
      {"pp=-7/2", 5, -3},
      {"pp=-2147483648/-1", 5, INT_MIN},
      {"pp=2147483647+1", 5, INT_MIN},
      {"pp=pp+pp", 21, 42},
      {"pp=pp*pp", 65536, 0},
      {"pp=pp-1", INT_MIN, INT_MAX},
      {"pp=pp/pp", 0, 0},
      {"pp=pp^-1", 0, -1},
      {"if(pp<1)pp=100", -1, 100},
      {"if(pp<1)pp=100", 1, 1},
      {"if(pp!=pp)pp=100", 1, 1},
  };
  for (const StoreCase& c : cases) {
    event.localVars[1] = c.ppBefore;
    run({c.rule});
    EXPECT_EQ(local("pp"), c.ppAfter) << c.rule;
  }
}

// A number target names the variable with that index, so 5=3 writes tt. The value 9 passes from pp
// to ga, z9 gets 9 + 1 = 10, and xx copies it.
TEST_F(RulesEvaluator, TargetsReachLocalsGlobalsAndNumberedVariablesOnly) {
  event.localVars[1] = 9;
  run({"ga=pp", "z9=ga+1", "xx=z9", "5=3", "oo=ga"});
  EXPECT_EQ(global("ga"), 9);
  EXPECT_EQ(global("z9"), 10);
  EXPECT_EQ(local("xx"), 10);
  EXPECT_EQ(local("tt"), 3);
  EXPECT_EQ(local("oo"), 9);

  // A number target outside 0 to 369, or a corrupt variable index, stores
  // nothing anywhere.
  TIncomingActionParams before = event;
  for (const char* rule : {"400=7", "-1=7", "370=7", "2147483647=7", "-2147483648=7"}) {
    run({rule});
  }
  // The bad index is put straight into an entry. The 1 returned belongs to a single entry and is
  // not the list's result, which is 0 for plain assignments.
  TTransStepMathEntry corrupt;
  corrupt.target = TVarOrNumber(true, 999);
  corrupt.first = TVarOrNumber(false, 7);
  EXPECT_EQ(corrupt.Execute(event), 1);
  corrupt.target = TVarOrNumber(true, -5);
  EXPECT_EQ(corrupt.Execute(event), 1);
  EXPECT_EQ(event.localVars, before.localVars);
  for (int i = 0; i < GlobalVariableCount; ++i) {
    EXPECT_EQ(params->globalVars[static_cast<size_t>(i)].load(), i == 0 ? 9 : (i == 359 ? 10 : 0));
  }
}

// With a null globalParams, ga reads as 0, so pp becomes 1 and not 6. The fixture still owns
// params, so the untouched 5 can be checked.
TEST_F(RulesEvaluator, WithoutTranslateParametersGlobalsReadZeroAndAreNotWritten) {
  event.globalParams = nullptr;
  params->globalVars[0].store(5);
  run({"pp=ga+1", "ga=9"});
  EXPECT_EQ(local("pp"), 1);
  EXPECT_EQ(global("ga"), 5);
}

struct FlowCase {
  std::vector<std::string> rules;
  int32_t pp;
  int32_t result;
  // Locals qq, rr, ss, tt after the run.
  std::vector<int32_t> after;
};

// A skip may run past the end, which ends the list with 0 like a normal end. The first exit rule
// reached decides the result, so execute before noexecute gives 0. Labels match without regard to
// case. In the loop rr goes 3, 2, 1, 0 while qq counts three passes; then the jump's condition
// fails and noexecute returns 1.
TEST_F(RulesEvaluator, JumpsSkipsAndExitsSteerTheRun) {
  const std::vector<FlowCase> cases = {
      {{"qq=1", "rr=2"}, 0, 0, {1, 2, 0, 0}},
      {{"skip", "qq=1", "rr=1"}, 0, 0, {0, 1, 0, 0}},
      {{"sk2ip", "qq=1", "rr=1", "ss=1"}, 0, 0, {0, 0, 1, 0}},
      {{"qq=1", "skip"}, 0, 0, {1, 0, 0, 0}},
      {{"skip", "qq=1"}, 0, 0, {0, 0, 0, 0}},
      {{"sk2ip", "qq=1"}, 0, 0, {0, 0, 0, 0}},
      {{"if(pp==1)skip", "qq=1", "rr=1"}, 0, 0, {1, 1, 0, 0}},
      {{"if(pp==1)skip", "qq=1", "rr=1"}, 1, 0, {0, 1, 0, 0}},
      {{"ifpp==1sn", "qq=1", "rr=1"}, 1, 0, {0, 1, 0, 0}},
      {{"execute", "noexecute", "qq=1"}, 0, 0, {0, 0, 0, 0}},
      {{"qq=1", "noexecute", "rr=1"}, 0, 1, {1, 0, 0, 0}},
      {{"if(pp>0)noexecute", "qq=1"}, 0, 0, {1, 0, 0, 0}},
      {{"if(pp>0)noexecute", "qq=1"}, 1, 1, {0, 0, 0, 0}},
      {{"goto0001a", "qq=1", "label0001a", "rr=1"}, 0, 0, {0, 1, 0, 0}},
      {{"goto0001A", "qq=1", "label0001a", "rr=1"}, 0, 0, {0, 1, 0, 0}},
      {{"if(pp==1)goto0001a", "qq=1", "label0001a", "rr=1"}, 0, 0, {1, 1, 0, 0}},
      // The last matching label wins.
      {{"goto0001a", "label0001a", "qq=1", "label0001a", "rr=1"}, 0, 0, {0, 1, 0, 0}},
      // A label with a condition is still a target.
      {{"goto0001a", "qq=1", "if(pp==9)label0001a", "rr=1"}, 0, 0, {0, 1, 0, 0}},
      // Only label rules are targets; a missing one ends the run with 0.
      {{"label0001b", "goto0001a", "qq=1"}, 0, 0, {0, 0, 0, 0}},
      {{"qq=1", "goto0001z", "rr=1", "noexecute"}, 0, 0, {1, 0, 0, 0}},
      // A backward jump as a loop: count rr down from 3.
      {{"rr=3", "label0004loop", "qq=qq+1", "rr=rr-1", "if(rr>0)goto0004loop", "noexecute"},
       0,
       1,
       {3, 0, 0, 0}},
      {{"5=3", "if(tt==3)noexecute"}, 0, 1, {0, 0, 0, 3}},
  };
  for (const FlowCase& c : cases) {
    event.localVars = {};
    event.localVars[1] = c.pp;
    std::string name;
    for (const std::string& rule : c.rules) name += rule + ";";
    EXPECT_EQ(run(c.rules), c.result) << name;
    EXPECT_EQ((std::vector<int32_t>{local("qq"), local("rr"), local("ss"), local("tt")}), c.after)
        << name;
  }
}

// The body runs once before the first jump and once after each permitted one, so qq ends at the
// limit plus 1. The next goto is refused, logged as a missing destination, and ends the run before
// noexecute is reached.
TEST_F(RulesEvaluator, AnEndlessLoopStopsAfterTheJumpLimitAndRunsTheOutgoingAction) {
  logRules();
  EXPECT_EQ(run({"label0001a", "qq=qq+1", "goto0001a", "noexecute"}), 0);
  EXPECT_EQ(local("qq"), MaxStepMathJumps + 1);
  const std::vector<std::string> texts = recorder.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Infinite Loop detected!");
  EXPECT_EQ(texts.back(), "Error: Cannot find jump destination: \"a\"");
  int gotoLines = 0;
  for (const std::string& text : texts) gotoLines += text == "Goto \"a\"";
  EXPECT_EQ(gotoLines, MaxStepMathJumps);
}

// A goto scans the list and counts each label that matches. The jump lands on the second label,
// behind qq=qq+1, which therefore runs once. At two counts for each goto, half the limit's number
// of jumps succeed.
TEST_F(RulesEvaluator, EveryMatchingLabelCountsAJump) {
  logRules();
  EXPECT_EQ(run({"label0001a", "qq=qq+1", "label0001A", "goto0001a"}), 0);
  EXPECT_EQ(local("qq"), 1);
  std::vector<std::string> texts = recorder.texts();
  int gotoLines = 0;
  for (const std::string& text : texts) gotoLines += text == "Goto \"a\"";
  EXPECT_EQ(gotoLines, MaxStepMathJumps / 2);
  // Both labels of the last scan are past the limit.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{"Infinite Loop detected!", "Infinite Loop detected!",
                                      "Error: Cannot find jump destination: \"a\""}));
}

TEST_F(RulesEvaluator, TheJumpCounterStartsAgainForEveryRun) {
  // 59999 jumps a run: two runs together pass the limit, each alone does not.
  auto loop = list({"label0001a", "qq=qq+1", "if(qq<60000)goto0001a"});
  for (int i = 0; i < 2; ++i) {
    event.localVars = {};
    EXPECT_EQ(loop->Execute(event), 0);
    EXPECT_EQ(local("qq"), 60000);
  }
}

// A condition is logged only when it holds, so if(pp==0)rr=9 leaves no line. Skips and exits add
// their own line only when unconditional, while assignments and expressions also log a value. That
// value is the target read back, and a number target reads as itself: 5=2 stores 2 in tt but logs
// 5.
TEST_F(RulesEvaluator, TheRuleLogShowsConditionsValuesAndUnconditionalActions) {
  logRules();
  event.localVars[1] = 1;
  EXPECT_EQ(run({"if(pp>0)qq=pp+1", "pp=7", "skip", "rr=1", "if(pp==7)skip", "ss=1",
                 "if(pp==0)rr=9", "goto0001e", "label0001e", "400=7", "qq=qq", "5=2",
                 "if(pp==7)label0001x", "execute", "noexecute"}),
            0);
  EXPECT_EQ(recorder.texts(),
            (std::vector<std::string>{
                "condition satisfied: if pp>0 then qq=pp+1",
                "expression: (if pp>0 then qq=pp+1) = 2", "assignment: (pp=7) = 7",
                "skip next rule", "condition satisfied: if pp==7 then skip next rule", "Goto \"e\"",
                "assignment: (400=7) = 400", "assignment: (qq=qq) = 2", "assignment: (5=2) = 5",
                "condition satisfied: if pp==7 then Label \"x\"",
                "exit rules, execute Outgoing Action"}));
  for (const RuleLine& line : recorder.lines) {
    EXPECT_EQ(line.preset, 3);
    EXPECT_EQ(line.translator, 7);
    EXPECT_EQ(line.rule, -1);
  }
  recorder.lines.clear();
  EXPECT_EQ(run({"if(pp>0)noexecute"}), 1);
  EXPECT_EQ(recorder.texts(),
            (std::vector<std::string>{"condition satisfied: if pp>0 then exit rules, skip Outgoing "
                                      "Action"}));
  recorder.lines.clear();
  EXPECT_EQ(run({"sk2ip", "pp=1", "pp=2", "noexecute"}), 1);
  EXPECT_EQ(recorder.texts(),
            (std::vector<std::string>{"skip next 2 rules", "exit rules, skip Outgoing Action"}));
}

// Both the flag and the listener are needed: the first run has the flag at its default, the second
// has a null listener. The goto without a label covers the error line too.
TEST_F(RulesEvaluator, NothingIsLoggedWhileTheRuleLogIsOff) {
  params->setLogListener(&recorder);
  run({"if(pp==0)qq=1", "goto0001z"});
  params->setLogRules(1);
  params->setLogListener(nullptr);
  run({"if(pp==0)qq=1", "goto0001z"});
  EXPECT_TRUE(recorder.lines.empty());
  EXPECT_EQ(local("qq"), 1);
}

}  // namespace
