// The X11 back end of the keyboard and mouse service against a private
// Xvfb, checked with independent clients of that server.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/hid/HidService.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/support/HidTestPrinting.h"
#include "tests/support/X11TestClients.h"
#include "tests/support/XvfbServer.h"

namespace {

using sys::MonitoredEvent;

// Gives each test an Xvfb of its own and switches the process-wide service onto it. Tests act
// through the sys functions and look at the result through separate X connections, or act through
// those and listen with a monitor.
class HidServiceX11Test : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body but still run TearDown, so no test posts
  // to a display that did not start.
  void SetUp() override {
    ASSERT_TRUE(server_.Started()) << server_.Failure();
    ASSERT_TRUE(sys::testing::UseX11HidService(server_.DisplayName()));
    ASSERT_TRUE(sys::IsX11HidServiceInUse());
  }
  // The service lets go of the server before the server stops.
  void TearDown() override { sys::testing::UseInProcessHidService(); }

  // Posts one event that carries no character; the server's keymap decides what a key types. For a
  // flags change, flags is the whole new modifier state and not a difference, so 0 releases every
  // modifier held.
  static bool post(sys::HidEventType type, uint16_t keyCode = 0, uint32_t flags = 0) {
    sys::HidEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.eventFlags = flags;
    if (type == sys::kHidFlagsChanged) event.options = sys::kHidSetGlobalEventFlags;
    return sys::PostHidEvent(event);
  }
  // A round trip on the service's connection: the server has done what was
  // posted before another client looks.
  static void roundTrip() {
    sys::HidPoint pointer;
    // A fatal assertion returns from this helper only: the calling test is marked failed but
    // carries on with its next line.
    ASSERT_TRUE(sys::GetMouseLocation(&pointer));
  }

  // Destroyed with the fixture, which is after TearDown has run; that gives the order TearDown
  // relies on.
  qvtest::XvfbServer server_;
};

// Collects what a monitor hears, for a bounded wait on the test thread.
class MonitorLog : public sys::EventMonitorListener {
 public:
  // May run on another thread than the one in WaitFor, so the list changes only under the lock.
  // The waiter wakes on the notification but goes on only once this call has let go of the mutex.
  void OnMonitoredEvent(const MonitoredEvent& event) override {
    std::lock_guard<std::mutex> guard(mutex_);
    heard_.push_back(event);
    changed_.notify_all();
  }
  // Returns a copy of what was heard once count events are there, or after ten seconds whatever
  // has come by then. The result can be shorter or longer than count, so a caller has to check the
  // size before it indexes.
  std::vector<MonitoredEvent> WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return heard_.size() >= count; });
    return heard_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<MonitoredEvent> heard_;
};

// Builds the event a monitor should report, for comparison as a whole; fields not set here keep
// their defaults. charCode is the low byte of the character: 'A' gives 0x41 in both fields, while
// 0x20AC would leave 0xAC in charCode.
MonitoredEvent keyEvent(uint32_t kind, uint32_t keyCode, uint16_t character, uint32_t modifiers) {
  MonitoredEvent event;
  event.eventClass = sys::kEventClassKeyboard;
  event.kind = kind;
  event.keyCode = keyCode;
  event.charCode = static_cast<uint8_t>(character);
  event.unicode = character;
  event.modifiers = modifiers;
  return event;
}

// A modifier change carries the state after the change and no key or character, so those fields
// stay at their defaults.
MonitoredEvent modifiersEvent(uint32_t modifiers) {
  MonitoredEvent event;
  event.eventClass = sys::kEventClassKeyboard;
  event.kind = sys::kEventRawKeyModifiersChanged;
  event.modifiers = modifiers;
  return event;
}

constexpr sys::EventTypeSpec kKeyTypes[] = {
    {sys::kEventClassKeyboard, sys::kEventRawKeyDown},
    {sys::kEventClassKeyboard, sys::kEventRawKeyRepeat},
    {sys::kEventClassKeyboard, sys::kEventRawKeyUp},
    {sys::kEventClassKeyboard, sys::kEventRawKeyModifiersChanged}};

