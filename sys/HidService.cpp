/*
 * Forwards the public keyboard and mouse calls to a single back end, chosen at first use, and
 * keeps the list of event monitors for it. Installs and type changes work on a copy of the list
 * under configMutex_, ask the back end for the capture they need and then swap the copy in under
 * mutex_. Deliver walks the list and records whose listener is running, so that a removal can wait
 * for that call to end. Replacing the back end destroys the previous one.
 */
#include "sys/HidService.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "sys/HidBackend.h"
#include "sys/testing/HidServiceControl.h"

namespace sys::detail {

// ---- Monitor bookkeeping

uint32_t HidBackend::CaptureOf(const std::vector<Monitor>& monitors) {
  // Application and window events share the shell bit, and classes outside these four add nothing:
  // a monitor for keyboard and window events yields 1 | 4 = 5.
  uint32_t capture = 0;
  for (const Monitor& monitor : monitors) {
    for (const EventTypeSpec& type : monitor.types) {
      if (type.eventClass == kEventClassKeyboard) capture |= kCaptureKeyboard;
      if (type.eventClass == kEventClassMouse) capture |= kCaptureMouse;
      if (type.eventClass == kEventClassApplication || type.eventClass == kEventClassWindow)
        capture |= kCaptureShell;
    }
  }
  return capture;
}

bool HidBackend::Reconfigure(std::vector<Monitor> monitors, bool adding) {
  // Callers must have released mutex_, since WantedCapture and the swap lock it. Going from
  // keyboard and mouse (3) to keyboard only (1) keeps the capture at 3 until the new list is in
  // place, then narrows it to 1.
  const uint32_t before = WantedCapture();
  const uint32_t after = CaptureOf(monitors);
  // Widen the capture before the new types are listed and narrow it after,
  // so that no listed type goes without capture. Adding asks the back end
  // even when the capture stays the same: it may have lost its display.
  const uint32_t widened = before | after;
  // A refusal comes before the swap, so the old list stays in force and the caller has nothing to
  // undo.
  if (adding && !UpdateCapture(widened)) return false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    monitors_ = std::move(monitors);
  }
  if (after != widened) UpdateCapture(after);
  return true;
}

HidBackend::Monitor* HidBackend::FindLocked(EventMonitorRef ref) {
  for (Monitor& monitor : monitors_)
    if (monitor.ref == ref) return &monitor;
  return nullptr;
}

EventMonitorRef HidBackend::InstallMonitor(EventMonitorListener* listener,
                                           const EventTypeSpec* types, size_t count) {
  if (listener == nullptr || (types == nullptr && count > 0)) return 0;
  std::lock_guard<std::mutex> config(configMutex_);
  std::vector<Monitor> monitors;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    monitors = monitors_;
  }
  // The reference is used up only on success, and 0 stays free to mean failure because counting
  // starts at 1. Values must keep growing, as Deliver orders its walk by them.
  const EventMonitorRef ref = nextRef_;
  monitors.push_back(Monitor{ref, listener, std::vector<EventTypeSpec>(types, types + count)});
  if (!Reconfigure(std::move(monitors), true)) return 0;
  ++nextRef_;
  return ref;
}

bool HidBackend::AddMonitorTypes(EventMonitorRef ref, const EventTypeSpec* types, size_t count) {
  if (types == nullptr && count > 0) return false;
  std::lock_guard<std::mutex> config(configMutex_);
  std::vector<Monitor> monitors;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (FindLocked(ref) == nullptr) return false;
    monitors = monitors_;
  }
  for (Monitor& monitor : monitors) {
    if (monitor.ref != ref) continue;
    for (size_t i = 0; i < count; ++i) {
      if (std::find(monitor.types.begin(), monitor.types.end(), types[i]) == monitor.types.end())
        monitor.types.push_back(types[i]);
    }
  }
  return Reconfigure(std::move(monitors), true);
}

bool HidBackend::RemoveMonitorTypes(EventMonitorRef ref, const EventTypeSpec* types, size_t count) {
  if (types == nullptr && count > 0) return false;
  std::lock_guard<std::mutex> config(configMutex_);
  std::vector<Monitor> monitors;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (FindLocked(ref) == nullptr) return false;
    monitors = monitors_;
  }
  for (Monitor& monitor : monitors) {
    if (monitor.ref != ref) continue;
    // A monitor left with no types stays installed and can be given types again.
    std::erase_if(monitor.types, [&](const EventTypeSpec& type) {
      return std::find(types, types + count, type) != types + count;
    });
  }
  return Reconfigure(std::move(monitors), false);
}

void HidBackend::RemoveMonitor(EventMonitorRef ref) {
  std::lock_guard<std::mutex> config(configMutex_);
  {
    std::unique_lock<std::mutex> guard(mutex_);
    if (FindLocked(ref) == nullptr) return;
    // Taken off the list before the wait, so that Deliver cannot pick it again once the running
    // call ends. After the wait the listener is no longer in use and may be destroyed. A listener
    // must not remove its own monitor from inside its call, as the wait would be for itself.
    std::erase_if(monitors_, [&](const Monitor& monitor) { return monitor.ref == ref; });
    deliveryDone_.wait(guard, [&] { return delivering_ != ref; });
  }
  UpdateCapture(WantedCapture());
}

void HidBackend::RemoveAllMonitors() {
  std::lock_guard<std::mutex> config(configMutex_);
  {
    std::unique_lock<std::mutex> guard(mutex_);
    monitors_.clear();
    deliveryDone_.wait(guard, [&] { return delivering_ == 0; });
  }
  UpdateCapture(0);
}

