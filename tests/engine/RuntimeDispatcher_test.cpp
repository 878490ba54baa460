/*
 * Runs the runtime dispatcher against scripted producers and checks what its thread executed,
 * refused, cancelled or released. Test actions put their tag, locals and time into a mutex-guarded
 * recorder, and the test thread waits on it with a time limit. A gate can hold the dispatcher
 * thread inside an action, so that records pile up behind it and can be counted, walked, cancelled
 * or reset. Timing tests hand the dispatcher a settable clock, move it on, and queue an immediate
 * action to make the thread look at the time again. The first fixture drives a dispatcher by
 * itself; the second goes through an engine, where queued incoming events reach triggers.
 */
#include "engine/RuntimeDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/MilliTime.h"
#include "engine/ErrorMessage.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
// Upper limit for waits on the other thread. A wait ends as soon as its condition holds, so a
// passing test does not spend this time.
constexpr auto kPatience = 10s;

// What ran on the dispatcher thread, in order.
struct RunRecord {
  // The action's tag, or the matched value when a ValueTrigger made the record.
  int tag = 0;
  // Stays zero when the call brought no locals.
  TLocalVars locals{};
  // Taken from getMilliTime, so it does not follow the fake clock of the timing tests.
  uint32_t time = 0;
  std::string text;
};

// Filled on the dispatcher thread and read on the test thread. Readers get copies made under the
// mutex, so a result does not change while a test checks it.
class Recorder {
 public:
  void add(RunRecord run) {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back(std::move(run));
    changed_.notify_all();
  }
  // Satisfied by at least this many runs, so a test that must rule out extra ones has to compare
  // the tags or counts as well. Returns false when the time is up.
  bool waitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return runs_.size() >= count; });
  }
  bool waitForTag(int tag) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      return std::any_of(runs_.begin(), runs_.end(),
                         [&](const RunRecord& r) { return r.tag == tag; });
    });
  }
  std::vector<RunRecord> runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }
  // Takes the lock through runs(), so it must not be called with mutex_ held: the mutex is not
  // recursive.
  std::vector<int> tags() {
    std::vector<int> result;
    for (const RunRecord& run : runs()) result.push_back(run.tag);
    return result;
  }
  size_t countOf(int tag) {
    const std::vector<int> all = tags();
    return static_cast<size_t>(std::count(all.begin(), all.end(), tag));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RunRecord> runs_;
};

// Holds an execution on the dispatcher thread until released.
class Gate {
 public:
  // Announces the entry, then waits without a time limit; the wait gives up the mutex, which lets
  // waitEntered and open get in. Once opened, a gate stays open and later passes go straight
  // through.
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// An outgoing action that records its tag, the call's locals and the time.
class RecordingAction : public TTransAction {
 public:
  RecordingAction(Recorder& recorder, int tag, std::atomic<int>* alive = nullptr)
      : TTransAction(0), recorder_(recorder), tag_(tag), alive_(alive) {
    if (alive_ != nullptr) ++*alive_;
  }
  ~RecordingAction() override {
    if (alive_ != nullptr) --*alive_;
  }

  // Set before the action is queued, since execute reads it on the dispatcher thread without a
  // lock.
  Gate* gate = nullptr;
  // What execute throws instead of recording.
  enum class Throws { nothing, stdException, other } throws = Throws::nothing;

  // A clone shares the recorder, tag and counter, but starts without a gate and throws nothing.
  TTransAction* cloneImpl() const override { return new RecordingAction(recorder_, tag_, alive_); }
  std::string exportToStringImpl() const override { return "Trec"; }
  int importFromStringImpl(const std::string&) override { return 4; }
  std::string getDisplayTextImpl() const override { return "recording"; }
  void init() override {}
  // The gate comes first, then the throw, then the record: a tag in the recorder proves that the
  // run got past its gate, and a throwing run leaves no trace there.
  int execute(_TOutgoingActionParams& call) override {
    if (gate != nullptr) gate->pass();
    if (throws == Throws::stdException) throw std::runtime_error("queued action failed");
    if (throws == Throws::other) throw 42;
    RunRecord run;
    run.tag = tag_;
    if (call.localVars != nullptr) run.locals = *call.localVars;
    run.time = getMilliTime();
    recorder_.add(run);
    return 1;
  }
  TTransType getActionType() const override { return ttMidi; }
  TExecuteContext getOutgoingContext() const override { return 0; }
  int getProperties() const override { return TransActionOutgoingProperty; }

 private:
  Recorder& recorder_;
  int tag_;
  std::atomic<int>* alive_;
};

// An incoming trigger of one type that matches one value and records the
// event's text.
class ValueTrigger : public TTransAction {
 public:
  ValueTrigger(Recorder& texts, TTransType type, int value)
      : TTransAction(1), texts_(texts), type_(type), value_(value) {}

  TTransAction* cloneImpl() const override { return new ValueTrigger(texts_, type_, value_); }
  std::string exportToStringImpl() const override { return "Tval"; }
  int importFromStringImpl(const std::string&) override { return 4; }
  std::string getDisplayTextImpl() const override { return "value"; }
  void init() override {}
  // Only a matching value is recorded, so the number of records equals the number of matches, not
  // of attempts.
  int matches(TIncomingActionParams& event) override {
    if (event.value != value_) return 0;
    RunRecord run;
    run.tag = value_;
    // An event without text leaves the record's text empty.
    if (event.text != nullptr) run.text = event.text;
    texts_.add(run);
    return 1;
  }
  TTransType getActionType() const override { return type_; }
  TExecuteContext getOutgoingContext() const override { return 0; }
  int getProperties() const override { return TransActionIncomingProperty; }

 private:
  Recorder& texts_;
  TTransType type_;
  int value_;
};

// The shared recorder, with a hook that runs inside the report.
class ErrorCollector : public RecordingErrorHandler {
 public:
  // The text is recorded before the hook runs, and the hook runs on the thread that reports,
  // before the report returns to the dispatcher.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override {
    RecordingErrorHandler::OnErrorMessage(sender, type, text);
    if (onMessage) onMessage();
  }

  std::function<void()> onMessage;
};
// Atomic because the test thread moves it while the dispatcher thread reads it. It keeps its value
// from one test to the next, so each test that uses it sets it before starting its dispatcher.
std::atomic<uint32_t> fakeNow{0};
uint32_t fakeClock() { return fakeNow.load(); }

