/*
 * Carries desktop events from the service's monitor thread to listeners on the message-queue
 * thread. startKind and stopKind, called with lock_ held, keep one monitor whose event types match
 * the kinds marked in started_. OnMonitoredEvent queues an event and posts to the window;
 * OnWindowMessage empties the queue and OnMessage sorts the events by class into key, mouse and
 * shell calls. The window must exist before the monitor and goes only when no kind is started.
 * Where both locks are held, lock_ is taken before queueMutex_.
 */
#include "keys/MsgCaptureManagerMac.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/DebugOutput.h"
#include "base/FileUtils.h"
#include "keys/MacKeyTranslation.h"
#include "primitives/OuterEdge.h"

namespace {

using sys::EventTypeSpec;

const EventTypeSpec eventTypeApp[] = {
    {sys::kEventClassApplication, sys::kEventAppActivated},
    {sys::kEventClassWindow, sys::kEventWindowActivated},
    {sys::kEventClassWindow, 1005},
};
const EventTypeSpec eventTypeKB[] = {
    {sys::kEventClassKeyboard, sys::kEventRawKeyDown},
    {sys::kEventClassKeyboard, sys::kEventRawKeyUp},
    {sys::kEventClassKeyboard, sys::kEventRawKeyRepeat},
    {sys::kEventClassKeyboard, sys::kEventRawKeyModifiersChanged},
};
const EventTypeSpec eventTypeM[] = {
    {sys::kEventClassMouse, sys::kEventMouseDown},
    {sys::kEventClassMouse, sys::kEventMouseUp},
    {sys::kEventClassMouse, sys::kEventMouseMoved},
    {sys::kEventClassMouse, sys::kEventMouseDragged},
    {sys::kEventClassMouse, sys::kEventMouseWheelMoved},
};

constexpr uint32_t kWindowEvent1005 = 1005;
constexpr size_t kAppNameBufferSize = 300;

const char kCaptureErrorPrefix[] =
    "This Project uses the Keystroke Input Action, but an error occured activating it:\n";
const char kEnableAccessText[] =
    "You will need to enable \"access for assistive devices\" in the \"Universal Access\" pane "
    "in your Mac's System Preferences.";
const char kNeedsLeopardText[] = "Keystroke Input only works on OS X \"Leopard\" (10.5) or higher.";

const char* kindName(TMsgCaptureType kind) {
  return kind == mctKey ? "keyboard" : kind == mctMouse ? "mouse" : "window activation";
}

// Once per process: a refused monitor is worth one line, not one per retry.
void logRefusedMonitor(TMsgCaptureType kind) {
  static std::atomic<bool> logged{false};
  // The flag is shared by the kinds: after a refused keyboard monitor, a refused mouse monitor
  // writes nothing.
  if (logged.exchange(true)) return;
  EH_out(2,
         "MsgCaptureManager: the system-wide event monitor refused the %s events; capture is off",
         kindName(kind));
}

}  // namespace

MsgCaptureManagerMac::MsgCaptureManagerMac() = default;

MsgCaptureManagerMac::~MsgCaptureManagerMac() {
  markDestroyed();
  void* window = nullptr;
  {
    YMutexLock guard(lock_);
    if (monitor_ != 0) sys::RemoveEventMonitor(monitor_);
    monitor_ = 0;
    started_.fill(0);
    // The pointer is only taken out here and the window is destroyed after the lock is released. A
    // listener call in progress may need lock_ to copy a listener list, and waiting for it with
    // the lock held would block both threads.
    window = window_.exchange(nullptr);
  }
  if (window != nullptr) DestroyHwnd(window);
}

bool MsgCaptureManagerMac::GetEventType(int kind, const EventTypeSpec** types, int* count) {
  switch (kind) {
    case mctShell:
      *types = eventTypeApp;
      *count = static_cast<int>(std::size(eventTypeApp));
      return true;
    case mctKey:
      *types = eventTypeKB;
      *count = static_cast<int>(std::size(eventTypeKB));
      return true;
    case mctMouse:
      *types = eventTypeM;
      *count = static_cast<int>(std::size(eventTypeM));
      return true;
    // The two outputs are left as they were, so a caller may use them only after a true result.
    default: return false;
  }
}

