/*
 * Exercises the record that holds the processing switch, log switches, listeners, global variables
 * and statistics of translation. Small recorder classes implement the listener interfaces and
 * store what they are told; each test gets a new record, registers recorders by address, calls the
 * record and compares the recordings. A change of the processing switch goes to a list of
 * listeners, whereas logs, shown events and preset changes each have a single slot that may be
 * empty.
 */
#include "engine/GlobalTranslateParams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class EnabledRecorder : public TEngineEnabledListener {
 public:
  void OnEngineEnabled(int32_t flag) override { flags.push_back(flag); }
  std::vector<int32_t> flags;
};

// One received log call of whatever kind. The -1 and null defaults remain in fields that a kind
// does not deliver, so a "msg" entry carries text alone.
struct LogCall {
  std::string kind;
  std::string text;
  int type = -1;
  TPresetHandler* project = nullptr;
  int preset = -1;
  int translator = -1;
  int rule = -1;
};

class LogRecorder : public TLogListener {
 public:
  void OnLogMsg(const std::string& text) override { calls.push_back({"msg", text}); }
  void OnLogInAction(const std::string& text, TTransType type, TPresetHandler* project, int preset,
                     int translator) override {
    calls.push_back({"in", text, type, project, preset, translator});
  }
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler* project, int preset,
                      int translator) override {
    calls.push_back({"out", text, type, project, preset, translator});
  }
  void OnLogRule(const std::string& text, TPresetHandler* project, int preset, int translator,
                 int rule) override {
    // Aggregate initialisation goes by position: the -1 fills the type field, which rule logs do
    // not have. Reordering the fields of LogCall would silently shift the values here and in the
    // other two action logs.
    calls.push_back({"rule", text, -1, project, preset, translator, rule});
  }
  std::vector<LogCall> calls;
};

TPresetHandler* fakeProject() {
  // Only passed on to the listeners, never dereferenced.
  static int project;
  return reinterpret_cast<TPresetHandler*>(&project);
}

class TranslateParams : public ::testing::Test {
 protected:
  std::unique_ptr<TGlobalTranslateParams> params = std::make_unique<TGlobalTranslateParams>();
};

TEST_F(TranslateParams, ANewRecordProcessesAndLogsNothing) {
  // Processing starts switched on, so the first call that counts as a change is setEnabled(0);
  // later tests rely on this.
  EXPECT_EQ(params->isEnabled(), 1);
  EXPECT_EQ(params->getLogGeneral(), 0);
  EXPECT_EQ(params->getLogIncoming(), 0);
  EXPECT_EQ(params->getLogOutgoing(), 0);
  EXPECT_EQ(params->getLogRules(), 0);
  EXPECT_EQ(params->getLogListener(), nullptr);
  EXPECT_EQ(params->getShowEventsListener(), nullptr);
  EXPECT_EQ(params->GetProject(), nullptr);
  EXPECT_EQ(params->GetEngine(), nullptr);
  EXPECT_EQ(params->getPresetChangeCallback(), nullptr);
  for (const auto& global : params->globalVars) EXPECT_EQ(global.load(), 0);
  EXPECT_EQ(params->stats.totalIncoming.load(), 0);
}

// Starting from 1, the calls 1, 0, 0, 1 contain two changes, so each listener records 0 and then
// 1. Repeating the current state tells nobody.
TEST_F(TranslateParams, ListenersHearOnlyRealChangesOfProcessing) {
  EnabledRecorder first;
  EnabledRecorder second;
  params->AddEngineEnabledListener(&first);
  params->AddEngineEnabledListener(&second);
  params->setEnabled(1);  // already on
  params->setEnabled(0);
  params->setEnabled(0);
  params->setEnabled(1);
  EXPECT_EQ(first.flags, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(second.flags, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(params->isEnabled(), 1);
}

// Several recorders append their id to one shared vector, which shows the order across listeners.
// It is held by reference and must outlive them.
class OrderRecorder : public TEngineEnabledListener {
 public:
  OrderRecorder(std::vector<int>& order, int id) : order_(order), id_(id) {}
  void OnEngineEnabled(int32_t) override { order_.push_back(id_); }

 private:
  std::vector<int>& order_;
  int id_;
};

TEST_F(TranslateParams, EngineEnabledListenersAreListedOnceAndToldInOrder) {
  std::vector<int> order;
  OrderRecorder a(order, 1);
  OrderRecorder b(order, 2);
  OrderRecorder c(order, 3);
  // Registered out of id order so that the expected 2, 1, 3 proves registration order. Adding b
  // again neither calls it twice nor moves it behind a, and null is ignored.
  params->AddEngineEnabledListener(&b);
  params->AddEngineEnabledListener(&a);
  params->AddEngineEnabledListener(&b);  // already listed
  params->AddEngineEnabledListener(nullptr);
  params->AddEngineEnabledListener(&c);
  params->setEnabled(0);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));

  order.clear();
  params->RemoveEngineEnabledListener(&a);
  params->RemoveEngineEnabledListener(&a);  // no longer listed
  params->RemoveEngineEnabledListener(nullptr);
  // Must be the opposite of the state set above; a second setEnabled(0) would be no change and
  // leave the order empty.
  params->setEnabled(1);
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
}