// Locals beyond the first two are zero, which lets whole sets be compared.
TLocalVars localsOf(int first, int second = 0) {
  TLocalVars locals{};
  locals[0] = first;
  locals[1] = second;
  return locals;
}

// Drives a dispatcher without an engine. The test plays the preset's part: it holds one reference
// on each translator it makes, until drop or TearDown gives it back.
class RuntimeDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalErrorHandler(&errors); }
  // The dispatcher goes before the translators and the error handler, since its thread uses both.
  void TearDown() override {
    dispatcher.reset();
    for (TTransMsg* held : held_) held->RemoveRef();
    SetGlobalErrorHandler(nullptr);
  }

  // Without a clock argument the delays pass in real time; with fakeClock they pass only when the
  // test moves fakeNow.
  void startDispatcher(TRuntimeDispatcherImpl::Clock clock = nullptr) {
    dispatcher = std::make_unique<TRuntimeDispatcherImpl>(clock);
  }

  // An active translator with a recording outgoing action, held by the
  // test as a preset would hold it.
  TTransMsg* translator(int tag, std::atomic<int>* alive = nullptr) {
    auto* made = new TTransMsg();
    made->CreateEmpty("t" + std::to_string(tag));
    // The translator takes over the action: nothing here deletes it, and the alive counter falls
    // when the translator releases it.
    made->SetOutActionDirect(new RecordingAction(recorder, tag, alive), 0);
    held_.push_back(made);
    return made;
  }
  // The cast is unchecked, so it holds only while the outgoing action is one that translator()
  // made.
  RecordingAction& actionOf(TTransMsg* translator) {
    return *static_cast<RecordingAction*>(translator->GetOutAction());
  }
  // The test's hold ends, as when a preset deletes the translator.
  void drop(TTransMsg* translator) {
    // The translator must still be in the list, so it can be dropped once. Taking it out keeps
    // TearDown from releasing the same reference again.
    held_.erase(std::find(held_.begin(), held_.end(), translator));
    translator->RemoveRef();
  }

  // The call points at this function's own copy of the locals, which is gone on return. That works
  // because the dispatcher copies them while queuing, as QueuedRecordsCarryTheirOwnCopyOfTheLocals
  // checks.
  void queue(TTransMsg* translator, int delayMs, TLocalVars locals = {}) {
    _TOutgoingActionParams call;
    call.translator = translator;
    call.localVars = &locals;
    dispatcher->AddMessage(call, delayMs);
  }

  // Keeps the dispatcher thread inside a run until the gate opens. The run
  // is a delayed one, so that all immediate records stay free.
  void holdConsumer() {
    // Its tag of -1 is recorded when the gate opens, ahead of the work queued meanwhile, so tests
    // that hold the consumer count one run more and find their own from index 1.
    TTransMsg* holder = translator(-1);
    actionOf(holder).gate = &gate;
    // Needs a running clock: with a fake one standing still, the delay of 1 ms would not pass and
    // the wait below would fail.
    queue(holder, 1);
    ASSERT_TRUE(gate.waitEntered());
  }

  // Queues an immediate run and waits for it: everything due before it has
  // been looked at once it ran.
  void nudgeAndWait(int tag) {
    // The tag must be new to the test, as waitForTag is also satisfied by an earlier run with the
    // same tag.
    queue(translator(tag), 0);
    ASSERT_TRUE(recorder.waitForTag(tag));
  }

  ErrorCollector errors;
  Recorder recorder;
  // Outlive the dispatcher and the translators that TearDown releases.
  Gate gate;
  std::atomic<int> alive{0};  // recording actions made with &alive
  // Declared after the gate and the recorder, so that it would also be destroyed before them.
  std::unique_ptr<TRuntimeDispatcherImpl> dispatcher;

 private:
  // One entry for each reference the test still has to give back.
  std::vector<TTransMsg*> held_;
};

TEST_F(RuntimeDispatcherTest, UtilisationCountsQueuedRecordsAndAFullQueueReportsOverflow) {
  startDispatcher();
  holdConsumer();
  TTransMsg* queued = translator(1);
  struct Step {
    int total;
    int percent;
  };
  int added = 0;
  // The share is rounded down from 400 records: 1 gives 0.25 and shows 0, 4 gives 1, and 299 gives
  // 74.75 and shows 74. The counter runs on from step to step, so each one adds just the
  // difference.
  for (const Step step : {Step{1, 0}, Step{4, 1}, Step{299, 74}, Step{300, 75}, Step{400, 100}}) {
    for (; added < step.total; ++added) queue(queued, 0, localsOf(added));
    EXPECT_EQ(dispatcher->GetUtilizationPercent(), step.percent) << step.total;
  }
  EXPECT_TRUE(errors.texts().empty());

  // The 401st record is refused, and so is the incoming event after it: both kinds draw on the
  // same records, and each refusal is reported by itself.
  queue(queued, 0, localsOf(400));
  TIncomingActionParams event{};
  event.type = ttTimer;
  dispatcher->AddMessage(event);
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{"message queue overflow", "message queue overflow"}));
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 100);

  gate.open();
  // The 400 queued runs and the holder.
  ASSERT_TRUE(recorder.waitForCount(401));
  const std::vector<RunRecord> runs = recorder.runs();
  // Index 0 is the holder's run, hence the shift by one; the locals show that the order of queuing
  // was kept.
  for (int i = 0; i < 400; ++i) EXPECT_EQ(runs[i + 1].locals[0], i);
  nudgeAndWait(2);
  // Still 400 after a later run has finished, so the refused call with locals 400 was not kept
  // back and run late.
  EXPECT_EQ(recorder.countOf(1), 400u);
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);
}

