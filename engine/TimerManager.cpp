/*
 * Runs named timers on one thread that ticks while at least one entry still has firings left.
 * Starting a timer fills an entry under lock_ and wakes the thread through StartTimer; each tick
 * asks every entry whether it is due. Due custom timers call back at once with the lock held,
 * while the ids of the others are collected and handed to the engine's listener after the lock is
 * released. deliveryMutex_ guards that hand-over separately, so that SetEngine can wait until the
 * old listener is no longer in use.
 */
#include "engine/TimerManager.h"

#include "base/Exception.h"
#include "base/MilliTime.h"
#include "base/ProcessSingleton.h"
#include "base/UString.h"
#include "base/YThread.h"
#include "engine/ErrorMessage.h"
#include "engine/TimerAction.h"
#include "engine/TransType.h"
#include "primitives/OuterEdge.h"

// The tick thread: waits 2 ms, ticks, and ends when the manager says so or
// when it is terminated.
class TTimerExecution : public YThread {
 public:
  explicit TTimerExecution(TTTManager& manager) : YThread(0, "TimerManager"), manager_(manager) {
    SetPriority(YThreadPrioHigh);
  }
  // The thread has to end here, not in the base destructor: Execute uses buffers_, which is
  // destroyed before the base class is.
  ~TTimerExecution() override {
    Terminate();
    Kill();
  }

  void Execute() override {
    for (;;) {
      WaitForWakeUp(TTTManager::TickMs);
      if (isTerminated() || !manager_.OnTimerCallback(buffers_)) return;
    }
  }

 private:
  TTTManager& manager_;
  // Only this thread touches them; their storage is kept from tick to tick.
  TTTManager::TickBuffers buffers_;
};

// ---- TTTManagerEntry

bool TTTManagerEntry::work(uint32_t now) {
  if (repetitions == 0) return false;
  // A repeating entry needs a positive interval: without one it would stay due at every tick, and
  // the division below would be by zero. A one-shot has no use for the interval and passes.
  if (repetitions != 1 && interval <= 0) return false;
  if (!milliTimeIsDue(now, dueTime)) return false;
  // The step counts from the old due time, not from now, so late ticks do not add up: due at 1000,
  // seen at 1003, interval 250 gives 1250.
  dueTime += static_cast<uint32_t>(interval);
  if (repetitions == Endless) {
    if (!milliTimeIsDue(dueTime, now)) {
      // Missed firings are dropped: on to the first due time at or after
      // now, in whole intervals so that the phase stays.
      const uint64_t behind = now - dueTime;
      // Rounds the lag up to whole intervals. With the next due time at 1250, now 1830 and
      // interval 250, the lag of 580 becomes 750 and the due time 2000. The 64-bit type keeps the
      // sum from overflowing.
      const uint64_t step = static_cast<uint64_t>(interval);
      dueTime += static_cast<uint32_t>((behind + step - 1) / step * step);
    }
  } else if (repetitions > 0) {
    // A counted timer skips nothing: when late, it catches up with one firing per tick. At 0 the
    // entry is finished but stays in the list, where a new start can reuse it.
    --repetitions;
  }
  return true;
}

std::string TTTManagerEntry::toString() const {
  std::string text = "\"" + name + "\", repetitions=" + UString::FromInt(repetitions) +
                     ", delay=" + UString::FromInt(static_cast<long long>(dueTime)) + "ms";
  if (repetitions != 1) text += ", repeatMs=" + UString::FromInt(interval) + "ms";
  return text;
}

// ---- TTTManager: the process-wide instance

namespace {

// A static inside the function is built at first use, and constinit sets up the singleton below
// before dynamic initialisation, so static objects elsewhere may already ask for the manager.
YRecursiveMutex& creationLock() {
  static YRecursiveMutex lock;
  return lock;
}

constinit YSingleton<TTTManager> g_singleton{&creationLock, "Cannot re-instantiate TTTManager!"};

}  // namespace

TTTManager* TTTManager::GetTransTimerManager() {
  return g_singleton.Get([] {
    g_singleton.Constructed(new TTTManager());
    g_singleton.Publish();
  });
}

bool TTTManager::IsTransTimerManagerAllocated() { return g_singleton.IsAllocated(); }

TTTManager::TTTManager() : thread_(std::make_unique<TTimerExecution>(*this)) {}

TTTManager::~TTTManager() {
  // RemoveAll lowers the running flag and releases the lock again before the thread is destroyed.
  // Holding it longer could block the thread's last tick, and lock_ and entries_ must outlive that
  // tick.
  g_singleton.Retire(this);
  RemoveAll();
  // The thread may still be between its last tick and its end.
  thread_.reset();
}

