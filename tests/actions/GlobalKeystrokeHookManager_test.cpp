/*
 * Checks when the keyboard capture runs and what a captured key does, using an in-process keyboard
 * service instead of the system's. load() gives the engine a project, the project's triggers
 * decide whether capture starts, and press() feeds an event to the installed monitor, from where a
 * matching translator sends MIDI to the synth. Changing or closing the project brings a new
 * decision, which overrides a start or stop made by hand. Start failures are injected one at a
 * time and must be set up before the call that starts capture.
 */
#include "actions/GlobalKeystrokeHookManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/actions/KeyEngineFixture.h"

namespace {

using namespace capturetest;

constexpr char kKeyDownA[] = "KAM11000KSQ10001041";
constexpr char kKeyDownEnter[] = "KAM11000KSQ1000151C";
constexpr char kNoteOn[] = "MID1903C7F";
constexpr char kNoteOff[] = "MID1803C00";

class HookManagerTest : public KeyEngineTest {
 protected:
  void SetUp() override {
    sys::testing::UseInProcessHidService();
    KeyEngineTest::SetUp();
  }

  static GlobalKeystrokeHookManager& hook() { return GlobalKeystrokeHookManager::instance(); }
  // True when a monitor took the event, so false is the sign that nothing is capturing.
  static bool press(uint32_t keyCode, uint16_t character) {
    return sys::testing::InjectMonitoredEvent(
        keyboardEvent(sys::kEventRawKeyDown, keyCode, character));
  }
};

TEST_F(HookManagerTest, ACapturedKeyTriggersItsTranslatorAndItsMidiAction) {
  load({{kKeyDownA, kNoteOn}, {"KAM12000KSQ10001041", kNoteOff}});
  ASSERT_TRUE(hook().IsCaptureStarted());
  EXPECT_TRUE(press(0x00, 'a'));
  EXPECT_TRUE(sys::testing::InjectMonitoredEvent(keyboardEvent(sys::kEventRawKeyUp, 0x00, 'a')));
  EXPECT_EQ(waitForSynth(2), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}, {0x80, 0x3C, 0x00}}));
}

TEST_F(HookManagerTest, KeypadEnterTriggersTheNumEnterTranslator) {
  load({{kKeyDownEnter, kNoteOn}});
  EXPECT_TRUE(press(0x4C, 0x03));
  EXPECT_EQ(waitForSynth(1), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}}));
}

TEST_F(HookManagerTest, CaptureRunsOnlyWhileTheProjectHasAKeystrokeTrigger) {
  load({{"MID1B001pp", kNoteOn}});
  EXPECT_FALSE(hook().IsCaptureStarted());
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());

  TTransList* preset = project().GetPreset(0);
  auto* keys = new TTransMsg();
  keys->CreateOption(kKeyDownA, kNoteOn, "Actv01");
  keys->SetName("keys");
  // Adding to a preset of the loaded project is enough to start capture; no reload is needed, and
  // deleting the last keystroke trigger ends it again.
  ASSERT_GE(preset->Add(keys), 0);
  EXPECT_TRUE(hook().IsCaptureStarted());
  EXPECT_EQ(sys::testing::InstalledEventMonitors().size(), 1u);

  ASSERT_EQ(preset->Delete(preset->IndexOf(keys), 1), 1);
  EXPECT_FALSE(hook().IsCaptureStarted());
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
}

TEST_F(HookManagerTest, CaptureCanBeForcedOnAndOffUntilTheNextDecision) {
  load({{kKeyDownA, kNoteOn}});
  ASSERT_TRUE(hook().IsCaptureStarted());
  hook().stopKeyboardHook();
  EXPECT_FALSE(hook().IsCaptureStarted());
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  hook().stopKeyboardHook();
  EXPECT_FALSE(press(0x00, 'a'));

  // A project change decides again: the keystroke trigger starts capture.
  TTransList* preset = project().GetPreset(0);
  auto* midi = new TTransMsg();
  midi->CreateOption("MID1B001pp", kNoteOff, "Actv01");
  midi->SetName("midi");
  // The new translator has a MIDI trigger, yet adding it brings a new decision, and the keystroke
  // translator still at index 0 turns capture back on.
  ASSERT_GE(preset->Add(midi), 0);
  EXPECT_TRUE(hook().IsCaptureStarted());
  EXPECT_TRUE(press(0x00, 'a'));
  EXPECT_EQ(waitForSynth(1), (std::vector<Bytes>{{0x90, 0x3C, 0x7F}}));

  // Without a keystroke trigger capture can still be forced on, once, until
  // the next decision ends it.
  ASSERT_EQ(preset->Delete(0, 1), 1);
  EXPECT_FALSE(hook().IsCaptureStarted());
  hook().startKeyboardHook();
  // A repeated start must not install a second monitor, which would deliver each key twice.
  hook().startKeyboardHook();
  EXPECT_TRUE(hook().IsCaptureStarted());
  EXPECT_EQ(sys::testing::InstalledEventMonitors().size(), 1u);
  EXPECT_TRUE(press(0x00, 'a'));
  ASSERT_EQ(preset->Delete(preset->IndexOf(midi), 1), 1);
  EXPECT_FALSE(hook().IsCaptureStarted());
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
}