TEST_F(RuntimeDispatcherTest, OverflowIsReportedWithoutHoldingTheDispatcherLock) {
  startDispatcher();
  holdConsumer();
  TTransMsg* queued = translator(1);
  // Takes up the last immediate record, so that the next call overflows on the test thread.
  for (int i = 0; i < TRuntimeDispatcherImpl::kImmediateRecordCount; ++i) queue(queued, 0);

  // The handler asks another thread to use the dispatcher and waits for it:
  // with the lock still held by the reporting producer, that would stall.
  std::atomic<bool> otherThreadGotThrough{false};
  // A plain pointer that the thread can copy, so that a detached one does not reach into this
  // test's variables.
  TRuntimeDispatcherImpl* used = dispatcher.get();
  errors.onMessage = [&] {
    // Shared between handler and thread, because a detached thread may set the value after the
    // handler has returned.
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread other([used, finished] {
      used->GetUtilizationPercent();
      finished->set_value();
    });
    otherThreadGotThrough = done.wait_for(kPatience) == std::future_status::ready;
    // A stalled thread cannot be joined from here without a deadlock.
    if (otherThreadGotThrough)
      other.join();
    else
      other.detach();
  };
  queue(queued, 0);
  // The hook refers to variables of this test, so it goes before any later report could call it.
  errors.onMessage = nullptr;
  EXPECT_TRUE(otherThreadGotThrough.load());
  gate.open();
}

// A flood of delayed actions takes records in blocks; once they have run,
// the blocks go again, but for one kept for the next, and later actions
// take records as before.
TEST_F(RuntimeDispatcherTest, TheRecordsOfAFloodOfDelayedActionsGoOnceTheyHaveRun) {
  constexpr int kFlood = 10000;
  fakeNow = 1000;
  startDispatcher(&fakeClock);
  TTransMsg* delayed = translator(1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The delays run from 100 to 106 ms, so moving the clock by 200 makes the whole flood due at
    // once.
    for (int i = 0; i < kFlood; ++i) queue(delayed, 100 + i % 7, localsOf(i));
    EXPECT_GE(dispatcher->GetScheduledRecordCount(), kFlood);
    fakeNow += 200;
    // The tags are -1 and -2 in turn; the same tag twice would let the second wait end on the
    // first round's run.
    nudgeAndWait(-1 - round);
    // Each round adds 10000 delayed runs and one nudge: 10001 after the first, 20002 after the
    // second.
    ASSERT_TRUE(recorder.waitForCount(static_cast<size_t>((round + 1) * (kFlood + 1))));
    // Polled, because an action records its run while it still executes, so the last records can
    // go back only after the count above is reached.
    EXPECT_TRUE(waitUntil([&] {
      return dispatcher->GetScheduledRecordCount() <= TRuntimeDispatcherImpl::kScheduledBlockSize;
    })) << dispatcher->GetScheduledRecordCount()
        << " records held";
  }
  EXPECT_EQ(recorder.countOf(1), static_cast<size_t>(2 * kFlood));
}

// Records in use keep only their own blocks: those of the actions that ran
// around them go.
TEST_F(RuntimeDispatcherTest, ADelayedActionStillWaitingKeepsOnlyItsOwnBlock) {
  fakeNow = 1000;
  startDispatcher(&fakeClock);
  TTransMsg* delayed = translator(1);
  // This one and its partner below are due at 1001000 and enclose the 5000 that are due at 1100,
  // so they sit in the first and the last blocks taken.
  queue(delayed, 1000000, localsOf(-1));
  for (int i = 0; i < 5000; ++i) queue(delayed, 100, localsOf(i));
  queue(delayed, 1000000, localsOf(-2));
  fakeNow += 200;
  nudgeAndWait(-3);
  ASSERT_TRUE(recorder.waitForCount(5001));
  // At most the two blocks with a waiting action and the one kept in reserve.
  EXPECT_TRUE(waitUntil([&] {
    return dispatcher->GetScheduledRecordCount() <= 3 * TRuntimeDispatcherImpl::kScheduledBlockSize;
  })) << dispatcher->GetScheduledRecordCount()
      << " records held";
}

// Past the bound, delayed actions are refused without holding their
// translator, and each burst is told once, with its number, when it has
// ended; the actions that wait still run.
TEST_F(RuntimeDispatcherTest, DelayedActionsPastTheBoundAreRefusedAndEachBurstIsToldOnce) {
  constexpr int kBound = TRuntimeDispatcherImpl::kMaxScheduled;
  fakeNow = 1000;
  startDispatcher(&fakeClock);
  std::atomic<int> alive{0};
  TTransMsg* delayed = translator(1, &alive);
  // Fills the bound with actions due at 6000, which stay waiting while the refusals below are
  // counted.
  for (int i = 0; i < kBound; ++i) queue(delayed, 5000, localsOf(i));
  TTransMsg* refused = translator(2, &alive);
  for (int i = 0; i < 250; ++i) queue(refused, 10);
  EXPECT_TRUE(errors.texts().empty()) << "told once the burst has ended";
  // The refusals came at 1000, so the quiet time has now just passed. Nothing is queued after
  // them: the dispatcher has to notice the end of the burst without being nudged.
  fakeNow += TRefusalBursts::kQuietMs;
  const std::vector<std::string> first = {TRuntimeDispatcherImpl::RefusedText(250)};
  EXPECT_TRUE(waitUntil([&] { return errors.texts() == first; }));

  for (int i = 0; i < 3; ++i) queue(refused, 10);
  fakeNow += TRefusalBursts::kQuietMs;
  // The second text counts its own 3 refusals, not the 253 so far.
  const std::vector<std::string> both = {first[0], TRuntimeDispatcherImpl::RefusedText(3)};
  EXPECT_TRUE(waitUntil([&] { return errors.texts() == both; }));
  EXPECT_EQ(TRuntimeDispatcherImpl::RefusedText(1),
            "Delayed actions: 1 action dropped; 100000 were already waiting.");

  // With the two quiet times already added, the clock is now past 6000 and the waiting actions are
  // due.
  fakeNow += 5000;
  nudgeAndWait(3);
  // The bound's actions plus the nudge.
  ASSERT_TRUE(recorder.waitForCount(static_cast<size_t>(kBound) + 1));
  EXPECT_EQ(recorder.countOf(1), static_cast<size_t>(kBound));
  EXPECT_EQ(recorder.countOf(2), 0u);
  // If a refused record had kept a reference, this translator's action would survive and the count
  // below would be 2, not the 1 left for the delayed translator.
  drop(refused);
  EXPECT_EQ(alive.load(), 1) << "a refused action holds no reference on its translator";
  EXPECT_EQ(errors.texts(), both);
}

