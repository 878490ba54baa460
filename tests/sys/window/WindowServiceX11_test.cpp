// The X11 back end of the window service against an Xvfb server of the
// test's own, checked with an independent client of that server (the
// test's own Xlib connection, XTEST for clicks, xwd for screenshots).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sys/hid/HidService.h"
#include "sys/testing/HidServiceControl.h"
#include "sys/window/WindowService.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbScreenshot.h"
#include "tests/support/XvfbServer.h"

// After everything else: Xlib defines macros (None, Status, True) that
// other headers use as names.
#include <X11/Xlib.h>

#include "tests/support/X11TestClients.h"

namespace {

using sys::WindowEvent;
using sys::WindowEventKind;
using sys::WindowId;
using sys::WindowRect;

// Xlib's default handler ends the process on a protocol error, and these tests do ask about
// windows that are already gone.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Keeps what the window service reports, in order of arrival. Events come from the service's event
// thread while the test reads them from its own, so both sides go through the mutex.
class RecordingHandler : public sys::WindowEventHandler {
 public:
  bool OnWindowEvent(WindowId window, const WindowEvent& event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The thread is noted at the time of the call, which lets a test tell events of the event
    // thread from those delivered straight out of its own call.
    events_.push_back({window, event.kind, event.userKind, std::this_thread::get_id()});
    return true;
  }
  struct Seen {
    WindowId window;
    WindowEventKind kind;
    uint32_t userKind;
    std::thread::id thread;
  };
  // Hands out a copy, so a caller can walk through it without the lock while new events are being
  // added.
  std::vector<Seen> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool saw(WindowEventKind kind) {
    for (const Seen& seen : events()) {
      if (seen.kind == kind) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> events_;
};

class X11WindowServiceTest : public ::testing::Test {
 protected:
  // DISPLAY is set before the window service is first asked for its display, so that the service
  // and the client end up on the same private server.
  void SetUp() override {
    // Installed before the back end's own, which passes other connections'
    // errors on to it.
    XSetErrorHandler(ignoreErrors);
    ASSERT_TRUE(server.Started()) << server.Failure();
    setenv("DISPLAY", server.DisplayName().c_str(), 1);
    client = XOpenDisplay(server.DisplayName().c_str());
    ASSERT_NE(nullptr, client);
    ASSERT_TRUE(sys::HasWindowDisplay());
  }
  void TearDown() override {
    // The client goes before the server does: Xlib ends the process when it finds the server of an
    // open connection gone. Tests that stop the server themselves close the client first and set
    // it to null, which is why null is skipped here.
    if (client != nullptr) XCloseDisplay(client);
    server.stop();
  }

  // A round trip to the server, so the answer reflects the requests this client has made before.
  XWindowAttributes attributesOf(WindowId window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(client, static_cast<Window>(window), &attributes);
    return attributes;
  }
  // The root's children as the client sees them, bottom first.
  std::vector<Window> stack() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // XQueryTree lists the children from bottom to top, so back() of the result is the window in
    // front. The list belongs to Xlib and is copied before XFree releases it.
    XQueryTree(client, DefaultRootWindow(client), &root, &parent, &children, &count);
    std::vector<Window> windows(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
  }

  // GoogleTest builds a new fixture for each test, so every test has a server and a screen of its
  // own and no windows are left over from another.
  qvtest::XvfbServer server{640, 480};
  Display* client = nullptr;
};

TEST_F(X11WindowServiceTest, WindowsAreUndecoratedAndShowHideAndGoAway) {
  WindowRect display;
  ASSERT_TRUE(sys::GetMainDisplayBounds(&display));
  EXPECT_EQ(0, display.left);
  EXPECT_EQ(640, display.right);
  EXPECT_EQ(480, display.bottom);

  RecordingHandler handler;
  // The rectangle is left, top, right, bottom: {30, 40, 130, 90} makes a window of 130 - 30 = 100
  // by 90 - 40 = 50 pixels at (30, 40).
  const WindowId window = sys::CreateBorderlessWindow({30, 40, 130, 90}, &handler);
  ASSERT_NE(0u, window);
  XWindowAttributes attributes = attributesOf(window);
  // With override_redirect set a window manager leaves the window alone and puts no frame around
  // it.
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_EQ(IsUnmapped, attributes.map_state);
  EXPECT_EQ(30, attributes.x);
  EXPECT_EQ(40, attributes.y);
  EXPECT_EQ(100, attributes.width);
  EXPECT_EQ(50, attributes.height);

  ASSERT_TRUE(sys::ShowWindow(window));
  EXPECT_EQ(IsViewable, attributesOf(window).map_state);
  EXPECT_EQ(static_cast<Window>(window), stack().back()) << "in front of all others";
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(client, &focus, &revert);
  EXPECT_EQ(static_cast<Window>(window), focus);
  // The event may come after ShowWindow has returned, so it is waited for instead of being checked
  // once.
  EXPECT_TRUE(waitUntil([&] { return handler.saw(WindowEventKind::Draw); }));

  ASSERT_TRUE(sys::SetWindowBounds(window, {200, 100, 210, 105}));
  WindowRect bounds;
  ASSERT_TRUE(sys::GetWindowBounds(window, &bounds));
  EXPECT_EQ(200, bounds.left);
  EXPECT_EQ(100, bounds.top);
  EXPECT_EQ(210, bounds.right);
  EXPECT_EQ(105, bounds.bottom);

  ASSERT_TRUE(sys::HideWindow(window));
  XSync(client, False);
  EXPECT_EQ(IsUnmapped, attributesOf(window).map_state);
  sys::DisposeWindow(window);
  XSync(client, False);
  for (Window w : stack()) EXPECT_NE(static_cast<Window>(window), w);
  // The id is no longer accepted once its window is disposed of.
  EXPECT_FALSE(sys::ShowWindow(window));
}

TEST_F(X11WindowServiceTest, ImagesAreDrawnBlendedOntoBlack) {
  RecordingHandler handler;
  const WindowId window = sys::CreateBorderlessWindow({50, 60, 54, 62}, &handler);
  ASSERT_NE(0u, window);
  ASSERT_TRUE(sys::ShowWindow(window));
  // Two rows of four pixels, four bytes each. The last two pixels carry the cases of interest:
  // alpha 0, which must come out black, and alpha 128, which must come out half bright. The other
  // six are opaque and must keep their colours.
  const std::vector<uint8_t> rgba = {
      255, 0,   0,  255, 0,  255, 0,  255, 0,   0,   255, 255, 255, 255, 255, 255,
      200, 100, 50, 255, 10, 20,  30, 255, 255, 255, 255, 0,   255, 255, 255, 128,
  };
  ASSERT_TRUE(sys::DrawWindowImage(window, 0, 0, 4, 2, rgba.data()));
  Screenshot shot;
  std::string error;
  // Run again and again by waitUntil, since a screenshot can be taken before the image has reached
  // the screen. A failed screenshot counts as no match yet, and its error text is shown if time
  // runs out.
  auto matches = [&] {
    if (!takeScreenshot(server.DisplayName(), &shot, &error)) return false;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint8_t* pixel = &rgba[(y * 4 + x) * 4];
        for (int c = 0; c < 3; ++c) {
          // Blending onto black leaves colour times alpha, and the 127 rounds to the nearest
          // value. White at alpha 128 gives (255 * 128 + 127) / 255 = 128, 200 at alpha 255 stays
          // 200, and alpha 0 gives 127 / 255 = 0.
          const int expected = (pixel[c] * pixel[3] + 127) / 255;
          // The screenshot shows the whole screen, so the window's corner at (50, 60) is added.
          if (shot.at(50 + x, 60 + y)[c] != expected) return false;
        }
      }
    }
    return true;
  };
  EXPECT_TRUE(waitUntil(matches)) << error;
  EXPECT_EQ(640, shot.width);
  // Column 49 is the one just left of the window, which starts at 50.
  EXPECT_EQ(0, shot.at(49, 60)[0]) << "the root around is black";
  sys::DisposeWindow(window);
}

TEST_F(X11WindowServiceTest, ClicksArriveOnTheEventThread) {
  RecordingHandler handler;
  const WindowId window = sys::CreateBorderlessWindow({100, 100, 200, 150}, &handler);
  ASSERT_NE(0u, window);
  ASSERT_TRUE(sys::ShowWindow(window));
  // The point is given in screen coordinates and lies inside the window, 50 to the right of and 20
  // below its corner.
  qvtest::X11ClickAt(client, 150, 120);
  ASSERT_TRUE(waitUntil([&] { return handler.saw(WindowEventKind::MouseDown); }));
  // Holds for all events recorded so far, the click included. The check has to come before the
  // user event below, which is delivered on the test's own thread.
  for (const auto& seen : handler.events()) {
    EXPECT_EQ(window, seen.window);
    EXPECT_NE(std::this_thread::get_id(), seen.thread);
  }

  ASSERT_TRUE(sys::SendWindowUserEvent(window, 124));
  // No wait is needed: the handler has run by the time SendWindowUserEvent returns.
  const auto events = handler.events();
  EXPECT_EQ(WindowEventKind::User, events.back().kind);
  EXPECT_EQ(124u, events.back().userKind);
  EXPECT_EQ(std::this_thread::get_id(), events.back().thread) << "user events come at once";
  sys::DisposeWindow(window);
  EXPECT_FALSE(sys::SendWindowUserEvent(window, 124));
}

TEST_F(X11WindowServiceTest, AHandlerThatThrowsIsReportedAndLosesOnlyItsEvent) {
  // Records each event before it may throw, so the click that fails is counted too. The exchange
  // lets only the first click throw; the second must then get through as usual.
  struct ThrowingOnce : RecordingHandler {
    bool OnWindowEvent(WindowId window, const WindowEvent& event) override {
      RecordingHandler::OnWindowEvent(window, event);
      if (event.kind == WindowEventKind::MouseDown && !thrown.exchange(true))
        throw std::runtime_error("no image to show");
      return true;
    }
    std::atomic<bool> thrown{false};
  } handler;
  const WindowId window = sys::CreateBorderlessWindow({100, 100, 200, 150}, &handler);
  ASSERT_NE(0u, window);
  ASSERT_TRUE(sys::ShowWindow(window));
  auto clicks = [&] {
    const auto events = handler.events();
    return std::count_if(events.begin(), events.end(),
                         [](const auto& seen) { return seen.kind == WindowEventKind::MouseDown; });
  };
  ::testing::internal::CaptureStderr();
  qvtest::X11ClickAt(client, 150, 120);
  ASSERT_TRUE(waitUntil([&] { return clicks() == 1; }));
  qvtest::X11ClickAt(client, 150, 120);
  // The second click also guards the check of the message: one event thread handles both clicks in
  // turn, so the first failure has been dealt with when the second click is recorded.
  const bool secondArrived = waitUntil([&] { return clicks() == 2; });
  // Capturing ends before the checks below, so that their own output is not swallowed.
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(secondArrived) << "the event thread goes on";
  EXPECT_NE(printed.find("window service: a window's event handler failed: no image to show\n"),
            std::string::npos)
      << printed;
  sys::DisposeWindow(window);
}

TEST_F(X11WindowServiceTest, TheFrontmostWindowMayBelongToAnotherProgram) {
  EXPECT_EQ(0u, sys::GetFrontmostWindow());
  // Made through the client's connection, the window is a stranger to the window service, as one
  // of another program would be. At (300, 200) with a size of 100 by 50 its bounds end at 400 and
  // 250.
  const Window other =
      XCreateSimpleWindow(client, DefaultRootWindow(client), 300, 200, 100, 50, 0, 0, 0);
  XMapRaised(client, other);
  XSync(client, False);
  EXPECT_EQ(other, sys::GetFrontmostWindow());
  WindowRect bounds;
  ASSERT_TRUE(sys::GetWindowBounds(other, &bounds));
  EXPECT_EQ(300, bounds.left);
  EXPECT_EQ(200, bounds.top);
  EXPECT_EQ(400, bounds.right);
  EXPECT_EQ(250, bounds.bottom);
  EXPECT_FALSE(sys::SetWindowBounds(other, {0, 0, 5, 5})) << "only our own windows move";

  RecordingHandler handler;
  const WindowId ours = sys::CreateBorderlessWindow({0, 0, 10, 10}, &handler);
  ASSERT_TRUE(sys::ShowWindow(ours));
  // Showing our window puts it above the other one, so the answer changes although the other is
  // still there.
  EXPECT_EQ(ours, sys::GetFrontmostWindow());
  sys::DisposeWindow(ours);

  XDestroyWindow(client, other);
  XSync(client, False);
  EXPECT_FALSE(sys::GetWindowBounds(other, &bounds)) << "a window that is gone";
  EXPECT_FALSE(sys::GetWindowBounds(0, &bounds));
  EXPECT_EQ(0u, sys::GetFrontmostWindow());
}

// The event thread stops with the last window and starts with the next.
TEST_F(X11WindowServiceTest, WindowsComeAndGoRepeatedly) {
  // The clicks in rounds 0, 5, 10 and 15 prove that a restarted event thread really delivers. The
  // remaining rounds dispose of the window right after showing it, which tries stopping the thread
  // soon after its start.
  for (int round = 0; round < 20; ++round) {
    RecordingHandler handler;
    const WindowId window = sys::CreateBorderlessWindow({10, 10, 60, 60}, &handler);
    ASSERT_NE(0u, window);
    ASSERT_TRUE(sys::ShowWindow(window));
    if (round % 5 == 0) {
      qvtest::X11ClickAt(client, 20, 20);
      ASSERT_TRUE(waitUntil([&] { return handler.saw(WindowEventKind::MouseDown); }));
    }
    // Comes before the end of the round, as the handler is a local object and must outlive its
    // window.
    sys::DisposeWindow(window);
  }
}

// The keyboard and mouse service, opened first, and the window service
// share the server; when it goes, the windows go with it and the process
// runs on.
TEST_F(X11WindowServiceTest, ALostServerTakesTheWindowsAndLeavesTheProcessRunning) {
  ASSERT_TRUE(sys::testing::UseX11HidService(server.DisplayName()));
  RecordingHandler shownHandler;
  RecordingHandler hiddenHandler;
  const WindowId shown = sys::CreateBorderlessWindow({10, 10, 60, 60}, &shownHandler);
  // Never shown, yet it has to hear of the loss just like the visible window.
  const WindowId hidden = sys::CreateBorderlessWindow({70, 10, 90, 30}, &hiddenHandler);
  ASSERT_NE(0u, shown);
  ASSERT_NE(0u, hidden);
  ASSERT_TRUE(sys::ShowWindow(shown));
  // Xlib would end the process for the test's own connection.
  XCloseDisplay(client);
  client = nullptr;
  server.stop();
  EXPECT_TRUE(waitUntil([&] {
    return shownHandler.saw(WindowEventKind::DisplayLost) &&
           hiddenHandler.saw(WindowEventKind::DisplayLost);
  }));
  // Nothing may follow the loss: it is the last event the handler gets, and it comes from the
  // event thread like a click does.
  EXPECT_EQ(WindowEventKind::DisplayLost, shownHandler.events().back().kind);
  EXPECT_NE(std::this_thread::get_id(), shownHandler.events().back().thread);
  EXPECT_FALSE(sys::HasWindowDisplay());
  EXPECT_FALSE(sys::ShowWindow(shown));
  EXPECT_FALSE(sys::SendWindowUserEvent(shown, 124));
  WindowRect bounds;
  EXPECT_FALSE(sys::GetMainDisplayBounds(&bounds));
  EXPECT_EQ(0u, sys::CreateBorderlessWindow({10, 10, 60, 60}, &shownHandler));
  // Disposing of windows whose server is gone must still work, and it happens while both handlers
  // exist.
  sys::DisposeWindow(shown);
  sys::DisposeWindow(hidden);
  sys::HidPoint pointer;
  EXPECT_FALSE(sys::GetMouseLocation(&pointer));
  // Replaces the service chosen at the start of the test, whose server no longer exists, before
  // other tests run.
  sys::testing::UseInProcessHidService();
}

// Without a window nothing reads the connection: the next call sees the
// loss.
TEST_F(X11WindowServiceTest, ALostServerIsSeenByTheNextCall) {
  WindowRect bounds;
  ASSERT_TRUE(sys::GetMainDisplayBounds(&bounds));
  XCloseDisplay(client);
  client = nullptr;
  server.stop();
  // Repeated calls, because no event thread is there to notice the loss on its own.
  EXPECT_TRUE(waitUntil([] { return !sys::HasWindowDisplay(); }));
  EXPECT_FALSE(sys::GetMainDisplayBounds(&bounds));
  EXPECT_EQ(0u, sys::GetFrontmostWindow());
  RecordingHandler handler;
  EXPECT_EQ(0u, sys::CreateBorderlessWindow({10, 10, 60, 60}, &handler));
}

}  // namespace
