// Wake-up signals between threads.
// YEvent holds no state: Notify wakes the threads that wait at that moment
// and is not remembered for later waiters, so every waiter re-tests its own
// condition after a limited wait. A wake-up that must not be lost uses
// YLockedEvent: the caller keeps its flag under the event's mutex and tests
// it before waiting. Any thread may use both; Reset only while nobody waits.
// Waits are cancellation points.
#pragma once

#include <pthread.h>

#include "primitives/ThreadAnnotations.h"

class YEvent {
 public:
  YEvent();
  YEvent(const YEvent&) = delete;
  YEvent& operator=(const YEvent&) = delete;
  virtual ~YEvent();

  // Waits once, without limit, for the next notification.
  void Wait();
  // Waits once for at most ms milliseconds; ms of 0 or less waits without
  // limit. Whether it was woken or timed out is not told.
  void WaitMs(int ms);
  // Wakes every thread that waits now.
  void Notify();
  // Notify when the event's mutex can be had at once; false, waking
  // nobody, when another thread holds it. For a thread that must not wait:
  // its waiters then find out at their next limited wait.
  bool TryNotify();
  // Re-creates the condition variable and the mutex.
  void Reset();

 private:
  friend class YLockedEvent;
  void create();
  void destroy();
  // One wait with mutex_ held; ETIMEDOUT when the limit ran out, else 0.
  int waitOnce(int ms);

  // Plain POSIX objects: a thread cancelled inside a wait then unwinds
  // straight into our own frame, which unlocks the mutex again.
  pthread_mutex_t mutex_;
  pthread_cond_t condition_;  // timed waits on the monotonic clock
};

// An event whose mutex the caller holds around its own tests and waits; the
// data tested under it are marked Y_GUARDED_BY the event.
class Y_CAPABILITY("mutex") YLockedEvent {
 public:
  YLockedEvent() = default;
  YLockedEvent(const YLockedEvent&) = delete;
  YLockedEvent& operator=(const YLockedEvent&) = delete;

  // Lock and unlock the event's mutex.
  void Enter() Y_ACQUIRE();
  void Leave() Y_RELEASE();
  // Wait on the condition with the mutex, which the caller must hold (it is
  // held again on return). Return 0 when woken, ETIMEDOUT when the limit ran
  // out; ms of 0 or less waits without limit.
  int Wait();
  int WaitMs(int ms);
  // Wakes every waiter; does not take the mutex.
  void Notify();

 private:
  YEvent event_;
};
