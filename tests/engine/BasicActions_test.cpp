// The basic actions: processing switch ("EnDi"), preset change ("Pres") and
// none ("None"): stored forms and their errors, display texts, registration,
// copies, matching as triggers with their logs, and execution.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/NoneAction.h"
#include "engine/PresetChangeAction.h"
#include "engine/ProcessingSwitchAction.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransList.h"

namespace {

constexpr int kPP = 1;   // variable index of pp
// The two indexes stand for the two places a variable can live. In these tests pp is set in the
// local variables at index 1, and ga in the global ones at index 10 - 10 = 0.
constexpr int kGA = 10;  // ga

TVarOrNumber number(int32_t value) { return TVarOrNumber(false, value); }
TVarOrNumber variable(int32_t index) { return TVarOrNumber(true, index); }

// Returns the message of the exception so that it can be compared like any other value. If nothing
// is thrown, the marker text makes the comparison fail with a readable reason.
std::string thrownBy(TTransAction& action, const std::string& text) {
  try {
    action.importFromString(text);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Keeps the logged texts and their types in parallel vectors, in the order of the calls, with
// incoming and outgoing apart. Plain messages and rule logs are dropped because no test here looks
// at them.
class RecordingLog : public TLogListener {
 public:
  void OnLogMsg(const std::string&) override {}
  void OnLogInAction(const std::string& text, TTransType type, TPresetHandler*, int, int) override {
    in.push_back(text);
    inTypes.push_back(type);
  }
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler*, int,
                      int) override {
    out.push_back(text);
    outTypes.push_back(type);
  }
  void OnLogRule(const std::string&, TPresetHandler*, int, int, int) override {}

  std::vector<std::string> in;
  std::vector<TTransType> inTypes;
  std::vector<std::string> out;
  std::vector<TTransType> outTypes;
};

// Stores each flag it is told, so a test can check both how often listeners were called and in
// which order.
class CountingEnabledListener : public TEngineEnabledListener {
 public:
  void OnEngineEnabled(int32_t flag) override { flags.push_back(flag); }
  std::vector<int32_t> flags;
};

// Stands in for the project that carries out preset changes. It only records the requests; the
// sender is kept as a bare pointer, to be compared for identity while the action still lives.
class RecordingPresetChanges : public TEngineEnabledCallback {
 public:
  struct Request {
    TTransAction* sender;
    TPresetChangeType type;
    std::string name;
    int32_t number;
  };
  void DoPresetActiveChange(TTransAction* sender, TPresetChangeType type, const std::string& name,
                            int32_t number) override {
    requests.push_back({sender, type, name, number});
  }
  std::vector<Request> requests;
};

// ---- Registration

TEST(BasicActionsRegistry, EachCodeMakesItsClassWithItsTypeContextAndDefaults) {
  struct Case {
    std::string code;
    TTransType type;
    TExecuteContext context;
    std::string defaultForm;
  };
  // The last column is what a freshly created action writes, and so fixes the defaults: "EnDi00"
  // is disable, and "Pres090000" is the deactivation of this preset with an empty name.
  const Case cases[] = {{"EnDi", ttSpecial, 0, "EnDi00"},
                        {"Pres", ttPresetChange, 3, "Pres090000"},
                        {"None", ttNone, 0, "None"}};
  for (const Case& c : cases) {
    for (int incoming : {0, 1}) {
      // The factory hands ownership to the caller. Both directions are tried because an action is
      // made for one of them and has to report it back.
      std::unique_ptr<TTransAction> action(CreateTransAction(c.code, incoming));
      ASSERT_NE(nullptr, action) << c.code;
      EXPECT_EQ(c.type, action->getActionType()) << c.code;
      EXPECT_EQ(c.context, action->getOutgoingContext()) << c.code;
      EXPECT_EQ(3, action->getProperties()) << c.code;
      EXPECT_EQ(incoming, action->isIncoming()) << c.code;
      EXPECT_EQ(c.defaultForm, action->exportToString()) << c.code;
      EXPECT_EQ(c.type, getTransActionTypeFromMagic(c.code)) << c.code;
    }
  }
}

// ---- Processing switch

TEST(EnableAction, StoredFormsReadAndWriteTheType) {
  struct Case {
    std::string text;
    TTransEnableType type;
    std::string written;
    std::string display;
  };
  // The code is read without regard to case and written back in its normal spelling. Text after
  // the two type digits is left alone: "EnDi01rest" consumes 6 characters, so a caller can go on
  // reading from there.
  const Case cases[] = {{"EnDi00", EnableTypeDisable, "EnDi00", "Disable Processing"},
                        {"EnDi01", EnableTypeEnable, "EnDi01", "Enable Processing"},
                        {"endi02", EnableTypeProjectOpened, "EnDi02", "Project Opened"},
                        {"EnDi01rest", EnableTypeEnable, "EnDi01", "Enable Processing"}};
  for (const Case& c : cases) {
    TTransEnableAction action(1);
    EXPECT_EQ(6, action.importFromString(c.text)) << c.text;
    EXPECT_EQ(c.type, action.GetEnableType()) << c.text;
    EXPECT_EQ(c.written, action.exportToString()) << c.text;
    EXPECT_EQ(c.display, action.getDisplayText()) << c.text;
  }
}

TEST(EnableAction, BadStringsThrowAndChangeNothing) {
  // The strings fail in different ways: a type past 02, a single digit, no digits, digits out of
  // range or not digits at all, a wrong code and a text shorter than the code. The action starts
  // as enable, which differs from the default disable, so a reset during a failed import would
  // show as well.
  for (const char* text : {"EnDi03", "EnDi1", "EnDi", "EnDiFF", "EnDizz", "EnDx01", "En"}) {
    TTransEnableAction action(0, EnableTypeEnable);
    EXPECT_EQ("corrupt enable/disable action", thrownBy(action, text)) << text;
    EXPECT_EQ(EnableTypeEnable, action.GetEnableType()) << text;
  }
}

TEST(EnableAction, CopiesKeepTheTypeAndOtherClassesChangeNothing) {
  TTransEnableAction original(1, EnableTypeProjectOpened);
  std::unique_ptr<TTransAction> clone(original.clone());
  EXPECT_EQ("EnDi02", clone->exportToString());
  EXPECT_EQ(1, clone->isIncoming());
  TTransEnableAction target(0, EnableTypeDisable);
  target.assign(original);
  EXPECT_EQ(EnableTypeProjectOpened, target.GetEnableType());
  // Assigning from another action class is silently ignored and does not throw, so the type copied
  // two lines above must remain.
  target.assign(TTransNoneAction(0));
  EXPECT_EQ(EnableTypeProjectOpened, target.GetEnableType());
}

TEST(EnableAction, TheTriggerMatchesTheEventValueOfItsTypeAndLogsIt) {
  TGlobalTranslateParams params;
  RecordingLog log;
  params.setLogListener(&log);
  params.setLogIncoming(1);
  TIncomingActionParams event{};
  event.type = ttSpecial;
  event.globalParams = &params;
  const std::string texts[] = {"Disable Processing", "Enable Processing", "Project Opened"};
  for (int type = 0; type <= 2; ++type) {
    TTransEnableAction trigger(1, static_cast<TTransEnableType>(type));
    for (int value = 0; value <= 2; ++value) {
      event.value = value;
      // Only the three combinations with equal type and value match. A failed match logs nothing,
      // which is why the log holds each text exactly once and in the order of the types.
      EXPECT_EQ(type == value ? 1 : 0, trigger.matches(event)) << type << " " << value;
    }
  }
  EXPECT_EQ((std::vector<std::string>(std::begin(texts), std::end(texts))), log.in);
}

TEST(EnableAction, ExecutionSwitchesProcessingAndLogsTheNewState) {
  TGlobalTranslateParams params;
  RecordingLog log;
  CountingEnabledListener listener;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  params.AddEngineEnabledListener(&listener);
  _TOutgoingActionParams call;
  call.globalParams = &params;

  TTransEnableAction disable(0, EnableTypeDisable);
  TTransEnableAction enable(0, EnableTypeEnable);
  EXPECT_EQ(1, disable.execute(call));
  EXPECT_EQ(0, params.isEnabled());
  EXPECT_EQ(1, disable.execute(call));  // no change: listeners not told again
  EXPECT_EQ(1, enable.execute(call));
  EXPECT_EQ(1, params.isEnabled());
  // Listeners hear about changes only, so the repeated disable adds no flag. The log has three
  // entries for the same calls, because it records each execution.
  EXPECT_EQ((std::vector<int32_t>{0, 1}), listener.flags);
  EXPECT_EQ((std::vector<std::string>{"disabled processing", "disabled processing",
                                      "enabled processing"}),
            log.out);
  EXPECT_EQ((std::vector<TTransType>{ttSpecial, ttSpecial, ttSpecial}), log.outTypes);

  // Project Opened makes sense as a trigger only. Executing it throws, and the switch must keep
  // its last state, which the final check confirms.
  TTransEnableAction opened(0, EnableTypeProjectOpened);
  try {
    opened.execute(call);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ("Wrong type for Outgoing TTransEnableAction", e.what());
  }
  EXPECT_EQ(1, params.isEnabled());
}

// ---- Preset change

TEST(PresetChangeAction, StoredFormsReadTheTypeWithItsNameOrNumber) {
  struct Case {
    std::string text;
    int consumed;
    TPresetChangeType type;
    std::string name;
    std::string number;
    std::string written;
  };
  // What follows the two type digits depends on the type. Numbered kinds take two characters,
  // either a number or a variable name: "Pres05pp" is 4 + 2 + 2 = 8 characters. The other kinds
  // take a four-digit length and then that many characters of name, so "pres040005IntroXYZ"
  // consumes 4 + 2 + 4 + 5 = 15 and leaves "XYZ".
  const Case cases[] = {
      {"Pres000000", 10, PresetChangeActivateOnlyNext, "", "0", "Pres000000"},
      {"Pres010000", 10, PresetChangeActivateOnlyPrevious, "", "0", "Pres010000"},
      {"Pres020005Intro", 15, PresetChangeActivateOnlyNamed, "Intro", "0", "Pres020005Intro"},
      {"Pres0312", 8, PresetChangeActivateOnlyNumbered, "", "12", "Pres0312"},
      {"pres040005IntroXYZ", 15, PresetChangeActivateNamed, "Intro", "0", "Pres040005Intro"},
      {"Pres05pp", 8, PresetChangeActivateNumbered, "", "pp", "Pres05pp"},
      {"Pres0512", 8, PresetChangeActivateNumbered, "", "12", "Pres0512"},
      {"Pres060003End", 13, PresetChangeDeactivateNamed, "End", "0", "Pres060003End"},
      {"Pres07-1", 8, PresetChangeDeactivateNumbered, "", "-1", "Pres07-1"},
      {"Pres080000", 10, PresetChangeThisActivated, "", "0", "Pres080000"},
      {"Pres090000", 10, PresetChangeThisDeactivated, "", "0", "Pres090000"},
  };
  for (const Case& c : cases) {
    // The action starts with the name "old", so the rows that expect an empty name also show that
    // an import clears what was there before.
    TTransPresetChangeAction action(1, PresetChangeActivateNamed, "old", number(0));
    EXPECT_EQ(c.consumed, action.importFromString(c.text)) << c.text;
    EXPECT_EQ(c.type, action.GetPresetChangeType()) << c.text;
    EXPECT_EQ(c.name, action.GetPresetName()) << c.text;
    EXPECT_EQ(c.number, varOrNumberToString(action.GetPresetNumber())) << c.text;
    EXPECT_EQ(c.written, action.exportToString()) << c.text;
  }
  EXPECT_TRUE(IsNumberedPresetChangeType(3));
  EXPECT_FALSE(IsNumberedPresetChangeType(4));
}

TEST(PresetChangeAction, BadStringsThrowAndChangeNothing) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The error depends on where reading fails. A bad code or type, a bad number, or nothing at all
  // after the type gives the action's own message. Once something follows a named type, a fault in
  // the length or the name is reported by the string reader as "Wrong string format". "Pres0A0000"
  // is just past the last type, 09.
  const Case cases[] = {
      {"Pres05", "corrupt preset change action"},
      {"Pres0A0000", "corrupt preset change action"},
      {"PresFF0000", "corrupt preset change action"},
      {"Pres05++", "corrupt preset change action"},
      {"Prex040000", "corrupt preset change action"},
      {"Pres04", "corrupt preset change action"},
      {"Pres04zz", "Wrong string format"},
      {"Pres0409abc", "Wrong string format"},
  };
  for (const Case& c : cases) {
    TTransPresetChangeAction action(0, PresetChangeActivateNamed, "Keep", number(0));
    EXPECT_EQ(c.error, thrownBy(action, c.text)) << c.text;
    // Type, name and number are compared together through the stored form, so an import that fails
    // halfway must not have changed even one of them.
    EXPECT_EQ("Pres040004Keep", action.exportToString()) << c.text;
  }
}

TEST(PresetChangeAction, DisplayTextsNameThePresetOrItsNumber) {
  struct Case {
    TPresetChangeType type;
    TVarOrNumber number;
    std::string outgoing;
    std::string incoming;
  };
  // The name contains "%s" to show that it is inserted as plain text and never read as a format.
  // Variables appear by their names, not by their values. Only the last two rows differ between
  // the directions, since a trigger describes an event and an output an instruction.
  const Case cases[] = {
      {0, number(2), "activate only next preset", "activate only next preset"},
      {1, number(2), "activate only previous preset", "activate only previous preset"},
      {2, number(2), "activate only preset \"In%s\"", "activate only preset \"In%s\""},
      {3, number(2), "activate only preset number 2", "activate only preset number 2"},
      {4, number(2), "activate preset \"In%s\"", "activate preset \"In%s\""},
      {5, variable(kPP), "activate preset number pp", "activate preset number pp"},
      {6, number(2), "deactivate preset \"In%s\"", "deactivate preset \"In%s\""},
      {7, variable(kGA), "deactivate preset number ga", "deactivate preset number ga"},
      {8, number(2), "activate this preset", "on activation of this preset"},
      {9, number(2), "deactivate this preset", "on deactivation this preset"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.outgoing, TTransPresetChangeAction(0, c.type, "In%s", c.number).getDisplayText())
        << c.type;
    EXPECT_EQ(c.incoming, TTransPresetChangeAction(1, c.type, "In%s", c.number).getDisplayText())
        << c.type;
  }
}

TEST(PresetChangeAction, CopiesKeepTypeNameAndNumber) {
  // The number is a variable here, and the copies must keep the reference "pp" and not turn it
  // into a value.
  TTransPresetChangeAction original(1, PresetChangeDeactivateNumbered, "", variable(kPP));
  std::unique_ptr<TTransAction> clone(original.clone());
  EXPECT_EQ("Pres07pp", clone->exportToString());
  EXPECT_EQ(1, clone->isIncoming());
  TTransPresetChangeAction target(0, PresetChangeActivateNamed, "Other", number(0));
  target.assign(original);
  EXPECT_EQ("Pres07pp", target.exportToString());
  // An action of another class leaves the target as it was.
  target.assign(TTransEnableAction(0));
  EXPECT_EQ("Pres07pp", target.exportToString());
}

// One trigger and one event. The first three members set up the trigger and the next three the
// event. Named kinds look at the text, numbered kinds and the "this preset" kinds at the index,
// and value has to fit the direction of the change.
struct MatchCase {
  TPresetChangeType type;
  std::string name;
  TVarOrNumber number;
  int32_t value;  // 1 activated, 0 deactivated
  int32_t index;
  const char* text;
  bool matches;
};

TEST(PresetChangeAction, TriggersMatchTheirKindOfPresetEvent) {
  // Types 4 and 5 want an activation, 6 and 7 a deactivation, and 8 and 9 compare the event's
  // index with the preset that is being searched. The last four rows use types 0 to 3, which are
  // requests for output: they do not match even where name or number agree.
  const MatchCase cases[] = {
      {4, "intro", number(0), 1, 5, "Intro", true},   // names without case
      {4, "intro", number(0), 0, 5, "Intro", false},  // a deactivation
      {4, "intro", number(0), 1, 5, "Intro2", false},
      {4, "", number(0), 1, 5, nullptr, true},  // no text: the empty name
      {6, "End", number(0), 0, 1, "END", true},
      {6, "End", number(0), 1, 1, "End", false},
      {5, "", number(3), 1, 3, "x", true},
      {5, "", number(3), 1, 4, "x", false},
      {5, "", variable(kPP), 1, 7, "x", true},  // pp holds 7
      {5, "", variable(kGA), 1, 9, "x", true},  // ga holds 9
      {7, "", number(3), 0, 3, "x", true},
      {7, "", number(3), 1, 3, "x", false},
      {8, "", number(0), 1, 2, "x", true},  // presetIndex is 2
      {8, "", number(0), 1, 1, "x", false},
      {8, "", number(0), 0, 2, "x", false},
      {9, "", number(0), 0, 2, "x", true},
      {0, "", number(0), 1, 2, "x", false},
      {1, "", number(0), 1, 2, "x", false},
      {2, "x", number(0), 1, 2, "x", false},
      {3, "", number(2), 1, 2, "x", false},
  };
  TGlobalTranslateParams params;
  // The global variables start at index 10, so ga is element 0. Together with pp, set to 7 in the
  // event below, this gives the two variable rows their numbers.
  params.globalVars[kGA - 10] = 9;
  for (const MatchCase& c : cases) {
    TTransPresetChangeAction trigger(1, c.type, c.name, c.number);
    TIncomingActionParams event{};
    event.type = ttPresetChange;
    event.globalParams = &params;
    event.value = c.value;
    event.index = c.index;
    event.text = c.text;
    // The trigger is treated as part of preset 2 in every row. For type 8 an event with index 2
    // therefore matches and one with index 1 does not.
    event.presetIndex = 2;
    event.localVars[kPP] = 7;
    EXPECT_EQ(c.matches ? 1 : 0, trigger.matches(event))
        << c.type << " " << c.value << " " << c.index;
  }
}

TEST(PresetChangeAction, AMatchIsLoggedWithTheSearchedPresetForThisPresetTriggers) {
  TGlobalTranslateParams params;
  RecordingLog log;
  params.setLogListener(&log);
  params.setLogIncoming(1);
  TTransList preset;
  preset.SetRawName("Verse");
  TIncomingActionParams event{};
  event.type = ttPresetChange;
  event.globalParams = &params;
  event.value = 1;
  event.index = 2;
  event.presetIndex = 2;
  event.text = "Intro";

  TTransPresetChangeAction thisPreset(1, PresetChangeThisActivated, "", number(0));
  EXPECT_EQ(1, thisPreset.matches(event));
  // With the preset known, the log adds its name in brackets, as "this preset" would not tell the
  // reader which one is meant. The event before had no preset and is logged without the addition.
  event.preset = &preset;
  EXPECT_EQ(1, thisPreset.matches(event));
  // The event still carries the preset, but this trigger names its own, so nothing is added to its
  // text.
  TTransPresetChangeAction named(1, PresetChangeActivateNamed, "Intro", number(0));
  EXPECT_EQ(1, named.matches(event));
  EXPECT_EQ((std::vector<std::string>{"on activation of this preset",
                                      "on activation of this preset (Verse)",
                                      "activate preset \"Intro\""}),
            log.in);
  EXPECT_EQ(ttPresetChange, log.inTypes[0]);
}

TEST(PresetChangeAction, ExecutionHandsTheRequestToThePresetChangeCallback) {
  TGlobalTranslateParams params;
  RecordingLog log;
  RecordingPresetChanges project;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  TLocalVars locals{};
  // The variable is looked up when the action is executed, so the request must carry 4, while the
  // log goes on showing the name "pp".
  locals[kPP] = 4;
  _TOutgoingActionParams call;
  call.globalParams = &params;
  call.localVars = &locals;

  TTransPresetChangeAction numbered(0, PresetChangeActivateNumbered, "ignored", variable(kPP));
  TTransPresetChangeAction named(0, PresetChangeDeactivateNamed, "Intro", number(6));
  // Without a callback nothing happens.
  EXPECT_EQ(0, numbered.execute(call));
  // An execution that could not be handed on returns 0 and must not leave a log entry that claims
  // otherwise.
  EXPECT_TRUE(log.out.empty());

  params.setPresetChangeCallback(&project);
  EXPECT_EQ(1, numbered.execute(call));
  EXPECT_EQ(1, named.execute(call));
  // Stops the test if a request is missing, because the lines below index into the vector.
  ASSERT_EQ(2u, project.requests.size());
  EXPECT_EQ(&numbered, project.requests[0].sender);
  EXPECT_EQ(PresetChangeActivateNumbered, project.requests[0].type);
  // The value of pp from the local variables of this call, not the variable's index 1.
  EXPECT_EQ(4, project.requests[0].number);
  EXPECT_EQ(&named, project.requests[1].sender);
  EXPECT_EQ("Intro", project.requests[1].name);
  EXPECT_EQ(0, project.requests[1].number);  // only the numbered kinds read it
  EXPECT_EQ((std::vector<std::string>{"activate preset number pp", "deactivate preset \"Intro\""}),
            log.out);
  EXPECT_EQ((std::vector<TTransType>{ttPresetChange, ttPresetChange}), log.outTypes);

  // Without the global parameters there is no callback to reach, so the action returns 0, just as
  // it does when no callback is set.
  call.globalParams = nullptr;
  EXPECT_EQ(0, named.execute(call));
}

// ---- None

TEST(NoneAction, ReadsItsCodeNeverMatchesAndDoesNothingSuccessfully) {
  TTransNoneAction none(1);
  EXPECT_EQ(4, none.importFromString("None"));
  // The code is read without regard to case, and the text after its four characters is not
  // consumed.
  EXPECT_EQ(4, none.importFromString("nonE and more"));
  EXPECT_EQ("None", none.exportToString());
  EXPECT_EQ("(none)", none.getDisplayText());
  // A text that is too short, one with a wrong letter and an empty one all give the same error.
  for (const char* text : {"Non", "Nome", ""}) {
    EXPECT_EQ("corrupt none action", thrownBy(none, text)) << text;
  }
  TIncomingActionParams event{};
  // Even an event of the action's own type does not match, so a rule with this trigger never
  // fires.
  event.type = ttNone;
  EXPECT_EQ(0, none.matches(event));
  _TOutgoingActionParams call;
  // Doing nothing counts as success, so the result is 1 although nothing was set in the call. The
  // preset action returns 0 when it cannot act.
  EXPECT_EQ(1, none.execute(call));
  std::unique_ptr<TTransAction> clone(none.clone());
  EXPECT_EQ("None", clone->exportToString());
  EXPECT_EQ(1, clone->isIncoming());
}

}  // namespace
