// Mouse actions on the X11 back end, under a private Xvfb: another client's
// window, covering the screen, records the pointer motion and the button
// presses and releases it receives, and another client reads the pointer
// back.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) after the test framework's own names.
#include <X11/Xlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "actions/MouseAction.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/support/X11TestClients.h"
#include "tests/support/XvfbServer.h"

namespace {

struct PointerEvent {
  int type = 0;  // ButtonPress, ButtonRelease or MotionNotify
  unsigned button = 0;
  int x = 0;
  int y = 0;
  bool operator==(const PointerEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PointerEvent& event) {
  const char* name = event.type == ButtonPress     ? "press"
                     : event.type == ButtonRelease ? "release"
                                                   : "motion";
  return out << "{" << name << " " << event.button << " at " << event.x << "," << event.y << "}";
}

PointerEvent press(unsigned button, int x, int y) { return {ButtonPress, button, x, y}; }
PointerEvent release(unsigned button, int x, int y) { return {ButtonRelease, button, x, y}; }
PointerEvent motion(int x, int y) { return {MotionNotify, 0, x, y}; }

// A window of its own connection over the whole screen that records the
// pointer events it receives, with their places on the screen.
class X11PointerWindow {
 public:
  explicit X11PointerWindow(const std::string& displayName)
      : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    window_ = qvtest::MapX11TestWindow(display_, 0, 0,
                                       static_cast<unsigned>(DisplayWidth(display_, screen)),
                                       static_cast<unsigned>(DisplayHeight(display_, screen)),
                                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
  }
  ~X11PointerWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11PointerWindow(const X11PointerWindow&) = delete;
  X11PointerWindow& operator=(const X11PointerWindow&) = delete;

  bool IsOpen() const { return window_ != 0; }

  // Waits until at least count events arrived since the last call, or the
  // time ran out; returns them.
  std::vector<PointerEvent> Take(size_t count) {
    std::vector<PointerEvent> events;
    const auto record = [&](const XEvent& event) {
      if (event.type == ButtonPress || event.type == ButtonRelease)
        events.push_back(
            {event.type, event.xbutton.button, event.xbutton.x_root, event.xbutton.y_root});
      else if (event.type == MotionNotify)
        events.push_back({event.type, 0, event.xmotion.x_root, event.xmotion.y_root});
    };
    qvtest::ReadX11EventsUntil(display_, record, [&] { return events.size() >= count; });
    return events;
  }

  // Nothing more arrives once the server has handled everything sent so
  // far by every client (the caller synchronised those).
  bool NothingMore() {
    XSync(display_, False);
    return XPending(display_) == 0;
  }

 private:
  Display* display_;
  Window window_ = 0;
};

class MouseX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Failure();
    ASSERT_TRUE(sys::testing::UseX11HidService(server.DisplayName()));
  }
  void TearDown() override { sys::testing::UseInProcessHidService(); }

  void play(const std::string& stored) {
    TTransMouseAction action(0);
    action.importFromString(stored);
    _TOutgoingActionParams call;
    call.localVars = &locals;
    ASSERT_EQ(action.execute(call), 1) << stored;
  }

  qvtest::XvfbServer server;
  TLocalVars locals{};
};

TEST_F(MouseX11Test, MovesClicksAndWheelsReachAnotherClientsWindow) {
  X11PointerWindow window(server.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  qvtest::X11TestInput other(server.DisplayName());
  ASSERT_TRUE(other.IsOpen());
  int x = 0;
  int y = 0;

  locals[0] = 200;
  locals[1] = 150;
  play("Mse201oo:pp");
  EXPECT_EQ(window.Take(1), std::vector<PointerEvent>{motion(200, 150)});
  other.Pointer(x, y);
  EXPECT_EQ(x, 200);
  EXPECT_EQ(y, 150);

  play("Mse100000AFFEC");  // 10 right, 20 up
  EXPECT_EQ(window.Take(1), std::vector<PointerEvent>{motion(210, 130)});
  other.Pointer(x, y);
  EXPECT_EQ(x, 210);
  EXPECT_EQ(y, 130);

  struct Case {
    std::string stored;
    std::vector<PointerEvent> seen;
  };
  const std::vector<Case> cases = {
      {"Mse10200", {press(1, 210, 130), release(1, 210, 130)}},
      {"Mse10202", {press(3, 210, 130), release(3, 210, 130)}},
      {"Mse10201", {press(2, 210, 130), release(2, 210, 130)}},
      {"Mse20203", {press(8, 210, 130), release(8, 210, 130)}},
      {"Mse20205", {press(10, 210, 130), release(10, 210, 130)}},
      {"Mse10300", {press(1, 210, 130)}},
      {"Mse10400", {release(1, 210, 130)}},
      {"Mse2052",
       {press(4, 210, 130), release(4, 210, 130), press(4, 210, 130), release(4, 210, 130)}},
      {"Mse205-1", {press(5, 210, 130), release(5, 210, 130)}},
      {"Mse2061", {press(7, 210, 130), release(7, 210, 130)}},
      {"Mse206-1", {press(6, 210, 130), release(6, 210, 130)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    play(c.stored);
    EXPECT_EQ(window.Take(c.seen.size()), c.seen);
  }
  EXPECT_TRUE(window.NothingMore());
}

TEST_F(MouseX11Test, AButtonTheServerLacksFailsAndPostsNothing) {
  X11PointerWindow window(server.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  // The server's XTEST pointer has ten buttons: index 5 is the last.
  TTransMouseAction action(0);
  action.importFromString("Mse20206");
  _TOutgoingActionParams call;
  EXPECT_EQ(action.execute(call), 0);
  play("Mse10200");
  const std::vector<PointerEvent> seen = window.Take(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, ButtonPress);
  EXPECT_EQ(seen[0].button, 1u);
}

}  // namespace
