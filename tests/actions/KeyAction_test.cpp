/*
 * Tests keystroke actions from their stored text through matching and playing to the repeat
 * timers. Text is read into an action, which then either compares incoming key events with its
 * first key or plays its keys into the in-process keyboard service, where the tests read the
 * posted events back. Repeats run on timers of one shared manager and are found by a name made
 * from the key, so separate actions for the same key act on the same timer. The suppress switches
 * and the window's active state are global, and a key is held back only when the switch for its
 * direction and the active state are both set.
 */
#include "actions/KeyAction.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TimerManager.h"
#include "engine/TransActionRegistry.h"
#include "keys/KeystrokeOutput.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/HidTestPrinting.h"
#include "tests/support/RecordingLog.h"

namespace {

constexpr char kKeyA[] = "KSQ10001041";  // A down
constexpr char kHello[] = "KSQ1000C01004824821004524504C24C04C24C04F24F";

// An outgoing call whose log lines go to `log`.
struct LoggedCall {
  // The members point at each other: params at log, and call at params. A copy would still point
  // into the original, so the struct is used where it is built.
  LoggedCall() {
    params.setLogListener(&log);
    params.setLogOutgoing(1);
    call.globalParams = &params;
  }
  RecordingLog log;
  TGlobalTranslateParams params;
  _TOutgoingActionParams call;
};

// The in-process keyboard reports 30 ticks: the default delay is 500 ms.
class KeyActionTest : public ::testing::Test {
 protected:
  void SetUp() override { sys::testing::UseInProcessHidService(); }

  // Errors from reading the text pass through to the caller, which failure() uses to get their
  // messages; it returns an empty text when nothing was thrown.
  static std::unique_ptr<TTransKeyAction> action(const std::string& text, int incoming = 0) {
    auto made = std::make_unique<TTransKeyAction>(incoming);
    made->importFromString(text);
    return made;
  }

