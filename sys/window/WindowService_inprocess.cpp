// The in-process back end of the window service: windows are records that
// tests inspect and drive (sys/testing/WindowServiceControl.h).
#include <algorithm>
#include <map>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/testing/WindowServiceControl.h"
#include "sys/window/WindowServiceBackend.h"

namespace sys {
namespace {

// Windows are plain records in a map, and a separate front-first list of ids gives their stacking
// order; one mutex guards both, along with the focus and the display settings. The service's
// operations and the test controls at the end of the file go through the same single back end
// object, so a test sees exactly what the code under test did. Events have no thread of their own:
// a test call or a user event runs the handler directly, with the mutex released. Foreign windows
// share the id sequence and the stacking list but can only be queried or removed by the test.
constexpr WindowRect kDefaultDisplay{0, 0, 1440, 900};

struct WindowRecord {
  WindowRect bounds;
  bool shown = false;
  bool foreign = false;
  WindowEventHandler* handler = nullptr;
  int drawCount = 0;
  testing::DrawnImage lastImage;
};

// Empty and inverted rectangles are both refused: left 10 and right 10 fail, left 10 and right 11
// pass as one pixel wide.
bool validSize(const WindowRect& bounds) {
  return bounds.right > bounds.left && bounds.bottom > bounds.top;
}

class InProcessBackend final : public WindowBackend {
 public:
  bool HasDisplay() override {
    YMutexLock lock(mutex_);
    return displayAvailable_;
  }

  WindowId CreateBorderlessWindow(const WindowRect& bounds, WindowEventHandler* handler) override {
    YMutexLock lock(mutex_);
    if (!displayAvailable_ || !validSize(bounds)) return 0;
    const WindowId id = nextId_++;
    WindowRecord& record = windows_[id];
    record.bounds = bounds;
    record.handler = handler;
    // A new window goes to the front of the list while still hidden, so GetFrontmostWindow passes
    // over it until it is shown.
    stacking_.insert(stacking_.begin(), id);
    return id;
  }

  void DisposeWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.foreign) return;
    // Clearing the handler first makes deliver refuse new calls, so the wait below only has to
    // outlast those already running.
    found->second.handler = nullptr;
    calls_.waitForOthers(mutex_, window);
    // The wait may have released the mutex, so the record is looked up again by id instead of
    // through the iterator, which another disposal could have invalidated.
    forget(window);
  }

  bool SetWindowBounds(WindowId window, const WindowRect& bounds) override {
    YMutexLock lock(mutex_);
    WindowRecord* record = ours(window);
    if (record == nullptr || !validSize(bounds)) return false;
    record->bounds = bounds;
    return true;
  }

  bool GetWindowBounds(WindowId window, WindowRect* bounds) override {
    YMutexLock lock(mutex_);
    // Searches the map directly, because ours() would turn away foreign windows, whose bounds may
    // also be asked for.
    auto found = windows_.find(window);
    if (found == windows_.end() || bounds == nullptr) return false;
    *bounds = found->second.bounds;
    return true;
  }