// The reports of refusals over time: a burst is told when a look finds none
// new for the quiet time, a long one also every long-burst time while it
// lasts, and every refusal is told once.
TEST(RefusalBursts, EachBurstIsToldOnceWhenItEndsAndALongOneAlsoWhileItLasts) {
  constexpr uint32_t kQuiet = TRefusalBursts::kQuietMs;
  constexpr uint32_t kLong = TRefusalBursts::kLongBurstMs;
  constexpr uint32_t kWrap = 0xFFFFFF00u;
  struct Look {
    uint64_t count;
    uint32_t latestAt;  // of the latest refusal
    uint32_t now;
    uint64_t due;
  };
  // The rows share one object and build on each other; what is due is the count less what was told
  // before. At 3000 + kLong, 14 were refused and 9 told, so 5 are due, and the one more refusal
  // after that is told when the burst ends.
  const Look looks[] = {
      {0, 0, 0, 0},                              // nothing refused
      {5, 90, 100, 0},                           // a burst begins
      {9, 300, 400, 0},                          // and goes on
      {9, 300, 300 + kQuiet - 1, 0},             // quiet, not long enough
      {9, 300, 300 + kQuiet, 9},                 // quiet long enough: told
      {9, 300, 300 + 5 * kQuiet, 0},             // nothing new
      {10, 3000, 3000, 0},                       // a long burst
      {11, 3400, 3400, 0},                       //
      {12, 3800, 3800, 0},                       //
      {13, 4200, 4200, 0},                       //
      {14, 4900, 3000 + kLong, 5},               // told while it lasts
      {15, 5010, 5010, 0},                       //
      {15, 5010, 5010 + kQuiet, 1},              // and the rest when it ended
      {16, kWrap, kWrap, 0},                     // across the clock's wrap
      {17, kWrap + 10, kWrap + 10 + kQuiet, 2},  //
      {18, 20000, 20000 + 3 * kQuiet, 1},        // seen only once it ended
  };
  TRefusalBursts bursts;
  uint64_t told = 0;
  for (const Look& look : looks) {
    SCOPED_TRACE(testing::Message() << look.count << " at " << look.now);
    const uint64_t due = bursts.Due(look.count, look.latestAt, look.now);
    EXPECT_EQ(due, look.due);
    // The due numbers add up to 9 + 5 + 1 + 2 + 1 = 18, the last row's count, so no refusal is
    // left out or told twice.
    told += due;
    EXPECT_EQ(bursts.Told(), told);
    EXPECT_EQ(bursts.Untold(), told != look.count);
  }
}

TEST_F(RuntimeDispatcherTest, DelayedActionsRunInDueOrderNoEarlierThanTheirDelays) {
  startDispatcher();
  struct Queued {
    int tag;
    int delay;
  };
  // Tags 3 and 4 have the same delay, so they should run as queued, and 5 goes through the
  // immediate queue ahead of the others.
  const std::vector<Queued> plan = {{1, 900}, {2, 300}, {3, 600}, {4, 600}, {5, 0}};
  std::vector<uint32_t> queuedAt;
  for (const Queued& q : plan) {
    // Read before queuing, so that the measured time cannot come out shorter than the delay
    // because of the test itself.
    queuedAt.push_back(getMilliTime());
    queue(translator(q.tag), q.delay, localsOf(q.tag));
  }
  ASSERT_TRUE(recorder.waitForCount(plan.size()));
  EXPECT_EQ(recorder.tags(), (std::vector<int>{5, 2, 3, 4, 1}));
  for (const RunRecord& run : recorder.runs()) {
    // Tags start at 1 and follow the plan, so tag 5 is entry 4.
    const size_t i = static_cast<size_t>(run.tag - 1);
    // Unsigned subtraction gives the right elapsed time even if the clock wraps in between.
    EXPECT_GE(run.time - queuedAt[i], static_cast<uint32_t>(plan[i].delay)) << run.tag;
    // The generous margin leaves room for a busy machine while still catching an action that is
    // stuck.
    EXPECT_LT(run.time - queuedAt[i], static_cast<uint32_t>(plan[i].delay + 5000)) << run.tag;
    EXPECT_EQ(run.locals[0], run.tag);
  }
}

TEST_F(RuntimeDispatcherTest, EqualDueTimesKeepTheirQueuingOrder) {
  fakeNow = 5000;
  startDispatcher(&fakeClock);
  // The three delays are queued interleaved and fall due at 5050, 5010 and 5100. Multiples of 5
  // below 20 give four of the second kind, multiples of 7 three of the third.
  for (int i = 0; i < 20; ++i) {
    queue(translator(100 + i), 50);
    if (i % 5 == 0) queue(translator(200 + i), 10);
    if (i % 7 == 0) queue(translator(300 + i), 100);
  }
  // The clock still stands at 5000, so a full look at the queue must find nothing due but the
  // nudge itself.
  nudgeAndWait(1);
  EXPECT_EQ(recorder.tags(), std::vector<int>{1});

  fakeNow = 5200;
  nudgeAndWait(2);
  ASSERT_TRUE(recorder.waitForCount(2 + 20 + 4 + 3));
  std::vector<int> expected = {200, 205, 210, 215};
  for (int i = 0; i < 20; ++i) expected.push_back(100 + i);
  for (int i : {300, 307, 314}) expected.push_back(i);
  std::vector<int> delayed;
  for (int tag : recorder.tags())
    if (tag >= 100) delayed.push_back(tag);
  EXPECT_EQ(delayed, expected);
}

TEST_F(RuntimeDispatcherTest, DueTimesAcrossTheClockWrapKeepTheirOrderAndRun) {
  fakeNow = 0xFFFFFF00u;
  startDispatcher(&fakeClock);
  queue(translator(1), 0x200);  // due 0x100, after the wrap
  queue(translator(2), 0x50);   // due 0xFFFFFF50, before it
  fakeNow = 0xFFFFFF10u;
  nudgeAndWait(10);
  EXPECT_EQ(recorder.tags(), std::vector<int>{10});

  fakeNow = 0xFFFFFF60u;
  nudgeAndWait(11);
  ASSERT_TRUE(recorder.waitForTag(2));
  // Compared as plain numbers, the due time 0x100 lies far below the clock's 0xFFFFFF60, and the
  // action would have run long ago. It has to count as 0x1A0 ms ahead.
  EXPECT_EQ(recorder.countOf(1), 0u);

  // Overdue by the time the thread looks again, well past the wrap.
  fakeNow = 0x180u;
  nudgeAndWait(12);
  ASSERT_TRUE(recorder.waitForTag(1));
  EXPECT_EQ(recorder.countOf(1), 1u);
  EXPECT_EQ(recorder.countOf(2), 1u);
}

