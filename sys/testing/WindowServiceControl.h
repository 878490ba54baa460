// Test control of the window service (sys/window/WindowService.h): selects the
// in-process back end and drives it. The in-process back end keeps its
// windows as records: bounds, shown or hidden, the focus, the stacking
// order and the last image drawn; other programs' windows are simulated
// with AddForeignWindow. Its events are delivered on the calling thread.
//
// Threads: any thread; the records are guarded by the back end's lock,
// which is not held while a handler runs.
#pragma once

#include <cstdint>
#include <vector>

#include "sys/window/WindowService.h"

namespace sys::testing {

// Makes the in-process back end the one the service uses from now on.
// Call it before the first use of the service.
void UseInProcessWindows();

// The display the in-process back end reports; by default 1440 x 900 at
// (0, 0). Without display, no window can be made and the queries fail.
void SetMainDisplayBounds(const WindowRect& bounds);
void SetDisplayAvailable(bool available);

// A visible window of another program, in front of all others.
WindowId AddForeignWindow(const WindowRect& bounds);
void RemoveForeignWindow(WindowId window);

// Delivers a mouse-down or draw event to the window's handler; false when
// the window has no handler or the handler did not handle it.
bool ClickWindow(WindowId window);
bool ExposeWindow(WindowId window);

struct DrawnImage {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // blended onto black, three bytes a pixel
};

bool IsWindowShown(WindowId window);
// The window that has the input focus; 0 when none.
WindowId FocusedWindow();
// How many images were drawn into the window, and the last one.
int DrawCount(WindowId window);
bool LastDrawnImage(WindowId window, DrawnImage* image);
// The windows of ours that exist.
int LiveWindowCount();

}  // namespace sys::testing