TEST_F(HidServiceX11Test, PostedKeysAndModifiersReachTheFocusedWindow) {
  qvtest::X11TestWindow window(server_.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, sys::kHidFlagShift | sys::kHidDeviceLeftShift));
  EXPECT_TRUE(post(sys::kHidKeyDown, 0x04));  // H
  EXPECT_TRUE(post(sys::kHidKeyUp, 0x04));
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, 0));
  EXPECT_TRUE(post(sys::kHidKeyDown, 0x0E));  // E
  EXPECT_TRUE(post(sys::kHidKeyUp, 0x0E));
  const auto& keys = window.WaitForKeys(6);
  ASSERT_EQ(keys.size(), 6u);
  // Posting a flags change shows up as a press or release of the modifier key itself, so six posts
  // make six key events. The H key reads as XK_H on both its events because Shift is still down at
  // its release; E comes after the release and reads as XK_e.
  const KeySym expected[] = {XK_Shift_L, XK_H, XK_H, XK_Shift_L, XK_e, XK_e};
  const bool pressed[] = {true, true, false, false, true, false};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(keys[i].keysym, expected[i]) << i;
    EXPECT_EQ(keys[i].press, pressed[i]) << i;
  }
  EXPECT_EQ(window.TypedText(), "He");
}

TEST_F(HidServiceX11Test, RightAndLeftModifiersArePressedByTheirDeviceBits) {
  qvtest::X11TestWindow window(server_.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  // Right Shift joins Left Shift, then only the left one stays.
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, 0x20002));
  // Going from 0x20002 to 0x20006 adds 0x4, which presses Right Shift. The 0x2 posted next drops
  // both 0x4 and 0x20000, yet only Right Shift goes up: the bit 0x2 alone is enough to hold Left
  // Shift.
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, 0x20006));
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, 0x2));
  EXPECT_TRUE(post(sys::kHidFlagsChanged, 0, 0x42000));  // Right Ctrl only
  // Four posts make five events, because the last one changes two keys. Left Shift is released
  // before Right Ctrl is pressed, so the two are never down together.
  const auto& keys = window.WaitForKeys(5);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_TRUE(keys[0].press && keys[0].keysym == XK_Shift_L);
  EXPECT_TRUE(keys[1].press && keys[1].keysym == XK_Shift_R);
  EXPECT_TRUE(!keys[2].press && keys[2].keysym == XK_Shift_R);
  EXPECT_TRUE(!keys[3].press && keys[3].keysym == XK_Shift_L);
  EXPECT_TRUE(keys[4].press && keys[4].keysym == XK_Control_R);
}

// A key code the service cannot map to an X key makes the post fail, rather than press some other
// key or report success for nothing.
TEST_F(HidServiceX11Test, KeysWithoutAnXKeyAreNotPosted) {
  EXPECT_FALSE(post(sys::kHidKeyDown, 0x34));
  EXPECT_FALSE(post(sys::kHidKeyDown, 0xFFFF));
}

// The server repeats a held key after 100 ms, every 10 ms, when its repeat
// is on; while the service holds the key, only the presses posted reach the
// window, and the key's own repeat setting is as before once it is up.
TEST_F(HidServiceX11Test, AHeldKeyRepeatsAsOftenAsItIsPressedWhateverTheServersRepeat) {
  // serverRepeats is the switch for the whole keyboard and keyRepeats the one for the A key. The
  // server repeats a key only while both are on, so the cases cover both on and each one off.
  struct Case {
    const char* name;
    bool serverRepeats;
    bool keyRepeats;
  };
  for (const Case& c : {Case{"xset r on", true, true}, Case{"xset r off", false, true},
                        Case{"xset r on, -r for the key", true, false}}) {
    SCOPED_TRACE(c.name);
    qvtest::X11TestInput other(server_.DisplayName());
    qvtest::X11TestWindow window(server_.DisplayName());
    ASSERT_TRUE(other.IsOpen() && window.IsOpen());
    other.SetServerRepeat(c.serverRepeats, 100, 10);
    other.SetKeyRepeats(XK_a, c.keyRepeats);
    ASSERT_TRUE(post(sys::kHidKeyDown, 0x00));  // A
    // Without this the other client could ask about the key before the server has handled the
    // press, and see the old setting.
    roundTrip();
    EXPECT_FALSE(other.KeyRepeats(XK_a)) << "the server does not repeat the held key";
    // Long enough for the server to repeat many times, were its repeat on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(post(sys::kHidKeyDown, 0x00));
    ASSERT_TRUE(post(sys::kHidKeyDown, 0x00));
    // A second wait, because the two further presses must not have turned the key's repeat on
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(post(sys::kHidKeyUp, 0x00));
    roundTrip();
    other.Tap(XK_b);  // the end of what the window is to see
    // Events arrive in order, so a stray repeat of A would come before the tap of B and upset the
    // sequence checked below.
    const auto& keys = window.WaitForKeys(8);
    // A press of a key that is already down reaches the window as a release and a new press. Three
    // posted presses and one release of A thus make P, RP, RP, R, which is six events, and the tap
    // of B adds the last two.
    const std::vector<bool> pressed = {true, false, true, false, true, false, true, false};
    ASSERT_EQ(keys.size(), pressed.size());
    for (size_t i = 0; i < pressed.size(); ++i) {
      EXPECT_EQ(keys[i].press, pressed[i]) << i;
      EXPECT_EQ(keys[i].keysym, i < 6 ? XK_a : XK_b) << i;
    }
    // The third case matters most here: a key whose repeat was off before the press must be left
    // off, not simply switched on at the release.
    EXPECT_EQ(other.ServerRepeats(), c.serverRepeats);
    EXPECT_EQ(other.KeyRepeats(XK_a), c.keyRepeats);
  }
}

