/*
 * Injects system events into an in-process monitor and checks what MsgCaptureManager delivers to
 * its key, mouse and shell listeners. Delivery happens on a separate message-queue thread, so the
 * tests wait on a recording before comparing. The first start installs the monitor, further kinds
 * widen it, and the last stop removes it and lets the thread end. The manager is a single shared
 * object made on first request, and after shutdown a request for it throws.
 */
#include "keys/MsgCaptureManager.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/DebugOutput.h"
#include "base/Exception.h"
#include "keys/MsgCaptureManagerMac.h"
#include "sys/testing/EventLoopControl.h"
#include "sys/testing/HidServiceControl.h"
#include "sys/testing/SystemVersionControl.h"
#include "tests/support/CaptureTestSupport.h"

namespace {

using namespace capturetest;

class MsgCaptureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sys::testing::UseInProcessHidService();
    // Taken before the test starts any capture, so windowGone can tell the manager's loop from
    // loops that already existed.
    loopsBefore = sys::testing::LiveEventLoopCount();
  }

  static MsgCaptureManager& manager() { return *MsgCaptureManager::instance(); }
  // The result tells whether a monitor took the event: it is false once the last listener has
  // stopped.
  static bool inject(const sys::MonitoredEvent& event) {
    return sys::testing::InjectMonitoredEvent(event);
  }
  // The message-queue thread has ended: the manager's window is gone.
  bool windowGone() const {
    // Polls because the thread may end some time after the stop has returned.
    return waitUntil([&] { return sys::testing::LiveEventLoopCount() <= loopsBefore; });
  }

  int loopsBefore = 0;
  KeyRecorder recorder;
};

TEST_F(MsgCaptureManagerTest, KeysReachTheListenersOnTheMessageQueueThread) {
  ASSERT_TRUE(manager().startKey(&recorder));
  EXPECT_TRUE(inject(keyboardEvent(sys::kEventRawKeyDown, 0x00, 'a')));
  EXPECT_TRUE(inject(keyboardEvent(sys::kEventRawKeyRepeat, 0x00, 'a')));
  EXPECT_TRUE(inject(keyboardEvent(sys::kEventRawKeyUp, 0x00, 'a')));
  EXPECT_TRUE(inject(keyboardEvent(sys::kEventRawKeyDown, 0x4C, 0x03)));  // keypad Enter
  const std::vector<Key> keys = recorder.keys.WaitFor(4);
  // A repeat arrives as another press with the third value set to 1. Keypad Enter carries VK 256
  // and the extended mark in the fourth.
  EXPECT_EQ(keys, (std::vector<Key>{{0x41, 1, 0}, {0x41, 1, 1}, {0x41, 0, 0}, {256, 1, 0, 1}}));
  // Shows that the callback did not run inside inject on the test's own thread.
  EXPECT_NE(recorder.keys.LastThread(), std::this_thread::get_id());
}

TEST_F(MsgCaptureManagerTest, ModifierChangesReportEachKeyThatChanged) {
  ASSERT_TRUE(manager().startKey(&recorder));
  inject(modifiersEvent(sys::kModifierShift));
  inject(modifiersEvent(sys::kModifierShift | sys::kModifierRightShift));
  // An event carries the complete modifier state, and the keys follow from comparing it with the
  // previous one. This one drops both Shift bits and adds two others, which makes four reports
  // after the two earlier ones, six in all.
  inject(modifiersEvent(sys::kModifierControl | sys::kModifierCommand));
  const std::vector<Key> keys = recorder.keys.WaitFor(6);
  EXPECT_EQ(keys, (std::vector<Key>{{0x10, 1},
                                    {0xA1, 1},
                                    // Shift first, then Command, Ctrl, Right Shift.
                                    {0x10, 0},
                                    {0x5B, 1},
                                    {0x11, 1},
                                    {0xA1, 0}}));
}

TEST_F(MsgCaptureManagerTest, AListenerIsListedOnceAndOnlyAListedOneStops) {
  KeyRecorder other;
  EXPECT_TRUE(manager().startKey(&recorder));
  // Starting again succeeds but lists nothing new: one injected key gives one report, and a single
  // stop is enough to remove the listener.
  EXPECT_TRUE(manager().startKey(&recorder));
  EXPECT_FALSE(manager().stopKey(&other));
  EXPECT_EQ(sys::testing::InstalledEventMonitors().size(), 1u);
  inject(keyboardEvent(sys::kEventRawKeyDown, 0x01, 's'));
  EXPECT_EQ(recorder.keys.WaitFor(1).size(), 1u);
  EXPECT_TRUE(manager().stopKey(&recorder));
  EXPECT_FALSE(manager().stopKey(&recorder));
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_FALSE(inject(keyboardEvent(sys::kEventRawKeyDown, 0x01, 's')));
}

