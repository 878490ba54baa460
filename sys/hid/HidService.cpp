/*
 * Keeps the list of event monitors for each back end and forwards the public keyboard and mouse
 * calls to the back end in use. Installs and type changes edit a copy of the list, and Reconfigure
 * puts it in place in step with the capture; removal and retirement edit the list directly.
 * Deliver picks a listener under mutex_ but calls it without that lock, and delivering_ lets a
 * removal wait for the call to end. When a back end must be chosen, choose decides from the
 * environment.
 */
#include "sys/hid/HidService.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "primitives/YMutex.h"
#include "sys/ServiceBackend.h"
#include "sys/hid/HidBackend.h"
#include "sys/testing/HidServiceControl.h"

namespace sys::detail {

// ---- Monitor bookkeeping

uint32_t HidBackend::CaptureOf(const std::vector<Monitor>& monitors) {
  uint32_t capture = 0;
  for (const Monitor& monitor : monitors) {
    for (const EventTypeSpec& type : monitor.types) {
      if (type.eventClass == kEventClassKeyboard) capture |= kCaptureKeyboard;
      if (type.eventClass == kEventClassMouse) capture |= kCaptureMouse;
      // Application and window events share one bit; a class not named here adds none.
      if (type.eventClass == kEventClassApplication || type.eventClass == kEventClassWindow)
        capture |= kCaptureShell;
    }
  }
  return capture;
}

bool HidBackend::Reconfigure(std::vector<Monitor> monitors, bool adding) {
  // Adding mouse types to a keyboard monitor gives before 1, after 3: the capture goes to 3, then
  // the list is swapped. Removing the keyboard types again gives after 2, widened 3: the list is
  // swapped first, then the capture drops to 2.
  const uint32_t before = WantedCapture();
  const uint32_t after = CaptureOf(monitors);
  // Widen the capture before the new types are listed and narrow it after,
  // so that no listed type goes without capture. Adding asks the back end
  // even when the capture stays the same: it may have lost its display.
  const uint32_t widened = before | after;
  // A refusal leaves monitors_ untouched, so callers have nothing to undo.
  if (adding && !UpdateCapture(widened)) return false;
  {
    YMutexLock guard(mutex_);
    monitors_ = std::move(monitors);
  }
  if (after != widened) UpdateCapture(after);
  return true;
}

// The pointer is good only while mutex_ is held and the list does not change.
HidBackend::Monitor* HidBackend::FindLocked(EventMonitorRef ref) {
  for (Monitor& monitor : monitors_)
    if (monitor.ref == ref) return &monitor;
  return nullptr;
}

EventMonitorRef HidBackend::InstallMonitor(EventMonitorListener* listener,
                                           const EventTypeSpec* types, size_t count) {
  // Null types with count 0 are allowed: the monitor starts empty and AddMonitorTypes can fill it.
  if (listener == nullptr || (types == nullptr && count > 0)) return 0;
  YMutexLock config(configMutex_);
  if (retired_) return 0;
  std::vector<Monitor> monitors;
  {
    YMutexLock guard(mutex_);
    // Editing a copy keeps Deliver on the old list until the swap. No other change can slip in
    // between, as configMutex_ is held throughout.
    monitors = monitors_;
  }
  const EventMonitorRef ref = nextRef_;
  monitors.push_back(Monitor{ref, listener, std::vector<EventTypeSpec>(types, types + count)});
  if (!Reconfigure(std::move(monitors), true)) return 0;
  // A ref is used up only on success. Counting from 1 leaves 0 to mean failure, and appending
  // rising refs keeps the list in the order Deliver relies on.
  ++nextRef_;
  return ref;
}

bool HidBackend::AddMonitorTypes(EventMonitorRef ref, const EventTypeSpec* types, size_t count) {
  if (types == nullptr && count > 0) return false;
  YMutexLock config(configMutex_);
  std::vector<Monitor> monitors;
  {
    YMutexLock guard(mutex_);
    // Retire empties the list, so this also refuses changes made after it.
    if (FindLocked(ref) == nullptr) return false;
    monitors = monitors_;
  }
  for (Monitor& monitor : monitors) {
    if (monitor.ref != ref) continue;
    for (size_t i = 0; i < count; ++i) {
      // Searches the growing list, so a type repeated within one call is added once too.
      if (std::find(monitor.types.begin(), monitor.types.end(), types[i]) == monitor.types.end())
        monitor.types.push_back(types[i]);
    }
  }
  return Reconfigure(std::move(monitors), true);
}

bool HidBackend::RemoveMonitorTypes(EventMonitorRef ref, const EventTypeSpec* types, size_t count) {
  if (types == nullptr && count > 0) return false;
  YMutexLock config(configMutex_);
  std::vector<Monitor> monitors;
  {
    YMutexLock guard(mutex_);
    if (FindLocked(ref) == nullptr) return false;
    monitors = monitors_;
  }
  for (Monitor& monitor : monitors) {
    if (monitor.ref != ref) continue;
    // Types the monitor does not have are ignored. A monitor left without types stays installed
    // under its ref.
    std::erase_if(monitor.types, [&](const EventTypeSpec& type) {
      return std::find(types, types + count, type) != types + count;
    });
  }
  return Reconfigure(std::move(monitors), false);
}

void HidBackend::RemoveMonitor(EventMonitorRef ref) {
  YMutexLock config(configMutex_);
  {
    YMutexLock guard(mutex_);
    if (FindLocked(ref) == nullptr) return;
    // Erased before the wait, because waiting lets go of mutex_ and Deliver could otherwise pick
    // the monitor again. The wait means a listener must not remove its own monitor.
    std::erase_if(monitors_, [&](const Monitor& monitor) { return monitor.ref == ref; });
    while (delivering_ == ref) deliveryDone_.wait(guard);
  }
  // The list already lacks the monitor here, so its bits drop out unless another monitor wants
  // them.
  UpdateCapture(WantedCapture());
}

void HidBackend::Retire() {
  {
    YMutexLock config(configMutex_);
    // Set under configMutex_, so an install waiting for that lock sees it and fails instead of
    // starting the capture again.
    retired_ = true;
    {
      YMutexLock guard(mutex_);
      monitors_.clear();
      while (delivering_ != 0) deliveryDone_.wait(guard);
    }
    UpdateCapture(0);
  }
  Release();
}

bool HidBackend::Deliver(const MonitoredEvent& event) {
  // Held for the whole event, so a single delivering_ is enough and events do not overlap.
  YMutexLock order(deliverMutex_);
  const EventTypeSpec type{event.eventClass, event.kind};
  bool delivered = false;
  // Looks the list up again before each call, as another thread may remove
  // monitors meanwhile. Refs only grow, so the next one is the first above
  // the last.
  EventMonitorRef after = 0;
  for (;;) {
    EventMonitorListener* listener = nullptr;
    {
      YMutexLock guard(mutex_);
      // With refs 1, 2 and 3 where only 2 lacks the type, the first pass calls 1, the second
      // passes over 2 and calls 3, and the third finds nothing and ends the loop.
      for (const Monitor& monitor : monitors_) {
        if (monitor.ref <= after) continue;
        after = monitor.ref;
        if (std::find(monitor.types.begin(), monitor.types.end(), type) != monitor.types.end()) {
          listener = monitor.listener;
          // Set under the same lock as the lookup: a removal either erases the monitor before it
          // is found or sees it running and waits.
          delivering_ = monitor.ref;
          break;
        }
      }
      if (listener == nullptr) break;
    }
    listener->OnMonitoredEvent(event);
    delivered = true;
    {
      YMutexLock guard(mutex_);
      delivering_ = 0;
    }
    deliveryDone_.notify_all();
  }
  return delivered;
}

std::vector<std::vector<EventTypeSpec>> HidBackend::MonitorTypes() const {
  YMutexLock guard(mutex_);
  std::vector<std::vector<EventTypeSpec>> types;
  for (const Monitor& monitor : monitors_) types.push_back(monitor.types);
  return types;
}

uint32_t HidBackend::WantedCapture() const {
  YMutexLock guard(mutex_);
  return CaptureOf(monitors_);
}

}  // namespace sys::detail

