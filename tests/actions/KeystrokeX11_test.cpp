// Keystrokes on the X11 back end, under a private Xvfb: what key actions
// type is checked by another client's focused window, and keys pressed by
// another client trigger translators through the engine.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/GlobalKeystrokeHookManager.h"
#include "actions/KeyAction.h"
#include "base/AutoDelete.h"
#include "keys/KeystrokeOutput.h"
#include "sys/hid/HidService.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/actions/KeyEngineFixture.h"
#include "tests/support/X11TestClients.h"
#include "tests/support/XvfbServer.h"

namespace {

using namespace capturetest;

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
  EXPECT_EQ(window.TypedText(), "!\r\x01");
  EXPECT_EQ(keys.size(), 12u);
}

TEST_F(KeystrokeX11Test, KeysHeldAtShutdownAreReleasedAndRepeatAgain) {
  qvtest::X11TestWindow window(server.DisplayName());
  qvtest::X11TestInput other(server.DisplayName());
  ASSERT_TRUE(window.IsOpen() && other.IsOpen());
  play("KAM11000KSQ10001010");  // Shift down, never up
  play("KAM11000KSQ10001041");  // A down, never up
  ASSERT_EQ(window.WaitForKeys(2).size(), 2u);
  EXPECT_FALSE(other.KeyRepeats(XK_a));
  YeloSystem::shutdown();
  const auto& keys = window.WaitForKeys(4);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_FALSE(keys[2].press);
  EXPECT_EQ(keys[2].keysym, XK_A);
  EXPECT_FALSE(keys[3].press);
  EXPECT_EQ(keys[3].keysym, XK_Shift_L);
  EXPECT_TRUE(waitUntil([&] { return other.KeyRepeats(XK_a); }));
}

// A key-down of A with repeat (after 500 ms, 10 a second) played by a note
// and let go by its note-off: another client sees A pressed at the action's
// pace only, whatever the server's own repeat (here after 200 ms, every 20
// ms, when on), and the server repeats as before once A is up.
class KeyRepeatX11Test : public KeyEngineWithKeyboardTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Started()) << server.Failure();
    ASSERT_TRUE(sys::testing::UseX11HidService(server.DisplayName()));
    KeyEngineWithKeyboardTest::SetUp();
    load({{"MID1903C7F", "KAM2110A01F4KSQ10001041"}, {"MID1803C00", "KAM12000KSQ10001041"}});
  }
  void TearDown() override {
    KeyEngineWithKeyboardTest::TearDown();
    sys::testing::UseInProcessHidService();
  }

  qvtest::XvfbServer server;
};

TEST_F(KeyRepeatX11Test, AHeldKeyRepeatsAtTheActionsPaceWhateverTheServersRepeat) {
  for (const bool serverRepeats : {true, false}) {
    SCOPED_TRACE(serverRepeats ? "xset r on" : "xset r off");
    qvtest::X11TestWindow window(server.DisplayName());
    qvtest::X11TestInput other(server.DisplayName());
    ASSERT_TRUE(window.IsOpen() && other.IsOpen());
    other.SetServerRepeat(serverRepeats, 200, 20);
    const size_t logged = log.lines.Now().size();
    playFromKeys({0x90, 0x3C, 0x7F});
    // The press and five repeats, about 1 s, then the note-off.
    const auto countPresses = [](const std::vector<qvtest::RecordedKey>& keys) {
      return std::count_if(keys.begin(), keys.end(), [](const auto& key) { return key.press; });
    };
    EXPECT_GE(countPresses(window.WaitForKeys(11)), 6);
    playFromKeys({0x80, 0x3C, 0x00});
    // Both translators have run once the log has their four lines; a round
    // trip on the service's connection then puts A's release before B.
    ASSERT_GE(log.lines.WaitFor(logged + 4).size(), logged + 4);
    sys::HidPoint pointer;
    ASSERT_TRUE(sys::GetMouseLocation(&pointer));
    other.Tap(XK_b);  // the end of what the window is to see
    std::vector<qvtest::RecordedKey> keys = window.WaitForKey(XK_b, false);
    ASSERT_GE(keys.size(), 4u);
    keys.resize(keys.size() - 2);
    ASSERT_TRUE(keys.front().press);
    ASSERT_FALSE(keys.back().press) << "A goes up";
    const long presses = countPresses(keys);
    const long held = static_cast<long>(keys.back().time - keys.front().time);
    // One press, then one every 100 ms from 500 ms on. The timer may fire
    // late, never early; the server may see the first press a little late.
    EXPECT_GE(presses, 6);
    EXPECT_LE(presses, 3 + (held - 500) / 100) << "held " << held << " ms";
    const auto repeat =
        std::find_if(keys.begin() + 1, keys.end(), [](auto& key) { return key.press; });
    ASSERT_NE(repeat, keys.end());
    EXPECT_GE(repeat->time - keys.front().time, 400u) << "the first repeat after 500 ms";
    EXPECT_EQ(other.ServerRepeats(), serverRepeats);
    EXPECT_TRUE(other.KeyRepeats(XK_a));
  }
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
  EXPECT_EQ(waitForSynth(5), (std::vector<Bytes>{{0x90, 0x3C, 0x7F},
                                                 {0x80, 0x3C, 0x00},
                                                 {0x90, 0x3C, 0x7F},
                                                 {0x80, 0x3C, 0x00},
                                                 {0x90, 0x3E, 0x7F}}));
}

TEST_F(KeystrokeX11Test, TheDefaultRepeatDelayIsTheServersThreshold) {
  // Xvfb waits 660 ms: 40 ticks of 1/60 s.
  EXPECT_EQ(DefaultKeyRepeatInitialDelay(), 666);
  EXPECT_EQ(DefaultKeyRepeatSpeed(), 33);
}

}  // namespace
