/*
 * Opens X displays and turns Xlib's fatal errors into state on the connection object. Xlib hands
 * its handlers only a Display, so g_connections leads from it back to the object, and displays not
 * listed there go to the previous handlers. Both markLost and Alive set lost_, which is not
 * cleared again and decides how the destructor closes.
 */
#include "sys/X11Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "primitives/YMutex.h"

namespace sys::detail {
namespace {

// The connections opened here, newest last. A connection stays listed while
// it closes, so that errors Xlib reports during the close are still its own.
YMutex g_registryMutex;
std::vector<X11Connection*> g_connections Y_GUARDED_BY(g_registryMutex);

// The handlers that were installed before ours, for the other connections.
std::atomic<XErrorHandler> g_previousErrorHandler{nullptr};
std::atomic<XIOErrorHandler> g_previousLossHandler{nullptr};

// XCloseDisplay frees the Display before the destructor unlists it, so a new connection may get
// the same address meanwhile. Searching from the newest finds that one.
X11Connection* find(Display* display) {
  YMutexLock guard(g_registryMutex);
  const auto found = std::find_if(g_connections.rbegin(), g_connections.rend(),
                                  [&](X11Connection* each) { return each->display() == display; });
  return found != g_connections.rend() ? *found : nullptr;
}

}  // namespace

void X11Connection::installHandlersOnce() {
  static std::once_flag once;
  // A second installation would save our own handlers as the previous ones, and a foreign
  // display's error would then call itself without end.
  std::call_once(once, [] {
    g_previousErrorHandler.store(XSetErrorHandler(&onProtocolError));
    g_previousLossHandler.store(XSetIOErrorHandler(&onConnectionLoss));
  });
}

int X11Connection::onProtocolError(Display* display, XErrorEvent* event) {
  if (X11Connection* connection = find(display); connection != nullptr) {
    connection->lastError_.store(event->error_code);
    return 0;
  }
  const XErrorHandler previous = g_previousErrorHandler.load();
  return previous != nullptr ? previous(display, event) : 0;
}

// Returning hands over to the connection's exit handler (markLost).
int X11Connection::onConnectionLoss(Display* display) {
  if (find(display) != nullptr) return 0;
  const XIOErrorHandler previous = g_previousLossHandler.load();
  return previous != nullptr ? previous(display) : 0;
}

void X11Connection::markLost(Display*, void* connection) {
  static_cast<X11Connection*>(connection)->lost_.store(true);
}

std::unique_ptr<X11Connection> X11Connection::Open(const std::string& displayName) {
  installHandlersOnce();
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (display == nullptr) return nullptr;
  std::unique_ptr<X11Connection> made(new X11Connection(display));
  {
    YMutexLock guard(g_registryMutex);
    g_connections.push_back(made.get());
  }
  // The object's address stays the same when the unique_ptr is moved, so Xlib may keep it.
  XSetIOErrorExitHandler(display, &markLost, made.get());
  return made;
}

X11Connection::~X11Connection() {
  if (lost_.load())
    close(ConnectionNumber(display_));
  else
    XCloseDisplay(display_);
  // Taken only after the close, since an error handler running during XCloseDisplay takes the same
  // lock in find.
  YMutexLock guard(g_registryMutex);
  std::erase(g_connections, this);
}

bool X11Connection::Alive() {
  if (lost_.load()) return false;
  char byte = 0;
  // Peeking leaves the byte for Xlib. 0 means the server closed the socket, while EAGAIN only
  // means nothing is waiting. Unread data gives 1, so a close behind it shows only once that data
  // has been read.
  const ssize_t got = recv(ConnectionNumber(display_), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
    lost_.store(true);
  return !lost_.load();
}

}  // namespace sys::detail
