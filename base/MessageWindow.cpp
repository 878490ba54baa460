#include "base/MessageWindow.h"

#include <memory>
#include <random>
#include <string>

#include "base/DebugOutput.h"
#include "base/MilliTime.h"
#include "base/YEvent.h"
#include "base/YList.h"
#include "base/YLock.h"
#include "primitives/OuterEdge.h"

namespace {

constexpr sys::FourCharCode kEventClass = sys::MakeFourCharCode("yelo");
constexpr sys::FourCharCode kListenerParam = sys::MakeFourCharCode("ylst");
constexpr sys::FourCharCode kMessageParam = sys::MakeFourCharCode("ymsg");
constexpr sys::FourCharCode kParam1 = sys::MakeFourCharCode("ypa1");
constexpr sys::FourCharCode kParam2 = sys::MakeFourCharCode("ypa2");

enum EventKind : uint32_t {
  kEventCreated = 1,
  kEventMessage = 2,
  kEventQuit = 3,
};

// How often, 1 ms apart, AllocateHwnd looks for the new thread's loop.
constexpr int kStartupPolls = 2500;

// Process-wide state. Never destroyed, so that a message-queue thread still
// running at exit finds it intact.
struct WindowState {
  YLock g_YMsgQueueThreadLock;
  YList<TWndMessageListener*> g_YMsgQueueListeners Y_GUARDED_BY(g_YMsgQueueThreadLock);
  YMsgQueueThread* g_YMsgQueueThread Y_GUARDED_BY(g_YMsgQueueThreadLock) = nullptr;