TEST_F(TranslateParams, EachLogNeedsItsOwnSwitchAndAListener) {
  LogRecorder log;
  TIncomingActionParams event{};
  event.type = ttMidi;
  event.presetIndex = 2;
  event.translatorIndex = 7;
  _TOutgoingActionParams call{};
  call.presetIndex = 3;
  call.translatorIndex = 9;

  // Switches on without a listener: nothing to call, no crash.
  params->setLogGeneral(1);
  params->setLogIncoming(1);
  params->setLogOutgoing(1);
  params->setLogRules(1);
  params->Log("a");
  params->LogIn("a", event);
  params->LogOut("a", ttKeystroke, call);
  params->LogRule("a", 0, event);

  // A listener with every switch off hears nothing.
  params->setLogListener(&log);
  params->setLogGeneral(0);
  params->setLogIncoming(0);
  params->setLogOutgoing(0);
  params->setLogRules(0);
  params->Log("b");
  params->LogIn("b", event);
  params->LogOut("b", ttKeystroke, call);
  params->LogRule("b", 0, event);
  EXPECT_TRUE(log.calls.empty());

  // One switch at a time opens only its own log.
  params->setLogIncoming(1);
  // All four logs are called with one switch open, so exactly one entry may arrive. The size is
  // asserted first because the index below would otherwise read past the end.
  params->Log("c");
  params->LogIn("in", event);
  params->LogOut("c", ttKeystroke, call);
  params->LogRule("c", 0, event);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].kind, "in");
  params->setLogIncoming(0);

  // Each switch is closed again before the next one opens, so entries 1 to 3 can be matched to
  // their switch by position.
  params->setLogGeneral(1);
  params->Log("msg");
  params->setLogGeneral(0);
  params->setLogOutgoing(1);
  params->LogOut("out", ttKeystroke, call);
  params->setLogOutgoing(0);
  params->setLogRules(1);
  params->LogRule("rule", 4, event);
  ASSERT_EQ(log.calls.size(), 4u);
  EXPECT_EQ(log.calls[1].kind, "msg");
  EXPECT_EQ(log.calls[2].kind, "out");
  EXPECT_EQ(log.calls[3].kind, "rule");
}

TEST_F(TranslateParams, LogsCarryTheProjectAndTheEventsOrCallsIndexes) {
  LogRecorder log;
  // The project is not an argument of the log calls; the record adds the one set here to each
  // entry.
  params->SetProject(fakeProject());
  params->setLogListener(&log);
  params->setLogIncoming(1);
  params->setLogOutgoing(1);
  params->setLogRules(1);

  // The event uses 2 and 7 and the outgoing call 3 and 9, so a mix-up of the two sources would
  // show. Rule logs take preset and translator from the event and only the rule index, here 5,
  // from their own argument.
  TIncomingActionParams event{};
  event.type = ttTimer;
  event.presetIndex = 2;
  event.translatorIndex = 7;
  _TOutgoingActionParams call{};
  call.presetIndex = 3;
  call.translatorIndex = 9;
  params->LogIn("tick", event);
  // The type of an outgoing log comes from this argument, since the call structure is given none
  // here.
  params->LogOut("key", ttKeystroke, call);
  params->LogRule("pp=1", 5, event);

  ASSERT_EQ(log.calls.size(), 3u);
  const LogCall& in = log.calls[0];
  EXPECT_EQ(in.text, "tick");
  EXPECT_EQ(in.type, ttTimer);
  EXPECT_EQ(in.project, fakeProject());
  EXPECT_EQ(in.preset, 2);
  EXPECT_EQ(in.translator, 7);
  const LogCall& out = log.calls[1];
  EXPECT_EQ(out.text, "key");
  EXPECT_EQ(out.type, ttKeystroke);
  EXPECT_EQ(out.project, fakeProject());
  EXPECT_EQ(out.preset, 3);
  EXPECT_EQ(out.translator, 9);
  const LogCall& rule = log.calls[2];
  EXPECT_EQ(rule.text, "pp=1");
  EXPECT_EQ(rule.project, fakeProject());
  EXPECT_EQ(rule.preset, 2);
  EXPECT_EQ(rule.translator, 7);
  EXPECT_EQ(rule.rule, 5);
}

class ShowRecorder : public TShowEventsListener {
 public:
  void OnShowEvents(void* sender, int32_t bits) override {
    lastSender = sender;
    lastBits = bits;
    ++calls;
  }
  void* lastSender = nullptr;
  int32_t lastBits = 0;
  int calls = 0;
};

