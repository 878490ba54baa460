// The timer action: stored forms old and new with their errors, display
// texts, names and ids, matching, execution against the timer manager, and
// with a real engine the immediate one-shot through the dispatcher, the
// fall-back to the manager when the dispatcher is busy, the cancelling of a
// queued event, and delivery of fired timers to the engine.
#include "engine/TimerAction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TransEngineTestKinds.h"
#include "base/Exception.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TimerManager.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransEngine.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using enginetest::EngineFixture;
using enginetest::Shape;
using enginetest::Sighting;

// Local variables index TLocalVars directly, while globals sit behind an offset of 10, so the
// tests reach ga as globalVars[kGA - 10], which is element 0.
constexpr int kPP = 1;   // variable index of pp
constexpr int kQQ = 2;   // qq
constexpr int kGA = 10;  // ga

TVarOrNumber number(int32_t value) { return TVarOrNumber(false, value); }
TVarOrNumber variable(int32_t index) { return TVarOrNumber(true, index); }

// Imports into a fresh action and hands back the message of the Exception. The fixed text for the
// case without a throw matches no expected message, so a string that is wrongly accepted fails
// with a readable difference.
std::string thrownBy(const std::string& text) {
  TTransTimerAction action(0);
  try {
    action.importFromString(text);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// ---- Stored forms

TEST(TimerActionStoredForm, EachTypeWritesItsForm) {
  // The constructor takes delay, interval, repetitions, but the stored form puts repetitions
  // first: pp, ga and -3 are written as "-3:pp:ga". The kill and on-timer rows carry 1, 2, 3 to
  // show that those forms drop the values.
  struct Case {
    TTransTimerType type;
    TVarOrNumber delay, interval, repetitions;
    std::string form;
  };
  const Case cases[] = {
      {TimerTypeStart, number(0), number(250), number(0), "Tim0TimS0005Blink0:0:250"},
      {TimerTypeStart, variable(kPP), variable(kGA), number(-3), "Tim0TimS0005Blink-3:pp:ga"},
      {TimerTypeKill, number(1), number(2), number(3), "Tim0TimK0005Blink"},
      {TimerTypeOnTimer, number(1), number(2), number(3), "Tim0TimT0005Blink"},
  };
  for (const Case& c : cases) {
    const TTransTimerAction action(0, "Blink", c.type, c.delay, c.interval, c.repetitions);
    EXPECT_EQ(c.form, action.exportToString());
  }
  // The static helpers must yield the same string as an exported action, so a caller that has only
  // a name can write the form without building an action.
  EXPECT_EQ("Tim0TimK0005Blink", TTransTimerAction::GetTimerKillerExportString("Blink"));
  EXPECT_EQ("Tim0TimT0005Blink", TTransTimerAction::GetTimerTriggerExportString("Blink"));
}

TEST(TimerActionStoredForm, ReadingGivesTheFieldsAndTheCharactersConsumed) {
  struct Case {
    std::string text;
    TTransTimerType type;
    std::string name;
    std::string repetitions, delay, interval;
    // The count ends where the timer's own text ends. "Tim0TimS" is 8 characters, the length field
    // 4, "Blink" 5 and "0:0:250" 7, which makes 24, and a trailing "Rest" does not change it.
    int consumed;
  };
  // The old form has no type code after "Tim0". The name is followed by three groups of four hex
  // digits in the order repetitions, delay, interval, so 01F4 reads as 500, and such a string is
  // always a start.
  const std::string old =
      "Tim00005Blink"
      "0003"
      "0000"
      "01F4";
  const Case cases[] = {
      {"Tim0TimS0005Blink0:0:250", TimerTypeStart, "Blink", "0", "0", "250", 24},
      {"Tim0TimS0005Blink0:0:250Rest", TimerTypeStart, "Blink", "0", "0", "250", 24},
      {"Tim0TimS0005BlinkPP:qq:-7", TimerTypeStart, "Blink", "pp", "qq", "-7", 25},
      {"Tim0TimK0007 Blink ", TimerTypeKill, "Blink", "10", "1000", "1000", 19},
      {"Tim0TimT0005Blink", TimerTypeOnTimer, "Blink", "10", "1000", "1000", 17},
      {old, TimerTypeStart, "Blink", "3", "0", "500", 25},
  };
  for (const Case& c : cases) {
    // Each row gets a new action, so the values expected for the kill and on-timer rows (10, 1000,
    // 1000) are the untouched defaults and not leftovers of the row before.
    TTransTimerAction action(0);
    EXPECT_EQ(c.consumed, action.importFromString(c.text)) << c.text;
    EXPECT_EQ(c.type, action.GetTimerType()) << c.text;
    EXPECT_EQ(c.name, action.GetName()) << c.text;
    EXPECT_EQ(c.repetitions, varOrNumberToString(action.GetRepetitions())) << c.text;
    EXPECT_EQ(c.delay, varOrNumberToString(action.GetInitialDelay())) << c.text;
    EXPECT_EQ(c.interval, varOrNumberToString(action.GetInterval())) << c.text;
  }
}

TEST(TimerActionStoredForm, BadStringsThrowAndLeaveTheActionAsItWas) {
  const char* corrupt[] = {
      "Tim0TimS",               // not longer than 8
      "tim0TimK0001a",          // the code is exact
      "Tim0TimS0001a",          // no values
      "Tim0TimS0001a5",         // no ":"
      "Tim0TimS0001a5:",        // nothing after ":"
      "Tim0TimS0001a5:0",       // no interval
      "Tim0TimS0001a5:0:",      // nothing after the second ":"
      "Tim0TimS0001a5;0:1",     // wrong separator
      "Tim0TimS0001a:1:2",      // no repetitions
      "Tim00001a00030000",      // old form with 8 digits
      "Tim00001a0003zzzz01F4",  // old form with a bad digit
  };
  for (const char* text : corrupt) {
    EXPECT_EQ("Corrupt timer configuration.", thrownBy(text)) << text;
  }
  // A fault in the length field gives a different message from the other faults: "00zz" is no
  // number, and "0030" asks for more than the 12 characters that follow it.
  EXPECT_EQ("Wrong string format", thrownBy("Tim0TimK00zzBlink"));
  EXPECT_EQ("Wrong string format", thrownBy("Tim0TimS0030Blink0:0:250"));

  // The string fails only at the missing interval, after its type, name, repetitions and delay
  // could be read. The unchanged name and export show that an import must not keep part of a
  // string that fails later.
  TTransTimerAction action(0, "Keep", TimerTypeKill);
  EXPECT_THROW(action.importFromString("Tim0TimS0004Gone5:0:"), Exception);
  EXPECT_EQ("Keep", action.GetName());
  EXPECT_EQ("Tim0TimK0004Keep", action.exportToString());
}

TEST(TimerActionStoredForm, TheRegistryMakesANewActionThatReadsAStart) {
  // The registry uses the string only to choose the class. The new action still holds its defaults
  // until importFromString is called on it, which the checks below do as a separate step.
  std::unique_ptr<TTransAction> action(CreateTransAction("Tim0TimS0005Blink3:0:50", 0));
  ASSERT_NE(nullptr, action);
  auto* timer = dynamic_cast<TTransTimerAction*>(action.get());
  ASSERT_NE(nullptr, timer);
  // The defaults of a new action.
  EXPECT_EQ(TimerTypeStart, timer->GetTimerType());
  // An empty name has the length 0000 and is followed at once by the repetitions, so the run
  // "000010" is length 0000 and then the value 10.
  EXPECT_EQ("Tim0TimS000010:1000:1000", timer->exportToString());
  EXPECT_EQ(23, timer->importFromString("Tim0TimS0005Blink3:0:50"));
  EXPECT_EQ(TimerTypeStart, timer->GetTimerType());
  EXPECT_EQ(ttTimer, action->getActionType());
  EXPECT_EQ(1, action->getOutgoingContext());
  EXPECT_EQ(3, action->getProperties());
  EXPECT_EQ(ttTimer, getTransActionTypeFromMagic("Tim0"));
}

// ---- Display texts

TEST(TimerActionDisplay, EachCaseHasItsText) {
  struct Case {
    TTransTimerType type;
    TVarOrNumber repetitions;
    std::string text;
  };
  const Case cases[] = {
      {TimerTypeOnTimer, number(3), "On timer \"Blink\""},
      {TimerTypeKill, number(3), "Kill timer \"Blink\""},
      {TimerTypeStart, number(0), "Periodic timer \"Blink\": 250 ms (initial delay: pp ms)"},
      {TimerTypeStart, number(-1), "Periodic timer \"Blink\": 250 ms (initial delay: pp ms)"},
      {TimerTypeStart, number(1), "One-shot timer \"Blink\": pp ms delay"},
      {TimerTypeStart, number(3), "Timer 3 times \"Blink\": 250 ms (initial delay: pp ms)"},
      {TimerTypeStart, variable(kQQ), "Timer qq times \"Blink\": 250 ms (initial delay: pp ms)"},
  };
  for (const Case& c : cases) {
    // Delay pp and interval 250 are the same in each row, so only type and repetitions choose the
    // text. Zero and negative literals both read as periodic, a one-shot leaves out the interval,
    // and a variable count is shown by name because its value is known only when the timer starts.
    const TTransTimerAction action(0, "Blink", c.type, variable(kPP), number(250), c.repetitions);
    EXPECT_EQ(c.text, action.getDisplayText());
  }
  // A name with a percent sign is shown as it is.
  EXPECT_EQ("Kill timer \"100%s\"", TTransTimerAction(0, "100%s", TimerTypeKill).getDisplayText());
}

// ---- Names, copies, matching

TEST(TimerActionNames, NamesAreTrimmedAndShareTheIdRegardlessOfCase) {
  TTransTimerAction first(1, "  Blink ", TimerTypeOnTimer);
  TTransTimerAction second(0, "BLINK", TimerTypeKill);
  EXPECT_EQ("Blink", first.GetName());
  EXPECT_NE(0, first.GetTimerID());
  EXPECT_EQ(first.GetTimerID(), second.GetTimerID());
  EXPECT_TRUE(first.TriggersOn(second.GetTimerID()));
  // Renaming must move the action to another id as well; an id kept from the old name would make
  // it start, stop or match the wrong timer.
  second.SetName("Other");
  EXPECT_NE(first.GetTimerID(), second.GetTimerID());
  // With false the manager only looks a name up and adds nothing, so this match means the new name
  // is already registered, here found under different case.
  EXPECT_EQ(TTTManager::GetTransTimerManager()->MapNameToID("other", false), second.GetTimerID());
}

TEST(TimerActionCopies, CloneAndAssignCopyNameValuesAndType) {
  const TTransTimerAction original(0, "Blink", TimerTypeKill, number(5), variable(kGA), number(7));
  std::unique_ptr<TTransAction> clone(original.clone());
  auto* copy = dynamic_cast<TTransTimerAction*>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(original.exportToString(), copy->exportToString());
  EXPECT_EQ(original.GetTimerID(), copy->GetTimerID());
  // The first constructor argument is the incoming flag, and the clone takes over the 0 of the
  // original.
  EXPECT_EQ(0, copy->isIncoming());

  TTransTimerAction target(1);
  target.assign(original);
  EXPECT_EQ(TimerTypeKill, target.GetTimerType());
  EXPECT_EQ(original.GetTimerID(), target.GetTimerID());
  EXPECT_EQ("ga", varOrNumberToString(target.GetInterval()));

  // Assigning an action of another kind leaves the timer's type and name as they were, so the
  // export still shows the kill form from the assignment before.
  TTransUnknownAction other(0, "Xyz1");
  target.assign(other);
  EXPECT_EQ("Tim0TimK0005Blink", target.exportToString());
}

TEST(TimerActionMatching, TheTriggerMatchesTheEventOfItsTimerIdAndLogsIt) {
  TGlobalTranslateParams params;
  RecordingLog log;
  params.setLogListener(&log);
  params.setLogIncoming(1);
  TTransTimerAction trigger(1, "Blink", TimerTypeOnTimer);
  TIncomingActionParams event{};
  event.type = ttTimer;
  event.globalParams = &params;
  // The id plus one is sure to differ from the trigger's id. This miss comes first so that the
  // single log entry checked below also shows that an event without a match is not logged.
  event.value = trigger.GetTimerID() + 1;
  EXPECT_EQ(0, trigger.matches(event));
  event.value = TTTManager::GetTransTimerManager()->MapNameToID("BLINK", false);
  EXPECT_EQ(1, trigger.matches(event));
  EXPECT_EQ((std::vector<std::string>{"On timer \"Blink\""}), log.in);
  EXPECT_EQ(ttTimer, log.inTypes[0]);
}

// ---- Execution against the manager

class TimerActionExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = TTTManager::GetTransTimerManager();
    // The call holds pointers to the fixture's parameters and locals, so a test can change a
    // variable after SetUp and the next execute sees the new value.
    call.globalParams = &params;
    call.localVars = &locals;
  }
  // The manager is shared by all tests in the process. A timer left running would be counted by
  // GetActiveCount in the next test.
  void TearDown() override { manager->RemoveAll(); }

  TTTManager* manager = nullptr;
  TGlobalTranslateParams params;
  TLocalVars locals{};
  _TOutgoingActionParams call;
};