TEST_F(HookManagerTest, AFailedForcedStartIsReportedOnceLikeADecisions) {
  // Each injected failure is used up by one start. The first reports the error, the second fails
  // without a message, and the third, with no failure injected, succeeds.
  sys::testing::FailNextEventMonitorStart();
  hook().startKeyboardHook();
  EXPECT_FALSE(hook().IsCaptureStarted());
  sys::testing::FailNextEventMonitorStart();
  hook().startKeyboardHook();
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{"Error registering keystroke incoming action."}));
  hook().startKeyboardHook();
  EXPECT_TRUE(hook().IsCaptureStarted());
  // There is no keystroke trigger here whose removal would end the capture, so the test ends it.
  hook().stopKeyboardHook();
}

TEST_F(HookManagerTest, ClosingTheProjectStopsCaptureAndDropsKeys) {
  load({{kKeyDownA, kNoteOn}});
  ASSERT_TRUE(hook().IsCaptureStarted());
  project().Close();
  EXPECT_FALSE(hook().IsCaptureStarted());
  EXPECT_FALSE(press(0x00, 'a'));
}

TEST_F(HookManagerTest, AFailedStartIsReportedOnceAndRetriedSilently) {
  // The load's first notice fails to start capture; a later one starts it.
  sys::testing::FailNextEventMonitorStart();
  load({{kKeyDownA, kNoteOn}});
  EXPECT_TRUE(hook().IsCaptureStarted());
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{"Error registering keystroke incoming action."}));

  project().Close();
  ASSERT_FALSE(hook().IsCaptureStarted());
  sys::testing::FailNextEventMonitorStart();
  load({{kKeyDownA, kNoteOn}});
  EXPECT_TRUE(hook().IsCaptureStarted());
  // The count stays at one: closing the project does not reset the memory that the error was
  // shown.
  EXPECT_EQ(errors.texts().size(), 1u);
}

TEST_F(HookManagerTest, AFailureWithoutAccessAsksForIt) {
  sys::testing::SetAccessibilityEnabled(false);
  sys::testing::FailNextEventMonitorStart();
  load({{kKeyDownA, kNoteOn}});
  EXPECT_EQ(errors.texts(),
            (std::vector<std::string>{
                "Global keystroke capture not available. To enable it, go to System Preferences, "
                "Universal Access, and check 'access for assistive devices'."}));
}

TEST_F(HookManagerTest, KeysThatMatchNoTranslatorAreNeverLogged) {
  load({{kKeyDownA, kNoteOn}});
  press(0x0C, 'q');
  press(0x23, 'p');
  press(0x00, 'a');
  // The matching key is typed last, so its MIDI message shows that the two earlier keys have been
  // handled.
  waitForSynth(1);
  log.lines.WaitFor(3);
  std::vector<std::string> actions;
  for (const std::string& line : log.lines.Now())
    if (line.rfind("IN", 0) == 0 || line.rfind("OUT", 0) == 0) actions.push_back(line);
  EXPECT_EQ(actions,
            (std::vector<std::string>{"IN   00.00: Key down: A", "OUT  00.00: MIDI 90 3C 7F"}))
      << "only the matching key shows";
}

TEST_F(HookManagerTest, TheEngineMayGoWhileKeysArrive) {
  load({{kKeyDownA, kNoteOn}});
  std::atomic<bool> stop{false};
  std::thread typist([&] {
    while (!stop) press(0x00, 'a');
  });
  // Keys must be running through the engine before it is destroyed, or the two would not overlap.
  ASSERT_TRUE(waitUntil([&] { return !log.lines.Now().empty(); }));
  MidiManager::CloseAll(true);
  engine.reset();
  EXPECT_FALSE(hook().IsCaptureStarted());
  // The thread uses stop by reference and keeps typing until here, past the end of the engine; it
  // must be joined before stop goes out of scope.
  stop = true;
  typist.join();
}

}  // namespace