TEST_F(HidServiceX11Test, KeysHeldWhenTheServiceGoesAreReleasedAndRepeatAgain) {
  qvtest::X11TestInput other(server_.DisplayName());
  qvtest::X11TestWindow window(server_.DisplayName());
  ASSERT_TRUE(other.IsOpen() && window.IsOpen());
  ASSERT_TRUE(post(sys::kHidKeyDown, 0x00));
  ASSERT_TRUE(post(sys::kHidKeyDown, 0x0B));  // B
  roundTrip();
  EXPECT_FALSE(other.KeyRepeats(XK_a));
  EXPECT_FALSE(other.KeyRepeats(XK_b));
  // Replacing the back end ends the X11 one while A and B are still down. TearDown makes the same
  // call again, which only puts a fresh in-process back end in place of this one.
  sys::testing::UseInProcessHidService();
  const auto& keys = window.WaitForKeys(4);
  ASSERT_EQ(keys.size(), 4u);
  // The first two events are the presses. The order in which the two keys are released is left
  // open, so only the direction is checked.
  EXPECT_FALSE(keys[2].press);
  EXPECT_FALSE(keys[3].press);
  EXPECT_TRUE(other.KeyRepeats(XK_a));
  EXPECT_TRUE(other.KeyRepeats(XK_b));
}

TEST_F(HidServiceX11Test, ThePointerMovesWhereAnotherClientSeesIt) {
  qvtest::X11TestInput other(server_.DisplayName());
  ASSERT_TRUE(other.IsOpen());
  ASSERT_TRUE(sys::SetMouseLocation({300, 200}));
  int x = 0;
  int y = 0;
  // Read over the other client's own connection, so the position comes from the server and not
  // from anything the service remembers.
  other.Pointer(x, y);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  sys::HidPoint where;
  ASSERT_TRUE(sys::GetMouseLocation(&where));
  EXPECT_EQ(where, (sys::HidPoint{300, 200}));
}

TEST_F(HidServiceX11Test, TheRepeatThresholdIsTheServersDelay) {
  // Xvfb's keyboard waits 660 ms before it repeats: 39.6 ticks.
  int32_t ticks = 0;
  ASSERT_TRUE(sys::GetKeyRepeatThreshold(&ticks));
  // A tick is a sixtieth of a second: 660 * 60 / 1000 = 39.6, which has to round to 40; cutting
  // off the fraction would give 39.
  EXPECT_EQ(ticks, 40);
  EXPECT_TRUE(sys::IsAccessibilityEnabled());
}

