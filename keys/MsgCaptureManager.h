// Keystroke capture: the process-wide MsgCaptureManager observes the keyboard
// (and, when asked, the mouse and the activation of applications and
// windows) of the whole desktop, whichever program has the focus, and reports
// what it sees to the listeners of that kind. The platform capture of a kind
// runs only while the kind has listeners. In the system only the key kind is
// used, by the keystroke hook manager (actions/GlobalKeystrokeHookManager.h).
// The implementation is MsgCaptureManagerMac (keys/MsgCaptureManagerMac.h),
// built on the system-wide event monitor of sys/hid/HidService.h.
//
// Ownership: the manager is created by instance() and deleted by the
// shutdown registry (AutoDelete); afterwards instance() throws. Listeners are
// not owned; the lists keep them in registration order.
//
// Threads: start and stop may be called from any thread; they run one at a
// time and return with the platform capture started or stopped (they do not
// wait for the message-queue thread). Listener calls come on the
// message-queue thread, one event at a time, with no lock of the manager
// held. A listener removed while a call to it is under way on the
// message-queue thread may still receive that one call: listeners live as
// long as the manager (the hook manager lives for the process).
//
// Errors: a kind whose platform capture cannot start makes its start return
// false; instance() throws Exception after the manager's deletion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/YList.h"
#include "keys/KeyData.h"
#include "primitives/YMutex.h"

enum TMsgCaptureType : int32_t {
  mctShell = 0,  // application and window activation
  mctKey = 1,
  mctMouse = 2,
};

inline constexpr int MsgCaptureTypeCount = 3;

class MsgCapture_KeyListener {
 public:
  // A key went down, repeated or went up anywhere on the desktop.
  virtual void OnGlobalKey(const KeyData& data) = 0;

 protected:
  ~MsgCapture_KeyListener() = default;
};

class MsgCapture_MouseListener {
 public:
  // button counts from 0; up is 1 for a release.
  virtual void OnGlobalMouseButton(uint8_t up, int32_t button, int32_t clickCount, int32_t x,
                                   int32_t y) = 0;
  virtual void OnGlobalMouseMove(int32_t x, int32_t y) = 0;
  virtual void OnGlobalMouseWheel(int32_t delta, int32_t axis, int32_t x, int32_t y) = 0;

 protected:
  ~MsgCapture_MouseListener() = default;
};

class MsgCapture_ShellListener {
 public:
  // Each receives 0 and the front window's title.
  virtual void OnShellAppActivated(int32_t unused, const std::string& title) = 0;
  virtual void OnShellWindowActivated(int32_t unused, const std::string& title) = 0;
  virtual void OnShellWindowEvent(int32_t unused, const std::string& title) = 0;

 protected:
  ~MsgCapture_ShellListener() = default;
};

class MsgCaptureManager : public AutoDelete {
 public:
  // The manager, created on first use. Throws Exception "Cannot
  // re-instanciate MsgCaptureManager!" once it was deleted.
  static MsgCaptureManager* instance();
  static bool IsInstanceAllocated();

  // A listener already listed gives true at once. The first listener of a
  // kind starts its platform capture first; when that fails the result is
  // false and the listener is not added.
  bool startKey(MsgCapture_KeyListener* listener);
  bool startMouse(MsgCapture_MouseListener* listener);
  bool startShell(MsgCapture_ShellListener* listener);
  // False for a listener that is not listed; else it is removed, the last
  // one of a kind stops the kind's capture, and the result is true.
  bool stopKey(MsgCapture_KeyListener* listener);
  bool stopMouse(MsgCapture_MouseListener* listener);
  bool stopShell(MsgCapture_ShellListener* listener);

  // Whether the system lets capture see other programs' keys.
  static bool isAssistiveDeviceAccessEnabled();
  // Whether a manager exists and captures keys for a listener. Never makes
  // the manager.
  static bool IsKeyCaptureRunning();

 protected:
  MsgCaptureManager();
  ~MsgCaptureManager() override;

  // The platform capture of one kind; called with the manager's lock held,
  // only when the kind's first listener arrives or its last one leaves.
  virtual bool startShellImpl() Y_REQUIRES(lock_) = 0;
  virtual bool stopShellImpl() Y_REQUIRES(lock_) = 0;
  virtual bool startKeyImpl() Y_REQUIRES(lock_) = 0;
  virtual bool stopKeyImpl() Y_REQUIRES(lock_) = 0;
  virtual bool startMouseImpl() Y_REQUIRES(lock_) = 0;
  virtual bool stopMouseImpl() Y_REQUIRES(lock_) = 0;

  // The listeners of a kind as they are now, for one event.
  std::vector<MsgCapture_KeyListener*> keyListeners() const;
  std::vector<MsgCapture_MouseListener*> mouseListeners() const;
  std::vector<MsgCapture_ShellListener*> shellListeners() const;

  // Called first by the most derived destructor: instance() throws from
  // then on.
  void markDestroyed();

  // The lock the start and stop operations hold; the implementation takes it
  // for its own state.
  mutable YMutex lock_;

  // When set, shell listeners hear every activation, even when the front
  // window's title did not change. Message-queue thread only.
  bool reportEveryActivation_ = true;
  std::string lastFrontWindowTitle_;

 private:
  template <typename Listener>
  bool start(YList<Listener*>& list, Listener* listener, bool (MsgCaptureManager::*impl)())
      Y_REQUIRES(lock_);
  template <typename Listener>
  bool stop(YList<Listener*>& list, Listener* listener, bool (MsgCaptureManager::*impl)())
      Y_REQUIRES(lock_);

  YList<MsgCapture_ShellListener*> shellListeners_ Y_GUARDED_BY(lock_);
  YList<MsgCapture_KeyListener*> keyListeners_ Y_GUARDED_BY(lock_);
  YList<MsgCapture_MouseListener*> mouseListeners_ Y_GUARDED_BY(lock_);
};
