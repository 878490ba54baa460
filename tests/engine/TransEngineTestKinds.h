// Helpers of the engine's tests: a test action that records what it sees
// (the event as matched, the call as executed, the thread, the locals) into
// a journal, a show-events recorder, an error recorder, and a fixture that
// builds engines and fills their project.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Exception.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "tests/support/ErrorRecorders.h"

namespace enginetest {

using Tags = std::vector<std::string>;

// What an action saw when it matched or executed.
struct Sighting {
  std::string tag;
  bool matched = false;  // false: executed
  std::thread::id thread;
  bool onDispatcher = false;
  TLocalVars locals{};
  // Matches: the event's fields.
  int32_t type = 0;
  TExecuteContext context = 0;
  int32_t value = 0;
  int32_t index = 0;
  std::string text;
  int32_t presetIndex = 0;
  int32_t translatorIndex = 0;
};

class Journal {
 public:
  void Add(Sighting sighting) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.push_back(std::move(sighting));
    changed_.notify_all();
  }
  std::vector<Sighting> Entries() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.clear();
  }
  // Tags of the executions (matched false), in order.
  Tags Runs() const {
    Tags tags;
    for (const Sighting& s : Entries()) {
      if (!s.matched) tags.push_back(s.tag);
    }
    return tags;
  }
  // True once an entry with the tag and kind is there (10 s at most).
  bool WaitFor(const std::string& tag, bool matched = false) const {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] {
      for (const Sighting& s : entries_) {
        if (s.tag == tag && s.matched == matched) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Sighting> entries_;
};

enum class Failure { None, InMatch, InExecute };
enum class Thrown { LibraryException, StdException, Other };

inline std::atomic<int> liveTestActions{0};

// Trigger and action of any type. With a journal it records every match
// and execution; without one it only counts executions (and allocates
// nothing).
class TestAction : public TTransAction {
 public:
  TestAction(int incoming, std::string tag, TTransType type, TExecuteContext context,
             Journal* journal)
      : TTransAction(incoming),
        tag_(std::move(tag)),
        type_(type),
        context_(context),
        journal_(journal) {
    ++liveTestActions;
  }
  ~TestAction() override { --liveTestActions; }

  TTransAction* cloneImpl() const override { return nullptr; }
  std::string exportToStringImpl() const override { return "Test"; }
  int importFromStringImpl(const std::string&) override { return 0; }
  std::string getDisplayTextImpl() const override { return tag_; }
  void init() override {}
  TTransType getActionType() const override { return type_; }
  TExecuteContext getOutgoingContext() const override { return context_; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  int matches(TIncomingActionParams& event) override {
    if (failure == Failure::InMatch) fail();
    const bool accepted = accept ? accept(event) : true;
    if (accepted && journal_ != nullptr) {
      Sighting s = sight(true, event.globalParams);
      s.locals = event.localVars;
      s.type = event.type;
      s.context = event.context;
      s.value = event.value;
      s.index = event.index;
      s.text = event.text != nullptr ? event.text : "";
      s.presetIndex = event.presetIndex;
      s.translatorIndex = event.translatorIndex;
      journal_->Add(std::move(s));
    }
    return accepted ? 1 : 0;
  }
  int execute(_TOutgoingActionParams& call) override {
    if (failure == Failure::InExecute) fail();
    executions.fetch_add(1);
    if (journal_ != nullptr) {
      Sighting s = sight(false, call.globalParams);
      if (call.localVars != nullptr) s.locals = *call.localVars;
      s.presetIndex = call.presetIndex;
      s.translatorIndex = call.translatorIndex;
      journal_->Add(std::move(s));
    }
    return 1;
  }

  // Null accepts every event of the type.
  std::function<bool(const TIncomingActionParams&)> accept;
  Failure failure = Failure::None;
  Thrown thrown = Thrown::LibraryException;
  std::atomic<int> executions{0};

 private:
  [[noreturn]] void fail() const {
    if (thrown == Thrown::LibraryException) throw Exception(tag_ + " failed");
    if (thrown == Thrown::StdException) throw std::runtime_error(tag_ + " failed");
    throw 42;
  }
  Sighting sight(bool matched, TGlobalTranslateParams* params) const {
    Sighting s;
    s.tag = tag_;
    s.matched = matched;
    s.thread = std::this_thread::get_id();
    TTransEngine* engine = params != nullptr ? params->GetEngine() : nullptr;
    TRuntimeDispatcherImpl* dispatcher =
        engine != nullptr ? engine->GetRuntimeDispatcher() : nullptr;
    s.onDispatcher = dispatcher != nullptr && dispatcher->isCurrentThread() != 0;
    return s;
  }

  std::string tag_;
  TTransType type_;
  TExecuteContext context_;
  Journal* journal_;
};

// A translator of the test: trigger and action are TestActions.
struct Shape {
  std::string tag{};
  TTransType in = ttMidi;
  bool hasOut = true;
  TTransType out = ttMidi;
  TExecuteContext context = 0;
  int stop = 0;
  int outputOriginal = 1;
  int delayMs = 0;
  std::string rules{};
  int active = 1;
  std::function<bool(const TIncomingActionParams&)> accept{};
  Failure failure = Failure::None;
  Thrown thrown = Thrown::LibraryException;
  int preset = 0;  // index of the preset it goes into
};

inline std::function<bool(const TIncomingActionParams&)> acceptNothing() {
  return [](const TIncomingActionParams&) { return false; };
}

// A translator made from the description (not yet in a preset); journal null makes
// quiet actions.
inline TTransMsg* makeTranslator(const Shape& shape, Journal* journal) {
  auto* translator = new TTransMsg();
  translator->CreateEmpty(shape.tag);
  auto* trigger = new TestAction(1, shape.tag, shape.in, 0, journal);
  trigger->accept = shape.accept;
  if (shape.failure == Failure::InMatch) {
    trigger->failure = Failure::InMatch;
    trigger->thrown = shape.thrown;
  }
  translator->SetInActionDirect(trigger, 0);
  if (shape.hasOut) {
    auto* action = new TestAction(0, shape.tag, shape.out, shape.context, journal);
    if (shape.failure == Failure::InExecute) {
      action->failure = Failure::InExecute;
      action->thrown = shape.thrown;
    }
    if (shape.delayMs != 0) {
      action->setDelayUnit(DelayUnitMilliseconds);
      action->setDelay(TVarOrNumber(false, shape.delayMs));
    }
    translator->SetOutActionDirect(action, 0);
  }
  if (!shape.rules.empty()) {
    TTransStepMath rules;
    EXPECT_TRUE(rules.SetCode(shape.rules, nullptr)) << shape.rules;
    translator->SetStepMath(&rules);
  }
  translator->SetStop(shape.stop);
  translator->SetOutputOriginal(shape.outputOriginal);
  translator->SetActive(shape.active);
  return translator;
}

// Show-event reports with the thread they came from.
class ShowRecorder : public TShowEventsListener {
 public:
  struct Report {
    void* sender;
    int32_t bits;
    std::thread::id thread;
  };
  void OnShowEvents(void* sender, int32_t bits) override {
    std::lock_guard<std::mutex> hold(mutex_);
    reports_.push_back({sender, bits, std::this_thread::get_id()});
  }
  // Reports made on the calling thread.
  std::vector<Report> Mine() const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<Report> mine;
    for (const Report& r : reports_) {
      if (r.thread == std::this_thread::get_id()) mine.push_back(r);
    }
    return mine;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    reports_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

// Builds an engine with the recorders installed; the engine goes before the
// recorders and the global error handler is cleared after it.
class EngineFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kFlushTimer = 424242;

  void SetUp() override {
    SetGlobalErrorHandler(&errors);
    MakeEngine();
  }
  void TearDown() override {
    engine.reset();
    SetGlobalErrorHandler(nullptr);
  }

  void MakeEngine() {
    engine.reset();
    journal.Clear();
    engine = std::make_unique<TTransEngine>();
    engine->SetShowEventsListener(&shows);
  }
  TPresetHandler& Project() { return *engine->GetPresetHandler(); }
  TGlobalTranslateParams& Params() { return engine->GlobalTransParams(); }
  void* Sender() { return static_cast<void*>(engine.get()); }

  // Presets up to the index exist (active unless told otherwise).
  TTransList* Preset(int index) {
    while (Project().GetCount() <= index) {
      EXPECT_EQ(1, Project().AddPreset("P" + std::to_string(Project().GetCount())));
    }
    return Project().GetPreset(index);
  }
  TTransMsg* Add(const Shape& shape) {
    TTransMsg* translator = makeTranslator(shape, &journal);
    EXPECT_GE(Preset(shape.preset)->Add(translator), 0);
    return translator;
  }
  // A last preset whose translator runs on a timer event of kFlushTimer, so
  // that Flush can wait until the dispatcher has run everything queued
  // before it.
  void AddFlushPreset() {
    Shape flush{"flush"};
    flush.in = ttTimer;
    flush.out = ttSpecial;  // runs with processing off too
    flush.accept = [](const TIncomingActionParams& e) { return e.value == kFlushTimer; };
    flush.preset = Project().GetCount();
    Add(flush);
  }
  bool Flush() {
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.context = 1;
    event.value = kFlushTimer;
    engine->HandleIncomingActionAsync(event);
    return journal.WaitFor("flush");
  }
  // Runs of the dispatcher thread, then of the calling thread, in order,
  // without the flush marker.
  Tags Runs(bool onDispatcher) const {
    Tags tags;
    for (const Sighting& s : journal.Entries()) {
      if (!s.matched && s.onDispatcher == onDispatcher && s.tag != "flush") tags.push_back(s.tag);
    }
    return tags;
  }

  int Midi(std::vector<uint8_t> bytes, int handled = 0, int device = 0) {
    engine->OnMidiMessage(device, 0, bytes.data(), static_cast<int>(bytes.size()), handled);
    return handled;
  }

  RecordingErrorHandler errors;
  ShowRecorder shows;
  Journal journal;
  std::unique_ptr<TTransEngine> engine;
};

}  // namespace enginetest
