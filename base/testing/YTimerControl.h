// Test control of the shared-thread timers (base/YTimer.h): a look at a
// timer's schedule and at the manager's list, and a timer made ready for
// YTimer::work without the manager, so that the schedule can be driven with
// chosen times.
#pragma once

#include <cstdint>

#include "base/YTimer.h"

struct YTimerTestAccess {
  // Started and due at the time, without being listed by the manager.
  static void scheduleWithoutManager(YTimer& timer, uint32_t due) {
    timer.started_.store(1);
    timer.nextDue_ = due;
  }
  // For a timer that is not listed, or under the manager's lock.
  static uint32_t nextDueTime(YTimer& timer) {
    YTimerManager* manager = YTimerManager::inst.load();
    if (manager == nullptr) return timer.nextDue_;
    ScopedYLock hold(manager->lock_);
    return timer.nextDue_;
  }
  static int isRegistered(const YTimer& timer) { return timer.registered_.load(); }
  static int listedTimers(YTimerManager& manager) {
    ScopedYLock hold(manager.lock_);
    return manager.timers_.getCount();
  }
};
