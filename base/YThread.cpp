#include "base/YThread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <thread>
#include <type_traits>

#include "base/CpuPause.h"
#include "base/MilliTime.h"

namespace {

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(YThreadID),
              "a platform thread handle must fit a YThreadID");

YThreadID toID(pthread_t thread) { return static_cast<YThreadID>(thread); }
pthread_t toHandle(YThreadID id) { return static_cast<pthread_t>(id); }

// Time limit of waitFor, and the part of it left when the termination
// request is older than the limit.
constexpr uint32_t kWaitLimitMs = 500;
constexpr uint32_t kLateWaitMs = 100;
constexpr int kPollsPerClockRead = 21;
// Looks at the wake-up flag between two readings of the clock while a
// thread spins for it.
constexpr int kSpinPausesPerClockLook = 32;

// Threads are detached: nothing joins them; their end is recorded in the
// object under its state lock. schedPriority 0 keeps the default scheduling.
bool tryCreate(pthread_t* thread, void* (*entry)(void*), void* arg, int schedPriority) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool ready = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0;
  if (ready && schedPriority != 0) {
    sched_param param{};
    ready = pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_getschedparam(&attributes, &param) == 0;
    param.sched_priority = schedPriority;
    ready = ready && pthread_attr_setschedparam(&attributes, &param) == 0;
  }
  const bool created = ready && pthread_create(thread, &attributes, entry, arg) == 0;
  pthread_attr_destroy(&attributes);
  return created;
}

// The priority is best effort: where the platform refuses it, the thread is
// created with the defaults and no failure is reported.
bool createThread(pthread_t* thread, void* (*entry)(void*), void* arg, int schedPriority) {
  return (schedPriority != 0 && tryCreate(thread, entry, arg, schedPriority)) ||
         tryCreate(thread, entry, arg, 0);
}

}  // namespace

YThread::YThread(int start, std::string name) : threadName_(std::move(name)) {
  if (start) Start();
}

YThread::~YThread() {
  Terminate();
  Kill();
  // The ending thread releases the state lock as its last touch of this
  // object; wait for that before the lock goes.
  ScopedYLock lastTouch(stateLock_);
}

int YThread::schedulingPriority(YThreadPrio priority) {
  switch (priority) {
    case YThreadPrioDefault: return 0;
    case YThreadPrioHigh: return 39;
    case YThreadPrioHighest: return 47;
    case YThreadPrioLow: return 23;
    case YThreadPrioLowest: return 15;
  }
  return 31;
}

int YThread::Start() {
  ScopedYLock hold(stateLock_);
  running_.store(1);
  terminated_.store(0);
  inExecute_.store(0);
  pthread_t thread{};
  const bool created =
      createThread(&thread, &YThread::run, this, schedulingPriority(priority_.load()));
  if (created) {
    handle_.store(toID(thread));
  } else {
    running_.store(0);
    terminated_.store(1);
    handle_.store(0);
  }
  return created ? 1 : 0;
}

void YThread::Execute() {}

void* YThread::run(void* arg) {
  YThread* self = static_cast<YThread*>(arg);
  // Start records the handle under the state lock; wait for it, so that
  // isCurrentThread holds inside Execute from the start.
  { ScopedYLock started(self->stateLock_); }

  {
    // Runs when a cancellation unwinds Execute: records the end so that
    // Cancel sees it, and the unwind goes on.
    struct EndOnCancel {
      YThread* thread;
      bool returned = false;
      ~EndOnCancel() {
        if (returned) return;
        thread->inExecute_.fetch_sub(1);
        thread->recordEnd(false);
      }
    } endOnCancel{self};
    self->inExecute_.fetch_add(1);
    self->Execute();
    endOnCancel.returned = true;
  }
  self->inExecute_.fetch_sub(1);
  // A cancellation requested too late to act in Execute must not cut the
  // end short.
  int oldState = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
  self->recordEnd(true);
  return nullptr;
}

void YThread::recordEnd(bool tellAndFree) {
  YThreadListener* listener = nullptr;
  bool freeSelf = false;
  {
    ScopedYLock hold(stateLock_);
    if (isCurrentThread()) {
      terminated_.store(1);
      handle_.store(0);
      running_.store(0);
      listener = threadListener_.load();
      freeSelf = freeOnTerminate_.load() != 0;
    }
  }
  // From here on the object may already be gone unless it frees itself.
  if (!tellAndFree) return;
  if (listener) listener->OnThreadTerminated(this);
  if (!freeSelf) return;
  while (terminateCalls_.load() != 0) std::this_thread::yield();
  delete this;
}