  static std::string failure(const std::string& text) {
    try {
      action(text);
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  static size_t keyDowns() {
    size_t downs = 0;
    for (const sys::HidEvent& event : sys::testing::PostedHidEvents())
      if (event.type == sys::kHidKeyDown) ++downs;
    return downs;
  }

  static TTTManager& timers() { return *TTTManager::GetTransTimerManager(); }
};

TEST_F(KeyActionTest, DefaultsComeFromTheKeyboard) {
  // 30 ticks of a sixtieth of a second are 500 ms. A repeat counts as custom as soon as either its
  // delay or its speed differs from the default.
  EXPECT_EQ(DefaultKeyRepeatInitialDelay(), 500);
  EXPECT_EQ(DefaultKeyRepeatSpeed(), 33);
  EXPECT_EQ(isCustomRepeat(500, 33), 0);
  EXPECT_EQ(isCustomRepeat(501, 33), 1);
  EXPECT_EQ(isCustomRepeat(500, 10), 1);
  TTransKeyAction fresh(0);
  EXPECT_EQ(fresh.getRepeatDelay(), 500);
  EXPECT_EQ(fresh.getRepeatSpeed(), 33);
  EXPECT_EQ(fresh.exportToString(), "");  // no keys
  EXPECT_EQ(fresh.getDisplayText(), "Keystroke: ");
}

// After KAM1 or KAM2 come the kind (0 keystroke, 1 key down, 2 key up) and the repeat flag. KAM2
// adds the speed and the delay in hex: in KAM2110A01F4, 0A is 10 per second and 01F4 is 500 ms.
// That prefix has 12 characters and KSQ10001041 has 11, which makes the 23 consumed.
TEST_F(KeyActionTest, StoredFormsReadBackWithTheirDisplayTexts) {
  struct Case {
    std::string stored;
    int consumed;
    std::string exported;
    std::string display;
  };
  // KSQ1 is followed by a four-digit hex count and three characters per key: 000C is 12, so this
  // sequence is 4 + 4 + 36 = 44 characters long.
  const std::string hello = kHello;
  // The bare forms KSQ1 and Key are read as a keystroke without repeat. In KAM2112101F4 the speed
  // 21 is 33 in decimal and 01F4 is 500, both defaults, so the export uses the short KAM1 form.
  const Case cases[] = {
      {"KAM10000" + hello, 8 + 44, "KAM10000" + hello, "Keystroke: Shift(H )E L L O "},
      {"KAM11100KSQ10001041", 19, "KAM11100KSQ10001041", "Key down: A [repeat active]"},
      {"KAM11000KSQ10001041", 19, "KAM11000KSQ10001041", "Key down: A"},
      {"KAM2110A01F4KSQ10001041", 23, "KAM2110A01F4KSQ10001041",
       "Key down: A [repeat delay 500ms, speed 10 c/s]"},
      // A repeat with the default values is stored without them.
      {"KAM2112101F4KSQ10001041", 23, "KAM11100KSQ10001041", "Key down: A [repeat active]"},
      // Only a repeating key down keeps its values.
      {"KAM2100A01F4KSQ10001041", 23, "KAM11000KSQ10001041", "Key down: A"},
      // A key-up action holds one press.
      {"KAM12000KSQ10002041241", 22, "KAM12000KSQ10001041", "Key up: A"},
      {"KSQ10001041tail", 11, "KAM10000KSQ10001041", "Keystroke: A"},
      {"Key 041241", 10, "KAM10000KSQ10002041241", "Keystroke: A "},
      {"KAM10000KSQ1000151C", 19, "KAM10000KSQ1000151C", "Keystroke: Num Enter"},
  };
  for (const Case& c : cases) {
    TTransKeyAction read(0);
    EXPECT_EQ(read.importFromString(c.stored), c.consumed) << c.stored;
    EXPECT_EQ(read.exportToString(), c.exported) << c.stored;
    EXPECT_EQ(read.getDisplayText(), c.display) << c.stored;
  }
}

// The stored form holds the speed to 1 to 255 and the delay to 0 to 60000. So 300 and 70000 become
// FF and EA60, and 0 and -5 become 01 and 0000.
TEST_F(KeyActionTest, ExportClampsTheRepeatValues) {
  TTransKeyAction down(0);
  down.importFromString("KAM11100KSQ10001041");
  down.setRepeatDelay(70000);
  down.setRepeatSpeed(300);
  EXPECT_EQ(down.exportToString(), "KAM211FFEA60KSQ10001041");
  down.setRepeatSpeed(0);
  down.setRepeatDelay(-5);
  EXPECT_EQ(down.exportToString(), "KAM211010000KSQ10001041");
  TKeySequence keys;
  keys.ImportFromString(kKeyA);
  EXPECT_EQ(getKeyActionExportStringSimple(katKeyDown, &keys), "KAM11000KSQ10001041");
  EXPECT_EQ(getKeyActionExportString(katKeyDown, nullptr, 1, 5, 5), "");
  down.setKeyActionType(static_cast<TTransKeyActionType>(5));
  EXPECT_EQ(down.getDisplayText(), "");
}

// The rows fail on, in turn, a speed of 00, a delay that is not hex, the kind 3, no kind at all,
// no keys, a count of 2 with one key present, and a foreign code.
TEST_F(KeyActionTest, BrokenStoredFormsThrowTheirTexts) {
  EXPECT_EQ(failure("KAM2110001F4KSQ10001041"), "Illegal key repeat values");
  EXPECT_EQ(failure("KAM2110AZZZZKSQ10001041"), "Illegal key repeat values");
  EXPECT_EQ(failure("KAM13000KSQ10001041"), "Undefined type of Key Action");
  EXPECT_EQ(failure("KAM1"), "Undefined type of Key Action");
  EXPECT_EQ(failure("KAM11000"), "The String is not a Key Sequence!");
  EXPECT_EQ(failure("KAM11000KSQ10002041"), "The String is not a Key Sequence!");
  EXPECT_EQ(failure("Mse10100"), "The String is not a Key Sequence!");
}

TEST_F(KeyActionTest, TheRegistryMakesKeyActionsForEveryCode) {
  for (const char* stored : {"KAM10000KSQ10001041", "KAM2110A01F4KSQ10001041", kKeyA, "Key 041"}) {
    std::unique_ptr<TTransAction> made(CreateTransAction(stored, 0));
    ASSERT_NE(dynamic_cast<TTransKeyAction*>(made.get()), nullptr) << stored;
    EXPECT_EQ(made->getActionType(), ttKeystroke);
    EXPECT_EQ(made->getOutgoingContext(), 1);
    EXPECT_EQ(made->getProperties(), 3);
  }
  auto copy = std::unique_ptr<TTransAction>(action("KAM2110A01F4KSQ10001041")->clone());
  EXPECT_EQ(copy->exportToString(), "KAM2110A01F4KSQ10001041");
}

// The name ends with the virtual key in hex and a digit for the extended flag: A is 41 and 0, Num
// Enter is 100 and 1, Up is 26 and 1. An action without keys has no timer name.
TEST_F(KeyActionTest, TheRepeatTimerIsNamedAfterTheKey) {
  EXPECT_EQ(action("KAM11100KSQ10001041")->KeyRepeatTimerName(), " InternalTimer410");
  EXPECT_EQ(action("KAM11100KSQ1000151C")->KeyRepeatTimerName(), " InternalTimer1001");
  EXPECT_EQ(action("KAM11100KSQ10001126")->KeyRepeatTimerName(), " InternalTimer261");
  EXPECT_EQ(TTransKeyAction(0).KeyRepeatTimerName(), "");
}

// A sequence is matched by its first key, here A of two. A whole keystroke accepts repeated key
// downs, a key-down trigger only the first press, and a key-up trigger only the release.
TEST_F(KeyActionTest, TriggersMatchByKindAndFirstKey) {
  struct Case {
    const char* trigger;
    KeyData key;
    int matches;
  };
  auto record = [](uint16_t vk, int down, int repeated) {
    KeyData data;
    data.vk = vk;
    data.down = down;
    data.repeated = repeated;
    return data;
  };
  const Case cases[] = {
      {"KAM10000KSQ10002041241", record(0x41, 1, 0), 1},
      {"KAM10000KSQ10002041241", record(0x41, 1, 1), 1},  // a repeat too
      {"KAM10000KSQ10002041241", record(0x41, 0, 0), 0},
      {"KAM11000KSQ10001041", record(0x41, 1, 0), 1},
      {"KAM11000KSQ10001041", record(0x41, 1, 1), 0},
      {"KAM12000KSQ10001041", record(0x41, 0, 0), 1},
      {"KAM12000KSQ10001041", record(0x41, 1, 0), 0},
      {"KAM11000KSQ10001041", record(0x42, 1, 0), 0},
      {"KAM11000KSQ10001126", record(0x26, 1, 0), 0},  // Up is extended
      {"KAM11000KSQ1000151C",
       [] {
         // Num Enter is stored as 1C but arrives as the key 256 with the extended flag.
         KeyData enter;
         enter.vk = 256;
         enter.extended = 1;
         enter.down = 1;
         return enter;
       }(),
       1},
  };
  for (const Case& c : cases) {
    auto trigger = action(c.trigger, 1);
    TIncomingActionParams event{};
    event.type = ttKeystroke;
    event.keyData = c.key;
    EXPECT_EQ(trigger->matches(event), c.matches) << c.trigger << " " << c.key.toString();
  }
  TIncomingActionParams event{};
  event.keyData = record(0x41, 1, 0);
  EXPECT_EQ(TTransKeyAction(1).matches(event), 0);
}

TEST_F(KeyActionTest, OnlyAMatchIsLogged) {
  RecordingLog log;
  TGlobalTranslateParams params;
  params.setLogListener(&log);
  params.setLogIncoming(1);
  auto trigger = action("KAM11000KSQ10001041", 1);
  TIncomingActionParams event{};
  event.globalParams = &params;
  event.keyData.vk = 0x51;  // Q: no match
  event.keyData.down = 1;
  trigger->matches(event);
  event.keyData.vk = 0x41;
  trigger->matches(event);
  EXPECT_EQ(log.in, (std::vector<std::string>{"Key down: A"}));
}

TEST_F(KeyActionTest, TheSuppressInSwitchHidesKeysWhileTheWindowIsActive) {
  auto trigger = action("KAM11000KSQ10001041", 1);
  TIncomingActionParams event{};
  event.keyData.vk = 0x41;
  event.keyData.down = 1;
  // The switch alone hides nothing, and neither does an active window with the switch off.
  SetSuppressKeyInWhenActive(1);
  EXPECT_EQ(trigger->matches(event), 1);
  SetApplicationActiveKeys(1);
  EXPECT_EQ(trigger->matches(event), 0);
  SetSuppressKeyInWhenActive(0);
  EXPECT_EQ(trigger->matches(event), 1);
  EXPECT_EQ(GetSuppressKeyInWhenActive(), 0);
  EXPECT_EQ(GetSuppressKeyOutWhenActive(), 1);
}

TEST_F(KeyActionTest, ExecutePlaysTheKindAndLogsTheKeys) {
  LoggedCall logged;
  RecordingLog& log = logged.log;
  _TOutgoingActionParams& call = logged.call;

  EXPECT_EQ(action(kHello)->execute(call), 1);
  EXPECT_EQ(keyDowns(), 5u);
  sys::testing::ClearPostedHidEvents();
  EXPECT_EQ(action("KAM11000KSQ10001041")->execute(call), 1);
  EXPECT_EQ(action("KAM12000KSQ10001041")->execute(call), 1);
  EXPECT_EQ(sys::testing::PostedHidEvents().size(), 2u);
  EXPECT_EQ(TTransKeyAction(0).execute(call), 0);  // no keys, no line
  EXPECT_EQ(log.out, (std::vector<std::string>{"Shift(H )E L L O ", "A", "A"}));
  EXPECT_EQ(log.outTypes[0], ttKeystroke);
}

TEST_F(KeyActionTest, KeysTheServiceRefusesAreLoggedAsNotSentAndFail) {
  LoggedCall logged;
  RecordingLog& log = logged.log;
  _TOutgoingActionParams& call = logged.call;
  // A whole sequence, a key down and a key up: each with one post refused.
  for (const char* stored : {kHello, "KAM11000KSQ10001041", "KAM12000KSQ10001041"}) {
    // The failure is spent on one post, so for the long sequence a single refused event among many
    // is enough to make execute() return 0.
    sys::testing::FailNextHidPost();
    EXPECT_EQ(action(stored)->execute(call), 0) << stored;
  }
  EXPECT_EQ(log.out, (std::vector<std::string>{
                         "Shift(H )E L L O  [not sent]",
                         "A [not sent]",
                         "A [not sent]",
                     }));
  // The refusals of one call do not count against the next.
  EXPECT_EQ(action(kKeyA)->execute(call), 1);
  EXPECT_EQ(log.out.back(), "A");
}

TEST_F(KeyActionTest, TheSuppressOutSwitchPlaysNothingWhileTheWindowIsActive) {
  LoggedCall logged;
  RecordingLog& log = logged.log;
  _TOutgoingActionParams& call = logged.call;
  // The output switch is on by default, so the active window is enough to stop the keys.
  SetApplicationActiveKeys(1);
  EXPECT_EQ(action(kKeyA)->execute(call), 0);
  EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
  EXPECT_EQ(log.out, (std::vector<std::string>{"A : keystroke suppressed (main window active)"}));
  SetSuppressKeyOutWhenActive(0);
  EXPECT_EQ(action(kKeyA)->execute(call), 1);
  EXPECT_EQ(keyDowns(), 1u);
}

TEST_F(KeyActionTest, AKeyDownRepeatsUntilAKeyUpOfTheSameKey) {
  _TOutgoingActionParams call;
  auto down = action("KAM11100KSQ10001041");  // at 1000 c/s: every 1 ms
  down->setRepeatSpeed(1000);
  down->setRepeatDelay(0);
  EXPECT_EQ(down->execute(call), 1);
  ASSERT_TRUE(waitUntil([] { return keyDowns() >= 4; }));
  // Another action's key up of A ends the repeat of A.
  EXPECT_EQ(action("KAM12000KSQ10001041")->execute(call), 1);
  EXPECT_EQ(timers().GetActiveCount(), 0);
  const std::vector<sys::HidEvent> posted = sys::testing::PostedHidEvents();
  // A repeat that slipped in after the stop would be the last event instead of the key up.
  EXPECT_EQ(posted.back().type, sys::kHidKeyUp);
  EXPECT_EQ(posted.back().keyCode, 0x00);
}

TEST_F(KeyActionTest, ASecondKeyDownRestartsTheOneTimerOfTheKey) {
  _TOutgoingActionParams call;
  auto first = action("KAM11100KSQ10001041");
  auto second = action("KAM11100KSQ10001041");
  first->execute(call);
  second->execute(call);
  EXPECT_EQ(timers().GetActiveCount(), 1);
  first.reset();  // stops the repeat of A, as its timer is named after A
  EXPECT_EQ(timers().GetActiveCount(), 0);
}

TEST_F(KeyActionTest, ASpeedOfZeroBecomesOneAndAboveAThousandStillRepeats) {
  _TOutgoingActionParams call;
  auto slow = action("KAM11100KSQ10001041");
  // Zero is kept by the setter and raised to 1 by execute(), since zero repeats a second would
  // give no interval for the timer.
  slow->setRepeatSpeed(0);
  slow->execute(call);
  EXPECT_EQ(slow->getRepeatSpeed(), 1);
  EXPECT_EQ(timers().GetActiveCount(), 1);
  slow.reset();

  sys::testing::ClearPostedHidEvents();
  auto fast = action("KAM11100KSQ10001042");  // B
  // At 5000 a second the interval is 0.2 ms, which whole milliseconds would turn into 0; the key
  // must repeat all the same.
  fast->setRepeatSpeed(5000);
  fast->setRepeatDelay(0);
  fast->execute(call);
  EXPECT_TRUE(waitUntil([] { return keyDowns() >= 4; }));
}

TEST_F(KeyActionTest, AnActionDestroyedWhileRepeatingStopsItsTimerFirst) {
  _TOutgoingActionParams call;
  // Repeated rounds let the destruction fall at different moments of a timer tick.
  for (int round = 0; round < 20; ++round) {
    sys::testing::ClearPostedHidEvents();
    auto down = action("KAM11100KSQ10001041");
    down->setRepeatSpeed(1000);
    down->setRepeatDelay(0);
    down->execute(call);
    ASSERT_TRUE(waitUntil([] { return keyDowns() >= 3; }));
    // A name worked out from the current keys would now be that of B, so the action has to end the
    // timer it started under A.
    if (round % 2 == 1) {
      // Renamed while repeating: the repeat still belongs to this action.
      down->importFromString("KAM11100KSQ10001042");
    }
    down.reset();
    EXPECT_EQ(timers().GetActiveCount(), 0) << round;
  }
}

}  // namespace