  bool ShowWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    WindowRecord* record = ours(window);
    if (record == nullptr) return false;
    record->shown = true;
    raise(window);
    focused_ = window;
    return true;
  }

  bool HideWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    WindowRecord* record = ours(window);
    if (record == nullptr) return false;
    record->shown = false;
    // Hiding the focused window leaves no focus at all; it does not pass to the next window in the
    // stack.
    if (focused_ == window) focused_ = 0;
    return true;
  }

  bool SendWindowUserEvent(WindowId window, uint32_t kind) override {
    return deliver(window, WindowEvent{WindowEventKind::User, kind}, true);
  }

  bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height,
                       const uint8_t* rgba) override {
    if (width <= 0 || height <= 0 || rgba == nullptr) return false;
    YMutexLock lock(mutex_);
    WindowRecord* record = ours(window);
    if (record == nullptr) return false;
    testing::DrawnImage image{x, y, width, height, {}};
    // Widening before multiplying keeps large sizes from overflowing: 50000 x 50000 does not fit
    // in 32 bits.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    image.rgb.reserve(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t* pixel = rgba + i * 4;
      // Alpha is applied here and not stored: an RGBA pixel of 200, 100, 0, 128 is recorded as
      // 100, 50, 0.
      for (int c = 0; c < 3; ++c) image.rgb.push_back(BlendOntoBlack(pixel[c], pixel[3]));
    }
    record->lastImage = std::move(image);
    ++record->drawCount;
    return true;
  }

  bool GetMainDisplayBounds(WindowRect* bounds) override {
    YMutexLock lock(mutex_);
    if (!displayAvailable_ || bounds == nullptr) return false;
    *bounds = display_;
    return true;
  }

  WindowId GetFrontmostWindow() override {
    YMutexLock lock(mutex_);
    for (WindowId id : stacking_) {
      // Every id in stacking_ has a record, which this lookup relies on, since operator[] would
      // otherwise insert an empty one. With 3, 2, 1 stacked and 3 hidden, a shown 2 is the answer.
      if (windows_[id].shown) return id;
    }
    return 0;
  }

  // ---- Test control

  void setDisplay(const WindowRect& bounds) {
    YMutexLock lock(mutex_);
    display_ = bounds;
  }

  void setDisplayAvailable(bool available) {
    YMutexLock lock(mutex_);
    displayAvailable_ = available;
  }

  WindowId addForeign(const WindowRect& bounds) {
    YMutexLock lock(mutex_);
    const WindowId id = nextId_++;
    WindowRecord& record = windows_[id];
    record.bounds = bounds;
    record.shown = true;
    record.foreign = true;
    stacking_.insert(stacking_.begin(), id);
    return id;
  }

  void removeForeign(WindowId window) {
    YMutexLock lock(mutex_);
    auto found = windows_.find(window);
    // Foreign records never get a handler, so there is no call to wait for before forgetting one.
    if (found != windows_.end() && found->second.foreign) forget(window);
  }

  // User events pass true for anyShownState and reach hidden windows too; clicks and exposures
  // need a shown one. The record must not be used after the call, because the handler runs
  // unlocked and may dispose of its own window.
  bool deliver(WindowId window, const WindowEvent& event, bool anyShownState) {
    YMutexLock lock(mutex_);
    const WindowRecord* record = ours(window);
    if (record == nullptr || record->handler == nullptr) return false;
    if (!anyShownState && !record->shown) return false;
    return calls_.call(mutex_, window, record->handler, event);
  }

  // Runs the reader under the lock with the record, or null for an unknown or foreign window. The
  // reader should copy out what it needs, as the pointer is only good while the lock is held.
  template <class Read>
  auto read(WindowId window, Read reader) {
    YMutexLock lock(mutex_);
    return reader(ours(window));
  }

  WindowId focused() {
    YMutexLock lock(mutex_);
    return focused_;
  }

  int liveCount() {
    YMutexLock lock(mutex_);
    // A window whose disposal is still waiting for a handler counts as live, because its record
    // goes only after the wait.
    return static_cast<int>(std::count_if(windows_.begin(), windows_.end(),
                                          [](const auto& entry) { return !entry.second.foreign; }));
  }

 private:
  WindowRecord* ours(WindowId window) Y_REQUIRES(mutex_) {
    auto found = windows_.find(window);
    return found != windows_.end() && !found->second.foreign ? &found->second : nullptr;
  }

  // Removes the id before putting it in front, so it stays listed once: raising 1 in 3, 2, 1 gives
  // 1, 3, 2.
  void raise(WindowId window) Y_REQUIRES(mutex_) {
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), window), stacking_.end());
    stacking_.insert(stacking_.begin(), window);
  }

  // Record, stacking entry and focus go together under one lock, so no id outlives its record.
  void forget(WindowId window) Y_REQUIRES(mutex_) {
    windows_.erase(window);
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), window), stacking_.end());
    if (focused_ == window) focused_ = 0;
  }

  YMutex mutex_;
  HandlerCalls calls_ Y_GUARDED_BY(mutex_);
  std::map<WindowId, WindowRecord> windows_ Y_GUARDED_BY(mutex_);
  std::vector<WindowId> stacking_ Y_GUARDED_BY(mutex_);  // front first
  // Starts at 1 because 0 means no window; ids are not reused, so a stale id cannot name a later
  // window.
  WindowId nextId_ Y_GUARDED_BY(mutex_) = 1;
  WindowId focused_ Y_GUARDED_BY(mutex_) = 0;
  WindowRect display_ Y_GUARDED_BY(mutex_) = kDefaultDisplay;
  bool displayAvailable_ Y_GUARDED_BY(mutex_) = true;
};

// Never destroyed (sys/ServiceBackend.h).
InProcessBackend& inProcess() {
  static InProcessBackend* const backend = new InProcessBackend;
  return *backend;
}

}  // namespace

WindowBackend& InProcessWindowBackend() { return inProcess(); }

}  // namespace sys

namespace sys::testing {

void SetMainDisplayBounds(const WindowRect& bounds) { inProcess().setDisplay(bounds); }
void SetDisplayAvailable(bool available) { inProcess().setDisplayAvailable(available); }
WindowId AddForeignWindow(const WindowRect& bounds) { return inProcess().addForeign(bounds); }
void RemoveForeignWindow(WindowId window) { inProcess().removeForeign(window); }

bool ClickWindow(WindowId window) {
  return inProcess().deliver(window, WindowEvent{WindowEventKind::MouseDown, 0}, false);
}

bool ExposeWindow(WindowId window) {
  return inProcess().deliver(window, WindowEvent{WindowEventKind::Draw, 0}, false);
}

bool IsWindowShown(WindowId window) {
  return inProcess().read(window, [](const WindowRecord* r) { return r != nullptr && r->shown; });
}

WindowId FocusedWindow() { return inProcess().focused(); }

int DrawCount(WindowId window) {
  return inProcess().read(window,
                          [](const WindowRecord* r) { return r != nullptr ? r->drawCount : 0; });
}

bool LastDrawnImage(WindowId window, DrawnImage* image) {
  return inProcess().read(window, [&](const WindowRecord* r) {
    // The draw count tells a window never drawn into from one with an image; the caller's image is
    // untouched on failure.
    if (r == nullptr || r->drawCount == 0 || image == nullptr) return false;
    *image = r->lastImage;
    return true;
  });
}

int LiveWindowCount() { return inProcess().liveCount(); }

}  // namespace sys::testing