namespace {

using sys::detail::HidBackend;

constexpr sys::backend::BackendSwitch kSwitch{"QV_HID_SERVICE", "x11",
                                              "keyboard and mouse service"};

sys::backend::BackendSlot<HidBackend> g_slot;

// QV_HID_SERVICE=inprocess keeps a process off the desktop whatever DISPLAY
// says (the test runner sets it; tests of the X11 back end choose it
// themselves).
HidBackend* choose() {
  using sys::backend::BackendChoice;
  const BackendChoice asked = sys::backend::ReadBackendChoice(kSwitch);
  HidBackend* made = nullptr;
  // X11 is tried even when no choice was made, and then a failure falls back without a message.
  // Only an explicit request for X11 gets the warning below.
  if (asked != BackendChoice::kInProcess) made = sys::detail::MakeX11HidBackend(std::string());
  if (made == nullptr && asked == BackendChoice::kReal) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as not set.
    const std::string cause = display != nullptr && display[0] != '\0'
                                  ? std::string("the X display \"") + display + "\" does not answer"
                                  : std::string("DISPLAY is not set");
    std::fprintf(stderr, "%s=%s, but %s: keystrokes and mouse actions stay inside this program\n",
                 kSwitch.variable, kSwitch.realName, cause.c_str());
  }
  return made != nullptr ? made : sys::detail::MakeInProcessHidBackend();
}