TEST_F(HidServiceX11Test, TheMonitorHearsTheKeysOfAnotherClient) {
  MonitorLog log;
  // The monitor is in place before the other client presses anything, so that no event is missed.
  // It keeps a pointer to log, which therefore has to outlive it.
  const sys::EventMonitorRef monitor = sys::InstallEventMonitor(&log, kKeyTypes, 4);
  ASSERT_NE(monitor, 0u);
  qvtest::X11TestInput other(server_.DisplayName());
  ASSERT_TRUE(other.IsOpen());
  other.Key(XK_Shift_L, true);
  other.Tap(XK_a);
  other.Key(XK_Shift_L, false);
  other.Key(XK_KP_Enter, true);
  other.Key(XK_KP_Enter, true);  // pressed again while down: a repeat
  other.Key(XK_KP_Enter, false);
  other.Tap(XK_F5);
  // Nine events are due: one for Shift down, two for the tap of A, one for Shift up, three for
  // keypad Enter and two for F5. Shift is heard as a modifier change, not as a key down and up.
  const std::vector<MonitoredEvent> heard = log.WaitFor(9);
  const std::vector<MonitoredEvent> expected = {
      modifiersEvent(sys::kModifierShift),
      keyEvent(sys::kEventRawKeyDown, 0x00, 'A', sys::kModifierShift),
      keyEvent(sys::kEventRawKeyUp, 0x00, 'A', sys::kModifierShift),
      modifiersEvent(0),
      keyEvent(sys::kEventRawKeyDown, 0x4C, 0x03, 0),
      keyEvent(sys::kEventRawKeyRepeat, 0x4C, 0x03, 0),
      keyEvent(sys::kEventRawKeyUp, 0x4C, 0x03, 0),
      keyEvent(sys::kEventRawKeyDown, 0x60, 0x10, 0),
      keyEvent(sys::kEventRawKeyUp, 0x60, 0x10, 0),
  };
  // An EXPECT and not an ASSERT, so that a mismatch still lets the test go on to remove the
  // monitor before log is destroyed.
  EXPECT_EQ(heard, expected);
  sys::RemoveEventMonitor(monitor);
}

TEST_F(HidServiceX11Test, TheMonitorHearsButtonsWheelsAndWindowActivation) {
  MonitorLog log;
  const sys::EventTypeSpec types[] = {{sys::kEventClassMouse, sys::kEventMouseDown},
                                      {sys::kEventClassMouse, sys::kEventMouseUp},
                                      {sys::kEventClassMouse, sys::kEventMouseWheelMoved},
                                      {sys::kEventClassApplication, sys::kEventAppActivated},
                                      {sys::kEventClassWindow, sys::kEventWindowActivated}};
  ASSERT_NE(sys::InstallEventMonitor(&log, types, 5), 0u);
  qvtest::X11TestInput other(server_.DisplayName());
  qvtest::X11TestWindow window(server_.DisplayName());
  ASSERT_TRUE(other.IsOpen() && window.IsOpen());
  // Puts the pointer at a known place, which the button event is then expected to carry as its
  // location.
  ASSERT_TRUE(sys::SetMouseLocation({40, 30}));
  other.Button(3, true);
  other.Button(3, false);
  other.Button(5, true);
  other.Button(5, false);
  other.Activate(window.Id(), "Notes", 4242);
  // Button 3 gives a down and an up. X reports a wheel step as a press and release of a button, so
  // button 5 gives one wheel event and nothing for its release. The activation gives two, first
  // for the application and then for the window, which makes five.
  const std::vector<MonitoredEvent> heard = log.WaitFor(5);
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0].kind, sys::kEventMouseDown);
  EXPECT_EQ(heard[0].button, 2);  // the secondary button
  EXPECT_EQ(heard[0].clickCount, 1u);
  EXPECT_EQ(heard[0].location, (sys::HidPoint{40, 30}));
  EXPECT_EQ(heard[1].kind, sys::kEventMouseUp);
  EXPECT_EQ(heard[2].kind, sys::kEventMouseWheelMoved);
  EXPECT_EQ(heard[2].wheelDelta, -1);
  EXPECT_EQ(heard[2].wheelAxis, sys::kMouseWheelAxisY);
  EXPECT_EQ(heard[3].eventClass, sys::kEventClassApplication);
  EXPECT_EQ(heard[3].window, window.Id());
  EXPECT_EQ(heard[4].eventClass, sys::kEventClassWindow);
  EXPECT_EQ(heard[4].kind, sys::kEventWindowActivated);
  // The title is looked up by the window id the event carried, as a listener would do it.
  EXPECT_EQ(sys::GetWindowTitle(heard[4].window), "Notes");
}

// Xlib's default answer to a broken connection is to exit the process, which would take the whole
// test program along. The service has to turn the loss into failed calls instead.
TEST_F(HidServiceX11Test, ALostServerFailsTheCallsInsteadOfEndingTheProcess) {
  MonitorLog log;
  ASSERT_NE(sys::InstallEventMonitor(&log, kKeyTypes, 4), 0u);
  // Leaves Left Shift held when the server goes, so TearDown also has to end a service that holds
  // a key on a dead connection.
  ASSERT_TRUE(post(sys::kHidFlagsChanged, 0, 0x20002));
  server_.stop();
  // The first calls after the loss may still go into the socket's buffer.
  bool failed = false;
  // Stops at the first post that fails; the limit of 1000 keeps the test finite if none ever does.
  for (int i = 0; i < 1000 && !failed; ++i) failed = !post(sys::kHidKeyDown, 0x00);
  EXPECT_TRUE(failed);
  sys::HidPoint where;
  EXPECT_FALSE(sys::GetMouseLocation(&where));
  EXPECT_EQ(sys::InstallEventMonitor(&log, kKeyTypes, 4), 0u);
}

}  // namespace