void TTTManager::SetEngine(TTimerEventListener* listener) {
  YMutexLock guard(deliveryMutex_);
  TTimerEventListener* previous = engine_.exchange(listener, std::memory_order_acq_rel);
  // Once the wait is over, the previous listener may be destroyed. On the timer thread the wait
  // would be for itself, so it is skipped. Callers must not hold a lock that OnTimerEvent needs,
  // or the wait would not end.
  if (previous == nullptr || previous == listener || thread_->isCurrentThread()) return;
  while (delivering_ == previous) deliveryDone_.wait(guard);
}

// ---- Timers

void TTTManager::Start(const TTransTimerAction& action, const TLocalVars& locals,
                       const TGlobalVars& globals) {
  const TVarOrNumber& count = action.GetRepetitions();
  const int32_t value = count.getValue(locals, globals);
  int32_t repetitions = value;
  // The number 0 means endless, but a variable holding 0 or less means no firing; 5 stays 5 from
  // either source.
  if (value <= 0) repetitions = count.isVar() ? 0 : TTTManagerEntry::Endless;
  const int32_t delay = action.GetInitialDelay().getValue(locals, globals);
  const int32_t interval = action.GetInterval().getValue(locals, globals);

  ScopedYLock scope(lock_);
  TTTManagerEntry* entry = findEntry(action.GetTimerID());
  if (entry == nullptr) {
    // Without an entry there is nothing to start. An existing entry is still overwritten with 0
    // repetitions below, which ends a running timer of that name.
    if (repetitions == 0) return;
    entry = new TTTManagerEntry();
    entries_.add(entry);
  }
  entry->id = action.GetTimerID();
  entry->dueTime = getMilliTime() + static_cast<uint32_t>(delay);
  entry->interval = interval;
  entry->repetitions = repetitions;
  entry->customCallback = nullptr;
  entry->name = action.GetName();
  StartTimer();
}

// Custom timers share names and ids with translator timers, so starting one takes over an entry of
// the same name. The callback must stay alive until its timers are stopped.
void TTTManager::StartCustomTimer(const std::string& name, int32_t delayMs, int32_t intervalMs,
                                  int32_t repetitions, TTimerCustomCallback* callback) {
  ScopedYLock scope(lock_);
  const int32_t id = MapNameToID(name, true);
  TTTManagerEntry* entry = findEntry(id);
  if (entry == nullptr) {
    entry = new TTTManagerEntry();
    entries_.add(entry);
  }
  entry->id = id;
  entry->dueTime = getMilliTime() + static_cast<uint32_t>(delayMs);
  entry->interval = intervalMs;
  entry->repetitions = repetitions <= 0 ? TTTManagerEntry::Endless : repetitions;
  entry->customCallback = callback;
  entry->name = name;
  StartTimer();
}

bool TTTManager::Stop(int32_t id) {
  if (id == 0) return false;
  ScopedYLock scope(lock_);
  bool found = false;
  // Walking backwards keeps the indexes still to be visited valid after a removal. A finished
  // entry that is still listed also counts as found.
  for (int32_t i = entries_.getCount() - 1; i >= 0; --i) {
    if (entries_[i]->id == id) {
      entries_.removeAndDelete(i);
      found = true;
    }
  }
  return found;
}

bool TTTManager::Stop(const std::string& name) {
  ScopedYLock scope(lock_);
  // The lookup does not create an id, so stopping an unknown name leaves the name table as it was.
  return Stop(MapNameToID(name, false));
}

bool TTTManager::StopCustomTimer(const std::string& name) { return Stop(name); }

// Afterwards the callback object can be destroyed, except when the call comes from inside its own
// callback: the lock is recursive and does not wait there.
void TTTManager::StopCustomTimers(const TTimerCustomCallback* callback) {
  if (callback == nullptr) return;
  // Callbacks run with the lock held, so taking it waits for one in progress.
  ScopedYLock scope(lock_);
  for (int32_t i = entries_.getCount() - 1; i >= 0; --i) {
    if (entries_[i]->customCallback == callback) entries_.removeAndDelete(i);
  }
}

int32_t TTTManager::MapNameToID(const std::string& name, bool create) {
  // Methods that already hold lock_ call this one, so the lock must stay recursive. Stopping a
  // timer leaves its name mapped, so ids kept in actions remain valid.
  ScopedYLock scope(lock_);
  return static_cast<int32_t>(names_.getID(Trim(name), create));
}

int32_t TTTManager::GetActiveCount() {
  ScopedYLock scope(lock_);
  for (int32_t i = entries_.getCount() - 1; i >= 0; --i) {
    // Finished entries are cleared out here before counting.
    if (entries_[i]->repetitions == 0) entries_.removeAndDelete(i);
  }
  return entries_.getCount();
}

void TTTManager::RemoveAll() {
  ScopedYLock scope(lock_);
  StopTimer();
  deleteAllEntries();
}

// Due times are not shifted while suspended. After ResumeAll an overdue one-shot fires at the
// first tick, and an endless timer fires once and drops the rest.
void TTTManager::SuspendAll() {
  ScopedYLock scope(lock_);
  suspended_.store(1);
  StopTimer();
}

