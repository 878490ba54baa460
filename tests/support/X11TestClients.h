// Independent X clients for tests, each on a connection of its own, so that
// what the library posts is checked by another program of the X server and
// what the library captures comes from another program:
// - X11TestWindow: a mapped window with the input focus that records the
//   key presses and releases it receives, with their key symbols and the
//   text they type;
// - X11TestInput: presses and releases keys and buttons and moves the
//   pointer through XTEST, reads the pointer back, plays a window manager
//   that activates a window, and reads and sets the keyboard's repeat as
//   xset does (on or off for the whole keyboard and for one key, the delay
//   and the interval);
// and, for a test's own connection, a bounded reader of its events, a
// window mapped on it and an XTEST click. Used on the test thread only.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

namespace qvtest {

// Reads the connection's events, handing each to take, until done() holds
// or the time ran out; between events it polls the connection 20 ms at a
// time, so the wait is bounded. Returns whether done() held.
template <typename Take, typename Done>
bool ReadX11EventsUntil(Display* display, Take take, Done done,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (XPending(display) == 0) {
      pollfd readable{ConnectionNumber(display), POLLIN, 0};
      poll(&readable, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    take(event);
  }
  return true;
}

// A white window of the connection at (x, y) of the size given, selecting
// the events of mask, mapped; returns it once the server has mapped it, or
// 0 when that did not happen in time.
inline Window MapX11TestWindow(Display* display, int x, int y, unsigned width, unsigned height,
                               long mask) {
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                          BlackPixel(display, screen), WhitePixel(display, screen));
  XSelectInput(display, window, mask | StructureNotifyMask);
  XMapWindow(display, window);
  bool mapped = false;
  const auto seeMap = [&](const XEvent& event) {
    mapped = mapped || (event.type == MapNotify && event.xmap.window == window);
  };
  return ReadX11EventsUntil(display, seeMap, [&] { return mapped; }) ? window : 0;
}

// A click of the left button at (x, y) of the screen through XTEST, as
// the user of another program makes it.
inline void X11ClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XFlush(display);
}

struct RecordedKey {
  bool press = false;
  KeySym keysym = NoSymbol;
  std::string text;  // what the press types (empty for a release)
  Time time = 0;     // the server's time of the event, in milliseconds
};

class X11TestWindow {
 public:
  explicit X11TestWindow(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (display_ == nullptr) return;
    // Repeats of a held key come as presses only, not release-press pairs.
    XkbSetDetectableAutoRepeat(display_, True, nullptr);
    window_ = MapX11TestWindow(display_, 0, 0, 200, 100, KeyPressMask | KeyReleaseMask);
    if (window_ == 0) return;
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
  ~X11TestWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11TestWindow(const X11TestWindow&) = delete;
  X11TestWindow& operator=(const X11TestWindow&) = delete;

  bool IsOpen() const { return window_ != 0; }

  // Waits until at least count key events arrived, or the time ran out;
  // returns every key event so far.
  const std::vector<RecordedKey>& WaitForKeys(
      size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return readUntil([&] { return keys_.size() >= count; }, timeout);
  }
  // Waits until a press (or a release) of the key arrived, or the time ran
  // out; returns every key event so far.
  const std::vector<RecordedKey>& WaitForKey(
      KeySym keysym, bool press, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return readUntil(
        [&] {
          for (const RecordedKey& key : keys_)
            if (key.keysym == keysym && key.press == press) return true;
          return false;
        },
        timeout);
  }

  Window Id() const { return window_; }

  // Everything the presses so far typed.
  std::string TypedText() const {
    std::string typed;
    for (const RecordedKey& key : keys_) typed += key.text;
    return typed;
  }

 private:
  template <typename Done>
  const std::vector<RecordedKey>& readUntil(Done done, std::chrono::milliseconds timeout) {
    const auto record = [&](XEvent& event) {
      if (event.type != KeyPress && event.type != KeyRelease) return;
      RecordedKey key;
      key.press = event.type == KeyPress;
      key.time = event.xkey.time;
      char text[16] = {};
      const int length = XLookupString(&event.xkey, text, sizeof text, &key.keysym, nullptr);
      if (key.press) key.text.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
      keys_.push_back(key);
    };
    ReadX11EventsUntil(display_, record, done, timeout);
    return keys_;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  std::vector<RecordedKey> keys_;
};

class X11TestInput {
 public:
  explicit X11TestInput(const std::string& displayName)
      : display_(XOpenDisplay(displayName.c_str())) {}
  ~X11TestInput() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11TestInput(const X11TestInput&) = delete;
  X11TestInput& operator=(const X11TestInput&) = delete;

  bool IsOpen() const { return display_ != nullptr; }

  void Key(KeySym keysym, bool press) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), press ? True : False,
                      CurrentTime);
    XSync(display_, False);
  }
  void Tap(KeySym keysym) {
    Key(keysym, true);
    Key(keysym, false);
  }
  void Button(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
    XSync(display_, False);
  }

  // Where the pointer is, as this client sees it.
  void Pointer(int& x, int& y) {
    Window root = 0;
    Window child = 0;
    int winX = 0;
    int winY = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &winX, &winY,
                  &mask);
  }

  // The server's repeat: on or off for the whole keyboard (xset r on|off)
  // with its delay and interval, and for one key (xset r|-r keycode).
  void SetServerRepeat(bool on, unsigned delayMs, unsigned intervalMs) {
    XKeyboardControl control{};
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display_, KBAutoRepeatMode, &control);
    XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delayMs, intervalMs);
    XSync(display_, False);
  }
  void SetKeyRepeats(KeySym keysym, bool on) {
    XKeyboardControl control{};
    control.key = XKeysymToKeycode(display_, keysym);
    control.auto_repeat_mode = on ? AutoRepeatModeOn : AutoRepeatModeOff;
    XChangeKeyboardControl(display_, KBKey | KBAutoRepeatMode, &control);
    XSync(display_, False);
  }
  bool ServerRepeats() {
    XKeyboardState state{};
    XGetKeyboardControl(display_, &state);
    return state.global_auto_repeat == AutoRepeatModeOn;
  }
  bool KeyRepeats(KeySym keysym) {
    const KeyCode key = XKeysymToKeycode(display_, keysym);
    XKeyboardState state{};
    XGetKeyboardControl(display_, &state);
    return (state.auto_repeats[key / 8] & (1 << (key % 8))) != 0;
  }

  // Names the window and makes it the active one, as a window manager
  // would: WM_NAME, _NET_WM_PID and the root window's _NET_ACTIVE_WINDOW.
  void Activate(Window window, const std::string& name, unsigned long pid) {
    XStoreName(display_, window, name.c_str());
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    XChangeProperty(display_, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    unsigned long id = window;
    XChangeProperty(display_, DefaultRootWindow(display_), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

}  // namespace qvtest