TEST_F(MsgCaptureManagerTest, KindsShareOneMonitorAndTheLastStopReleasesTheWindow) {
  struct Mouse : MsgCapture_MouseListener {
    void OnGlobalMouseButton(uint8_t, int32_t, int32_t, int32_t, int32_t) override {}
    void OnGlobalMouseMove(int32_t, int32_t) override {}
    void OnGlobalMouseWheel(int32_t, int32_t, int32_t, int32_t) override {}
  } mouse;
  ASSERT_TRUE(manager().startMouse(&mouse));
  ASSERT_TRUE(manager().startKey(&recorder));
  const auto monitors = sys::testing::InstalledEventMonitors();
  ASSERT_EQ(monitors.size(), 1u);
  // The one monitor covers both kinds: five mouse types plus four key types. Stopping the mouse
  // brings it down to the four key types.
  EXPECT_EQ(monitors[0].size(), 9u);
  EXPECT_TRUE(manager().stopMouse(&mouse));
  ASSERT_EQ(sys::testing::InstalledEventMonitors().size(), 1u);
  EXPECT_EQ(sys::testing::InstalledEventMonitors()[0].size(), 4u);
  EXPECT_TRUE(manager().stopKey(&recorder));
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_TRUE(windowGone());
}

TEST_F(MsgCaptureManagerTest, AStopFollowedAtOnceByAStartKeepsCapturing) {
  // The stop starts taking the capture down just as the next start needs it. Repeating this gives
  // an overlap between the two several chances to show.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(manager().startKey(&recorder));
    ASSERT_TRUE(manager().stopKey(&recorder));
    ASSERT_TRUE(manager().startKey(&recorder));
    ASSERT_TRUE(inject(keyboardEvent(sys::kEventRawKeyDown, 0x00, 'a'))) << round;
    // The recorder is not emptied between rounds, so the expected total grows by one: 1 in the
    // first round, 20 in the last.
    ASSERT_EQ(recorder.keys.WaitFor(static_cast<size_t>(round + 1)).size(),
              static_cast<size_t>(round + 1))
        << round;
    ASSERT_TRUE(manager().stopKey(&recorder));
  }
}

// The output hook is a plain function without a context argument, so the lines it receives are
// collected in a global.
std::vector<std::string> g_debugLines;
void recordDebugLine(const char* line) { g_debugLines.push_back(line); }

TEST_F(MsgCaptureManagerTest, ARefusedMonitorFailsTheStartAndIsLoggedOnce) {
  EH_set_output_func(&recordDebugLine);
  sys::testing::FailNextEventMonitorStart();
  EXPECT_FALSE(manager().startKey(&recorder));
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_TRUE(windowGone());
  // The failure applies to one start, so it has to be requested again for the second attempt.
  sys::testing::FailNextEventMonitorStart();
  EXPECT_FALSE(manager().startKey(&recorder));
  // Reset ahead of the assertions, because a failed ASSERT leaves the test at once and would keep
  // the hook installed.
  EH_set_output_func(nullptr);
  // Two starts failed, yet just the first wrote a line.
  ASSERT_EQ(g_debugLines.size(), 1u);
  EXPECT_NE(g_debugLines[0].find("refused the keyboard events"), std::string::npos);

  // The listener was not added: the next start installs the monitor.
  EXPECT_TRUE(manager().startKey(&recorder));
  EXPECT_TRUE(inject(keyboardEvent(sys::kEventRawKeyDown, 0x00, 'a')));
  EXPECT_EQ(recorder.keys.WaitFor(1).size(), 1u);
}

// One record for the three mouse callbacks, so their relative order can be compared in a single
// list. The numbers follow the callback's arguments, with unused places set to 0.
struct MouseCall {
  std::string what;
  int32_t a, b, c, d, e;
  bool operator==(const MouseCall&) const = default;
};

