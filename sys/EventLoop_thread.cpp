/*
 * Queues events under a mutex and offers them to the installed handlers. Post and Quit change the
 * guarded state and then wake the receiver. ReceiveNextEvent takes one event out, and its caller
 * passes that event to Dispatch, which walks the handler table without a lock because only the
 * loop's own thread touches it.
 */
#include "sys/EventLoop.h"

#include <algorithm>
#include <atomic>

#include "sys/testing/EventLoopControl.h"

namespace {

std::atomic<int> g_liveLoops{0};

}  // namespace

namespace sys {

bool Event::SetParameter(FourCharCode name, void* value) {
  for (size_t i = 0; i < count_; ++i) {
    if (parameters_[i].name == name) {
      parameters_[i].value = value;
      return true;
    }
  }
  if (count_ == parameters_.size()) return false;
  parameters_[count_++] = Parameter{name, value};
  return true;
}

bool Event::GetParameter(FourCharCode name, void** value) const {
  for (size_t i = 0; i < count_; ++i) {
    if (parameters_[i].name == name) {
      *value = parameters_[i].value;
      return true;
    }
  }
  return false;
}

EventLoop::EventLoop() { g_liveLoops.fetch_add(1); }

EventLoop::~EventLoop() { g_liveLoops.fetch_sub(1); }

EventLoop& EventLoop::Current() {
  thread_local EventLoop loop;
  return loop;
}

void EventLoop::Post(const Event& event) {
  {
    YMutexLock lock(mutex_);
    queue_.push_back(event);
  }
  wake_.notify_one();
}

void EventLoop::Quit() {
  {
    YMutexLock lock(mutex_);
    // A flag, not a counter: two calls before the next receive stop the loop once.
    quitRequested_ = true;
  }
  wake_.notify_one();
}

bool EventLoop::ReceiveNextEvent(Event* event) {
  YMutexLock lock(mutex_);
  while (!quitRequested_ && queue_.empty()) wake_.wait(lock);
  // Checked before the queue: with two events queued and a quit pending, this call returns false
  // and the next one yields the first event.
  if (quitRequested_) {
    quitRequested_ = false;
    return false;
  }
  *event = queue_.front();
  queue_.pop_front();
  return true;
}

EventHandlerRef EventLoop::InstallHandler(EventHandler* handler, FourCharCode eventClass,
                                          std::initializer_list<uint32_t> kinds) {
  const EventHandlerRef ref = nextRef_++;
  handlers_.push_back(Installed{ref, handler, eventClass, kinds});
  return ref;
}

void EventLoop::RemoveHandler(EventHandlerRef ref) {
  std::erase_if(handlers_, [ref](const Installed& installed) { return installed.ref == ref; });
}

bool EventLoop::Matches(const Installed& installed, const Event& event) const {
  return installed.eventClass == event.GetClass() &&
         std::find(installed.kinds.begin(), installed.kinds.end(), event.GetKind()) !=
             installed.kinds.end();
}

bool EventLoop::Dispatch(const Event& event) {
  // A handler may install or remove handlers while it runs, so the walk
  // re-reads the table on every step instead of holding an iterator.
  for (size_t i = handlers_.size(); i-- > 0;) {
    // If the handler at index 2 removes two of three entries, i becomes 1 while the size is 1, so
    // the step is skipped instead of reading past the end.
    if (i >= handlers_.size() || !Matches(handlers_[i], event)) continue;
    if (handlers_[i].handler->HandleEvent(*this, event)) return true;
  }
  return false;
}

}  // namespace sys

namespace sys::testing {

int LiveEventLoopCount() { return g_liveLoops.load(); }

}  // namespace sys::testing