HidBackend& inUse() { return g_slot.InUse(choose); }

void replaceBackend(HidBackend* next) {
  // The new back end is in place before the old one retires. Monitors are not carried over, and
  // the new one counts refs from 1 again, so an old ref may name a different monitor. Retire waits
  // for running listeners, so do not call this from one.
  if (HidBackend* previous = g_slot.Replace(next)) previous->Retire();
}

}  // namespace

namespace sys {

bool PostHidEvent(const HidEvent& event) { return inUse().PostHidEvent(event); }
bool SetMouseLocation(HidPoint location) { return inUse().SetMouseLocation(location); }
bool GetMouseLocation(HidPoint* location) {
  // Null is refused here, before a back end is even chosen.
  return location != nullptr && inUse().GetMouseLocation(location);
}
bool GetKeyRepeatThreshold(int32_t* ticks) {
  return ticks != nullptr && inUse().GetKeyRepeatThreshold(ticks);
}
bool IsAccessibilityEnabled() { return inUse().IsAccessibilityEnabled(); }
bool IsX11HidServiceInUse() { return inUse().Kind() == sys::detail::HidBackendKind::kX11; }

EventMonitorRef InstallEventMonitor(EventMonitorListener* listener, const EventTypeSpec* types,
                                    size_t count) {
  return inUse().InstallMonitor(listener, types, count);
}
bool AddEventMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count) {
  return inUse().AddMonitorTypes(monitor, types, count);
}
bool RemoveEventMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count) {
  return inUse().RemoveMonitorTypes(monitor, types, count);
}
void RemoveEventMonitor(EventMonitorRef monitor) { inUse().RemoveMonitor(monitor); }

std::string GetWindowTitle(WindowRef window) { return inUse().GetWindowTitle(window); }

}  // namespace sys

namespace sys::testing {

void UseInProcessHidService() { replaceBackend(sys::detail::MakeInProcessHidBackend()); }

bool UseX11HidService(const std::string& displayName) {
  HidBackend* made = sys::detail::MakeX11HidBackend(displayName);
  const bool opened = made != nullptr;
  // Replaces the back end even when the display does not open, so a test that gets false runs
  // in-process and not on the earlier one.
  replaceBackend(opened ? made : sys::detail::MakeInProcessHidBackend());
  return opened;
}

std::vector<std::vector<EventTypeSpec>> InstalledEventMonitors() { return inUse().MonitorTypes(); }

}  // namespace sys::testing