TEST_F(MsgCaptureManagerTest, MouseAndShellEventsReachTheirListeners) {
  struct Mouse : MsgCapture_MouseListener {
    void OnGlobalMouseButton(uint8_t up, int32_t button, int32_t clicks, int32_t x,
                             int32_t y) override {
      calls.Add({"button", up, button, clicks, x, y});
    }
    void OnGlobalMouseMove(int32_t x, int32_t y) override { calls.Add({"move", x, y, 0, 0, 0}); }
    void OnGlobalMouseWheel(int32_t delta, int32_t axis, int32_t x, int32_t y) override {
      calls.Add({"wheel", delta, axis, x, y, 0});
    }
    Recording<MouseCall> calls;
  } mouse;
  struct Shell : MsgCapture_ShellListener {
    void OnShellAppActivated(int32_t, const std::string& title) override {
      titles.Add("app " + title);
    }
    void OnShellWindowActivated(int32_t, const std::string& title) override {
      titles.Add("window " + title);
    }
    void OnShellWindowEvent(int32_t, const std::string& title) override {
      titles.Add("event " + title);
    }
    Recording<std::string> titles;
  } shell;
  ASSERT_TRUE(manager().startMouse(&mouse));
  ASSERT_TRUE(manager().startShell(&shell));

  // The same object is changed and injected again, so position, button and click count carry over
  // into the later events.
  sys::MonitoredEvent event;
  event.eventClass = sys::kEventClassMouse;
  event.location = {10, 20};
  event.kind = sys::kEventMouseDown;
  event.button = 2;
  event.clickCount = 1;
  inject(event);
  event.kind = sys::kEventMouseUp;
  inject(event);
  event.kind = sys::kEventMouseDragged;
  inject(event);
  event.kind = sys::kEventMouseWheelMoved;
  event.wheelDelta = -3;
  event.wheelAxis = sys::kMouseWheelAxisY;
  inject(event);
  // Button 2 of the system event reaches the listener as 1. A drag is reported as a plain move,
  // and the vertical wheel axis as 1.
  EXPECT_EQ(mouse.calls.WaitFor(4), (std::vector<MouseCall>{{"button", 0, 1, 1, 10, 20},
                                                            {"button", 1, 1, 1, 10, 20},
                                                            {"move", 10, 20, 0, 0, 0},
                                                            {"wheel", -3, 1, 10, 20, 0}}));

  sys::testing::SetWindowTitle(5, "Notes");
  sys::testing::SetWindowTitle(6, "Caf\xC3\xA9");  // not ASCII: no title
  // Shell listeners receive a title looked up through the window number, so both titles must be
  // set before the events go in.
  sys::MonitoredEvent shellEvent;
  shellEvent.window = 5;
  shellEvent.eventClass = sys::kEventClassApplication;
  shellEvent.kind = sys::kEventAppActivated;
  inject(shellEvent);
  shellEvent.eventClass = sys::kEventClassWindow;
  shellEvent.kind = sys::kEventWindowActivated;
  inject(shellEvent);
  // A window event other than activation goes to OnShellWindowEvent.
  shellEvent.kind = 1005;
  shellEvent.window = 6;
  inject(shellEvent);
  // An unusable title does not suppress the event: the third one arrives with an empty title.
  EXPECT_EQ(shell.titles.WaitFor(3),
            (std::vector<std::string>{"app Notes", "window Notes", "event "}));
}

TEST_F(MsgCaptureManagerTest, AStoppedShellListenerHearsNoMoreAndTheLastStopEndsShellCapture) {
  struct Shell : MsgCapture_ShellListener {
    void OnShellAppActivated(int32_t, const std::string& title) override { titles.Add(title); }
    void OnShellWindowActivated(int32_t, const std::string& title) override { titles.Add(title); }
    void OnShellWindowEvent(int32_t, const std::string& title) override { titles.Add(title); }
    Recording<std::string> titles;
  } stopped, staying;
  // The stopped one first: listeners hear an event in list order, so once
  // the one that stays has heard it, the stopped one would have too.
  ASSERT_TRUE(manager().startShell(&stopped));
  ASSERT_TRUE(manager().startShell(&staying));
  sys::testing::SetWindowTitle(5, "Notes");
  sys::testing::SetWindowTitle(6, "Mail");
  sys::MonitoredEvent activated;
  activated.eventClass = sys::kEventClassApplication;
  activated.kind = sys::kEventAppActivated;
  activated.window = 5;
  ASSERT_TRUE(inject(activated));
  EXPECT_EQ(staying.titles.WaitFor(1), (std::vector<std::string>{"Notes"}));
  EXPECT_EQ(stopped.titles.WaitFor(1), (std::vector<std::string>{"Notes"}));

  EXPECT_TRUE(manager().stopShell(&stopped));
  EXPECT_FALSE(manager().stopShell(&stopped)) << "no longer listed";
  activated.window = 6;
  // The monitor still takes the event because one shell listener remains.
  ASSERT_TRUE(inject(activated));
  EXPECT_EQ(staying.titles.WaitFor(2), (std::vector<std::string>{"Notes", "Mail"}));
  // Read without waiting: the remaining listener has already heard the second event.
  EXPECT_EQ(stopped.titles.Now(), (std::vector<std::string>{"Notes"}));

  EXPECT_TRUE(manager().stopShell(&staying));
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_FALSE(inject(activated)) << "shell capture has ended";
  EXPECT_TRUE(windowGone());
}

