// The X11 back end of the window service: one connection to the display
// DISPLAY names (sys/X11Connection.h), opened at the first use and kept for
// the process. Every Xlib call is made with the back end's mutex held; an
// event thread, which runs while at least one of our windows exists, reads
// the connection and calls the handlers with the mutex released. Our windows
// are override-redirect, so no window manager frames or moves them.
//
// X errors on this connection (a window of another program that went away)
// are recorded on it instead of ending the process. When the server goes
// away, the connection is closed and every window is forgotten; each
// window's handler hears it once (DisplayLost, on the event thread), and
// from then on the back end has no display. It does not connect again. A
// handler that throws on the event thread loses only its event: the failure
// is reported on standard error and the thread goes on.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "primitives/OuterEdge.h"
#include "primitives/YMutex.h"
#include "sys/X11Connection.h"
#include "sys/window/WindowServiceBackend.h"

namespace sys {
namespace {

using detail::X11Connection;

// Shift and width of a colour mask of the visual.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask)
      : shift(mask != 0 ? std::countr_zero(mask) : 0), bits(std::popcount(mask)) {}
  unsigned long place(uint8_t value) const {
    if (bits == 0) return 0;
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                           : static_cast<unsigned long>(value) >> (8 - bits);
    return scaled << shift;
  }
};

class X11Backend final : public WindowBackend {
 public:
  explicit X11Backend(std::unique_ptr<X11Connection> connection)
      : connection_(std::move(connection)),
        display_(connection_->display()),
        screen_(DefaultScreen(display_)),
        root_(RootWindow(display_, screen_)),
        visual_(DefaultVisual(display_, screen_)),
        depth_(DefaultDepth(display_, screen_)),
        gc_(XCreateGC(display_, root_, 0, nullptr)) {}

  bool HasDisplay() override {
    YMutexLock lock(mutex_);
    return alive();
  }

  WindowId CreateBorderlessWindow(const WindowRect& bounds, WindowEventHandler* handler) override {
    YMutexLock lock(mutex_);
    if (!alive()) return 0;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, screen_);
    attributes.event_mask = ExposureMask | ButtonPressMask;
    connection_->ClearError();
    const Window window = XCreateWindow(
        display_, root_, bounds.left, bounds.top, width(bounds), height(bounds), 0, depth_,
        InputOutput, visual_, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XSync(display_, False);
    if (window == 0 || connection_->LastError() != 0 || !alive()) return 0;
    if (!startEventThread()) {
      XDestroyWindow(display_, window);
      XFlush(display_);
      return 0;
    }
    handlers_[window] = handler;
    nudge();
    return window;
  }

  void DisposeWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    auto found = handlers_.find(window);
    if (found == handlers_.end()) {
      // A window the lost display took: its last call may still run.
      calls_.waitForOthers(mutex_, window);
      return;
    }
    handlers_.erase(found);
    calls_.waitForOthers(mutex_, window);
    if (alive()) {
      XDestroyWindow(display_, static_cast<Window>(window));
      XSync(display_, False);
    }
    if (handlers_.empty() && events_ != nullptr &&
        std::this_thread::get_id() != events_->thread.get_id()) {
      stopEventThread();
      closeIfLost();
    } else {
      nudge();
    }
  }

  bool SetWindowBounds(WindowId window, const WindowRect& bounds) override {
    YMutexLock lock(mutex_);
    if (!ours(window) || !alive()) return false;
    XMoveResizeWindow(display_, static_cast<Window>(window), bounds.left, bounds.top, width(bounds),
                      height(bounds));
    XFlush(display_);
    return true;
  }