TEST_F(TranslateParams, ShowEventsGoToTheListenerWhenOneIsSet) {
  // Only the address serves as the sender, so the variable needs no value.
  int engine;
  params->fireShowEvents(&engine, 3);  // no listener: nothing
  ShowRecorder show;
  params->setShowEventsListener(&show);
  params->fireShowEvents(&engine, 2 | 1);
  EXPECT_EQ(show.calls, 1);
  EXPECT_EQ(show.lastSender, &engine);
  EXPECT_EQ(show.lastBits, 3);
  // Null empties the slot, and the count below stays at 1 because the next event has no receiver.
  params->setShowEventsListener(nullptr);
  params->fireShowEvents(&engine, 4);
  EXPECT_EQ(show.calls, 1);
}

// The first pointer wins: later calls are ignored, and even null does not clear it. The addresses
// of two local integers stand for the objects, which works only because nothing dereferences them.
TEST_F(TranslateParams, ProjectAndEngineAreSetOnce) {
  int a, b;
  params->SetProject(reinterpret_cast<TPresetHandler*>(&a));
  params->SetProject(reinterpret_cast<TPresetHandler*>(&b));
  params->SetProject(nullptr);
  EXPECT_EQ(params->GetProject(), reinterpret_cast<TPresetHandler*>(&a));
  // The order is reversed against the project, b before a, so the two stored pointers differ and
  // cannot be confused.
  params->SetEngine(reinterpret_cast<TTransEngine*>(&b));
  params->SetEngine(reinterpret_cast<TTransEngine*>(&a));
  EXPECT_EQ(params->GetEngine(), reinterpret_cast<TTransEngine*>(&b));
}

// Starts with -1 in type and number, values the test does not send, so a callback that never ran
// cannot look like a received change.
class PresetChangeRecorder : public TEngineEnabledCallback {
 public:
  void DoPresetActiveChange(TTransAction* sender, TPresetChangeType type, const std::string& name,
                            int32_t number) override {
    lastSender = sender;
    lastType = type;
    lastName = name;
    lastNumber = number;
  }
  TTransAction* lastSender = nullptr;
  TPresetChangeType lastType = -1;
  std::string lastName;
  int32_t lastNumber = -1;
};

TEST_F(TranslateParams, ThePresetChangeCallbackCanBeSetAndCleared) {
  PresetChangeRecorder project;
  params->setPresetChangeCallback(&project);
  ASSERT_EQ(params->getPresetChangeCallback(), &project);
  params->getPresetChangeCallback()->DoPresetActiveChange(nullptr, 4, "Main", 0);
  EXPECT_EQ(project.lastType, 4);
  EXPECT_EQ(project.lastName, "Main");
  // Unlike the project and engine pointers, this slot accepts null and is emptied by it.
  params->setPresetChangeCallback(nullptr);
  EXPECT_EQ(params->getPresetChangeCallback(), nullptr);
}

TEST_F(TranslateParams, StatisticsCountPerTypeAndKeepOddTypesInTheTotalsOnly) {
  TTransStats& stats = params->stats;
  stats.CountIncoming(ttMidi);
  stats.CountIncoming(ttMidi);
  stats.CountMatched(ttTimer);
  // 14 and -1 have no slot of their own, and -1 as an index would lie before the array. Both still
  // count in the total, which reaches 2 while each entry of executed stays 0.
  stats.CountExecuted(static_cast<TTransType>(14));
  stats.CountExecuted(static_cast<TTransType>(-1));
  EXPECT_EQ(stats.totalIncoming.load(), 2);
  EXPECT_EQ(stats.incoming[ttMidi].load(), 2);
  EXPECT_EQ(stats.totalMatched.load(), 1);
  EXPECT_EQ(stats.matched[ttTimer].load(), 1);
  EXPECT_EQ(stats.totalExecuted.load(), 2);
  for (const auto& count : stats.executed) EXPECT_EQ(count.load(), 0);
  stats.Reset();
  EXPECT_EQ(stats.totalIncoming.load(), 0);
  EXPECT_EQ(stats.incoming[ttMidi].load(), 0);
}

// The counter is atomic because the callback may run on whichever thread makes the change.
class CountingListener : public TEngineEnabledListener {
 public:
  void OnEngineEnabled(int32_t) override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

// Eight threads switch from 1 to 0, but only one of them makes the change. Testing the old state
// and storing the new one must be a single step; if they were separate, two threads could both see
// 1 and both notify.
TEST_F(TranslateParams, ConcurrentSwitchesToTheSameStateTellTheListenersOnce) {
  CountingListener listener;
  params->AddEngineEnabledListener(&listener);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([this] { params->setEnabled(0); });
  // Joining before the checks makes the count final and ensures that no thread still uses the
  // listener or the record when the test ends.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(listener.calls.load(), 1);
  EXPECT_EQ(params->isEnabled(), 0);
}

}  // namespace