void YThread::Terminate() {
  // Counted, because the thread may end and free itself as soon as it sees
  // the flag, while this call still signals it.
  terminateCalls_.fetch_add(1);
  int expected = 0;
  if (terminated_.compare_exchange_strong(expected, 1)) terminateTime_.store(getMilliTime());
  signalWakeUp();
  terminateCalls_.fetch_sub(1);
}

void YThread::signalWakeUp() {
  // Looked at before it is exchanged: while a wake-up is pending, as when
  // work comes faster than the thread takes it, signalling writes nothing
  // to the line the thread reads.
  if (wakeUpPending_.load() || wakeUpPending_.exchange(true)) return;
  // The thread raises waiting_ under the mutex before it tests the flag, so
  // while waiting_ is down it will see the flag without a notice. Otherwise
  // taking the mutex here makes the notice reach it: it holds the mutex
  // from its test until it waits.
  if (!waiting_.load()) return;
  wakeUp_.Enter();
  wakeUp_.Notify();
  wakeUp_.Leave();
}

bool YThread::SpinForWakeUp(int micros) const {
  static const bool severalProcessors = std::thread::hardware_concurrency() > 1;
  if (wakeUpPending_.load() || !severalProcessors) return wakeUpPending_.load();
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
  do {
    for (int i = 0; i < kSpinPausesPerClockLook; ++i) {
      if (wakeUpPending_.load(std::memory_order_relaxed)) return true;
      pauseProcessor();
    }
  } while (std::chrono::steady_clock::now() < end);
  return wakeUpPending_.load();
}

void YThread::WaitForWakeUp(int ms) {
  const uint32_t start = getMilliTime();
  wakeUp_.Enter();
  waiting_.store(true);
  while (!wakeUpPending_.load()) {
    if (ms <= 0) {
      wakeUp_.Wait();
      continue;
    }
    const uint32_t elapsed = getMilliTime() - start;
    if (elapsed >= static_cast<uint32_t>(ms)) break;
    wakeUp_.WaitMs(ms - static_cast<int>(elapsed));
  }
  waiting_.store(false);
  wakeUpPending_.store(false);
  wakeUp_.Leave();
}

int YThread::waitFor() {
  if (running_.load() == 0 || isCurrentThread()) return 1;
  uint32_t reference = terminateTime_.load();
  const uint32_t now = getMilliTime();
  if (now - reference > kWaitLimitMs) reference = now - (kWaitLimitMs - kLateWaitMs);
  for (int polls = 1; running_.load() == 1; ++polls) {
    sleepMillis(1);
    if (polls % kPollsPerClockRead == 0 && getMilliTime() - reference > kWaitLimitMs) break;
  }
  return running_.load() == 0 ? 1 : 0;
}

int YThread::Kill() {
  if (running_.load() == 0) return 1;
  if (isCurrentThread()) {
    Terminate();
    return 1;
  }
  const int freesItself = freeOnTerminate_.load();
  Terminate();
  if (freesItself) return 1;
  waitFor();
  if (running_.load() == 0) return 1;
  Cancel();
  sleepMillis(10);
  return 0;
}

void YThread::Cancel() {
  YThreadID handle = 0;
  {
    ScopedYLock hold(stateLock_);
    // A set handle means the thread has not recorded its end, so it still
    // exists and may be cancelled.
    handle = handle_.load();
    if (handle != 0) pthread_cancel(toHandle(handle));
  }
  if (handle != 0 && !isCurrentThread()) {
    // Wait for the unwind to reach the thread entry; a thread that never
    // reaches a cancellation point is given up after the usual limit.
    const uint32_t start = getMilliTime();
    while (running_.load() == 1 && getMilliTime() - start <= kWaitLimitMs) sleepMillis(1);
  }
  running_.store(0);
}

void YThread::Notify() { signalWakeUp(); }

int YThread::isActive() const { return running_.load(); }

int YThread::isTerminated() const { return terminated_.load(); }

int YThread::isInThreadMethod() const { return inExecute_.load() > 0 ? 1 : 0; }

int YThread::isCurrentThread() const { return handle_.load() == getCurrentThreadID() ? 1 : 0; }

YThreadID YThread::getCurrentThreadID() { return toID(pthread_self()); }

void YThread::SetPriority(YThreadPrio priority) { priority_.store(priority); }

void YThread::SetFreeOnTerminate(int freeOnTerminate) { freeOnTerminate_.store(freeOnTerminate); }

void YThread::SetListener(YThreadListener* listener) { threadListener_.store(listener); }

void SetThreadName(unsigned /*threadID*/, const std::string& /*name*/) {}
