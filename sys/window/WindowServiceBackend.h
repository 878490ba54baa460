// The back ends behind sys/window/WindowService.h: one interface, one
// implementation file per back end, chosen once at the first use
// (sys/window/WindowService.cpp; the service has no switch) and never destroyed
// (sys/ServiceBackend.h). Only the window service's own files include this.
//
// Threads and errors: as sys/window/WindowService.h says for each operation.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/window/WindowService.h"

namespace sys {

// The handler calls in progress, so that disposing a window can wait for
// those on other threads. A back end keeps one guarded by its own mutex
// (Y_GUARDED_BY) and passes that mutex in where a call releases it.
class HandlerCalls {
 public:
  void begin(WindowId window) { calls_.emplace_back(window, std::this_thread::get_id()); }
  void end(WindowId window) {
    const auto call =
        std::find(calls_.begin(), calls_.end(), std::make_pair(window, std::this_thread::get_id()));
    if (call != calls_.end()) calls_.erase(call);
    ended_.notify_all();
  }

  // Calls the handler with the mutex released, as a call in progress; the
  // mutex is held again when the handler returns or throws (the exception
  // goes on to the caller).
  bool call(YMutex& mutex, WindowId window, WindowEventHandler* handler, const WindowEvent& event)
      Y_REQUIRES(mutex) {
    begin(window);
    mutex.unlock();
    bool handled = false;
    try {
      handled = handler->OnWindowEvent(window, event);
    } catch (...) {
      mutex.lock();
      end(window);
      throw;
    }
    mutex.lock();
    end(window);
    return handled;
  }

  // Waits, releasing the mutex meanwhile, until no other thread runs the
  // window's handler; a call on this thread (the handler disposing its own
  // window) is not waited for.
  void waitForOthers(YMutex& mutex, WindowId window) Y_REQUIRES(mutex) {
    while (std::any_of(calls_.begin(), calls_.end(), [&](const auto& call) {
      return call.first == window && call.second != std::this_thread::get_id();
    }))
      ended_.wait(mutex);
  }

 private:
  std::vector<std::pair<WindowId, std::thread::id>> calls_;
  std::condition_variable_any ended_;
};

class WindowBackend {
 public:
  virtual bool HasDisplay() = 0;
  virtual WindowId CreateBorderlessWindow(const WindowRect& bounds,
                                          WindowEventHandler* handler) = 0;
  virtual void DisposeWindow(WindowId window) = 0;
  virtual bool SetWindowBounds(WindowId window, const WindowRect& bounds) = 0;
  virtual bool GetWindowBounds(WindowId window, WindowRect* bounds) = 0;
  virtual bool ShowWindow(WindowId window) = 0;
  virtual bool HideWindow(WindowId window) = 0;
  virtual bool SendWindowUserEvent(WindowId window, uint32_t kind) = 0;
  virtual bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t width, int32_t height,
                               const uint8_t* rgba) = 0;
  virtual bool GetMainDisplayBounds(WindowRect* bounds) = 0;
  virtual WindowId GetFrontmostWindow() = 0;

 protected:
  ~WindowBackend() = default;
};

// The process's in-process back end (WindowService_inprocess.cpp).
WindowBackend& InProcessWindowBackend();
// The X11 back end on the display DISPLAY names, or null when no display
// opens (WindowService_x11.cpp). Made once; it lives as long as the process.
WindowBackend* OpenX11WindowBackend();

// One colour channel blended onto black, as every back end draws it.
inline uint8_t BlendOntoBlack(uint8_t channel, uint8_t alpha) {
  return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

}  // namespace sys
