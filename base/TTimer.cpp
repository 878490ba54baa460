#include "base/TTimer.h"

#include <algorithm>
#include <string>

#include "base/DebugOutput.h"
#include "base/Exception.h"
#include "base/MilliTime.h"
#include "primitives/OuterEdge.h"

namespace {

constexpr int kMaxWaitMs = 1000;

std::string threadNameFor(const std::string& name) {
  return name.empty() ? std::string("YThreadTimer") : name;
}

void checkInterval(const char* where, int ms) {
  if (ms <= 0)
    throw Exception(std::string(where) + ": the interval must be positive, not " +
                    std::to_string(ms) + " ms");
}

// OnTimer's answer: false disables the timer. A failing listener is
// reported and the timer keeps running.
bool keepsRunning(TTimerListener& listener, const std::string& timerName) {
  bool keep = true;
  runAtOuterEdge([&] { keep = listener.OnTimer() != 0; },
                 [&](const char* text) {
                   EH_out(2, "YThreadTimer %s: OnTimer failed: %s", timerName.c_str(), text);
                 });
  return keep;
}

// Waits, without limit, until the thread has ended.
void joinThread(YThread& thread) {
  while (!thread.waitFor()) {
  }
}

}  // namespace

int timerWaitMillis(uint32_t now, uint32_t due) {
  if (milliTimeIsDue(now, due)) return 0;
  return std::min(static_cast<int>(static_cast<int32_t>(due - now)), kMaxWaitMs);
}

TTimer::TTimer(TTimerListener* listener, std::string name)
    : onTimer_(listener), timerName_(std::move(name)) {}

void TTimer::SetOnTimer(TTimerListener* listener) { onTimer_.store(listener); }

void TTimer::SetInterval(int ms) {
  checkInterval("TTimer::SetInterval", ms);
  interval_.store(ms);
  if (IsEnabled()) {
    SetEnabled(0);
    SetEnabled(1);
  }
}

YThreadTimer::YThreadTimer(TTimerListener* listener, const std::string& name)
    : TTimer(listener), YThread(0, threadNameFor(name)) {
  timerName_ = getName();
  nextDue_ = getMilliTime() + static_cast<uint32_t>(interval_.load());
}

YThreadTimer::~YThreadTimer() {
  ScopedYLock owner(ownerLock_);
  StopAndJoin();
}

void YThreadTimer::SetEnabled(int on) {
  on = on ? 1 : 0;
  if (isCurrentThread()) {
    // Inside OnTimer: only this thread's own loop is affected, and a stop
    // that another thread requested stands.
    ScopedYLock state(stateLock_);
    if (on == enabled_.load()) return;
    if (on) {
      if (isTerminated()) return;
      nextDue_ = getMilliTime() + static_cast<uint32_t>(interval_.load());
      selfStop_.store(false);
    } else {
      selfStop_.store(true);
    }
    enabled_.store(on);
    return;
  }

  ScopedYLock owner(ownerLock_);
  if (!on) {
    if (enabled_.load() == 0) return;
    StopAndJoin();
    return;
  }
  {
    ScopedYLock state(stateLock_);
    if (enabled_.load() != 0) return;
    enabled_.store(1);
    nextDue_ = getMilliTime() + static_cast<uint32_t>(interval_.load());
  }
  // A thread that disabled itself may still be on its way out.
  joinThread(*this);
  {
    ScopedYLock state(stateLock_);
    // Its last OnTimer may have disabled the timer again.
    if (enabled_.load() == 0) return;
    selfStop_.store(false);
  }
  if (!Start()) {
    ScopedYLock state(stateLock_);
    enabled_.store(0);
  }
}

void YThreadTimer::SetInterval(int ms) {
  checkInterval("YThreadTimer::SetInterval", ms);
  {
    ScopedYLock state(stateLock_);
    interval_.store(ms);
    nextDue_ = getMilliTime() + static_cast<uint32_t>(ms);
  }
  WakeThread();
}

void YThreadTimer::retrigger() {
  {
    ScopedYLock state(stateLock_);
    nextDue_ = getMilliTime() + static_cast<uint32_t>(interval_.load());
  }
  WakeThread();
}

void YThreadTimer::Execute() {
  while (!selfStop_.load() && !isTerminated()) {
    const uint32_t now = getMilliTime();
    int waitMs = 0;
    {
      ScopedYLock state(stateLock_);
      waitMs = timerWaitMillis(now, nextDue_);
      // Fixed rate: the next tick is due one interval after this one was.
      if (waitMs == 0) nextDue_ += static_cast<uint32_t>(interval_.load());
    }
    if (waitMs > 0) {
      WaitForWake(waitMs);
      continue;
    }
    TTimerListener* listener = onTimer_.load();
    if (listener != nullptr && !keepsRunning(*listener, timerName_)) {
      SetEnabled(0);
      return;
    }
  }
}

void YThreadTimer::WakeThread() {
  wake_.Enter();
  wakePending_ = true;
  wake_.Leave();
  wake_.Notify();
}

void YThreadTimer::WaitForWake(int ms) {
  wake_.Enter();
  if (!wakePending_) wake_.WaitMs(ms);
  wakePending_ = false;
  wake_.Leave();
}

void YThreadTimer::StopAndJoin() {
  {
    ScopedYLock state(stateLock_);
    enabled_.store(0);
    // Under the state lock, so that an OnTimer that enables the timer
    // again sees this stop and leaves it standing.
    Terminate();
  }
  WakeThread();
  joinThread(*this);
}

TTimer* CreateTimer(TTimerListener* listener, const std::string& name) {
  return new YThreadTimer(listener, name);
}