// Many delayed actions, with due times shared by many and spread across
// the clock's wrap, some taken off while more come: they run by due time,
// and those due at the same time in their order of arrival.
TEST_F(RuntimeDispatcherTest, ManyDelayedActionsRunByDueTimeThenArrivalAcrossTheWrap) {
  // The clock wraps 0x200 ms after this start.
  constexpr uint32_t kStart = 0xFFFFFE00u;
  fakeNow = kStart;
  startDispatcher(&fakeClock);
  TTransMsg* delayed = translator(1);
  struct Scheduled {
    int id;
    uint32_t due;  // from kStart
  };
  std::vector<Scheduled> scheduled;
  // A fixed seed gives the same delays on each run of the test; the unsigned product may overflow
  // without harm.
  uint32_t seed = 12345;
  const auto schedule = [&](int count, uint32_t now) {
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Few distinct delays: many share a due time.
      const int delay = 1 + static_cast<int>((seed >> 16) % 40) * 25;
      const int id = static_cast<int>(scheduled.size());
      // Counted from kStart, the due times do not wrap here and can be sorted as plain numbers.
      // The id is the index, and so also the order of arrival.
      scheduled.push_back({id, now - kStart + static_cast<uint32_t>(delay)});
      queue(delayed, delay, localsOf(id));
    }
  };
  // How many of the actions scheduled so far must have run at this time from kStart.
  const auto dueBy = [&](uint32_t time) {
    return static_cast<size_t>(std::count_if(scheduled.begin(), scheduled.end(),
                                             [&](const Scheduled& s) { return s.due <= time; }));
  };
  schedule(600, kStart);
  // At 384 ms the delays up to 376 are due and those from 401 on still wait, so the second batch
  // joins a partly emptied queue.
  fakeNow = kStart + 0x180;  // before the wrap
  nudgeAndWait(-2);
  ASSERT_TRUE(recorder.waitForCount(1 + dueBy(0x180)));
  schedule(600, kStart + 0x180);
  // The latest possible due time is 384 + 976 = 1360 ms, below 0x600 = 1536.
  fakeNow = kStart + 0x600;  // after it, past every due time
  nudgeAndWait(-3);
  ASSERT_TRUE(recorder.waitForCount(2 + scheduled.size()));

  // A stable sort leaves equal due times in order of arrival, which is the order the dispatcher
  // has to keep.
  std::stable_sort(scheduled.begin(), scheduled.end(),
                   [](const Scheduled& a, const Scheduled& b) { return a.due < b.due; });
  std::vector<int> expected;
  for (const Scheduled& s : scheduled) expected.push_back(s.id);
  std::vector<int> ran;
  for (const RunRecord& run : recorder.runs())
    if (run.tag == 1) ran.push_back(run.locals[0]);
  EXPECT_EQ(ran, expected);
}

// Counts the comparisons of due times. (Its constructor puts its virtual
// table in place while the thread the dispatcher started calls Execute,
// which both tables hold alike: tests/tsan.supp names the constructor.)
class CountingDispatcher : public TRuntimeDispatcherImpl {
 public:
  using TRuntimeDispatcherImpl::TRuntimeDispatcherImpl;
  // Counts, then leaves the decision to the base, so that the order of runs is unchanged. The
  // counter is atomic because producers and the dispatcher thread may both compare.
  int32_t compare(RuntimeEvent* first, RuntimeEvent* second) override {
    comparisons.fetch_add(1);
    return TRuntimeDispatcherImpl::compare(first, second);
  }
  std::atomic<int64_t> comparisons{0};
};

// Delayed actions come in faster than they are due, most often each later
// than all before it: scheduling one compares it with a few of those
// waiting, not with every one.
TEST_F(RuntimeDispatcherTest, SchedulingAnActionComparesItWithLogarithmicallyFewOthers) {
  constexpr int kActions = 4096;  // 2^12
  fakeNow = 1000;
  auto counting = std::make_unique<CountingDispatcher>(&fakeClock);
  // Kept beside the owning pointer, whose type does not show the counter.
  CountingDispatcher* observed = counting.get();
  dispatcher = std::move(counting);
  TTransMsg* delayed = translator(1);
  // Due times rise by 1 ms with every second action, so each is no earlier than those before it
  // and half of them tie with their predecessor. The clock stands still, so none runs while they
  // are counted.
  for (int i = 0; i < kActions; ++i) queue(delayed, 100 + i / 2, localsOf(i));
  // At most 49152 comparisons; comparing each action with all those waiting would take over 8
  // million.
  EXPECT_LE(observed->comparisons.load(), int64_t{kActions} * 12);

  // At 5196, well past the last due time of 1100 + 2047 = 3147.
  fakeNow = 1000 + 100 + kActions;
  nudgeAndWait(2);
  ASSERT_TRUE(recorder.waitForCount(1 + kActions));
  std::vector<int> ran;
  for (const RunRecord& run : recorder.runs())
    if (run.tag == 1) ran.push_back(run.locals[0]);
  ASSERT_EQ(ran.size(), static_cast<size_t>(kActions));
  for (int i = 0; i < kActions; ++i) EXPECT_EQ(ran[i], i);
}

TEST_F(RuntimeDispatcherTest, QueuedRecordsCarryTheirOwnCopyOfTheLocals) {
  startDispatcher();
  holdConsumer();
  TTransMsg* queued = translator(1);
  TLocalVars locals = localsOf(7, 8);
  _TOutgoingActionParams call;
  call.translator = queued;
  call.localVars = &locals;
  dispatcher->AddMessage(call);
  // The same call goes through the immediate and the delayed path, since each fills a record of
  // its own.
  dispatcher->AddMessage(call, 5);
  // Both records still wait behind the gate, so one that had kept the pointer would now show -1.
  locals = localsOf(-1, -1);
  gate.open();
  ASSERT_TRUE(recorder.waitForCount(3));
  for (const RunRecord& run : recorder.runs()) {
    // Skips the holder, which was queued with zero locals.
    if (run.tag != 1) continue;
    EXPECT_EQ(run.locals, localsOf(7, 8));
  }
}

