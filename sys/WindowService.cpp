/*
 * Forwards the public window calls to one back end shared by the whole process. The first call
 * that needs it settles the choice in backend(): one a test has already installed, else X11, else
 * a back end that fails every request. UseInProcessWindows can also swap the pointer later, and
 * calls made after that go to the new back end.
 */
#include <atomic>
#include <mutex>

#include "sys/WindowService.h"
#include "sys/WindowServiceBackend.h"
#include "sys/testing/WindowServiceControl.h"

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

// Null until a back end is installed or chosen; no later store makes it null again.
std::atomic<WindowBackend*> g_backend{nullptr};

WindowBackend& backend() {
  static std::once_flag chosen;
  // Threads that arrive during the first choice wait here until it is made, so the load below
  // finds a back end.
  std::call_once(chosen, [] {
    // A test's back end set before the first call is kept, and no X display is opened.
    if (g_backend.load() != nullptr) return;
    // Static because g_backend keeps pointing to it after this call.
    static NoDisplayBackend none;
    WindowBackend* x11 = OpenX11WindowBackend();
    g_backend.store(x11 != nullptr ? x11 : &none);
  });
  // Loaded afresh for each call, so that a later swap takes effect.
  return *g_backend.load();
}

}  // namespace

bool HasWindowDisplay() { return backend().HasDisplay(); }

WindowId CreateBorderlessWindow(const WindowRect& bounds, WindowEventHandler* handler) {
  return backend().CreateBorderlessWindow(bounds, handler);
}

void DisposeWindow(WindowId window) { backend().DisposeWindow(window); }

bool SetWindowBounds(WindowId window, const WindowRect& bounds) {
  return backend().SetWindowBounds(window, bounds);
}

bool GetWindowBounds(WindowId window, WindowRect* bounds) {
  return backend().GetWindowBounds(window, bounds);
}

bool ShowWindow(WindowId window) { return backend().ShowWindow(window); }

bool HideWindow(WindowId window) { return backend().HideWindow(window); }

bool SendWindowUserEvent(WindowId window, uint32_t kind) {
  return backend().SendWindowUserEvent(window, kind);
}

bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint8_t* rgba) {
  return backend().DrawWindowImage(window, x, y, width, height, rgba);
}

bool GetMainDisplayBounds(WindowRect* bounds) { return backend().GetMainDisplayBounds(bounds); }

WindowId GetFrontmostWindow() { return backend().GetFrontmostWindow(); }

}  // namespace sys

namespace sys::testing {

// Only the pointer changes: the previous back end is not told, and window ids it gave out would
// now reach the new one. Call this before windows are made.
void UseInProcessWindows() { g_backend.store(&InProcessWindowBackend()); }

}  // namespace sys::testing
