// Inside sys/ only: what each back end of the keyboard and mouse service
// (sys/HidService.h) provides, and the event-monitor bookkeeping they share.
// sys/HidService.cpp holds the one back end in use and forwards the public
// calls to it.
//
// Ownership: the service owns the back end; a back end owns its connections
// and threads. Monitor listeners are not owned.
//
// Threads: the posting and query operations may be called from any thread
// (each back end serialises its own). The monitor bookkeeping takes two
// locks: configMutex_ orders installs, type changes and removals and is held
// while the back end starts or stops its capture (UpdateCapture); mutex_
// guards the monitor list and is never held while a listener runs or the
// capture starts or stops. Deliver runs on the back end's capture thread or
// the injecting thread, one event at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sys/HidService.h"

namespace sys::detail {

enum class HidBackendKind { kInProcess, kX11 };

// What the monitors want captured, as bits.
inline constexpr uint32_t kCaptureKeyboard = 1;
inline constexpr uint32_t kCaptureMouse = 2;
inline constexpr uint32_t kCaptureShell = 4;

class HidBackend {
 public:
  HidBackend() = default;
  HidBackend(const HidBackend&) = delete;
  HidBackend& operator=(const HidBackend&) = delete;
  virtual ~HidBackend() = default;

  virtual HidBackendKind Kind() const = 0;
  virtual bool PostHidEvent(const HidEvent& event) = 0;
  virtual bool SetMouseLocation(HidPoint location) = 0;
  virtual bool GetMouseLocation(HidPoint* location) = 0;
  virtual bool GetKeyRepeatThreshold(int32_t* ticks) = 0;
  virtual bool IsAccessibilityEnabled() = 0;
  virtual std::string GetWindowTitle(WindowRef window) = 0;

  // ---- Monitors (the public monitor calls of sys/HidService.h).
  EventMonitorRef InstallMonitor(EventMonitorListener* listener, const EventTypeSpec* types,
                                 size_t count);
  bool AddMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count);
  bool RemoveMonitorTypes(EventMonitorRef monitor, const EventTypeSpec* types, size_t count);
  void RemoveMonitor(EventMonitorRef monitor);

  // Hands the event to every monitor whose types include it, in install
  // order; true when at least one did.
  bool Deliver(const MonitoredEvent& event);
  // The types of each installed monitor, in install order.
  std::vector<std::vector<EventTypeSpec>> MonitorTypes() const;
  // The capture bits the monitors want now.
  uint32_t WantedCapture() const;

 protected:
  // Starts, changes or stops the back end's capture to deliver the classes
  // in the bits (0: stop). With configMutex_ held, never mutex_; may wait
  // for the capture thread, which delivers under mutex_ only. False refuses
  // a start or a widening; the change is then undone.
  virtual bool UpdateCapture(uint32_t capture) = 0;
  // Removes every monitor and stops the capture; a back end's destructor
  // calls it first, while its capture state still exists.
  void RemoveAllMonitors();

 private:
  struct Monitor {
    EventMonitorRef ref = 0;
    EventMonitorListener* listener = nullptr;
    std::vector<EventTypeSpec> types;
  };

  static uint32_t CaptureOf(const std::vector<Monitor>& monitors);
  // With configMutex_ held: installs the new list when the back end can
  // capture what it wants (asked whenever adding is set).
  bool Reconfigure(std::vector<Monitor> monitors, bool adding);
  Monitor* FindLocked(EventMonitorRef ref);

  std::mutex configMutex_;
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;  // guarded by mutex_
  EventMonitorRef nextRef_ = 1;    // guarded by configMutex_
  // The monitor whose listener runs now, guarded by mutex_; deliveryDone_
  // tells a waiting removal that the call ended.
  EventMonitorRef delivering_ = 0;
  std::condition_variable deliveryDone_;
  // One delivery at a time, in order.
  std::mutex deliverMutex_;
};

// The back ends. MakeX11HidBackend returns null when the display cannot be
// opened (an empty name: the DISPLAY environment variable).
std::unique_ptr<HidBackend> MakeInProcessHidBackend();
std::unique_ptr<HidBackend> MakeX11HidBackend(const std::string& displayName);

}  // namespace sys::detail