std::string MsgCaptureManagerMac::GetAppName(sys::WindowRef window) {
  const std::string title = sys::GetWindowTitle(window);
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
  // the test for being below 0x80.
  const bool ascii = std::all_of(title.begin(), title.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A title of 299 bytes is returned whole and one of 300 gives an empty string; nothing is cut
  // short.
  return ascii && title.size() < kAppNameBufferSize ? title : std::string();
}

bool MsgCaptureManagerMac::anyStarted() const {
  return std::any_of(started_.begin(), started_.end(), [](int32_t on) { return on != 0; });
}

bool MsgCaptureManagerMac::startKind(TMsgCaptureType kind) {
  if (started_[kind]) return true;
  // The window comes before the monitor because OnMonitoredEvent may run on the service's thread
  // as soon as the monitor is installed, and it posts to this window.
  if (window_.load() == nullptr) {
    void* window = AllocateHwnd(static_cast<TWndMessageListener*>(this));
    if (window == nullptr) return false;
    window_.store(window);
  }
  const EventTypeSpec* types = nullptr;
  int count = 0;
  GetEventType(kind, &types, &count);
  bool installed = false;
  // The first kind installs the monitor and later ones widen it. With keys started first, the
  // monitor begins with 4 event types, and starting the mouse adds 5 more to the same monitor.
  if (monitor_ == 0) {
    monitor_ = sys::InstallEventMonitor(this, types, static_cast<size_t>(count));
    installed = monitor_ != 0;
  } else {
    installed = sys::AddEventMonitorTypes(monitor_, types, static_cast<size_t>(count));
  }
  if (!installed) {
    logRefusedMonitor(kind);
    // With no kind started the window has no use, so its release is requested as after a last
    // stop. If another kind is running, the window stays for that kind's events.
    if (!anyStarted()) YMsgQueue_Post(window_.load(), kMsgReleaseWindow, 0, 0);
    return false;
  }
  started_[kind] = 1;
  return true;
}

bool MsgCaptureManagerMac::stopKind(TMsgCaptureType kind) {
  if (!started_[kind]) return true;
  // The mark is cleared before anyStarted is asked, so the answer concerns the other kinds only.
  // With keys and mouse started, stopping keys takes the narrowing path, and stopping the mouse
  // next removes the monitor.
  started_[kind] = 0;
  if (anyStarted()) {
    const EventTypeSpec* types = nullptr;
    int count = 0;
    GetEventType(kind, &types, &count);
    sys::RemoveEventMonitorTypes(monitor_, types, static_cast<size_t>(count));
    return true;
  }
  sys::RemoveEventMonitor(monitor_);
  monitor_ = 0;
  // The window goes on the message-queue thread, which may be inside a
  // listener call that waits for a lock this caller holds.
  YMsgQueue_Post(window_.load(), kMsgReleaseWindow, 0, 0);
  return true;
}

std::optional<std::string> MsgCaptureManagerMac::KeyCaptureWarning() {
  if (!IsKeyCaptureRunning()) return std::nullopt;
  const bool leopard = isLeopard();
  // Access is asked about only on a system that is new enough; on an older one the version text is
  // given whatever the access setting is.
  if (leopard && isAssistiveDeviceAccessEnabled()) return std::nullopt;
  return std::string(kCaptureErrorPrefix) + (leopard ? kEnableAccessText : kNeedsLeopardText);
}

void MsgCaptureManagerMac::OnMonitoredEvent(const sys::MonitoredEvent& event) {
  // Nothing may unwind into the service's monitor thread; the report names
  // the failure, never the key.
  runAtOuterEdge(
      [&] {
        {
          YMutexLock guard(queueMutex_);
          // With 256 events waiting the new one is dropped and nothing is posted. The waiting
          // events have had their own posts, so the queue still gets emptied.
          if (queue_.size() >= kMaxQueuedEvents) return;
          queue_.push_back(event);
        }
        // The event is queued before the post, so the handler finds it. Each event posts a message
        // but one message takes the whole queue: of three quick events the first message may
        // deliver all three, and the other two then find nothing.
        YMsgQueue_Post(window_.load(), kMsgCapturedEvents, 0, 0);
      },
      [](const char* text) {
        EH_out(2, "MsgCaptureManager: a captured event was lost: %s", text);
      });
}

void MsgCaptureManagerMac::OnWindowMessage(void* window, uint32_t message, uint32_t /*param1*/,
                                           uint32_t /*param2*/, int& /*result*/) {
  if (message == kMsgReleaseWindow) {
    // Holding lock_ keeps a start from reusing the window between the test and the destruction.
    // The comparison also ignores a release meant for a window that is no longer the current one.
    YMutexLock guard(lock_);
    // A start since the stop keeps the window.
    if (anyStarted() || window_.load() != window) return;
    window_.store(nullptr);
    {
      YMutexLock queue(queueMutex_);
      // Events left over from the ended capture are discarded, so a later start does not report
      // them.
      queue_.clear();
    }
    DestroyHwnd(window);
    return;
  }
  if (message != kMsgCapturedEvents) return;
  std::deque<sys::MonitoredEvent> events;
  {
    YMutexLock guard(queueMutex_);
    // Swapping keeps the lock short and leaves the monitor thread free to queue more while the
    // listeners run.
    events.swap(queue_);
  }
  for (const sys::MonitoredEvent& event : events) OnMessage(event);
}

void MsgCaptureManagerMac::OnMessage(const sys::MonitoredEvent& event) {
  if (event.eventClass == sys::kEventClassKeyboard)
    onKeyboard(event);
  else if (event.eventClass == sys::kEventClassMouse)
    onMouse(event);
  else if (event.eventClass == sys::kEventClassApplication ||
           event.eventClass == sys::kEventClassWindow)
    onShell(event);
}

void MsgCaptureManagerMac::onKeyboard(const sys::MonitoredEvent& event) {
  if (event.kind == sys::kEventRawKeyModifiersChanged) {
    const uint32_t modifiers = event.modifiers;
    for (const TMacModifierKey& key : MacModifierKeys) {
      // The XOR leaves the bits that changed. From Shift alone to Shift with Command only the
      // Command bit remains, and since it is set in the new state, VK 0x5B is reported as down;
      // Shift is not reported again.
      if (((modifiers ^ previousModifiers_) & key.modifierBit) == 0) continue;
      KeyData data;
      data.vk = key.vk;
      data.down = (modifiers & key.modifierBit) != 0 ? 1 : 0;
      // The listeners are copied anew for each changed key, so one removed during the first call
      // gets no call for the next key.
      for (MsgCapture_KeyListener* listener : keyListeners()) listener->OnGlobalKey(data);
    }
    // The stored state begins at 0, so a bit already set at the first modifier event, such as Caps
    // Lock, is reported as going down.
    previousModifiers_ = modifiers;
    return;
  }
  if (event.kind != sys::kEventRawKeyDown && event.kind != sys::kEventRawKeyRepeat &&
      event.kind != sys::kEventRawKeyUp)
    return;
  KeyData data;
  // A repeat counts as down as well: it gives repeated 1 and down 1, a first press 0 and 1, and a
  // release 0 and 0.
  data.repeated = event.kind == sys::kEventRawKeyRepeat ? 1 : 0;
  data.down = event.kind != sys::kEventRawKeyUp ? 1 : 0;
  FillKeyDataFromMacKeys(data, event.keyCode, event.charCode, event.unicode);
  for (MsgCapture_KeyListener* listener : keyListeners()) listener->OnGlobalKey(data);
}

void MsgCaptureManagerMac::onMouse(const sys::MonitoredEvent& event) {
  const int32_t x = event.location.x;
  const int32_t y = event.location.y;
  for (MsgCapture_MouseListener* listener : mouseListeners()) {
    switch (event.kind) {
      case sys::kEventMouseMoved:
      case sys::kEventMouseDragged: listener->OnGlobalMouseMove(x, y); break;
      case sys::kEventMouseWheelMoved:
        listener->OnGlobalMouseWheel(event.wheelDelta, event.wheelAxis, x, y);
        break;
      case sys::kEventMouseDown:
      case sys::kEventMouseUp:
        // The event counts buttons from 1 and listeners count from 0, so button 1 is reported as
        // 0.
        listener->OnGlobalMouseButton(event.kind == sys::kEventMouseUp ? 1 : 0, event.button - 1,
                                      static_cast<int32_t>(event.clickCount), x, y);
        break;
      default: break;
    }
  }
}

void MsgCaptureManagerMac::onShell(const sys::MonitoredEvent& event) {
  const std::string title = GetAppName(event.window);
  // This event is handled ahead of the activations: it is reported whether or not the title
  // changed, and it leaves lastFrontWindowTitle_ alone.
  if (event.eventClass == sys::kEventClassWindow && event.kind == kWindowEvent1005) {
    for (MsgCapture_ShellListener* listener : shellListeners())
      listener->OnShellWindowEvent(0, title);
    return;
  }
  const bool app =
      event.eventClass == sys::kEventClassApplication && event.kind == sys::kEventAppActivated;
  const bool window =
      event.eventClass == sys::kEventClassWindow && event.kind == sys::kEventWindowActivated;
  if (!app && !window) return;
  // With the flag off, titles alone decide. GetAppName gives an empty string for titles outside
  // ASCII, so moving between two such windows counts as no change.
  if (reportEveryActivation_ || title != lastFrontWindowTitle_) {
    for (MsgCapture_ShellListener* listener : shellListeners()) {
      if (app)
        listener->OnShellAppActivated(0, title);
      else
        listener->OnShellWindowActivated(0, title);
    }
  }
  // The title is stored even when nothing was reported, and only after the listener calls, so the
  // comparison is with the previous activation.
  lastFrontWindowTitle_ = title;
}
