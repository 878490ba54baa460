// One connection to an X server that survives the server's loss, for the
// X11 back ends of the keyboard and mouse service and of the window service.
//
// Xlib's default handlers end the process on a protocol error and on a lost
// connection. At the first open one process-wide pair of handlers is
// installed in their place: for a connection opened here, a protocol error
// is recorded on the connection and a lost connection is marked lost (its
// exit handler returns instead of ending the process); the errors of every
// other connection of the process go on to the handlers that were installed
// before (Xlib's own, or a toolkit's).
//
// Once the connection is lost no Xlib call may be made on it: Xlib's own
// handling of the loss can leave the connection's lock broken, and closing it
// then waits forever. Alive() therefore looks at the socket first, so that a
// loss between requests is seen without Xlib; a loss in the middle of a
// request is marked by the exit handler and shows in Alive() afterwards. The
// destructor closes a lost connection's socket only, leaving Xlib's record
// of it unfreed.
//
// Threads: the owner makes the Xlib calls on the connection one at a time.
// Alive, Lost and the error record may be used from any thread; Alive reads
// the socket without taking anything from it.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>
#include <string>

namespace sys::detail {

class X11Connection {
 public:
  // Null when the display cannot be opened; an empty name is the one the
  // DISPLAY environment variable gives.
  static std::unique_ptr<X11Connection> Open(const std::string& displayName);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  // False once the server has closed the connection (which is then marked
  // lost).
  bool Alive();
  // Whether the loss has been seen.
  bool Lost() const { return lost_.load(); }

  // The code of the last protocol error on this connection since
  // ClearError; 0 when there was none.
  int LastError() const { return lastError_.load(); }
  void ClearError() { lastError_.store(0); }

 private:
  explicit X11Connection(Display* display) : display_(display) {}

  static void markLost(Display* display, void* connection);
  static int onProtocolError(Display* display, XErrorEvent* event);
  static int onConnectionLoss(Display* display);
  static void installHandlersOnce();

  Display* const display_;
  std::atomic<bool> lost_{false};
  std::atomic<int> lastError_{0};
};

}  // namespace sys::detail
