// The timer manager: one process-wide object (TTTManager, seen by other
// units as TTransTimerManager) that keeps the running named timers and ticks
// them every 2 ms on its own thread "TimerManager". A due timer becomes an
// incoming timer event (type 4, ExecuteContextTimer, value the timer id)
// handed to the timer event listener (the engine); a custom timer calls its
// TTimerCustomCallback instead (key repeat).
//
// Names and ids: a timer is named by a text, trimmed at both ends and
// compared without regard to case; its id comes from the manager's name
// table (THashStringSet), which draws new ids from one process-wide counter
// starting at 1. Id 0 names no timer.
//
// Schedule: due times are on the getMilliTime scale and tested with
// milliTimeIsDue (signed difference), so the clock's wrap is harmless. Due
// times keep their phase: a timer started at t fires at t + delay, then at
// t + delay + interval, and so on, however late a tick comes. A counted timer
// that fell behind fires once per tick until it has caught up; an endless
// one fires once and drops the firings it missed. A repeating timer whose
// interval is 0 ms or less never fires but stays active until stopped.
//
// Ownership: the manager owns its entries and its thread; the listener and
// the custom callbacks are not owned. The manager is created on first use
// (base/ProcessSingleton.h) and deleted by the shutdown registry
// (AutoDelete); afterwards it is not created again.
//
// While suspended the thread does not run, so the entries stay as they are
// and catch up as above on the resume.
//
// Threads: every operation takes the manager's recursive lock, and the tick
// holds it while it decides what is due, custom callbacks included (they may
// call back into the manager). Fired timer events go to the listener after
// the lock is released, on the timer thread, so the lock order is project
// lock, then timer lock, never the reverse. Starting and ending the thread is
// decided under the lock: a start that comes while the thread is about to end
// keeps it running, and a new thread is never started while the old one is
// still in its loop.
//
// Errors: GetTransTimerManager throws Exception after the manager was
// deleted at shutdown. Nothing else throws: what a custom callback or the
// listener throws goes to the global error handler (ErrorMessage) and the
// tick goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/THashStringSet.h"
#include "base/YList.h"
#include "base/YLock.h"
#include "engine/EventRecords.h"
#include "engine/Variables.h"
#include "primitives/YMutex.h"

class TTransTimerAction;
class TTimerExecution;

// The callback of a custom timer.
class TTimerCustomCallback {
 public:
  // name: the name the timer was started with. On the timer thread, with
  // the manager's lock held; may call the manager.
  virtual void OnTimerCustomCallback(const std::string& name) = 0;

 protected:
  ~TTimerCustomCallback() = default;
};

// Where fired timers go (the engine).
class TTimerEventListener {
 public:
  // event: cleared, type 4 (timer), ExecuteContextTimer, value the timer id; the
  // listener may change it (its locals). On the timer thread, with no lock
  // of the manager held; once per fired timer, in list order.
  virtual void OnTimerEvent(TIncomingActionParams& event) = 0;

 protected:
  ~TTimerEventListener() = default;
};

// What other units see of the manager.
class TTransTimerManager {
 public:
  // Deletes the finished entries and returns how many remain.
  virtual int32_t GetActiveCount() = 0;
  virtual ~TTransTimerManager() = default;
  // Ends the thread and deletes every entry.
  virtual void RemoveAll() = 0;
  // No timer fires until ResumeAll; the entries stay and the thread ends.
  virtual void SuspendAll() = 0;
  virtual void ResumeAll() = 0;
  // Starts (or, when one runs by that name, restarts) a timer that calls
  // the callback: first after delayMs, then every intervalMs; repetitions
  // 0 or less means endless.
  virtual void StartCustomTimer(const std::string& name, int32_t delayMs, int32_t intervalMs,
                                int32_t repetitions, TTimerCustomCallback* callback) = 0;
  // Stops the timer of that name; false when none ran.
  virtual bool StopCustomTimer(const std::string& name) = 0;
  // Stops every custom timer that calls the callback, whatever its name,
  // and returns once none of its calls is in progress (on another thread),
  // so that the callback may be destroyed.
  virtual void StopCustomTimers(const TTimerCustomCallback* callback) = 0;
  // The id of the (trimmed) name; a new name gets one only with create,
  // else 0.
  virtual int32_t MapNameToID(const std::string& name, bool create) = 0;
};

// One running timer.
class TTTManagerEntry {
 public:
  static constexpr int32_t Endless = -1;

  virtual ~TTTManagerEntry() = default;