// Common first line of both warnings, compared letter for letter with the manager's text.
const char kWarningStart[] =
    "This Project uses the Keystroke Input Action, but an error occured activating it:\n";

TEST_F(MsgCaptureManagerTest, TheProjectStartWarningIsGivenOnlyWhileCaptureRunsBlind) {
  sys::testing::SetAccessibilityEnabled(false);
  // Must come before the first call of manager(), which would create the object.
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(), std::nullopt) << "no manager";
  EXPECT_FALSE(MsgCaptureManager::IsInstanceAllocated()) << "asking makes none";
  // Called just to create the manager, which shows that its existence alone gives no warning while
  // key capture is off.
  manager();
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(), std::nullopt)
      << "key capture is not running";

  ASSERT_TRUE(manager().startKey(&recorder));
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(),
            std::string(kWarningStart) +
                "You will need to enable \"access for assistive devices\" in the \"Universal "
                "Access\" pane in your Mac's System Preferences.");
  // The setting is read afresh on each request, so switching it on silences the warning without
  // restarting capture.
  sys::testing::SetAccessibilityEnabled(true);
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(), std::nullopt);
  sys::testing::SetAccessibilityEnabled(false);
  // Access is off again, but with no key capture running there is nothing to warn about.
  ASSERT_TRUE(manager().stopKey(&recorder));
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(), std::nullopt);
}

TEST_F(MsgCaptureManagerTest, BeforeLeopardTheWarningNamesTheSystemVersion) {
  sys::testing::SetSystemVersion(0x1049);
  // The start still succeeds on this system, so its result does not reveal the problem; the
  // warning does.
  ASSERT_TRUE(manager().startKey(&recorder));
  EXPECT_EQ(MsgCaptureManagerMac::KeyCaptureWarning(),
            std::string(kWarningStart) +
                "Keystroke Input only works on OS X \"Leopard\" (10.5) or higher.");
}

TEST_F(MsgCaptureManagerTest, TheManagerGoesAtShutdownAndIsNotMadeAgain) {
  // Capture is left running on purpose, so shutdown itself has to remove the monitor and end the
  // window.
  ASSERT_TRUE(manager().startKey(&recorder));
  EXPECT_TRUE(MsgCaptureManager::IsInstanceAllocated());
  YeloSystem::shutdown();
  EXPECT_FALSE(MsgCaptureManager::IsInstanceAllocated());
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_TRUE(windowGone());
  try {
    MsgCaptureManager::instance();
    // Reached just when instance() returns instead of throwing.
    ADD_FAILURE() << "made again";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot re-instanciate MsgCaptureManager!");
  }
}

// Needs no fixture: the lists are available without a manager or an installed monitor.
TEST(MsgCaptureManagerTypes, EachKindHasItsEventTypes) {
  const sys::EventTypeSpec* types = nullptr;
  int count = 0;
  ASSERT_TRUE(MsgCaptureManagerMac::GetEventType(mctShell, &types, &count));
  EXPECT_EQ(count, 3);
  // The extra window kind 1005 is what lets general window events reach shell listeners.
  EXPECT_EQ(types[2], (sys::EventTypeSpec{sys::kEventClassWindow, 1005}));
  ASSERT_TRUE(MsgCaptureManagerMac::GetEventType(mctKey, &types, &count));
  EXPECT_EQ(count, 4);
  EXPECT_EQ(types[1], (sys::EventTypeSpec{sys::kEventClassKeyboard, sys::kEventRawKeyUp}));
  ASSERT_TRUE(MsgCaptureManagerMac::GetEventType(mctMouse, &types, &count));
  EXPECT_EQ(count, 5);
  // A number that is no capture kind is refused through the return value.
  EXPECT_FALSE(MsgCaptureManagerMac::GetEventType(3, &types, &count));
}

}  // namespace