bool HidBackend::Deliver(const MonitoredEvent& event) {
  std::lock_guard<std::mutex> order(deliverMutex_);
  const EventTypeSpec type{event.eventClass, event.kind};
  bool delivered = false;
  // Looks the list up again before each call, as another thread may remove
  // monitors meanwhile. Refs only grow, so the next one is the first above
  // the last.
  EventMonitorRef after = 0;
  for (;;) {
    EventMonitorListener* listener = nullptr;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (const Monitor& monitor : monitors_) {
        if (monitor.ref <= after) continue;
        // Advanced for monitors that do not match too. With refs 1, 3 and 5, if 3 is removed while
        // the listener of 1 runs, the next search continues at 5; a matching monitor installed
        // during the walk gets a higher ref and hears this event as well.
        after = monitor.ref;
        if (std::find(monitor.types.begin(), monitor.types.end(), type) != monitor.types.end()) {
          listener = monitor.listener;
          // Set in the same locked section that found the monitor, so a removal either takes it
          // off before the search or sees the call in progress.
          delivering_ = monitor.ref;
          break;
        }
      }
      if (listener == nullptr) break;
    }
    listener->OnMonitoredEvent(event);
    delivered = true;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      delivering_ = 0;
    }
    deliveryDone_.notify_all();
  }
  return delivered;
}

std::vector<std::vector<EventTypeSpec>> HidBackend::MonitorTypes() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<std::vector<EventTypeSpec>> types;
  for (const Monitor& monitor : monitors_) types.push_back(monitor.types);
  return types;
}

uint32_t HidBackend::WantedCapture() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return CaptureOf(monitors_);
}

}  // namespace sys::detail

namespace {

using sys::detail::HidBackend;

// The back end in use. Made at the first use and replaced only by the test
// control; never destroyed at exit, so that a thread still posting while the
// process ends finds it intact.
std::mutex g_selectMutex;
std::atomic<HidBackend*> g_backend{nullptr};

// QV_HID_SERVICE=inprocess keeps a process off the desktop whatever DISPLAY
// says (the test runner sets it; tests of the X11 back end choose it
// themselves).
bool inProcessRequested() {
  const char* choice = std::getenv("QV_HID_SERVICE");
  return choice != nullptr && std::strcmp(choice, "inprocess") == 0;
}

HidBackend& backend() {
  // Fast path without the lock; the acquire pairs with the release store below, so a thread that
  // sees the pointer also sees the finished object.
  HidBackend* current = g_backend.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::lock_guard<std::mutex> guard(g_selectMutex);
  current = g_backend.load(std::memory_order_acquire);
  if (current == nullptr) {
    std::unique_ptr<HidBackend> made;
    if (!inProcessRequested()) made = sys::detail::MakeX11HidBackend(std::string());
    // A display that cannot be opened yields null and falls back to the in-process back end, and
    // that choice then holds for later calls.
    if (made == nullptr) made = sys::detail::MakeInProcessHidBackend();
    current = made.release();
    g_backend.store(current, std::memory_order_release);
  }
  return *current;
}

void replaceBackend(std::unique_ptr<HidBackend> next) {
  std::lock_guard<std::mutex> guard(g_selectMutex);
  // The old back end is destroyed at the end of this scope, still under the lock. The references
  // backend() gave out die with it, so no other thread may be inside a service call then.
  std::unique_ptr<HidBackend> previous(g_backend.exchange(next.release()));
}

}  // namespace

namespace sys {

bool PostHidEvent(const HidEvent& event) { return backend().PostHidEvent(event); }
bool SetMouseLocation(HidPoint location) { return backend().SetMouseLocation(location); }
bool GetMouseLocation(HidPoint* location) {
  return location != nullptr && backend().GetMouseLocation(location);
}
bool GetKeyRepeatThreshold(int32_t* ticks) {
  return ticks != nullptr && backend().GetKeyRepeatThreshold(ticks);
}
bool IsAccessibilityEnabled() { return backend().IsAccessibilityEnabled(); }
bool IsX11HidServiceInUse() { return backend().Kind() == sys::detail::HidBackendKind::kX11; }

EventMonitorRef InstallEventMonitor(EventMonitorListener* listener, const EventTypeSpec* types,
                                    size_t count) {
  return backend().InstallMonitor(listener, types, count);
}
bool AddEventMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count) {
  return backend().AddMonitorTypes(monitor, types, count);
}
bool RemoveEventMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count) {
  return backend().RemoveMonitorTypes(monitor, types, count);
}
void RemoveEventMonitor(EventMonitorRef monitor) { backend().RemoveMonitor(monitor); }

std::string GetWindowTitle(WindowRef window) { return backend().GetWindowTitle(window); }

}  // namespace sys

namespace sys::testing {

void UseInProcessHidService() { replaceBackend(sys::detail::MakeInProcessHidBackend()); }

bool UseX11HidService(const std::string& displayName) {
  std::unique_ptr<HidBackend> made = sys::detail::MakeX11HidBackend(displayName);
  // Noted before the move, which leaves made null.
  const bool opened = made != nullptr;
  replaceBackend(opened ? std::move(made) : sys::detail::MakeInProcessHidBackend());
  return opened;
}

std::vector<std::vector<EventTypeSpec>> InstalledEventMonitors() {
  return backend().MonitorTypes();
}

}  // namespace sys::testing