  bool GetWindowBounds(WindowId window, WindowRect* bounds) override {
    if (bounds == nullptr || window == 0) return false;
    YMutexLock lock(mutex_);
    if (!alive()) return false;
    connection_->ClearError();
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0;
    int y = 0;
    const bool known =
        XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) != 0 &&
        XTranslateCoordinates(display_, static_cast<Window>(window), root_, 0, 0, &x, &y, &child) !=
            0 &&
        connection_->LastError() == 0 && alive();
    nudge();
    if (!known) return false;
    *bounds = WindowRect{x, y, x + attributes.width, y + attributes.height};
    return true;
  }

  bool ShowWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    if (!ours(window) || !alive()) return false;
    XMapRaised(display_, static_cast<Window>(window));
    // Mapping an override-redirect window takes effect at once; the focus
    // can be set once the server has done it.
    XSync(display_, False);
    if (!alive()) return false;
    XSetInputFocus(display_, static_cast<Window>(window), RevertToParent, CurrentTime);
    XSync(display_, False);
    nudge();
    return alive();
  }

  bool HideWindow(WindowId window) override {
    YMutexLock lock(mutex_);
    if (!ours(window) || !alive()) return false;
    XUnmapWindow(display_, static_cast<Window>(window));
    XFlush(display_);
    return true;
  }

  bool SendWindowUserEvent(WindowId window, uint32_t kind) override {
    return dispatch(window, WindowEvent{WindowEventKind::User, kind});
  }

  bool DrawWindowImage(WindowId window, int32_t x, int32_t y, int32_t imageWidth,
                       int32_t imageHeight, const uint8_t* rgba) override {
    if (imageWidth <= 0 || imageHeight <= 0 || rgba == nullptr) return false;
    YMutexLock lock(mutex_);
    if (!ours(window) || !alive() ||
        (visual_->c_class != TrueColor && visual_->c_class != DirectColor)) {
      return false;
    }
    XImage* image =
        XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr,
                     static_cast<unsigned>(imageWidth), static_cast<unsigned>(imageHeight), 32, 0);
    if (image == nullptr) return false;
    image->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(imageHeight)));
    if (image->data == nullptr) {
      XDestroyImage(image);
      return false;
    }
    const Channel red(visual_->red_mask);
    const Channel green(visual_->green_mask);
    const Channel blue(visual_->blue_mask);
    for (int32_t row = 0; row < imageHeight; ++row) {
      for (int32_t column = 0; column < imageWidth; ++column) {
        const uint8_t* pixel = rgba + (static_cast<size_t>(row) * imageWidth + column) * 4;
        const uint8_t alpha = pixel[3];
        XPutPixel(image, column, row,
                  red.place(BlendOntoBlack(pixel[0], alpha)) |
                      green.place(BlendOntoBlack(pixel[1], alpha)) |
                      blue.place(BlendOntoBlack(pixel[2], alpha)));
      }
    }
    XPutImage(display_, static_cast<Window>(window), gc_, image, 0, 0, x, y,
              static_cast<unsigned>(imageWidth), static_cast<unsigned>(imageHeight));
    XDestroyImage(image);
    XFlush(display_);
    return true;
  }

  bool GetMainDisplayBounds(WindowRect* bounds) override {
    if (bounds == nullptr) return false;
    YMutexLock lock(mutex_);
    if (!alive()) return false;
    *bounds = WindowRect{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    return true;
  }

  WindowId GetFrontmostWindow() override {
    YMutexLock lock(mutex_);
    if (!alive()) return 0;
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    WindowId front = 0;
    connection_->ClearError();
    if (XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) != 0) {
      // Children come bottom first.
      for (unsigned i = count; i-- > 0 && front == 0 && alive();) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && attributes.c_class == InputOutput) {
          front = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    nudge();
    return alive() ? front : 0;
  }

 private:
  static unsigned width(const WindowRect& bounds) {
    return bounds.right > bounds.left ? static_cast<unsigned>(bounds.right - bounds.left) : 1;
  }
  static unsigned height(const WindowRect& bounds) {
    return bounds.bottom > bounds.top ? static_cast<unsigned>(bounds.bottom - bounds.top) : 1;
  }

  bool ours(WindowId window) const Y_REQUIRES(mutex_) {
    return handlers_.count(static_cast<Window>(window)) != 0;
  }

  // With mutex_ held: whether the connection is open and the server still
  // there. A loss seen here is handed to the event thread, which polls the
  // connection and closes it; without that thread it is closed at once.
  bool alive() Y_REQUIRES(mutex_) {
    if (connection_ == nullptr) return false;
    if (connection_->Alive()) return true;
    if (events_ != nullptr)
      wake(*events_);
    else
      connection_.reset();
    return false;
  }

  // With mutex_ held and no event thread: closes a lost connection.
  void closeIfLost() Y_REQUIRES(mutex_) {
    if (connection_ != nullptr && connection_->Lost()) connection_.reset();
  }

  // One event thread with its own wake-up descriptor, so that a thread
  // being stopped is woken even while its successor already runs.
  struct EventThread {
    std::thread thread;
    int wakeFd = -1;
    bool stopping = false;  // guarded by mutex_
  };

  static void wake(const EventThread& events) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(events.wakeFd, &one, sizeof one);
  }

  // Calls that wait for replies may read events into Xlib's queue, where
  // poll would not see them: the event thread is woken to look.
  void nudge() Y_REQUIRES(mutex_) {
    if (events_ != nullptr && connection_ != nullptr && !connection_->Lost() &&
        XQLength(display_) > 0)
      wake(*events_);
  }

  bool startEventThread() Y_REQUIRES(mutex_) {
    if (events_ != nullptr) return true;
    auto events = std::make_unique<EventThread>();
    events->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (events->wakeFd < 0) return false;
    EventThread* running = events.get();
    events->thread = std::thread([this, running] { runEvents(*running); });
    events_ = std::move(events);
    return true;
  }

  // Releases the mutex while it waits for the thread to end.
  void stopEventThread() Y_REQUIRES(mutex_) {
    std::unique_ptr<EventThread> events = std::move(events_);
    events->stopping = true;
    wake(*events);
    mutex_.unlock();
    events->thread.join();
    close(events->wakeFd);
    mutex_.lock();
  }

  void runEvents(EventThread& self) {
    // The connection stays open while this thread runs: only this thread
    // closes it while there is one.
    const int fd = ConnectionNumber(display_);
    std::vector<std::pair<Window, WindowEvent>> events;
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {self.wakeFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if ((fds[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t taken = read(self.wakeFd, &count, sizeof count);
      }
      {
        YMutexLock lock(mutex_);
        if (self.stopping) return;
        while (connection_->Alive() && XPending(display_) > 0) {
          XEvent event;
          XNextEvent(display_, &event);
          if (event.type == Expose && event.xexpose.count == 0) {
            events.emplace_back(event.xexpose.window, WindowEvent{WindowEventKind::Draw, 0});
          } else if (event.type == ButtonPress) {
            events.emplace_back(event.xbutton.window, WindowEvent{WindowEventKind::MouseDown, 0});
          }
        }
        if (connection_->Lost()) {
          loseDisplay();
          return;
        }
      }
      // A handler must not throw; one that does loses only its event.
      for (const auto& each : events)
        runAtOuterEdge([&] { dispatch(each.first, each.second); }, reportHandlerFailure);
      events.clear();
    }
  }

  // On the event thread, with the lock held, once the server has gone: the
  // connection is closed, the windows are forgotten and the thread ends,
  // detached (nothing else waits for it now). Each handler then hears the
  // loss, with the lock released; disposing of the window meanwhile waits
  // for that call. Every call is noted before the first is made, so that
  // none of these windows can be disposed of before its handler has heard.
  void loseDisplay() Y_REQUIRES(mutex_) {
    const std::vector<std::pair<Window, WindowEventHandler*>> lost(handlers_.begin(),
                                                                   handlers_.end());
    handlers_.clear();
    for (const auto& each : lost) calls_.begin(each.first);
    connection_.reset();
    const std::unique_ptr<EventThread> ending = std::move(events_);
    ending->thread.detach();
    close(ending->wakeFd);
    const WindowEvent event{WindowEventKind::DisplayLost, 0};
    for (const auto& each : lost) {
      mutex_.unlock();
      if (each.second != nullptr) {
        runAtOuterEdge([&] { each.second->OnWindowEvent(each.first, event); },
                       reportHandlerFailure);
      }
      mutex_.lock();
      calls_.end(each.first);
    }
  }

  bool dispatch(WindowId window, const WindowEvent& event) {
    YMutexLock lock(mutex_);
    auto found = handlers_.find(static_cast<Window>(window));
    if (found == handlers_.end() || found->second == nullptr) return false;
    return calls_.call(mutex_, window, found->second, event);
  }

  static void reportHandlerFailure(const char* text) {
    std::fprintf(stderr, "window service: a window's event handler failed: %s\n", text);
  }

  // Null once the server has gone and the connection is closed.
  std::unique_ptr<X11Connection> connection_ Y_GUARDED_BY(mutex_);
  Display* const display_;
  const int screen_;
  const Window root_;
  Visual* const visual_;
  const int depth_;
  const GC gc_;
  YMutex mutex_;
  std::map<Window, WindowEventHandler*> handlers_ Y_GUARDED_BY(mutex_);
  HandlerCalls calls_ Y_GUARDED_BY(mutex_);
  std::unique_ptr<EventThread> events_ Y_GUARDED_BY(mutex_);  // while one of our windows exists
};

}  // namespace

WindowBackend* OpenX11WindowBackend() {
  static X11Backend* backend = []() -> X11Backend* {
    std::unique_ptr<X11Connection> connection = X11Connection::Open(std::string());
    if (connection == nullptr) return nullptr;
    // Lives as long as the process: windows may exist until its end.
    return new X11Backend(std::move(connection));
  }();
  return backend;
}

}  // namespace sys
