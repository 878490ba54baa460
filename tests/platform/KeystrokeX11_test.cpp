// Keystrokes on the X11 back end, under a private Xvfb: what key actions
// type is checked by another client's focused window, and keys pressed by
// another client trigger translators through the engine.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "platform/GlobalKeystrokeHookManager.h"
#include "platform/KeyAction.h"
#include "platform/KeystrokeOutput.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/platform/KeyEngineFixture.h"
#include "tests/sys/X11TestClients.h"
#include "tests/sys/XvfbServer.h"

namespace {

using namespace capturetest;

// The order of set-up matters: the X server must run before the HID service is pointed at its
// display, and the base fixture comes last. Tear-down takes the base fixture down first. The
// server is a member, so it outlives both steps.
class KeystrokeX11Test : public KeyEngineTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Failure();
    ASSERT_TRUE(sys::testing::UseX11HidService(server.DisplayName()));
    KeyEngineTest::SetUp();
  }
  void TearDown() override {
    KeyEngineTest::TearDown();
    sys::testing::UseInProcessHidService();
  }

  // A failed assertion in here ends only this helper; the calling test still runs on.
  static void play(const std::string& stored) {
    TTransKeyAction action(0);
    action.importFromString(stored);
    _TOutgoingActionParams call;
    ASSERT_EQ(action.execute(call), 1) << stored;
  }

  qvtest::XvfbServer server;
};

std::vector<KeySym> pressed(const std::vector<qvtest::RecordedKey>& keys) {
  std::vector<KeySym> symbols;
  for (const auto& key : keys)
    if (key.press) symbols.push_back(key.keysym);
  return symbols;
}

TEST_F(KeystrokeX11Test, HelloIsTypedIntoTheFocusedWindow) {
  qvtest::X11TestWindow window(server.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  // The recorded symbol depends on the modifiers held, so Shift has to be up again before the
  // second letter, or XK_E would arrive in place of XK_e. Six keys, each down and up, make the 12
  // records.
  play("KAM10000KSQ1000C01004824821004524504C24C04C24C04F24F");
  const auto& keys = window.WaitForKeys(12);
  EXPECT_EQ(pressed(keys), (std::vector<KeySym>{XK_Shift_L, XK_H, XK_e, XK_l, XK_l, XK_o}));
  EXPECT_EQ(keys.size(), 12u);
  EXPECT_EQ(window.TypedText(), "Hello");
}

TEST_F(KeystrokeX11Test, ModifiedAndExtendedKeysReachTheWindow) {
  qvtest::X11TestWindow window(server.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  // Shift+1, Up, keypad Enter, Right Ctrl+A.
  play("KAM10000KSQ1000C01003123121012632651C71C1A30412413A3");
  const auto& keys = window.WaitForKeys(12);
  EXPECT_EQ(pressed(keys),
            (std::vector<KeySym>{XK_Shift_L, XK_exclam, XK_Up, XK_KP_Enter, XK_Control_R, XK_a}));
  // Shift changes the symbol seen, so Shift+1 is XK_exclam, while Ctrl leaves XK_a as it is and
  // shows only in the text, as \x01. Shift and Up add no text.
  EXPECT_EQ(window.TypedText(), "!\r\x01");
  EXPECT_EQ(keys.size(), 12u);
}

TEST_F(KeystrokeX11Test, AModifierHeldAtShutdownIsReleased) {
  qvtest::X11TestWindow window(server.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  play("KAM11000KSQ10001010");  // Shift down, never up
  // The press must have arrived before the shutdown, so that the second record is the release that
  // the shutdown sends.
  ASSERT_EQ(window.WaitForKeys(1).size(), 1u);
  YeloSystem::shutdown();
  const auto& keys = window.WaitForKeys(2);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys[1].press);
  EXPECT_EQ(keys[1].keysym, XK_Shift_L);
}

TEST_F(KeystrokeX11Test, KeysOfAnotherClientTriggerTranslators) {
  load({{"KAM11000KSQ10001041", "MID1903C7F"},
        {"KAM12000KSQ10001041", "MID1803C00"},
        {"KAM11000KSQ1000151C", "MID1903E7F"}});
  ASSERT_TRUE(GlobalKeystrokeHookManager::instance().IsCaptureStarted());
  qvtest::X11TestInput other(server.DisplayName());
  ASSERT_TRUE(other.IsOpen());
  other.Tap(XK_a);
  other.Key(XK_Shift_L, true);
  other.Tap(XK_a);  // a capital A is the same key
  other.Key(XK_Shift_L, false);
  other.Tap(XK_KP_Enter);
  // The key a gives one message on press and one on release, and is tapped twice; keypad Enter
  // gives one on press: 2 + 2 + 1 = 5. Shift and the release of Enter have no translator.
  EXPECT_EQ(waitForSynth(5), (std::vector<Bytes>{{0x90, 0x3C, 0x7F},
                                                 {0x80, 0x3C, 0x00},
                                                 {0x90, 0x3C, 0x7F},
                                                 {0x80, 0x3C, 0x00},
                                                 {0x90, 0x3E, 0x7F}}));
}

// 660 ms is 39.6 ticks, counted as 40, and 40 * 1000 / 60 is 666 in whole milliseconds.
TEST_F(KeystrokeX11Test, TheDefaultRepeatDelayIsTheServersThreshold) {
  // Xvfb waits 660 ms: 40 ticks of 1/60 s.
  EXPECT_EQ(DefaultKeyRepeatInitialDelay(), 666);
  EXPECT_EQ(DefaultKeyRepeatSpeed(), 33);
}

}  // namespace
