#include "base/YTimer.h"

#include "base/DebugOutput.h"
#include "base/MilliTime.h"
#include "primitives/OuterEdge.h"
#include "primitives/YMutex.h"

namespace {

// How long a pass waits when nothing is scheduled sooner.
constexpr uint32_t kIdleWaitMs = 2000;

int validInterval(int interval) { return interval > 0 ? interval : 1; }

// 0 means "not scheduled", so a due time that lands on 0 moves on by 1 ms.
uint32_t scheduledAt(uint32_t due) { return due == 0 ? 1 : due; }

// Serialises the creation of the one manager.
YMutex& creationLock() {
  static YMutex lock;
  return lock;
}

}  // namespace

// ---- YTimer

YTimer::YTimer(Listener* listener, int interval, int repeating, std::string name)
    : listener_(listener),
      interval_(validInterval(interval)),
      repeating_(repeating),
      name_(std::move(name)) {}

YTimer::~YTimer() {
  started_.store(0);
  if (registered_.load() == 0) return;
  // Out of the list at once, waiting for a pass in progress: the manager
  // never sees a timer that is gone.
  if (YTimerManager* manager = YTimerManager::inst.load()) manager->remove(this);
}

void YTimer::start() {
  started_.store(1);
  YTimerManager::getInstance()->add(this);
}

int YTimer::stop() { return started_.exchange(0); }

void YTimer::setInterval(int interval) { interval_.store(validInterval(interval)); }

int YTimer::isRepeating() const { return repeating_.load(); }

void YTimer::setRepeating(int repeating) { repeating_.store(repeating); }

YTimer::Listener* YTimer::getListener() const { return listener_.load(); }

void YTimer::setListener(Listener* listener) { listener_.store(listener); }

std::string YTimer::getName() const {
  YMutexLock hold(nameLock_);
  return name_;
}

void YTimer::setName(const std::string& name) {
  YMutexLock hold(nameLock_);
  name_ = name;
}

void YTimer::fire() {
  Listener* listener = listener_.load();
  if (listener == nullptr) return;
  // The cancellation of a stuck manager thread unwinds through here.
  runAtOuterEdge([&] { listener->OnTimerElapsed(this); },
                 [&](const char* text) {
                   EH_out(2, "YTimer %s: OnTimerElapsed failed: %s", getName().c_str(), text);
                 });
}

uint32_t YTimer::work(uint32_t now) {
  if (nextDue_ == 0) return 0;
  while (milliTimeIsDue(now, nextDue_)) {
    fire();
    if (!repeating_.load() || !started_.load()) break;
    nextDue_ = scheduledAt(nextDue_ + static_cast<uint32_t>(interval_.load()));
  }
  if (!milliTimeIsDue(now, nextDue_)) return nextDue_;
  nextDue_ = 0;
  return 0;
}

// ---- YTimerManager

std::atomic<YTimerManager*> YTimerManager::inst{nullptr};

YTimerManager* YTimerManager::getInstance() {
  if (YTimerManager* manager = inst.load()) return manager;
  YMutexLock hold(creationLock());
  if (inst.load() == nullptr) inst.store(new YTimerManager());
  return inst.load();
}

YTimerManager::YTimerManager() : YThread(0, "YTimerManager") {}

YTimerManager::~YTimerManager() {
  // The thread uses the list and the lock: it ends before they go.
  Terminate();
  Kill();
  stopAll();
  YTimerManager* self = this;
  inst.compare_exchange_strong(self, nullptr);
}

void YTimerManager::add(YTimer* timer) {
  if (timer == nullptr) return;
  ScopedYLock hold(lock_);
  bool listed = false;
  for (int i = 0; i < timers_.getCount() && !listed; ++i) listed = timers_[i] == timer;
  if (!listed) timers_.add(timer);
  timer->nextDue_ = scheduledAt(getMilliTime() + static_cast<uint32_t>(timer->getInterval()));
  timer->registered_.store(1);
  if (isActive() && !isTerminated()) {
    Notify();
    return;
  }
  // A thread that was told to end is on its way out without the lock:
  // let it go before the next one starts.
  if (isActive()) waitFor();
  Start();
}

void YTimerManager::remove(YTimer* timer) {
  ScopedYLock hold(lock_);
  for (int i = timers_.getCount() - 1; i >= 0; --i) {
    if (timers_[i] == timer) timers_.remove(i);
  }
  timer->registered_.store(0);
}

void YTimerManager::stopAll() {
  ScopedYLock hold(lock_);
  for (int i = 0; i < timers_.getCount(); ++i) {
    timers_[i]->started_.store(0);
    timers_[i]->registered_.store(0);
  }
  timers_.clear();
}

int YTimerManager::work() {
  ScopedYLock hold(lock_);
  if (timers_.getCount() == 0) return static_cast<int>(kIdleWaitMs);
  const uint32_t now = getMilliTime();

  // Listeners may start, stop or delete other timers, or empty the list.
  for (int i = timers_.getCount() - 1; i >= 0; --i) {
    if (i >= timers_.getCount()) {
      i = timers_.getCount();
      continue;
    }
    YTimer* timer = timers_[i];
    if (timer->isStarted()) timer->work(now);
    if (!timer->isStarted()) {
      timer->registered_.store(0);
      timers_.remove(i);
    }
  }

  uint32_t earliest = now + kIdleWaitMs;
  bool active = false;
  for (int i = 0; i < timers_.getCount(); ++i) {
    const YTimer* timer = timers_[i];
    if (!timer->isStarted()) continue;
    active = true;
    if (timer->nextDue_ != 0 && !milliTimeIsDue(timer->nextDue_, earliest))
      earliest = timer->nextDue_;
  }
  if (!active) Terminate();
  const int wait = static_cast<int>(earliest - getMilliTime());
  return wait > 0 ? wait : 1;
}

void YTimerManager::Execute() {
  while (!isTerminated()) {
    const int wait = work();
    if (!isTerminated()) WaitForWakeUp(wait);
  }
}