namespace {

// The back end is chosen at the first use; each test runs in a process of
// its own, so each sees a first use.
class HidServiceSelection : public ::testing::Test {
 protected:
  // There is no SetUp to pick a back end. Each test sets the environment first, because its first
  // call into the service makes the choice and later changes to the variables would come too late.
  void TearDown() override { sys::testing::UseInProcessHidService(); }
  qvtest::XvfbServer server_;
};

TEST_F(HidServiceSelection, TheX11BackEndIsChosenWhenTheDisplayAnswers) {
  ASSERT_TRUE(server_.Started()) << server_.Failure();
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  // Cleared so that a value inherited from the shell running the tests cannot decide the outcome.
  unsetenv("QV_HID_SERVICE");
  EXPECT_TRUE(sys::IsX11HidServiceInUse());
}

TEST_F(HidServiceSelection, TheEnvironmentKeepsTheServiceOffTheDisplay) {
  ASSERT_TRUE(server_.Started()) << server_.Failure();
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  // The display does answer here, so this variable alone can be what keeps the service in process.
  setenv("QV_HID_SERVICE", "inprocess", 1);
  EXPECT_FALSE(sys::IsX11HidServiceInUse());
}

TEST_F(HidServiceSelection, WithoutADisplayTheServiceRunsInProcess) {
  unsetenv("DISPLAY");
  unsetenv("QV_HID_SERVICE");
  EXPECT_FALSE(sys::IsX11HidServiceInUse());
  EXPECT_TRUE(sys::PostHidEvent(sys::HidEvent{}));
  // The post is found in the in-process record, which shows that this back end really took the
  // event.
  EXPECT_EQ(sys::testing::PostedHidEvents().size(), 1u);
}

TEST_F(HidServiceSelection, TheSwitchTakesAnyLetterCase) {
  ASSERT_TRUE(server_.Started()) << server_.Failure();
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  setenv("QV_HID_SERVICE", "InProcess", 1);
  EXPECT_FALSE(sys::IsX11HidServiceInUse());
}

TEST_F(HidServiceSelection, AskingForX11TakesTheDisplay) {
  ASSERT_TRUE(server_.Started()) << server_.Failure();
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  setenv("QV_HID_SERVICE", "X11", 1);
  EXPECT_TRUE(sys::IsX11HidServiceInUse());
}

TEST_F(HidServiceSelection, AskingForX11WithoutADisplayIsReportedAndRunsInProcess) {
  unsetenv("DISPLAY");
  setenv("QV_HID_SERVICE", "x11", 1);
  ::testing::internal::CaptureStderr();
  // The first use makes the choice and writes the report, so the capture has to begin before this
  // call and be read after it.
  EXPECT_FALSE(sys::IsX11HidServiceInUse());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QV_HID_SERVICE=x11, but DISPLAY is not set: keystrokes and mouse actions stay "
            "inside this program\n");
  EXPECT_TRUE(sys::PostHidEvent(sys::HidEvent{}));
  EXPECT_EQ(sys::testing::PostedHidEvents().size(), 1u);
}

// A stopped server's display number may go to another test's server at
// once, so the display that does not answer is one no server can have.
TEST_F(HidServiceSelection, AskingForX11OfADisplayThatDoesNotAnswerIsReported) {
  setenv("DISPLAY", "nowhere", 1);
  setenv("QV_HID_SERVICE", "x11", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(sys::IsX11HidServiceInUse());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QV_HID_SERVICE=x11, but the X display \"nowhere\" does not answer: keystrokes and "
            "mouse actions stay inside this program\n");
}

TEST_F(HidServiceSelection, AnUnknownValueIsReportedAndCountsAsAuto) {
  ASSERT_TRUE(server_.Started()) << server_.Failure();
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  setenv("QV_HID_SERVICE", "wayland", 1);
  ::testing::internal::CaptureStderr();
  // The bad value does not push the service in process: it is reported, and the automatic choice
  // then finds a display that answers.
  EXPECT_TRUE(sys::IsX11HidServiceInUse());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "QV_HID_SERVICE=\"wayland\" is none of x11, inprocess and auto; choosing the keyboard "
            "and mouse service automatically\n");
}

}  // namespace
