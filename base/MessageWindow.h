// Message windows: listeners that receive numbered messages on one shared
// thread, the "YMsgQueue Thread", which runs an event loop. AllocateHwnd
// registers a listener as a window (the handle is the listener pointer
// itself) and starts the thread with the first window; YMsgQueue_Post queues
// a message for a window; DestroyHwnd unregisters it, and the last one ends
// the thread.
//
// Ownership: windows are not owned; a listener stays alive until DestroyHwnd
// of its window has returned. The thread object is owned by this unit.
//
// Threads: every listener call runs on the message-queue thread, one at a
// time, in the order the events were posted, with no lock of this unit held;
// a listener may post, allocate and destroy windows from inside its calls.
// AllocateHwnd, YMsgQueue_Post and DestroyHwnd may be called from any thread.
// A message or creation notice reaches a listener only while its window
// exists: what was queued for a window that is destroyed in the meantime is
// dropped. DestroyHwnd called on another thread returns only once no call to
// that listener is in progress (and, for the last window, once the thread
// has ended), so such a caller must not hold anything the listener waits for.
// An exception that leaves a listener call is reported on the debug channel
// (EH_out, error) and the loop goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YThread.h"
#include "sys/EventLoop.h"

class TWndMessageListener {
 public:
  virtual ~TWndMessageListener() = default;
  // The window is ready: called on the message-queue thread after
  // AllocateHwnd has registered it, before any message posted to it later.
  virtual void OnMessageQueueCreated(void* window);
  // A message posted to the window; result is 0 beforehand and is not used
  // further.
  virtual void OnWindowMessage(void* window, uint32_t message, uint32_t param1, uint32_t param2,
                               int& result) = 0;
};

// The thread that runs the message windows' event loop until Terminate.
class YMsgQueueThread : public YThread {
 public:
  YMsgQueueThread();
  // Terminates the loop and waits for the thread to end.
  ~YMsgQueueThread() override;

  void Execute() override;
  // Requests the end: the loop quits after the event it handles now.
  virtual void Terminate();

  // 1 once the loop accepts events (its handler is installed).
  int isInRunLoop() const { return eventQueue_.load() != nullptr ? 1 : 0; }
  sys::EventLoop* getRunLoop() const { return eventQueue_.load(); }

 private:
  sys::EventLoop loop_;
  // Set by Execute once the handler is installed; null before.
  std::atomic<sys::EventLoop*> eventQueue_{nullptr};
};

// Registers the listener as a window and returns the handle, starting the
// message-queue thread when none runs. The name is not used on this
// platform. Returns null for a null listener, or when the thread cannot be
// started or does not set up its loop within about 2.5 s.
void* AllocateHwnd(TWndMessageListener* listener, const std::string& name);
// The same, named "Yelo's Ovanti" followed by a random decimal number.
void* AllocateHwnd(TWndMessageListener* listener);

// Queues the message for the window and returns at once: 1 when it was
// queued; 0 when the window is null or not registered, or no message-queue
// thread runs.
int YMsgQueue_Post(void* window, uint32_t message, uint32_t param1, uint32_t param2);

// Unregisters the window; messages still queued for it are dropped. The
// last window ends the thread: from another thread DestroyHwnd waits until
// it has ended; on the message-queue thread itself the loop ends after the
// current listener call returns. A null or unregistered window is ignored.
void DestroyHwnd(void* window);

// Install and remove the windows' message handler on the calling thread's
// own event loop, for a thread that runs its loop itself. Started returns 1.
// Stopped only removes a handler that the calling thread installed.
int YMsgQueue_runLoopStarted();
void YMsgQueue_runLoopStopped();