TEST_F(RuntimeDispatcherTest, ACallWithoutTranslatorIsIgnored) {
  startDispatcher();
  _TOutgoingActionParams call;
  // Both paths are tried, as each has to turn the call away.
  dispatcher->AddMessage(call, 0);
  dispatcher->AddMessage(call, 10);
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);
  nudgeAndWait(1);
  EXPECT_EQ(recorder.tags(), std::vector<int>{1});
}

TEST_F(RuntimeDispatcherTest,
       ADelayedActionRunsAfterItsPresetDroppedTheTranslatorWhichGoesAfterwards) {
  fakeNow = 100;
  startDispatcher(&fakeClock);
  TTransMsg* dropped = translator(1, &alive);
  queue(dropped, 20);
  // The waiting record now holds the last reference, which is why the action is still alive below.
  drop(dropped);
  EXPECT_EQ(alive.load(), 1);

  fakeNow = 200;
  nudgeAndWait(2);
  ASSERT_TRUE(recorder.waitForTag(1));
  // Released after the run, on the dispatcher thread.
  for (auto waited = 0ms; alive.load() != 0 && waited < kPatience; waited += 5ms)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(RuntimeDispatcherTest, ResetReleasesEveryRecordAndNothingQueuedBeforeRunsAfterwards) {
  startDispatcher();
  holdConsumer();
  for (int i = 0; i < 3; ++i) {
    TTransMsg* delayed = translator(10 + i, &alive);
    // Each translator gets a record in both queues before the test lets go, so from then on the
    // records alone keep the three actions alive. A delay of a minute cannot end during the test.
    queue(delayed, 60000 + i);
    queue(delayed, 0);
    drop(delayed);
  }
  std::string text = "a preset name longer than the space a record reserves for it, by far";
  TIncomingActionParams event{};
  event.type = ttTimer;
  event.text = text.c_str();
  dispatcher->AddMessage(event);
  EXPECT_EQ(alive.load(), 3);

  // Empties the queues and leaves the thread running, unlike dispatcher.reset(), which destroys
  // the dispatcher. It is called while that thread is inside the holder's run, and the releases
  // must be complete on return.
  dispatcher->reset();
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);

  gate.open();
  nudgeAndWait(1);
  // The run already under way finishes, and the dispatcher goes on taking work.
  EXPECT_EQ(recorder.tags(), (std::vector<int>{-1, 1}));
}

TEST_F(RuntimeDispatcherTest, ADelayedActionOfATranslatorSwitchedInactiveDoesNotExecute) {
  fakeNow = 100;
  startDispatcher(&fakeClock);
  TTransMsg* switchedOff = translator(1);
  queue(switchedOff, 20);
  queue(translator(2), 20);
  // Switched off after queuing, so the state has to be looked at when the action is due, not when
  // the record is made.
  switchedOff->SetActive(0);
  fakeNow = 200;
  nudgeAndWait(3);
  // Queued after the switched-off one with the same due time: once it ran,
  // the other one has had its turn.
  ASSERT_TRUE(recorder.waitForTag(2));
  EXPECT_EQ(recorder.countOf(1), 0u);
}

TEST_F(RuntimeDispatcherTest, AQueuedActionThatThrowsIsReportedAndTheNextRecordRuns) {
  startDispatcher();
  TTransMsg* failing = translator(1);
  actionOf(failing).throws = RecordingAction::Throws::stdException;
  queue(failing, 0);
  TTransMsg* failingOddly = translator(2);
  actionOf(failingOddly).throws = RecordingAction::Throws::other;
  queue(failingOddly, 0);
  nudgeAndWait(3);
  // The nudge was queued last, so both reports are in by now, in the order of queuing. The thrown
  // int has no text of its own and gets the general one.
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{"queued action failed", "unknown exception"}));
  EXPECT_EQ(recorder.tags(), std::vector<int>{3});
}

TEST_F(RuntimeDispatcherTest, AnEditDuringAQueuedRunDefersFreeingTheActionUntilTheRunEnds) {
  enum class Edit { replace, free };
  int tags = 0;
  for (const Edit edit : {Edit::replace, Edit::free}) {
    SCOPED_TRACE(edit == Edit::replace ? "replace" : "free");
    // Tags run on through both rounds because the recorder is not cleared in between.
    const int running = ++tags, replacement = ++tags;
    startDispatcher();
    TTransMsg* edited = translator(running, &alive);
    // A new gate for each round, as an opened one would not hold the second run.
    Gate runGate;
    actionOf(edited).gate = &runGate;
    queue(edited, 0);
    ASSERT_TRUE(runGate.waitEntered());

    // The interface's edit, made while the queued run is inside the action.
    if (edit == Edit::replace)
      edited->SetOutActionDirect(new RecordingAction(recorder, replacement, &alive), 0);
    else
      edited->FreeOutAction(0);
    // Replacing leaves the action in use and the new one; freeing leaves just the one in use.
    EXPECT_EQ(alive.load(), edit == Edit::replace ? 2 : 1);

    runGate.open();
    ASSERT_TRUE(recorder.waitForTag(running));
    // A tag is recorded while its action still executes. Once the nudge has run, the earlier run
    // has ended and the deferred release has happened.
    nudgeAndWait(++tags);
    EXPECT_EQ(alive.load(), edit == Edit::replace ? 1 : 0);

    // Runs the translator again after the edit: the replacement records its tag, while after a
    // free there is nothing to run.
    queue(edited, 0);
    nudgeAndWait(++tags);
    EXPECT_EQ(recorder.countOf(replacement), edit == Edit::replace ? 1u : 0u);
    // The thread goes before the translator, so that drop gives back the last reference and the
    // count must reach 0.
    dispatcher.reset();
    drop(edited);
    EXPECT_EQ(alive.load(), 0);
  }
}