  // The listener whose call is in progress and the thread that makes it,
  // both under the event's mutex, so that DestroyHwnd can wait for it.
  YLockedEvent deliveryDone;
  TWndMessageListener* delivering Y_GUARDED_BY(deliveryDone) = nullptr;
  YThreadID deliveringThread Y_GUARDED_BY(deliveryDone) = 0;
};

WindowState& windows() {
  static WindowState* const state = new WindowState;
  return *state;
}

int32_t findWindow(const YList<TWndMessageListener*>& windows,
                   const TWndMessageListener* listener) {
  for (int32_t i = 0; i < windows.getCount(); ++i)
    if (windows[i] == listener) return i;
  return -1;
}

void* asParam(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

uint32_t paramOf(const sys::Event& event, sys::FourCharCode name) {
  void* value = nullptr;
  event.GetParameter(name, &value);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

// Marks the listener's call as in progress when its window still exists.
bool beginDelivery(TWndMessageListener* listener) {
  if (listener == nullptr) return false;
  WindowState& s = windows();
  ScopedYLock hold(s.g_YMsgQueueThreadLock);
  if (findWindow(s.g_YMsgQueueListeners, listener) < 0) return false;
  s.deliveryDone.Enter();
  s.delivering = listener;
  s.deliveringThread = YThread::getCurrentThreadID();
  s.deliveryDone.Leave();
  return true;
}

void endDelivery() {
  WindowState& s = windows();
  s.deliveryDone.Enter();
  s.delivering = nullptr;
  s.deliveringThread = 0;
  s.deliveryDone.Leave();
  s.deliveryDone.Notify();
}

// Waits while another thread is inside a call to the listener.
void waitForDelivery(TWndMessageListener* listener) {
  WindowState& s = windows();
  const YThreadID self = YThread::getCurrentThreadID();
  s.deliveryDone.Enter();
  while (s.delivering == listener && s.deliveringThread != self) s.deliveryDone.Wait();
  s.deliveryDone.Leave();
}

// Calls the listener for one created or message event, unless its window
// is gone. A failing listener is reported and the loop goes on.
void deliver(TWndMessageListener* listener, const sys::Event& event) {
  if (!beginDelivery(listener)) return;
  // Also when a cancellation unwinds the call.
  struct EndDelivery {
    ~EndDelivery() { endDelivery(); }
  } end;
  runAtOuterEdge(
      [&] {
        if (event.GetKind() == kEventCreated) {
          listener->OnMessageQueueCreated(listener);
        } else {
          int result = 0;
          listener->OnWindowMessage(listener, paramOf(event, kMessageParam),
                                    paramOf(event, kParam1), paramOf(event, kParam2), result);
        }
      },
      [](const char* text) {
        EH_out(2, "YMsgQueue_MessageCallback: a window listener failed: %s", text);
      });
}

// The handler of the "yelo" events.
class YMsgQueue_MessageCallback : public sys::EventHandler {
 public:
  bool HandleEvent(sys::EventLoop& loop, const sys::Event& event) override {
    void* listener = nullptr;
    event.GetParameter(kListenerParam, &listener);
    if (event.GetKind() == kEventQuit)
      loop.Quit();
    else
      deliver(static_cast<TWndMessageListener*>(listener), event);
    return true;
  }
};

sys::EventHandlerRef installHandler(sys::EventLoop& loop, YMsgQueue_MessageCallback& handler) {
  return loop.InstallHandler(&handler, kEventClass, {kEventCreated, kEventQuit, kEventMessage});
}

// Waits, without limit, until the thread has ended.
void joinThread(YThread& thread) {
  while (!thread.waitFor()) {
  }
}

}  // namespace

void TWndMessageListener::OnMessageQueueCreated(void*) {}

YMsgQueueThread::YMsgQueueThread() : YThread(0, "YMsgQueue Thread") {}

YMsgQueueThread::~YMsgQueueThread() {
  Terminate();
  joinThread(*this);
}

void YMsgQueueThread::Execute() {
  YMsgQueue_MessageCallback handler;
  const sys::EventHandlerRef ref = installHandler(loop_, handler);
  eventQueue_.store(&loop_);
  sys::Event event(0, 0);
  while (!isTerminated()) {
    if (!loop_.ReceiveNextEvent(&event)) break;
    loop_.Dispatch(event);
  }
  loop_.RemoveHandler(ref);
  YThread::Terminate();
}

void YMsgQueueThread::Terminate() {
  YThread::Terminate();
  // The loop exists with the object, so the quit event is never lost: a
  // loop that has not started yet finds it, or the terminated flag, first.
  loop_.Post(sys::Event(kEventClass, kEventQuit));
}

void* AllocateHwnd(TWndMessageListener* listener, const std::string& /*name*/) {
  if (listener == nullptr) return nullptr;
  WindowState& s = windows();
  ScopedYLock hold(s.g_YMsgQueueThreadLock);
  if (s.g_YMsgQueueThread == nullptr) {
    auto thread = std::make_unique<YMsgQueueThread>();
    if (!thread->Start()) return nullptr;
    sleepMillis(1);
    for (int polls = 0; !thread->isInRunLoop() && polls < kStartupPolls; ++polls) sleepMillis(1);
    if (!thread->isInRunLoop()) {
      // It deletes itself once it ends.
      thread->SetFreeOnTerminate(1);
      thread.release()->Terminate();
      return nullptr;
    }
    s.g_YMsgQueueThread = thread.release();
  }
  s.g_YMsgQueueListeners.add(listener);
  sys::Event created(kEventClass, kEventCreated);
  created.SetParameter(kListenerParam, listener);
  s.g_YMsgQueueThread->getRunLoop()->Post(created);
  return listener;
}

void* AllocateHwnd(TWndMessageListener* listener) {
  return AllocateHwnd(listener, "Yelo's Ovanti" + std::to_string(std::random_device{}()));
}

int YMsgQueue_Post(void* window, uint32_t message, uint32_t param1, uint32_t param2) {
  if (window == nullptr) return 0;
  WindowState& s = windows();
  // Under the lock: DestroyHwnd deletes the thread, and its loop, only
  // after taking it out of the pointer under the same lock.
  ScopedYLock hold(s.g_YMsgQueueThreadLock);
  YMsgQueueThread* thread = s.g_YMsgQueueThread;
  if (thread == nullptr || !thread->isInRunLoop()) return 0;
  if (findWindow(s.g_YMsgQueueListeners, static_cast<TWndMessageListener*>(window)) < 0) return 0;
  sys::Event event(kEventClass, kEventMessage);
  event.SetParameter(kListenerParam, window);
  event.SetParameter(kMessageParam, asParam(message));
  event.SetParameter(kParam1, asParam(param1));
  event.SetParameter(kParam2, asParam(param2));
  thread->getRunLoop()->Post(event);
  return 1;
}

void DestroyHwnd(void* window) {
  if (window == nullptr) return;
  auto* listener = static_cast<TWndMessageListener*>(window);
  WindowState& s = windows();
  // The thread ended by this call is joined after the lock is released, so
  // that its listeners may still post and destroy windows while it ends.
  std::unique_ptr<YMsgQueueThread> ending;
  {
    ScopedYLock hold(s.g_YMsgQueueThreadLock);
    const int32_t index = findWindow(s.g_YMsgQueueListeners, listener);
    if (index < 0) return;
    s.g_YMsgQueueListeners.remove(index);
    YMsgQueueThread* thread = s.g_YMsgQueueThread;
    if (thread != nullptr && s.g_YMsgQueueListeners.getCount() == 0) {
      s.g_YMsgQueueThread = nullptr;
      if (thread->isCurrentThread()) {
        // Called from a listener: the loop ends after this call returns and
        // the object deletes itself.
        thread->SetFreeOnTerminate(1);
        thread->Terminate();
      } else {
        thread->Terminate();
        ending.reset(thread);
      }
    }
  }
  ending.reset();
  waitForDelivery(listener);
}

namespace {

// The handler that YMsgQueue_runLoopStarted installed on this thread's loop.
thread_local sys::EventHandlerRef t_runLoopHandler = 0;

YMsgQueue_MessageCallback& runLoopHandler() {
  static YMsgQueue_MessageCallback* const handler = new YMsgQueue_MessageCallback;
  return *handler;
}

}  // namespace

int YMsgQueue_runLoopStarted() {
  if (t_runLoopHandler == 0)
    t_runLoopHandler = installHandler(sys::EventLoop::Current(), runLoopHandler());
  return 1;
}

void YMsgQueue_runLoopStopped() {
  if (t_runLoopHandler == 0) return;
  sys::EventLoop::Current().RemoveHandler(t_runLoopHandler);
  t_runLoopHandler = 0;
}
