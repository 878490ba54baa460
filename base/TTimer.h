// Periodic timers: the abstract TTimer and its one implementation
// YThreadTimer, which runs each timer on a thread of its own (named after the
// timer) and calls the TTimerListener there.
//
// Ownership: the creator owns the timer (CreateTimer's caller deletes it);
// the listener is not owned and must outlive the timer or be replaced first.
//
// Threads: OnTimer runs on the timer's own thread with no lock of the timer
// held. SetEnabled, SetInterval, SetOnTimer and retrigger may be called from
// any thread, the timer's own thread (inside OnTimer) included; a listener
// replaced while a tick is in progress may still be called for that tick. Disabling or deleting the
// timer from another thread waits until the timer thread has ended, an
// OnTimer in progress included, so that thread must not wait for the caller.
// A timer must not be deleted from its own OnTimer. An exception that leaves
// OnTimer is reported on the debug channel (EH_out, error) and the timer
// keeps running.
//
// The schedule is fixed-rate: each tick is due one interval after the one
// before, so a late tick is followed at once by those that fell due in the
// meantime. Due times are on the getMilliTime scale and compared as signed
// 32-bit differences, so the clock's wrap is harmless.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YEvent.h"
#include "base/YLock.h"
#include "base/YThread.h"

class TTimerListener {
 public:
  // Non-zero keeps the timer running; 0 disables it.
  virtual int OnTimer() = 0;

 protected:
  // Listeners are never deleted through this interface.
  ~TTimerListener() = default;
};

class TTimer {
 public:
  explicit TTimer(TTimerListener* listener, std::string name = "");
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  virtual ~TTimer() = default;

  virtual int IsEnabled() const { return enabled_.load(); }
  virtual void SetEnabled(int on) = 0;
  virtual int GetInterval() const { return interval_.load(); }
  // Stores the interval in milliseconds; an enabled timer is disabled and
  // enabled again so that it runs on the new interval. Throws Exception when
  // ms is 0 or less, changing nothing.
  virtual void SetInterval(int ms);

  TTimerListener* GetOnTimer() const { return onTimer_.load(); }
  // The next tick goes to listener (null: ticks call nobody).
  void SetOnTimer(TTimerListener* listener);

  const std::string& GetName() const { return timerName_; }

 protected:
  std::atomic<int> interval_{1000};
  std::atomic<int> enabled_{0};
  std::atomic<TTimerListener*> onTimer_;
  std::string timerName_;
};

class YThreadTimer : public TTimer, public YThread {
 public:
  // A disabled timer with an interval of 1000 ms; an empty name becomes
  // "YThreadTimer". The thread starts with SetEnabled(1).
  YThreadTimer(TTimerListener* listener, const std::string& name);
  // Ends the thread (see the header comment) before the fields go.
  ~YThreadTimer() override;

  // On: the first tick is due one interval from now; the thread starts.
  // Off from another thread: the thread is woken, ended and joined before
  // the call returns. Off inside OnTimer: the thread ends once OnTimer has
  // returned; an On inside OnTimer after that keeps it running, unless
  // another thread is disabling the timer at the same time.
  // A thread the platform refuses to start leaves the timer disabled.
  void SetEnabled(int on) override;
  // The next tick comes one new interval after the call; the thread keeps
  // running. Throws Exception when ms is 0 or less, changing nothing.
  void SetInterval(int ms) override;
  // The next tick comes one interval from now; the ticks after it follow on
  // that new grid.
  void retrigger();

  void Execute() override;

 private:
  void WakeThread();
  void WaitForWake(int ms);
  void StopAndJoin();

  // Guards the due time, and the changes of the self-stop flag and of
  // enabled_ (both also read without it).
  YLock stateLock_;
  // Serialises SetEnabled and destruction by threads other than the timer's
  // own, which may hold it while they join the timer thread.
  YLock ownerLock_;
  // Wakes the timer thread; wakePending_ (under the event's mutex) keeps a
  // wake-up that comes while the thread is not waiting.
  YLockedEvent wake_;
  bool wakePending_ Y_GUARDED_BY(wake_) = false;

  uint32_t nextDue_ Y_GUARDED_BY(stateLock_) = 0;
  // Set when the timer was disabled from its own OnTimer.
  std::atomic<bool> selfStop_{false};
};

// A new disabled YThreadTimer with an interval of 1000 ms, named name (or
// "YThreadTimer"); the caller owns it and deletes it to stop it for good.
TTimer* CreateTimer(TTimerListener* listener, const std::string& name);

// How long the timer thread waits at now for a tick due at due: 0 when it
// is due (signed 32-bit difference now - due >= 0), else the time until
// then, at most 1000 ms so that the thread tests its flags once a second.
int timerWaitMillis(uint32_t now, uint32_t due);
