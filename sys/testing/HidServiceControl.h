// Test control of the keyboard and mouse service (sys/hid/HidService.h): which
// back end runs, and for the in-process one the world outside this process:
// what was posted, where the pointer is, the keyboard's repeat threshold,
// the accessibility switch, window titles, events the monitor hears, and
// failures of the next post or monitor start.
//
// Choosing a back end replaces the one in use, which is retired: every
// installed monitor is dropped, the keys it holds down are released and its
// connections and threads end. The old object stays (sys/ServiceBackend.h),
// so another thread may go on calling the service meanwhile; a call that
// reaches the old back end fails or reaches nothing. Choose at the start of
// a test, and before stopping an X server the service is connected to.
//
// The in-process functions act on the in-process back end and do nothing
// (or report nothing) while the X11 one runs. Any thread may call them.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sys/hid/HidService.h"

namespace sys::testing {

// Makes a fresh in-process back end the one in use.
void UseInProcessHidService();
// Makes an X11 back end on the display (":3") the one in use; false, and
// the in-process back end in use, when the display cannot be opened.
bool UseX11HidService(const std::string& displayName);

// Everything posted since the start or the last clear, in order.
std::vector<HidEvent> PostedHidEvents();
void ClearPostedHidEvents();
// Waits until at least count events have been posted since the last clear;
// false when the time ran out first.
bool WaitForPostedHidEvents(size_t count, std::chrono::milliseconds timeout);

// The pointer position that GetMouseLocation reports (0, 0 at the start);
// SetMouseLocation changes it too.
void SetPointerLocation(HidPoint location);
// The threshold GetKeyRepeatThreshold reports (30 ticks at the start); a
// negative value makes the query fail.
void SetKeyRepeatThreshold(int32_t ticks);
// What IsAccessibilityEnabled reports (true at the start).
void SetAccessibilityEnabled(bool enabled);
// The title GetWindowTitle reports for the window.
void SetWindowTitle(WindowRef window, const std::string& title);

// The next PostHidEvent, or the next InstallEventMonitor or
// AddEventMonitorTypes, fails.
void FailNextHidPost();
void FailNextEventMonitorStart();

// Plays an event the system-wide monitor sees: delivered on this thread to
// every monitor whose types include it. False when none did.
bool InjectMonitoredEvent(const MonitoredEvent& event);
// The types of each installed monitor, in install order (either back end).
std::vector<std::vector<EventTypeSpec>> InstalledEventMonitors();

}  // namespace sys::testing
