/*
 * Keeps one window of the window service behind a form object and copies its rectangles into
 * 16-bit Rects. The handle lives in one atomic that HandleNeeded fills and Close swaps for 0; the
 * other methods hand whatever it holds to the service. SetBounds and GetHandle make the window on
 * demand, while GetBounds and SetVisible work only on one that already exists. Events come back
 * through OnWindowEvent, which runs the subclass's WndProc.
 */
#include "images/Form.h"

#include <algorithm>
#include <limits>

#include "base/DebugOutput.h"
#include "primitives/OuterEdge.h"

namespace {

constexpr sys::WindowRect kFirstBounds{2, 2, 4, 4};

int16_t toShort(int64_t value) {
  // Clamping before the cast keeps large values at the edge: 40000 becomes 32767, where a plain
  // cast would wrap it to -25536.
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

bool toRect(const sys::WindowRect& from, Rect* to) {
  if (to == nullptr) return false;
  to->top = toShort(from.top);
  to->left = toShort(from.left);
  to->bottom = toShort(from.bottom);
  to->right = toShort(from.right);
  return true;
}

}  // namespace

TForm::~TForm() { TForm::Close(); }

void TForm::HandleNeeded() {
  if (window_.load() != 0) return;
  window_.store(sys::CreateBorderlessWindow(kFirstBounds, this));
}

sys::WindowId TForm::GetHandle() {
  HandleNeeded();
  return window_.load();
}

void TForm::SetBounds(int left, int top, int width, int height) {
  HandleNeeded();
  const int16_t x = toShort(left);
  const int16_t y = toShort(top);
  // WindowRect starts with left, Rect with top. The sums are made in int, so left 32000 with width
  // 1000 gives right 33000 without wrapping.
  sys::SetWindowBounds(window_.load(),
                       sys::WindowRect{x, y, x + toShort(width), y + toShort(height)});
}

bool TForm::GetBounds(Rect* bounds) {
  sys::WindowRect rect;
  return bounds != nullptr && sys::GetWindowBounds(window_.load(), &rect) && toRect(rect, bounds);
}

int TForm::GetWidth(Rect* bounds) { return GetBounds(bounds) ? bounds->right - bounds->left : 0; }

int TForm::GetHeight(Rect* bounds) { return GetBounds(bounds) ? bounds->bottom - bounds->top : 0; }

void TForm::Close() {
  // Taking the handle and clearing it is one atomic step, so two calls of Close dispose of the
  // window once.
  const sys::WindowId window = window_.exchange(0);
  if (window != 0) sys::DisposeWindow(window);
}

void TForm::SetVisible(bool visible) {
  const sys::WindowId window = window_.load();
  if (visible) {
    sys::ShowWindow(window);
  } else {
    sys::HideWindow(window);
  }
}

// A failing window procedure is reported, and the event counts as not
// handled.
bool TForm::OnWindowEvent(sys::WindowId, const sys::WindowEvent& event) {
  // Stays false when WndProc throws before its result is assigned.
  bool handled = false;
  runAtOuterEdge([&] { handled = WndProc(event); },
                 [](const char* text) { EH_out(2, "window event failed: %s", text); });
  return handled;
}

bool TScreen::refresh() {
  sys::WindowRect bounds;
  if (!sys::GetMainDisplayBounds(&bounds)) return false;
  Rect rect;
  toRect(bounds, &rect);
  top = rect.top;
  left = rect.left;
  bottom = rect.bottom;
  right = rect.right;
  return true;
}

sys::WindowId GetForegroundWindow() { return sys::GetFrontmostWindow(); }

bool GetWindowRect(sys::WindowId window, Rect* bounds) {
  sys::WindowRect rect;
  return window != 0 && bounds != nullptr && sys::GetWindowBounds(window, &rect) &&
         toRect(rect, bounds);
}

bool PostMessage(sys::WindowId window, uint32_t kind) {
  return window != 0 && sys::SendWindowUserEvent(window, kind);
}