void TTTManager::ResumeAll() {
  ScopedYLock scope(lock_);
  suspended_.store(0);
  StartTimer();
}

// ---- The thread

void TTTManager::StartTimer() {
  ScopedYLock scope(lock_);
  // threadRunning_ says whether ticking is wanted, threadInLoop_ whether a thread is still inside
  // its loop. Both change under lock_, which keeps a second thread from being started.
  if (threadRunning_ || suspended_.load() != 0 || !hasActiveEntry()) return;
  threadRunning_ = true;
  // A thread still in its loop finds the flag set again at its next tick
  // and goes on.
  if (threadInLoop_) return;
  // The previous thread has left its loop; it only has to record its end,
  // which takes no lock of ours.
  if (thread_->isActive() && !thread_->waitFor()) {
    threadRunning_ = false;
    return;
  }
  // If the thread cannot be started, both flags are false and the next StartTimer tries again.
  threadInLoop_ = thread_->Start() != 0;
  threadRunning_ = threadInLoop_;
}

void TTTManager::StopTimer() {
  ScopedYLock scope(lock_);
  if (!threadRunning_) return;
  // This does not wait for the thread, which needs the lock held here and may itself be the caller
  // through a callback. Notify cuts its wait short so that it sees the flag.
  threadRunning_ = false;
  thread_->Notify();
}

bool TTTManager::IsThreadActive() const { return thread_->isActive() != 0; }

bool TTTManager::OnTimerCallback(TickBuffers& buffers) {
  std::vector<int32_t>& fired = buffers.fired;
  fired.clear();
  {
    ScopedYLock scope(lock_);
    if (!threadRunning_) {
      // Clearing this under the same lock as the check lets StartTimer see either a thread that
      // will go on or one that has left.
      threadInLoop_ = false;
      return false;
    }
    const bool suspended = suspended_.load() != 0;
    const uint32_t now = getMilliTime();
    fired.reserve(static_cast<size_t>(entries_.getCount()));
    for (int32_t i = 0; i < entries_.getCount(); ++i) {
      TTTManagerEntry* entry = entries_[i];
      if (!entry->work(now) || suspended) continue;
      if (entry->customCallback == nullptr) {
        fired.push_back(entry->id);
        continue;
      }
      // A copy: the callback may stop its own timer, which deletes the entry.
      buffers.name = entry->name;
      runAtOuterEdge([&] { entry->customCallback->OnTimerCustomCallback(buffers.name); },
                     [](const char* text) { ErrorMessage(text); });
      // The callback may have started or stopped timers: carry on after
      // this entry, or at the same place when it was removed.
      int32_t at = -1;
      // Just the address is compared, since the entry may be deleted by now. If it was removed at
      // index 2, i becomes 1 and the loop goes on at 2.
      for (int32_t j = 0; j < entries_.getCount(); ++j) {
        if (entries_[j] == entry) at = j;
      }
      i = at >= 0 ? at : i - 1;
    }
    // The thread ends at its next tick, unless a start sets the flag again first; what fired in
    // this tick is still delivered.
    if (!hasActiveEntry()) threadRunning_ = false;
  }
  // Delivery runs without lock_, because a listener may take the project lock, which has to come
  // before the manager's.
  deliver(fired);
  return true;
}

void TTTManager::deliver(const std::vector<int32_t>& fired) {
  if (fired.empty()) return;
  TTimerEventListener* listener = nullptr;
  {
    YMutexLock guard(deliveryMutex_);
    listener = engine_.load(std::memory_order_acquire);
    if (listener == nullptr) return;
    // Reading the listener and marking it as in use happen under one lock, so SetEngine either
    // swaps it beforehand or sees the mark and waits. With no listener the firings are dropped.
    delivering_ = listener;
  }
  for (const int32_t id : fired) {
    TIncomingActionParams event{};
    event.type = ttTimer;
    event.context = ExecuteContextTimer;
    event.value = id;
    // Each event is run separately, so an error is reported and the remaining ids still get their
    // turn.
    runAtOuterEdge([&] { listener->OnTimerEvent(event); },
                   [](const char* text) { ErrorMessage(text); });
  }
  {
    YMutexLock guard(deliveryMutex_);
    delivering_ = nullptr;
  }
  deliveryDone_.notify_all();
}

// ---- Helpers (lock held)

TTTManagerEntry* TTTManager::findEntry(int32_t id) const {
  // The first match is enough: both start methods look here before adding, so an id has at most
  // one entry.
  for (int32_t i = 0; i < entries_.getCount(); ++i) {
    if (entries_[i]->id == id) return entries_[i];
  }
  return nullptr;
}

bool TTTManager::hasActiveEntry() const {
  for (int32_t i = 0; i < entries_.getCount(); ++i) {
    if (entries_[i]->repetitions != 0) return true;
  }
  return false;
}

void TTTManager::deleteAllEntries() {
  while (entries_.getCount() > 0) entries_.removeAndDelete(entries_.getCount() - 1);
}
