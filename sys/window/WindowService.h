// Window service: borderless top-level windows that the window manager
// neither decorates nor places, for showing an image on the desktop, with
// the few queries around them (the main display's bounds, the frontmost
// window, any window's bounds). Back ends: X11 when a display opens (the
// DISPLAY variable), else none (no window can be made and the queries
// fail); tests choose the in-process back end through
// sys/testing/WindowServiceControl.h before the first use. When the display
// goes away, every window is gone with it and the service has no display
// from then on.
//
// Coordinates are pixels of the whole desktop, y growing downwards; a
// rectangle's right and bottom lie just outside it.
//
// Events: each window has one handler, called for a mouse button pressed
// in the window, for a part of it to be drawn again, for user events sent
// with SendWindowUserEvent, and once, as its last call, when the display
// has gone away (the window no longer exists; disposing of it is harmless). The X11 back end calls
// it on its own event thread; user events and the in-process back end's events on the thread that
// causes them. No lock of the service is held during the call, so a handler may call the service
// (except DisposeWindow of its own window); it must not throw (on the event thread one that does
// loses only that event, and what it threw is reported on standard error). DisposeWindow returns
// only once no call to that window's handler is in progress on another thread; its caller must
// hold nothing the handler waits for.
//
// Threads: every function may be called from any thread.
// Errors: operations on windows report failure by returning false (or 0
// for CreateBorderlessWindow); nothing throws. A window of another program
// that goes away meanwhile only makes the query fail.
#pragma once

#include <cstdint>

namespace sys {

struct WindowRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Names any top-level window, of this program or another; 0 is none.
using WindowId = uint64_t;

enum class WindowEventKind { MouseDown, Draw, User, DisplayLost };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Draw;
  uint32_t userKind = 0;  // for User events
};

class WindowEventHandler {
 public:
  // True when the event was handled.
  virtual bool OnWindowEvent(WindowId window, const WindowEvent& event) = 0;

 protected:
  ~WindowEventHandler() = default;
};

// Whether windows can be made at all.
bool HasWindowDisplay();
// A new hidden borderless window with the bounds (at least 1 x 1) and its
// handler (not owned); 0 without display or when the window cannot be made.
WindowId CreateBorderlessWindow(const WindowRect& bounds, WindowEventHandler* handler);
// Destroys a window made by CreateBorderlessWindow; other ids are ignored.
void DisposeWindow(WindowId window);
// Moves and sizes one of our windows (at least 1 x 1).
bool SetWindowBounds(WindowId window, const WindowRect& bounds);
// The bounds of any top-level window.
bool GetWindowBounds(WindowId window, WindowRect* bounds);
// Shows the window in front of all others and gives it the input focus.
bool ShowWindow(WindowId window);
bool HideWindow(WindowId window);
// Calls the window's handler with a User event of that kind on this thread,
// at once; false when the window has no handler.
bool SendWindowUserEvent(WindowId window, uint32_t kind);
// Draws width x height RGBA pixels (rows from the top, alpha blended onto
// black) into the window with their top left corner at (x, y) of the window.
bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint8_t* rgba);
bool GetMainDisplayBounds(WindowRect* bounds);
// The frontmost visible top-level window of any program; 0 when none.
WindowId GetFrontmostWindow();

}  // namespace sys
