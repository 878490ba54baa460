#include "sys/window/WindowService.h"
#include "sys/ServiceBackend.h"
#include "sys/testing/WindowServiceControl.h"
#include "sys/window/WindowServiceBackend.h"

namespace sys {
namespace {

// Without a display: no window is made and every query fails.
class NoDisplayBackend final : public WindowBackend {
 public:
  bool HasDisplay() override { return false; }
  WindowId CreateBorderlessWindow(const WindowRect&, WindowEventHandler*) override { return 0; }
  void DisposeWindow(WindowId) override {}
  bool SetWindowBounds(WindowId, const WindowRect&) override { return false; }
  bool GetWindowBounds(WindowId, WindowRect*) override { return false; }
  bool ShowWindow(WindowId) override { return false; }
  bool HideWindow(WindowId) override { return false; }
  bool SendWindowUserEvent(WindowId, uint32_t) override { return false; }
  bool DrawWindowImage(WindowId, int32_t, int32_t, int32_t, int32_t, const uint8_t*) override {
    return false;
  }
  bool GetMainDisplayBounds(WindowRect*) override { return false; }
  WindowId GetFrontmostWindow() override { return 0; }
};

backend::BackendSlot<WindowBackend> g_slot;

// X11 when the display opens, else none. The service has no switch: tests
// put the in-process back end in place through the test control.
WindowBackend* choose() {
  static NoDisplayBackend none;
  WindowBackend* x11 = OpenX11WindowBackend();
  return x11 != nullptr ? x11 : &none;
}

WindowBackend& inUse() { return g_slot.InUse(choose); }

}  // namespace

bool HasWindowDisplay() { return inUse().HasDisplay(); }

WindowId CreateBorderlessWindow(const WindowRect& bounds, WindowEventHandler* handler) {
  return inUse().CreateBorderlessWindow(bounds, handler);
}

void DisposeWindow(WindowId window) { inUse().DisposeWindow(window); }

bool SetWindowBounds(WindowId window, const WindowRect& bounds) {
  return inUse().SetWindowBounds(window, bounds);
}

bool GetWindowBounds(WindowId window, WindowRect* bounds) {
  return inUse().GetWindowBounds(window, bounds);
}

bool ShowWindow(WindowId window) { return inUse().ShowWindow(window); }

bool HideWindow(WindowId window) { return inUse().HideWindow(window); }

bool SendWindowUserEvent(WindowId window, uint32_t kind) {
  return inUse().SendWindowUserEvent(window, kind);
}

bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint8_t* rgba) {
  return inUse().DrawWindowImage(window, x, y, width, height, rgba);
}

bool GetMainDisplayBounds(WindowRect* bounds) { return inUse().GetMainDisplayBounds(bounds); }

WindowId GetFrontmostWindow() { return inUse().GetFrontmostWindow(); }

}  // namespace sys

namespace sys::testing {

// A back end made before stays as it is, with its windows.
void UseInProcessWindows() { g_slot.Replace(&InProcessWindowBackend()); }

}  // namespace sys::testing