TEST_F(RuntimeDispatcherTest, QueuingOnTheImmediatePathAllocatesNothing) {
  startDispatcher();
  TTransMsg* queued = translator(1);
  // The first delayed record brings the first block of scheduled records.
  queue(queued, 10);
  std::string shortText = "Preset A";
  TIncomingActionParams event{};
  event.type = ttTimer;
  TLocalVars locals = localsOf(3);
  _TOutgoingActionParams call;
  call.translator = queued;
  call.localVars = &locals;
  {
    // Counts from here to the end of the block; the strings, locals and call are set up before it
    // so that they do not show.
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 20; ++i) {
      dispatcher->AddMessage(call);
      dispatcher->AddMessage(call, 10);
      // Takes turns between no text and a short one, so both ways of filling a record are covered.
      event.text = i % 2 == 0 ? nullptr : shortText.c_str();
      dispatcher->AddMessage(event);
      dispatcher->GetUtilizationPercent();
      // The queued events have the value 0, so this looks through the queue and takes nothing off.
      dispatcher->RemoveAllIncoming(ttTimer, 99);
    }
    EXPECT_EQ(counter.count(), 0u);
  }
  // The first delayed run plus 20 immediate and 20 delayed ones; the incoming events leave no
  // record in the recorder.
  ASSERT_TRUE(recorder.waitForCount(41));
}

TEST_F(RuntimeDispatcherTest, IterateWalksTheImmediateQueueByKindAndTypeSkippingCancelled) {
  startDispatcher();
  holdConsumer();
  TTransMsg* midiOut = translator(1);
  queue(midiOut, 0);
  queue(midiOut, 50);  // scheduled: never walked
  for (int value : {1, 2, 1}) {
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.value = value;
    dispatcher->AddMessage(event);
  }
  TIncomingActionParams keystroke{};
  keystroke.type = ttKeystroke;
  keystroke.value = 1;
  dispatcher->AddMessage(keystroke);
  // Leaves the outgoing call, two timer events and the keystroke to be walked. The keystroke has
  // another value as well as another type, and stays.
  EXPECT_EQ(dispatcher->RemoveAllIncoming(ttTimer, 2), 1);

  struct Counter : RuntimerDispatcherIterator {
    int OnIterateRuntimeDispatcherEvent(RuntimeEvent* event, void* data) override {
      // Outgoing records show as -1, incoming ones by their type.
      seen.push_back(event->kind == RuntimeEventIncoming ? event->incoming.type : -1);
      // Returning 0 ends the walk: with a limit of two, the second event still gets noted and no
      // third one follows.
      return static_cast<int>(seen.size()) < *static_cast<int*>(data);
    }
    std::vector<int> seen;
  };
  int unlimited = 100;
  int two = 2;
  struct Case {
    // Which overload of iterate to call: 1 takes no filter and ignores the kind and type given
    // here, 2 filters by kind, 3 by kind and type.
    int form;
    TRuntimeEventType kind;
    TTransType type;
    int* limit;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {1, RuntimeEventIncoming, ttUnknown, &unlimited, {-1, ttTimer, ttTimer, ttKeystroke}},
      {1, RuntimeEventIncoming, ttUnknown, &two, {-1, ttTimer}},
      {2, RuntimeEventIncoming, ttUnknown, &unlimited, {ttTimer, ttTimer, ttKeystroke}},
      {2, RuntimeEventOutgoing, ttUnknown, &unlimited, {-1}},
      {3, RuntimeEventIncoming, ttKeystroke, &unlimited, {ttKeystroke}},
      {3, RuntimeEventOutgoing, ttMidi, &unlimited, {-1}},
      {3, RuntimeEventOutgoing, ttKeystroke, &unlimited, {}},
  };
  for (const Case& c : cases) {
    Counter counter;
    if (c.form == 1) dispatcher->iterate(&counter, c.limit);
    if (c.form == 2) dispatcher->iterate(&counter, c.kind, c.limit);
    if (c.form == 3) dispatcher->iterate(&counter, c.kind, c.type, c.limit);
    EXPECT_EQ(counter.seen, c.expected) << "form " << c.form << " kind " << c.kind;
  }
  // Has to happen before TearDown, since the held action waits for it without a time limit.
  gate.open();
}

TEST_F(RuntimeDispatcherTest, SeveralProducersAtOnceLoseNothingAndKeepEachProducersOrder) {
  startDispatcher();
  constexpr int kProducers = 4;
  // The four producers queue 360 immediate records together, fewer than the 400 there are, so
  // nothing overflows even if the dispatcher thread has not yet run one.
  constexpr int kEach = 90;
  constexpr int kDelayedEach = 10;
  std::vector<TTransMsg*> translators;
  for (int p = 0; p < kProducers; ++p) translators.push_back(translator(p));
  std::atomic<bool> producing{true};
  // Reads and cancels while the producers write, to mix other uses of the lock into the traffic.
  // No timer events are queued, so it cannot take anything off.
  std::thread observer([&] {
    while (producing.load()) {
      dispatcher->GetUtilizationPercent();
      dispatcher->RemoveAllIncoming(ttTimer, 1);
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // The producer's number is captured by value, because the loop changes it while the thread
    // runs.
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) queue(translators[p], 0, localsOf(p, i));
      for (int i = 0; i < kDelayedEach; ++i) queue(translators[p], 1 + i, localsOf(p, kEach + i));
    });
  }
  for (std::thread& producer : producers) producer.join();
  producing = false;
  observer.join();

  ASSERT_TRUE(recorder.waitForCount(kProducers * (kEach + kDelayedEach)));
  std::vector<std::vector<int>> seen(kProducers);
  // The first local names the producer, the second its own running number: below 90 for immediate
  // actions, 90 to 99 for delayed ones.
  for (const RunRecord& run : recorder.runs()) seen[run.locals[0]].push_back(run.locals[1]);
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach + kDelayedEach)) << p;
    // Order is checked among the immediate runs alone, as the delayed ones may come anywhere
    // between them.
    std::vector<int> immediate;
    for (int i : seen[p])
      if (i < kEach) immediate.push_back(i);
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) expected[i] = i;
    EXPECT_EQ(immediate, expected) << p;
    std::vector<int> all = seen[p];
    std::sort(all.begin(), all.end());
    // Sorted, the numbers must be exactly 0 to 99, which rules out both a lost run and a doubled
    // one.
    for (int i = 0; i < kEach + kDelayedEach; ++i) EXPECT_EQ(all[i], i) << p;
  }
  EXPECT_TRUE(errors.texts().empty());
}

