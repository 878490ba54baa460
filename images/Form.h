// TForm: the small window base class of the image window
// (images/ShowImageForm.h), over the window service (sys/window/WindowService.h):
// one borderless top-level window, made when first needed, whose events a
// subclass handles in WndProc. Beside it, the main display's bounds
// (TScreen) and three window functions shaped like Windows calls
// (GetForegroundWindow, GetWindowRect, PostMessage).
//
// Rectangles are Rect: 16-bit desktop coordinates, values beyond that range
// held at its ends.
//
// Ownership: a form owns its window and disposes of it in Close and in its
// destructor. A subclass whose WndProc reads its own members calls Close in
// its own destructor, so that no event reaches a half-destroyed form.
//
// Threads: WndProc runs on the window service's event thread (clicks,
// drawing) or on the thread that sends a user event (PostMessage); the
// subclass guards what WndProc shares. The window handle itself may be read
// from any thread. Close must not be called while holding anything WndProc
// waits for.
// Errors: nothing throws; without a display no window is made, GetHandle
// gives 0 and the other operations do nothing or return false or 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "sys/window/WindowService.h"

struct Rect {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;
};

class TForm : private sys::WindowEventHandler {
 public:
  TForm() = default;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  // Close.
  virtual ~TForm();

  // Makes the window when needed, then moves and sizes it.
  virtual void SetBounds(int left, int top, int width, int height);
  // Makes the window when needed; 0 when it cannot be made.
  virtual sys::WindowId GetHandle();
  // The window's bounds on the desktop; false without window or rectangle.
  virtual bool GetBounds(Rect* bounds);
  // right - left and bottom - top of GetBounds, which fills bounds; 0 when
  // it fails.
  virtual int GetWidth(Rect* bounds);
  virtual int GetHeight(Rect* bounds);
  // Makes a hidden 2 x 2 window at (2, 2) when there is none.
  virtual void HandleNeeded();
  // Disposes of the window; the next use makes a new one.
  virtual void Close();
  // Shows the window in front with the input focus, or hides it.
  virtual void SetVisible(bool visible);
  // A mouse press, a request to draw, a user event, or the loss of the
  // display (the window is then gone: what is done with it fails, and
  // Close forgets it); true when handled.
  virtual bool WndProc(const sys::WindowEvent& event) = 0;

 protected:
  // The window, 0 while there is none.
  sys::WindowId window() const { return window_.load(); }

 private:
  bool OnWindowEvent(sys::WindowId window, const sys::WindowEvent& event) override;

  std::atomic<sys::WindowId> window_{0};
};

// The main display's bounds.
struct TScreen {
  int16_t top = 0;
  int16_t left = 0;
  int16_t bottom = 0;
  int16_t right = 0;

  // Reads the bounds; false (the values unchanged) without display.
  bool refresh();
};

// The frontmost visible window of any program; 0 when none.
sys::WindowId GetForegroundWindow();
// The window's bounds on the desktop; false for window 0, a null rectangle
// or a window that is gone.
bool GetWindowRect(sys::WindowId window, Rect* bounds);
// Sends the user event of that kind to the window's handler at once, on
// this thread; false when the window has no handler.
bool PostMessage(sys::WindowId window, uint32_t kind);
