// The thread object every thread of the library starts through.
// A subclass puts its loop into Execute, waits between units of work in
// WaitForWakeUp, tests isTerminated and returns: threads end cooperatively.
// Terminate only requests the end; waitFor waits for it with a limit; Kill
// requests, waits and only when the wait ran out cancels the platform
// thread. A cancelled thread unwinds its stack, so a catch-all on a
// thread's stack must pass that unwind on; runAtOuterEdge (primitives/OuterEdge.h)
// is the catch that does so, and a cleanup that must not stop the unwind
// belongs in a destructor.
// Execute must catch what it raises itself: an exception that leaves Execute
// ends the process.
// The owner starts, terminates and deletes the object; the thread itself
// runs Execute, then tells the listener (on the thread, outside the state
// lock, after isActive became 0) and, with free-on-terminate set, deletes
// the object once no Terminate call is still signalling it. A subclass
// whose Execute uses its own fields ends the thread in its own destructor
// (Terminate and waitFor or Kill) before they go.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YEvent.h"
#include "base/YLock.h"

enum YThreadPrio : int32_t {
  YThreadPrioDefault = 0,  // created with default attributes
  YThreadPrioHigh = 1,
  YThreadPrioHighest = 2,
  YThreadPrioLow = 3,
  YThreadPrioLowest = 4,
};

class YThread;

class YThreadListener {
 public:
  virtual ~YThreadListener() = default;
  // Called on the ending thread after Execute returned, with no lock held.
  // isActive is already 0, so the owner may be deleting the object: use the
  // pointer only to tell which thread ended. A cancelled thread calls nobody.
  virtual void OnThreadTerminated(YThread* thread) = 0;
};

class YThread {
 public:
  // start non-zero: Start at once (a subclass starts it in its own
  // constructor instead, once Execute can run).
  YThread(int start, std::string name);
  YThread(const YThread&) = delete;
  YThread& operator=(const YThread&) = delete;
  // Terminates and Kills the thread.
  virtual ~YThread();

  // 1 started; 0 the platform refused to create the thread (left ended).
  // A refused priority falls back to default attributes without an error.
  // Only while the thread is not running.
  int Start();
  // The thread's body; empty by default.
  virtual void Execute();
  // Requests the end and signals the wake-up event; does not wait.
  void Terminate();
  // 1 when the thread has ended (or was not running, or the caller is the
  // thread itself); 0 when it still runs after about 500 ms from the
  // termination request (about 100 ms when that request is older).
  int waitFor();
  // 1 when the thread ended (or will end by itself: free-on-terminate, or
  // called on the thread itself); 0 when it had to be cancelled.
  int Kill();
  // Forced cancellation of the platform thread; waits until it has unwound
  // (at most about 500 ms) and leaves the object not running.
  void Cancel();
  // Signals the wake-up event.
  void Notify();

  int isActive() const;
  int isTerminated() const;
  int isInThreadMethod() const;
  int isCurrentThread() const;

  // The calling thread's identifier.
  static YThreadID getCurrentThreadID();

  // Effective at the next Start and at the end of the thread.
  void SetPriority(YThreadPrio priority);
  void SetFreeOnTerminate(int freeOnTerminate);
  // The listener told when the thread ends; not owned, null by default.
  void SetListener(YThreadListener* listener);

  const std::string& getName() const { return threadName_; }

  // The scheduling priority Start asks the platform for (0 for the default).
  static int schedulingPriority(YThreadPrio priority);

 protected:
  // Waits for the wake-up that Terminate and Notify give, for at most ms
  // milliseconds (0 or less: without limit); subclasses wait here between
  // units of work and then test isTerminated. A wake-up given while the
  // thread was not waiting is kept for its next wait, so none is lost.
  void WaitForWakeUp(int ms);
  // Looks for a pending wake-up for at most micros microseconds, pausing
  // the processor between looks, before a thread that expects more work
  // soon falls asleep in WaitForWakeUp: work that comes meanwhile then costs
  // neither thread a trip through the system. True when a wake-up is
  // pending; it stays pending for WaitForWakeUp. Looks once on a machine
  // with a single processor, where the spin would only keep the waker out.
  bool SpinForWakeUp(int micros) const;

 private:
  static void* run(void* self);
  void recordEnd(bool tellAndFree);
  void signalWakeUp();

  std::atomic<YThreadListener*> threadListener_{nullptr};
  std::atomic<int> freeOnTerminate_{0};
  std::atomic<int> terminated_{0};
  std::atomic<int> running_{0};
  std::atomic<int> inExecute_{0};
  const std::string threadName_;
  std::atomic<YThreadID> handle_{0};  // also the thread id; 0 while none runs
  std::atomic<YThreadPrio> priority_{YThreadPrioDefault};
  std::atomic<uint32_t> terminateTime_{0};
  // Terminate calls in progress; a thread that frees itself waits for them.
  std::atomic<int> terminateCalls_{0};
  YLock stateLock_;  // held while the thread is started and its end recorded
  YLockedEvent wakeUp_;
  // Set by a wake-up, cleared by the wait that takes it (under wakeUp_'s
  // mutex). A wake-up that finds it set already takes no lock: the one
  // before it is still to be taken, and the thread looks at its work after
  // taking it.
  std::atomic<bool> wakeUpPending_{false};
  // Up while the thread is inside WaitForWakeUp (raised and lowered under
  // wakeUp_'s mutex): only then does a wake-up take the mutex to notify it.
  std::atomic<bool> waiting_{false};
};

// Does nothing on this platform; the thread's name is the one given to its
// YThread.
void SetThreadName(unsigned threadID, const std::string& name);