TEST_F(RuntimeDispatcherTest, WorkQueuedAfterTheThreadWasAskedToEndIsIgnored) {
  startDispatcher();
  // The thread tells its listener before its end is recorded.
  struct Listener : YThreadListener {
    void OnThreadTerminated(YThread* thread) override { ended = thread; }
    std::atomic<YThread*> ended{nullptr};
  } listener;
  dispatcher->SetListener(&listener);
  TTransMsg* late = translator(1, &alive);
  // The object has to outlive its thread, since the test still queues work and asks it for its
  // state.
  dispatcher->SetFreeOnTerminate(0);
  dispatcher->Terminate();
  // Tried on both paths: neither may take a record or a reference, which the count of 0 after the
  // drop confirms.
  queue(late, 0);
  queue(late, 10);
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);
  EXPECT_EQ(dispatcher->waitFor(), 1);
  EXPECT_EQ(listener.ended.load(), static_cast<YThread*>(dispatcher.get()));
  drop(late);
  EXPECT_EQ(alive.load(), 0);
  EXPECT_TRUE(recorder.tags().empty());
}

// ---- With the engine: queued incoming events run the engine's walk.

class RuntimeDispatcherEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalErrorHandler(&errors);
    engine = std::make_unique<TTransEngine>();
    TPresetHandler* project = engine->GetPresetHandler();
    ASSERT_EQ(project->AddPreset("P"), 1);
    preset = project->GetPreset(0);
    preset->SetActive(1);
  }
  void TearDown() override {
    // The engine goes first, as its dispatcher may still use the gate translator and report
    // errors. The gate translator is null in a test that did not hold the consumer.
    engine.reset();
    if (gateTranslator != nullptr) gateTranslator->RemoveRef();
    SetGlobalErrorHandler(nullptr);
  }

  // A translator of the preset triggered by timer events of this value.
  void addTimerTranslator(int value) {
    auto* made = new TTransMsg();
    made->CreateEmpty("timer " + std::to_string(value));
    // The value serves both as what the trigger matches and as the outgoing action's tag, so the
    // recorder tells which events got through.
    made->SetInActionDirect(new ValueTrigger(triggered, ttTimer, value), 0);
    made->SetOutActionDirect(new RecordingAction(recorder, value), 0);
    // From here on the preset holds the translator, and the test gives back no reference for it.
    ASSERT_GE(preset->Add(made), 0);
  }
  void holdConsumer() {
    // Not part of the preset, so the test keeps the reference and TearDown releases it.
    gateTranslator = new TTransMsg();
    gateTranslator->CreateEmpty("gate");
    auto* action = new RecordingAction(recorder, -1);
    action->gate = &gate;
    gateTranslator->SetOutActionDirect(action, 0);
    _TOutgoingActionParams call;
    TLocalVars locals{};
    call.translator = gateTranslator;
    call.localVars = &locals;
    engine->GetRuntimeDispatcher()->AddMessage(call, 0);
    ASSERT_TRUE(gate.waitEntered());
  }
  // The text has to last only for this call, because the queued record takes its own copy.
  void queueTimerEvent(int value, const char* text = nullptr) {
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.context = 1;
    event.value = value;
    event.text = text;
    engine->GetRuntimeDispatcher()->AddMessage(event);
  }

  ErrorCollector errors;
  Recorder recorder;
  // Records made by the triggers as they match, kept apart from those of the outgoing actions in
  // recorder.
  Recorder triggered;
  Gate gate;
  std::unique_ptr<TTransEngine> engine;
  TTransList* preset = nullptr;
  TTransMsg* gateTranslator = nullptr;
};

TEST_F(RuntimeDispatcherEngineTest, CancelledTimerEventsAreTakenOffWithoutRunning) {
  addTimerTranslator(7);
  addTimerTranslator(8);
  addTimerTranslator(9);
  holdConsumer();
  TRuntimeDispatcherImpl* dispatcher = engine->GetRuntimeDispatcher();
  for (int value : {7, 8, 7, 8, 7}) queueTimerEvent(value);
  // Same value as the cancelled timer events but another type, so it must not be among the 3 taken
  // off.
  TIncomingActionParams keystroke{};
  keystroke.type = ttKeystroke;
  keystroke.value = 7;
  dispatcher->AddMessage(keystroke);
  queueTimerEvent(9);

  EXPECT_EQ(dispatcher->RemoveAllIncoming(ttTimer, 7), 3);
  EXPECT_EQ(dispatcher->RemoveAllIncoming(ttTimer, 5), 0);
  // Seven records are still in the queue: five timer events, the keystroke and the 9. That is 1.75
  // percent, shown as 1; the held run no longer counts, as eight would show 2.
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 1);  // cancelled ones still queued

  gate.open();
  ASSERT_TRUE(recorder.waitForTag(9));
  // The keystroke leaves no tag, since no translator has a trigger of its type.
  EXPECT_EQ(recorder.tags(), (std::vector<int>{-1, 8, 8, 9}));
  EXPECT_EQ(dispatcher->GetUtilizationPercent(), 0);
}

TEST_F(RuntimeDispatcherEngineTest, AQueuedEventCarriesItsOwnCopyOfTheText) {
  addTimerTranslator(7);
  addTimerTranslator(8);
  holdConsumer();
  // Both strings live on the heap so that they can be freed before the thread gets to read the
  // records.
  auto shortText = std::make_unique<std::string>("short");
  auto longText = std::make_unique<std::string>(300, 'x');
  queueTimerEvent(7, shortText->c_str());
  queueTimerEvent(8, longText->c_str());
  queueTimerEvent(7);
  shortText.reset();
  longText.reset();
  gate.open();
  // Waits for the triggers rather than the outgoing actions, as the text is seen only while
  // matching.
  ASSERT_TRUE(triggered.waitForCount(3));
  const std::vector<RunRecord> runs = triggered.runs();
  EXPECT_EQ(runs[0].text, "short");
  EXPECT_EQ(runs[1].text, std::string(300, 'x'));
  EXPECT_EQ(runs[2].text, "");
}

}  // namespace
