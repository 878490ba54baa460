// MsgCaptureManagerMac, the implementation of keystroke capture
// (keys/MsgCaptureManager.h) on the system-wide event monitor of the
// keyboard and mouse service (sys/hid/HidService.h).
//
// A kind starts by installing, or widening, the one monitor with the kind's
// event types (eventTypeApp, eventTypeKB, eventTypeM), on the caller's thread,
// so that a refusal reaches the caller; the first start also makes the
// manager's message window, which keeps the message-queue thread running.
// The monitor hands each event to the manager on the service's thread; the
// manager queues it (at most kMaxQueuedEvents wait; more are dropped) and
// posts a message to its window, and on the message-queue thread the events
// become listener calls. A kind stops by narrowing or removing the monitor at
// once; when no kind is left the window is released on the message-queue
// thread, unless a start came meanwhile, so a stop followed at once by a
// start keeps capturing.
//
// When a project starts, the application object asks KeyCaptureWarning
// whether to warn that key capture runs but the system hides other
// programs' keys from it.
//
// Threads: see keys/MsgCaptureManager.h. OnMonitoredEvent runs on the
// service's monitor thread and takes only the queue's lock;
// OnWindowMessage and the listener calls run on the message-queue thread.
// Keys are never logged: they may be a password.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/MessageWindow.h"
#include "keys/MsgCaptureManager.h"
#include "sys/hid/HidService.h"

class MsgCaptureManagerMac : public MsgCaptureManager,
                             public TWndMessageListener,
                             public sys::EventMonitorListener {
 public:
  // Events waiting for the message-queue thread beyond this are dropped.
  static constexpr size_t kMaxQueuedEvents = 256;
  // Messages of the manager's window.
  static constexpr uint32_t kMsgReleaseWindow = 2;
  static constexpr uint32_t kMsgCapturedEvents = 3;

  MsgCaptureManagerMac();
  // Stops every kind still started and releases the window, waiting for a
  // listener call in progress on the message-queue thread.
  ~MsgCaptureManagerMac() override;

  // The kind's event types and their number (3, 4 or 5); false for any
  // other kind.
  static bool GetEventType(int kind, const sys::EventTypeSpec** types, int* count);

  // The window's title in 8-bit ASCII; empty when the title has other
  // characters or is 300 bytes or longer.
  static std::string GetAppName(sys::WindowRef window);

  // The warning for a project that starts while key capture runs but other
  // programs' keys are hidden from it (or the system is older than 10.5);
  // nothing otherwise, and nothing when no manager exists (none is made).
  // Any thread.
  static std::optional<std::string> KeyCaptureWarning();

  // ---- TWndMessageListener, on the message-queue thread.
  void OnWindowMessage(void* window, uint32_t message, uint32_t param1, uint32_t param2,
                       int& result) override;

  // ---- sys::EventMonitorListener, on the service's monitor thread.
  void OnMonitoredEvent(const sys::MonitoredEvent& event) override;

 protected:
  bool startShellImpl() Y_REQUIRES(lock_) override { return startKind(mctShell); }
  bool stopShellImpl() Y_REQUIRES(lock_) override { return stopKind(mctShell); }
  bool startKeyImpl() Y_REQUIRES(lock_) override { return startKind(mctKey); }
  bool stopKeyImpl() Y_REQUIRES(lock_) override { return stopKind(mctKey); }
  bool startMouseImpl() Y_REQUIRES(lock_) override { return startKind(mctMouse); }
  bool stopMouseImpl() Y_REQUIRES(lock_) override { return stopKind(mctMouse); }

 private:
  bool startKind(TMsgCaptureType kind) Y_REQUIRES(lock_);
  bool stopKind(TMsgCaptureType kind) Y_REQUIRES(lock_);
  bool anyStarted() const Y_REQUIRES(lock_);

  // One event on the message-queue thread.
  void OnMessage(const sys::MonitoredEvent& event);
  void onKeyboard(const sys::MonitoredEvent& event);
  void onMouse(const sys::MonitoredEvent& event);
  void onShell(const sys::MonitoredEvent& event);

  // Message-queue thread only.
  uint32_t previousModifiers_ = 0;

  sys::EventMonitorRef monitor_ Y_GUARDED_BY(lock_) = 0;
  std::array<int32_t, MsgCaptureTypeCount> started_ Y_GUARDED_BY(lock_) = {};
  // The window, changed under the manager's lock and also read by
  // OnMonitoredEvent to post to it.
  std::atomic<void*> window_{nullptr};

  YMutex queueMutex_;
  std::deque<sys::MonitoredEvent> queue_ Y_GUARDED_BY(queueMutex_);
};