TEST_F(TimerActionExecute, StartRunsTheTimerAndKillStopsIt) {
  RecordingLog log;
  params.setLogListener(&log);
  params.setLogOutgoing(1);
  // A first delay of 60 seconds keeps the timer pending for the whole test, so the active count
  // changes through start and kill alone and not through a firing.
  TTransTimerAction start(0, "Blink", TimerTypeStart, number(60'000), number(100), number(0));
  TTransTimerAction kill(0, "blink", TimerTypeKill);
  EXPECT_EQ(1, start.execute(call));
  EXPECT_EQ(1, manager->GetActiveCount());
  EXPECT_EQ(1, kill.execute(call));
  EXPECT_EQ(0, manager->GetActiveCount());
  // Stop reports whether a timer was running, so false confirms that the kill action, which spells
  // the name in lower case, removed this one.
  EXPECT_FALSE(manager->Stop("Blink"));
  EXPECT_EQ((std::vector<std::string>{"Periodic timer \"Blink\": 100 ms (initial delay: 60000 ms)",
                                      "Kill timer \"blink\""}),
            log.out);
  EXPECT_EQ((std::vector<TTransType>{ttTimer, ttTimer}), log.outTypes);
}

TEST_F(TimerActionExecute, RepetitionsFromAVariableAreReadFromTheCallAtTheStart) {
  TTransTimerAction fromLocal(0, "Local", TimerTypeStart, number(60'000), number(10),
                              variable(kPP));
  TTransTimerAction fromGlobal(0, "Global", TimerTypeStart, number(60'000), number(10),
                               variable(kGA));
  // A variable that holds 0 is not the same as a literal 0. The literal means endless, while here
  // execute still returns 1 but no timer is started.
  locals[kPP] = 0;
  EXPECT_EQ(1, fromLocal.execute(call));
  EXPECT_EQ(0, manager->GetActiveCount());
  locals[kPP] = 2;
  EXPECT_EQ(1, fromLocal.execute(call));
  EXPECT_EQ(1, manager->GetActiveCount());
  // A negative value in a variable starts nothing either, so the count stays at the 1 of "Local".
  // Only the positive 4 below adds "Global" and brings it to 2.
  params.globalVars[kGA - 10] = -4;
  EXPECT_EQ(1, fromGlobal.execute(call));
  EXPECT_EQ(1, manager->GetActiveCount());
  params.globalVars[kGA - 10] = 4;
  EXPECT_EQ(1, fromGlobal.execute(call));
  EXPECT_EQ(2, manager->GetActiveCount());
}

TEST_F(TimerActionExecute, AnOnTimerActionDoesNothing) {
  TTransTimerAction onTimer(0, "Blink", TimerTypeOnTimer);
  EXPECT_EQ(0, onTimer.execute(call));
  // The result is 0 with and without translate parameters, so the type must decide before the
  // parameters are needed.
  call.globalParams = nullptr;
  EXPECT_EQ(0, onTimer.execute(call));
  EXPECT_EQ(0, manager->GetActiveCount());
}

TEST_F(TimerActionExecute, WithoutTranslateParametersTheTestPathUsesTheLocalsAndZeroGlobals) {
  call.globalParams = nullptr;
  params.globalVars[kGA - 10] = 5;  // not seen: the test path has no globals
  TTransTimerAction byGlobal(0, "G", TimerTypeStart, number(60'000), number(10), variable(kGA));
  // Without parameters ga counts as 0, so execute reports 1 and starts nothing, just as for a
  // variable that really holds 0.
  EXPECT_EQ(1, byGlobal.execute(call));
  EXPECT_EQ(0, manager->GetActiveCount());
  locals[kPP] = 3;
  TTransTimerAction byLocal(0, "L", TimerTypeStart, number(60'000), number(10), variable(kPP));
  EXPECT_EQ(1, byLocal.execute(call));
  EXPECT_EQ(1, manager->GetActiveCount());
  TTransTimerAction kill(0, "L", TimerTypeKill);
  EXPECT_EQ(1, kill.ExecuteTest(call));
  EXPECT_EQ(0, manager->GetActiveCount());
}

TEST_F(TimerActionExecute, AnImmediateOneShotWithoutAnEngineRunsInTheManager) {
  TTransTimerAction now(0, "Now", TimerTypeStart, number(0), number(0), number(1));
  EXPECT_EQ(1, now.execute(call));
  // The firing happens on the manager's thread, so the count drops some time after execute has
  // returned and has to be polled.
  EXPECT_TRUE(waitUntil([&] { return manager->GetActiveCount() == 0; }));
}

// ---- With an engine

class TimerActionEngine : public EngineFixture {
 protected:
  // A translator whose trigger sees every timer event of the id.
  void AddTimerTrigger(const std::string& tag, int32_t id) {
    Shape shape{tag};
    shape.in = ttTimer;
    shape.hasOut = false;
    // The id is captured by value because the lambda lives on in the translator after this
    // function and its parameter are gone.
    shape.accept = [id](const TIncomingActionParams& e) { return e.value == id; };
    Add(shape);
  }
  // A translator that holds the dispatcher thread inside its walk while
  // the gate is closed, on the timer event kBlocker.
  void AddBlocker() {
    Shape shape{"blocker"};
    shape.in = ttTimer;
    shape.hasOut = false;
    shape.accept = [this](const TIncomingActionParams& e) {
      // Other events leave before the lock is taken. The one-shot that the manager delivers from
      // its own thread therefore gets past the closed gate while the dispatcher stands still.
      if (e.value != kBlocker) return false;
      std::unique_lock<std::mutex> lock(gate_);
      blocked_ = true;
      gateChanged_.notify_all();
      // Waiting releases gate_, which lets OpenGate take it. The 10 second limit keeps a failed
      // test from hanging, and since open_ is never reset, a later blocker event passes straight
      // through.
      gateChanged_.wait_for(lock, 10s, [&] { return open_; });
      return false;
    };
    Add(shape);
  }
  // AddBlocker must have been called first. Returning only when blocked_ is set means that the
  // dispatcher thread is really inside the walk, so whatever is posted afterwards stays queued;
  // false means it did not get there in 10 seconds.
  bool BlockDispatcher() {
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.value = kBlocker;
    engine->HandleIncomingActionAsync(event);
    std::unique_lock<std::mutex> lock(gate_);
    return gateChanged_.wait_for(lock, 10s, [&] { return blocked_; });
  }
  void OpenGate() {
    {
      // The flag changes under the lock, so a waiter that has just tested it cannot miss the
      // notification.
      std::lock_guard<std::mutex> lock(gate_);
      open_ = true;
    }
    gateChanged_.notify_all();
  }
  void TearDown() override {
    // The gate opens before the base class tears down, since a test may end with it closed, by a
    // failed ASSERT or by design, and the dispatcher thread would then sit out its full wait.
    OpenGate();
    EngineFixture::TearDown();
  }
  // The journal also records sightings that did not match, so tests that count or index deliveries
  // go through this filter.
  std::vector<Sighting> MatchesOf(const std::string& tag) const {
    std::vector<Sighting> of;
    for (const Sighting& s : journal.Entries()) {
      if (s.matched && s.tag == tag) of.push_back(s);
    }
    return of;
  }
  // The returned struct points into the fixture and stays valid only as long as the fixture does.
  _TOutgoingActionParams Call() {
    _TOutgoingActionParams call;
    call.globalParams = &Params();
    call.localVars = &locals_;
    return call;
  }

  // This must differ from the ids of the timers used in these tests, or their events would close
  // the gate as well.
  static constexpr int32_t kBlocker = 515151;

 private:
  std::mutex gate_;
  std::condition_variable gateChanged_;
  bool blocked_ = false;
  bool open_ = false;
  TLocalVars locals_{};
};

TEST_F(TimerActionEngine, TheImmediateOneShotGoesStraightToTheDispatcherWithContextZero) {
  TTransTimerAction now(0, "Now", TimerTypeStart, number(0), number(0), number(1));
  // The trigger has to be in place before execute, because the event may pass through the engine
  // at once.
  AddTimerTrigger("now", now.GetTimerID());
  _TOutgoingActionParams call = Call();
  EXPECT_EQ(1, now.execute(call));
  ASSERT_TRUE(journal.WaitFor("now", true));
  const Sighting seen = MatchesOf("now")[0];
  // Context tells the two routes apart: 0 for an event sent directly to the dispatcher, 1 for one
  // fired by the manager.
  EXPECT_EQ(0, seen.context);
  EXPECT_TRUE(seen.onDispatcher);
  EXPECT_EQ(ttTimer, seen.type);
  EXPECT_EQ(TLocalVars{}, seen.locals);
  // The manager never had the timer.
  EXPECT_FALSE(TTTManager::GetTransTimerManager()->IsThreadActive());
}

TEST_F(TimerActionEngine, WhenTheDispatcherIsThreeQuartersFullTheManagerFiresTheOneShot) {
  TTransTimerAction now(0, "Now", TimerTypeStart, number(0), number(0), number(1));
  AddBlocker();
  AddTimerTrigger("now", now.GetTimerID());
  ASSERT_TRUE(BlockDispatcher());
  TIncomingActionParams filler{};
  filler.type = ttNone;
  // With the dispatcher held, these events pile up behind the blocker. The ASSERT after the loop
  // makes sure the threshold is reached, since below it the one-shot would be queued too and the
  // fall-back would go untested.
  for (int i = 0; i < 300; ++i) engine->HandleIncomingActionAsync(filler);
  ASSERT_GE(engine->GetRuntimeDispatcher()->GetUtilizationPercent(), 75);

  _TOutgoingActionParams call = Call();
  EXPECT_EQ(1, now.execute(call));
  ASSERT_TRUE(journal.WaitFor("now", true));
  const Sighting seen = MatchesOf("now")[0];
  // Context 1 on another thread, seen while the gate is still closed, shows that the manager
  // delivered the event itself.
  EXPECT_EQ(1, seen.context);
  EXPECT_FALSE(seen.onDispatcher);
}

TEST_F(TimerActionEngine, KillingTheTimerCancelsItsEventQueuedOnTheDispatcher) {
  TTransTimerAction now(0, "Now", TimerTypeStart, number(0), number(0), number(1));
  TTransTimerAction kill(0, "NOW", TimerTypeKill);
  AddBlocker();
  AddTimerTrigger("now", now.GetTimerID());
  // The flush preset has to exist before Flush is called at the end; that call is what turns the
  // empty match list into proof.
  AddFlushPreset();
  ASSERT_TRUE(BlockDispatcher());
  _TOutgoingActionParams call = Call();
  EXPECT_EQ(1, now.execute(call));
  // The kill action is another action: only the starting one remembers the
  // engine, so its own Stop cancels the queued event.
  now.Stop();
  // The kill returns 1 although the manager holds no timer "Now", because the one-shot went to the
  // dispatcher.
  EXPECT_EQ(1, kill.execute(call));
  OpenGate();
  // The gate must open first or the queue cannot drain. Once the flush has come through, an event
  // that was not cancelled would already be in the journal.
  ASSERT_TRUE(Flush());
  EXPECT_TRUE(MatchesOf("now").empty());
}

TEST_F(TimerActionEngine, ATimerStartedByAnActionReachesTheEngineFromTheTimerThread) {
  TTransTimerAction start(0, "Tick", TimerTypeStart, number(20), number(20), number(3));
  AddTimerTrigger("tick", start.GetTimerID());
  _TOutgoingActionParams call = Call();
  EXPECT_EQ(1, start.execute(call));
  ASSERT_TRUE(waitUntil([&] { return MatchesOf("tick").size() >= 3; }));
  for (const Sighting& seen : MatchesOf("tick")) {
    EXPECT_EQ(1, seen.context);
    EXPECT_FALSE(seen.onDispatcher);
    EXPECT_NE(std::this_thread::get_id(), seen.thread);
  }
}

TEST_F(TimerActionEngine, DeletingTheEngineRemovesAllTimersAndDetachesIt) {
  // Endless and due only in 60 seconds, so the timer can vanish only through the removal of the
  // engine.
  TTransTimerAction start(0, "Long", TimerTypeStart, number(60'000), number(10), number(0));
  _TOutgoingActionParams call = Call();
  EXPECT_EQ(1, start.execute(call));
  TTTManager* manager = TTTManager::GetTransTimerManager();
  // The receiver is checked before the engine goes, so that the null below shows a real
  // detachment.
  EXPECT_NE(nullptr, manager->GetEngine());
  engine.reset();
  EXPECT_EQ(0, manager->GetActiveCount());
  EXPECT_EQ(nullptr, manager->GetEngine());
}

TEST_F(TimerActionEngine, AnEngineThatGoesLeavesALaterEngineAttached) {
  TTTManager* manager = TTTManager::GetTransTimerManager();
  auto later = std::make_unique<TTransEngine>();
  // The manager holds one receiver. The one read here survives the fixture's engine and disappears
  // with the later one, so constructing a second engine replaces the first. After that the pointer
  // is only compared, not used.
  const TTimerEventListener* receiver = manager->GetEngine();
  ASSERT_NE(nullptr, receiver);
  engine.reset();
  EXPECT_EQ(receiver, manager->GetEngine());
  later.reset();
  EXPECT_EQ(nullptr, manager->GetEngine());
}

}  // namespace