  // The due step of the tick for this entry at now, without firing: false
  // when it is finished, is a repeating timer with an interval of 0 ms or
  // less, or is not due yet. Otherwise the due time advances by the
  // interval (an endless timer by as many whole intervals as it takes to
  // reach now or later, a counted one loses one repetition) and it returns
  // true.
  bool work(uint32_t now);
  // "\"Blink\", repetitions=3, delay=<due time>ms, repeatMs=250ms"; the
  // repeat part only when repetitions is not 1.
  std::string toString() const;

  int32_t id = 0;
  uint32_t dueTime = 0;
  int32_t interval = 0;
  // Endless (-1), 0 finished, n firings left.
  int32_t repetitions = 0;
  TTimerCustomCallback* customCallback = nullptr;
  std::string name;
};

class TTTManager : public TTransTimerManager, public AutoDelete {
 public:
  // Milliseconds between ticks (and before the first).
  static constexpr int TickMs = 2;

  // The process-wide manager, created on first call. Throws Exception
  // "Cannot re-instantiate TTTManager!" once it was deleted.
  static TTTManager* GetTransTimerManager();
  static bool IsTransTimerManagerAllocated();

  TTTManager(const TTTManager&) = delete;
  TTTManager& operator=(const TTTManager&) = delete;
  // RemoveAll, then the thread is ended and waited for.
  ~TTTManager() override;

  // The receiver of fired timers; null drops them. When it replaces a
  // listener, it returns only after a delivery in progress to the old one
  // has finished (unless called from that delivery), so the old listener
  // may go afterwards. The caller must not hold a lock the delivery takes
  // (the project lock).
  void SetEngine(TTimerEventListener* listener);
  TTimerEventListener* GetEngine() const { return engine_.load(std::memory_order_acquire); }

  // Starts the action's timer, or sets up again the one running with its
  // id: due after the initial delay, then every interval. Repetitions: a
  // literal number of 0 or less means endless, a variable whose value is 0
  // or less means the timer does not run. Variables are read from locals
  // and globals now.
  void Start(const TTransTimerAction& action, const TLocalVars& locals, const TGlobalVars& globals);
  // Removes and deletes every entry with the id; false when there was none
  // (always for id 0).
  bool Stop(int32_t id);
  // Stop of the name's id (no id is created).
  bool Stop(const std::string& name);

  // Starts the thread when an entry is active, the thread is not running
  // and the manager is not suspended (ResumeAll starts it then); StopTimer
  // asks the thread to end when it runs.
  void StartTimer();
  void StopTimer();
  // Whether the platform thread is running now (it ends a little after it
  // was asked to).
  bool IsThreadActive() const;

  // TTransTimerManager
  int32_t GetActiveCount() override;
  void RemoveAll() override;
  void SuspendAll() override;
  void ResumeAll() override;
  void StartCustomTimer(const std::string& name, int32_t delayMs, int32_t intervalMs,
                        int32_t repetitions, TTimerCustomCallback* callback) override;
  bool StopCustomTimer(const std::string& name) override;
  void StopCustomTimers(const TTimerCustomCallback* callback) override;
  int32_t MapNameToID(const std::string& name, bool create) override;

 private:
  friend class TTimerExecution;

  // What one tick collects: the ids of the timer events, and the name
  // handed to a custom callback.
  struct TickBuffers {
    std::vector<int32_t> fired;
    std::string name;
  };

  TTTManager();

  // One tick on the timer thread: under the lock, false when the thread
  // was asked to end and nothing restarted it (the thread then ends);
  // otherwise fires what is due and delivers the timer events after the
  // lock is released.
  bool OnTimerCallback(TickBuffers& buffers);
  void deliver(const std::vector<int32_t>& fired);
  TTTManagerEntry* findEntry(int32_t id) const Y_REQUIRES(lock_);
  bool hasActiveEntry() const Y_REQUIRES(lock_);
  void deleteAllEntries() Y_REQUIRES(lock_);

  std::atomic<int32_t> suspended_{0};
  std::atomic<TTimerEventListener*> engine_{nullptr};
  std::unique_ptr<TTimerExecution> thread_;
  mutable YLock lock_;
  // The thread is wanted: set by StartTimer, cleared by StopTimer and by a
  // tick that found nothing active.
  bool threadRunning_ Y_GUARDED_BY(lock_) = false;
  // The thread is inside its loop and will look at threadRunning_ again
  // before it ends.
  bool threadInLoop_ Y_GUARDED_BY(lock_) = false;
  THashStringSet names_ Y_GUARDED_BY(lock_);
  YList<TTTManagerEntry*> entries_ Y_GUARDED_BY(lock_);

  // A delivery to the listener in progress, for SetEngine's wait.
  YMutex deliveryMutex_;
  std::condition_variable_any deliveryDone_;
  TTimerEventListener* delivering_ Y_GUARDED_BY(deliveryMutex_) = nullptr;
};
