// Standalone timers that share one thread: a YTimer calls its listener
// when it is due, once or repeatedly at a fixed interval, on the thread of
// the process-wide YTimerManager ("YTimerManager"). The manager is created
// by the first timer that starts and registers with AutoDelete, so it is
// deleted at shutdown; its thread runs while at least one timer is
// started, and starts again with the next one.
//
// Schedule: a timer is due one interval after its start; a repeating timer
// then every interval on that grid, so one that fell behind fires once for
// every interval it missed, back to back. Due times are on the getMilliTime
// scale and compared across its wrap.
//
// Ownership: the creator owns a timer; the manager only lists it, and a
// timer leaves the list when it is stopped (at the manager's next pass) or
// deleted (at once). The listener is not owned and must outlive the timer
// or be replaced first.
//
// Threads: start, stop and the accessors may be called from any thread.
// OnTimerElapsed runs on the manager's thread with the manager's lock held,
// so start on other threads waits meanwhile; a listener may start or stop
// any timer and delete any timer but its own. Deleting a timer from another
// thread waits for a listener call in progress. An exception that leaves
// OnTimerElapsed is written to the debug channel (EH_out, error) and the
// timer goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/AutoDelete.h"
#include "base/YList.h"
#include "base/YLock.h"
#include "base/YThread.h"
#include "primitives/YMutex.h"

class YTimer {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // Each time the timer is due, on the manager's thread, with the
    // manager's lock held.
    virtual void OnTimerElapsed(YTimer* timer) = 0;
  };

  // Not started; an interval of 0 or less becomes 1 ms.
  YTimer(Listener* listener, int interval, int repeating, std::string name);
  YTimer(const YTimer&) = delete;
  YTimer& operator=(const YTimer&) = delete;
  // Stops the timer and takes it out of the manager's list.
  ~YTimer();

  // Starts the timer (again): it is due one interval from now. Creates the
  // manager when there is none.
  void start();
  // Stops the timer and returns whether it was started.
  int stop();
  int isStarted() const { return started_.load(); }

  int getInterval() const { return interval_.load(); }
  // Used from the next advance of the due time or the next start; 0 or
  // less becomes 1 ms.
  void setInterval(int interval);
  // Non-zero: the timer fires every interval; 0: once per start. Used from
  // the next time the timer is due.
  int isRepeating() const;
  void setRepeating(int repeating);
  Listener* getListener() const;
  // The next time the timer is due the new listener is called (null: none).
  void setListener(Listener* listener);
  // A copy: the name may be replaced from any thread.
  std::string getName() const;
  void setName(const std::string& name);

  // Called by the manager, with its lock held: fires what is due at now and
  // returns the next due time, or 0 when the timer is not scheduled.
  uint32_t work(uint32_t now);

 private:
  friend class YTimerManager;
  friend struct YTimerTestAccess;

  void fire();

  std::atomic<Listener*> listener_;
  std::atomic<int> interval_;
  std::atomic<int> repeating_;
  std::atomic<int> started_{0};
  std::atomic<int> registered_{0};  // 1 while the manager lists the timer
  mutable YMutex nameLock_;
  std::string name_ Y_GUARDED_BY(nameLock_);
  uint32_t nextDue_ = 0;  // guarded by the manager's lock; 0 not scheduled
};

class YTimerManager : public YThread, public AutoDelete {
 public:
  // The one manager of the process; null until a timer first needs it and
  // again once it is deleted.
  static std::atomic<YTimerManager*> inst;
  // The manager, created (and registered with AutoDelete) when there is
  // none.
  static YTimerManager* getInstance();

  YTimerManager(const YTimerManager&) = delete;
  YTimerManager& operator=(const YTimerManager&) = delete;
  // Ends the thread first (a listener call in progress finishes, or is
  // cancelled when it takes longer than the thread's wait), then stops
  // every timer and forgets them.
  ~YTimerManager() override;

  // Lists the timer unless it is listed already, schedules it one interval
  // from now and starts the thread, or wakes it when it runs.
  void add(YTimer* timer);
  // Stops every timer and empties the list; the thread goes on waiting.
  void stopAll();
  // One pass: fires what is due, drops the timers that are not started,
  // and asks the thread to end when none is left started. Returns the
  // milliseconds until the next due time (2000 with nothing scheduled).
  int work();
  // The thread: passes, and between them waits for the next due time or
  // a wake-up.
  void Execute() override;

 private:
  friend class YTimer;
  friend struct YTimerTestAccess;

  YTimerManager();
  // Takes a timer that is being deleted out of the list.
  void remove(YTimer* timer);

  YLock lock_;
  YList<YTimer*> timers_;  // not owned
};
