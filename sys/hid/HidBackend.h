// Inside sys/ only: what each back end of the keyboard and mouse service
// (sys/hid/HidService.h) provides, and the event-monitor bookkeeping they share.
// sys/hid/HidService.cpp holds the one back end in use and forwards the public
// calls to it.
//
// Ownership: back ends are never destroyed (sys/ServiceBackend.h); one that
// a test control replaces is retired. A back end owns its connections and
// threads. Monitor listeners are not owned.
//
// Threads: the posting and query operations may be called from any thread
// (each back end serialises its own). The monitor bookkeeping takes two
// locks: configMutex_ orders installs, type changes, removals and the
// retirement and is held while the back end starts or stops its capture
// (UpdateCapture); mutex_ guards the monitor list and is never held while a
// listener runs or the capture starts or stops. Deliver runs on the back
// end's capture thread or the injecting thread, one event at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <string>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/hid/HidService.h"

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

  virtual HidBackendKind Kind() const = 0;
  virtual bool PostHidEvent(const HidEvent& event) = 0;
  virtual bool SetMouseLocation(HidPoint location) = 0;
  virtual bool GetMouseLocation(HidPoint* location) = 0;
  virtual bool GetKeyRepeatThreshold(int32_t* ticks) = 0;
  virtual bool IsAccessibilityEnabled() = 0;
  virtual std::string GetWindowTitle(WindowRef window) = 0;

  // ---- Monitors (the public monitor calls of sys/hid/HidService.h).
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

  // Takes the back end out of use when another replaces it: every monitor
  // is removed and the capture stops, and then the back end gives back what
  // it holds (Release). The object stays: a call still inside it ends
  // normally, and later calls fail or reach nothing; installing a monitor
  // fails. Returns once no listener runs, so it must not be called from
  // one.
  void Retire();

 protected:
  ~HidBackend() = default;

  // Starts, changes or stops the back end's capture to deliver the classes
  // in the bits (0: stop). With configMutex_ held, never mutex_; may wait
  // for the capture thread, which delivers under mutex_ only. False refuses
  // a start or a widening; the change is then undone.
  virtual bool UpdateCapture(uint32_t capture) Y_REQUIRES(configMutex_) = 0;
  // The rest of Retire, once the capture has stopped: the back end lets go
  // of what it holds outside this object (keys held down, connections, the
  // test control's reach). No lock of the bookkeeping is held.
  virtual void Release() = 0;

  // Held by the bookkeeping around UpdateCapture; a back end's capture
  // state is guarded by it.
  YMutex configMutex_;

 private:
  struct Monitor {
    EventMonitorRef ref = 0;
    EventMonitorListener* listener = nullptr;
    std::vector<EventTypeSpec> types;
  };

  static uint32_t CaptureOf(const std::vector<Monitor>& monitors);
  // Installs the new list when the back end can capture what it wants
  // (asked whenever adding is set).
  bool Reconfigure(std::vector<Monitor> monitors, bool adding) Y_REQUIRES(configMutex_);
  Monitor* FindLocked(EventMonitorRef ref) Y_REQUIRES(mutex_);

  mutable YMutex mutex_;
  std::vector<Monitor> monitors_ Y_GUARDED_BY(mutex_);
  EventMonitorRef nextRef_ Y_GUARDED_BY(configMutex_) = 1;
  bool retired_ Y_GUARDED_BY(configMutex_) = false;
  // The monitor whose listener runs now; deliveryDone_ tells a waiting
  // removal that the call ended.
  EventMonitorRef delivering_ Y_GUARDED_BY(mutex_) = 0;
  std::condition_variable_any deliveryDone_;
  // One delivery at a time, in order.
  YMutex deliverMutex_;
};

// The back ends, made for the process's lifetime (never destroyed).
// MakeX11HidBackend returns null when the display cannot be opened (an
// empty name: the DISPLAY environment variable).
HidBackend* MakeInProcessHidBackend();
HidBackend* MakeX11HidBackend(const std::string& displayName);

}  // namespace sys::detail
