// The examples of docs/project-format.md, read from the document as it
// stands: each loads into the application object without a message and does
// what the document says of it, between a simulated keyboard
// ("keyboard : out") and synth ("synth : in") of the in-process MIDI
// service, with the in-process keyboard and mouse and a document opener
// that records what it is given.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/QVHighLevel.h"
#include "engine/PresetHandler.h"
#include "engine/TimerManager.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "midi/MidiManager.h"
#include "sys/hid/HidService.h"
#include "sys/testing/DocumentOpenerControl.h"
#include "sys/testing/HidServiceControl.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace apptest {
namespace {

namespace control = sys::testing;
using Bytes = std::vector<uint8_t>;

// The examples of the document: each ```ini block whose first line is
// "; example: <name>", by name.
std::map<std::string, std::string> documentExamples() {
  const std::string text = readWholeFile(QV_SOURCE_DIR "/docs/project-format.md");
  const std::string fence = "```ini\n";
  const std::string marker = "; example: ";
  std::map<std::string, std::string> examples;
  for (size_t at = text.find(fence); at != std::string::npos; at = text.find(fence, at)) {
    const size_t begin = at + fence.size();
    const size_t end = text.find("```", begin);
    if (end == std::string::npos) break;
    const std::string block = text.substr(begin, end - begin);
    if (block.starts_with(marker)) {
      examples[block.substr(marker.size(), block.find('\n') - marker.size())] = block;
    }
    at = end + 3;
  }
  return examples;
}

// The examples this file runs.
const std::set<std::string> kRunHere = {"midi",   "pattern", "rules",      "keys", "mouse",
                                        "timers", "presets", "processing", "open", "ports"};

TEST(ProjectFormatDocumentTest, EveryExampleOfTheDocumentIsRunHere) {
  std::set<std::string> documented;
  for (const auto& [name, text] : documentExamples()) documented.insert(name);
  EXPECT_EQ(documented, kRunHere);
}

class ProjectFormatExampleTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    control::UseInProcessHidService();
    keyboard_ = control::AddDevice(
        {.name = "keyboard", .model = "keyboard", .entities = {{.sources = {{"out"}}}}});
    synth_ = control::AddDevice(
        {.name = "synth", .model = "synth", .entities = {{.destinations = {{"in"}}}}});
    ASSERT_NE(keyboard_.device, 0u);
    ASSERT_NE(synth_.device, 0u);
  }

  // Starts the application with the keyboard and the synth open, then loads
  // and starts the example from the project file "example.yqvp".
  void Run(const std::string& name) {
    const std::map<std::string, std::string> examples = documentExamples();
    const auto found = examples.find(name);
    ASSERT_NE(found, examples.end()) << "docs/project-format.md has no example " << name;
    writeFile(path("example.yqvp"), found->second);
    QVHighLevel& master = Started();
    MidiManager& midi = *MidiManager::instance();
    const int input = midi.GetDevIndex("keyboard : out", true);
    const int output = midi.GetDevIndex("synth : in", false);
    ASSERT_GE(input, 0);
    ASSERT_GE(output, 0);
    midi.Open(input, true, true);
    midi.Open(output, false, true);
    Records();
    master.SetProjectFile(path("example.yqvp"));
    ASSERT_TRUE(master.LoadProject(false, false, true));
    EXPECT_EQ(Errors(), Lines{});
  }

  // Plays the message on the keyboard.
  void Play(const Bytes& message) {
    ASSERT_EQ(control::InjectFromSource(keyboard_.sources[0], {{0, message}}), sys::kMidiOk);
    ASSERT_TRUE(control::WaitUntilMidiServiceIdle());
  }
  // Everything the synth received since the last call, once it received
  // `count` messages since then (or the time ran out).
  std::vector<Bytes> Heard(size_t count) {
    std::vector<Bytes> heard;
    waitUntil([&] {
      control::WaitUntilMidiServiceIdle();
      const std::vector<control::TimedPacket> sent = control::SentTo(synth_.destinations[0]);
      heard.clear();
      for (size_t i = heardBefore_; i < sent.size(); ++i) heard.push_back(sent[i].bytes);
      return heard.size() >= count;
    });
    heardBefore_ += heard.size();
    return heard;
  }
  // Plays the message and returns what the synth received for it (count
  // messages expected).
  std::vector<Bytes> PlayAndHear(const Bytes& message, size_t count) {
    Play(message);
    return Heard(count);
  }

  // The key events posted so far: each down (+) or up (-) and its Mac key.
  static std::vector<std::pair<char, uint16_t>> PostedKeys() {
    std::vector<std::pair<char, uint16_t>> keys;
    for (const sys::HidEvent& event : control::PostedHidEvents()) {
      if (event.type == sys::kHidKeyDown) keys.emplace_back('+', event.keyCode);
      if (event.type == sys::kHidKeyUp) keys.emplace_back('-', event.keyCode);
    }
    return keys;
  }

  control::AddedDevice keyboard_, synth_;
  size_t heardBefore_ = 0;
};

TEST_F(ProjectFormatExampleTest, Midi) {
  ASSERT_NO_FATAL_FAILURE(Run("midi"));
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  EXPECT_EQ(PlayAndHear({0x90, 0x40, 0x50}, 1), (std::vector<Bytes>{{0x91, 0x4C, 0x50}}));
  EXPECT_EQ(PlayAndHear({0x91, 0x40, 0x50}, 0), (std::vector<Bytes>{}));
}

TEST_F(ProjectFormatExampleTest, Pattern) {
  ASSERT_NO_FATAL_FAILURE(Run("pattern"));
  Play({0xB0, 0x00, 0x02});
  EXPECT_EQ(PlayAndHear({0xC0, 0x05}, 2), (std::vector<Bytes>{{0xB1, 0x00, 0x02}, {0xC1, 0x05}}));
}

TEST_F(ProjectFormatExampleTest, Rules) {
  ASSERT_NO_FATAL_FAILURE(Run("rules"));
  EXPECT_EQ(PlayAndHear({0xB0, 0x01, 0x7F}, 1), (std::vector<Bytes>{{0xB0, 0x07, 0x7F}}));
  EXPECT_EQ(PlayAndHear({0xB0, 0x01, 0x05}, 0), (std::vector<Bytes>{}));
  EXPECT_EQ(PlayAndHear({0xB0, 0x01, 0x14}, 1), (std::vector<Bytes>{{0xB0, 0x07, 0x4A}}));
}

TEST_F(ProjectFormatExampleTest, Keys) {
  ASSERT_NO_FATAL_FAILURE(Run("keys"));
  control::ClearPostedHidEvents();
  Play({0x90, 0x40, 0x40});
  // Shift is a flags change around H; then E, L, L, O (Mac keys 04, 0E, 25, 1F).
  const std::vector<std::pair<char, uint16_t>> hello = {
      {'+', 0x04}, {'-', 0x04}, {'+', 0x0E}, {'-', 0x0E}, {'+', 0x25},
      {'-', 0x25}, {'+', 0x25}, {'-', 0x25}, {'+', 0x1F}, {'-', 0x1F}};
  EXPECT_TRUE(waitUntil([&] { return PostedKeys().size() >= hello.size(); }));
  EXPECT_EQ(PostedKeys(), hello);
  // F5 (Mac key 0x60) pressed on the computer's keyboard.
  EXPECT_TRUE(
      control::InjectMonitoredEvent(capturetest::keyboardEvent(sys::kEventRawKeyDown, 0x60, 0x10)));
  EXPECT_EQ(Heard(1), (std::vector<Bytes>{{0xC0, 0x05}}));
}

TEST_F(ProjectFormatExampleTest, Mouse) {
  ASSERT_NO_FATAL_FAILURE(Run("mouse"));
  control::ClearPostedHidEvents();
  Play({0xB0, 0x0A, 0x10});
  sys::HidPoint pointer;
  EXPECT_TRUE(waitUntil([&] {
    return sys::GetMouseLocation(&pointer) && pointer == sys::HidPoint{128, 300};
  })) << pointer.x
      << ", " << pointer.y;
  Play({0x90, 0x3C, 0x40});
  EXPECT_TRUE(waitUntil([] { return control::PostedHidEvents().size() >= 2; }));
  std::vector<sys::HidEventType> types;
  for (const sys::HidEvent& event : control::PostedHidEvents()) types.push_back(event.type);
  EXPECT_EQ(types, (std::vector<sys::HidEventType>{sys::kHidLeftMouseDown, sys::kHidLeftMouseUp}));
}

TEST_F(ProjectFormatExampleTest, Timers) {
  ASSERT_NO_FATAL_FAILURE(Run("timers"));
  const auto timersRunning = [] { return TTTManager::GetTransTimerManager()->GetActiveCount(); };
  Play({0x90, 0x3C, 0x40});
  EXPECT_EQ(Heard(3), (std::vector<Bytes>(3, Bytes{0x90, 0x48, 0x7F})));
  // The third firing was the last.
  EXPECT_TRUE(waitUntil([&] { return timersRunning() == 0; }));
  EXPECT_EQ(control::SentTo(synth_.destinations[0]).size(), 3u);
  // Started again, stopped before its second firing, a second later.
  Play({0x90, 0x3C, 0x40});
  EXPECT_EQ(Heard(1), (std::vector<Bytes>{{0x90, 0x48, 0x7F}}));
  Play({0x90, 0x3E, 0x40});
  EXPECT_TRUE(waitUntil([&] { return timersRunning() == 0; }));
  EXPECT_LT(control::SentTo(synth_.destinations[0]).size(), 6u);
}

TEST_F(ProjectFormatExampleTest, Presets) {
  ASSERT_NO_FATAL_FAILURE(Run("presets"));
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  // To the chorus, which says so with program change 1.
  EXPECT_EQ(PlayAndHear({0x90, 0x24, 0x40}, 1), (std::vector<Bytes>{{0xC0, 0x01}}));
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x40, 0x40}}));
  Play({0x90, 0x26, 0x40});
  EXPECT_TRUE(waitUntil([&] {
    return Master().GetPresetHandler()->GetPreset(1)->IsActive() != 0 &&
           Master().GetPresetHandler()->GetPreset(2)->IsActive() == 0;
  }));
  EXPECT_EQ(Master().GetPresetHandler()->GetPreset(0)->IsActive(), 1);
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  // C3 plays C4 later.
  EXPECT_EQ(PlayAndHear({0x90, 0x30, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3C, 0x40}}));
}

TEST_F(ProjectFormatExampleTest, Processing) {
  ASSERT_NO_FATAL_FAILURE(Run("processing"));
  // The project opened: the controllers reset.
  EXPECT_EQ(Heard(1), (std::vector<Bytes>{{0xB0, 0x79, 0x00}}));
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  Play({0x90, 0x18, 0x40});
  EXPECT_TRUE(
      waitUntil([&] { return Master().GetEngine()->GlobalTransParams().isEnabled() == 0; }));
  Play({0x90, 0x3C, 0x40});
  Play({0x90, 0x1A, 0x40});
  EXPECT_TRUE(
      waitUntil([&] { return Master().GetEngine()->GlobalTransParams().isEnabled() != 0; }));
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
}

TEST_F(ProjectFormatExampleTest, Open) {
  control::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
  ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", path("opened").c_str(), 1), 0);
  ASSERT_NO_FATAL_FAILURE(Run("open"));
  Play({0x90, 0x3C, 0x40});
  EXPECT_TRUE(waitUntil([&] { return !readFile(path("opened")).empty(); }));
  EXPECT_TRUE(control::WaitUntilStartedOpenersEnded(kTestPatience));
  EXPECT_EQ(readFile(path("opened")), path("notes/60.txt") + "\n");
}

TEST_F(ProjectFormatExampleTest, Ports) {
  ASSERT_NO_FATAL_FAILURE(Run("ports"));
  // C4 is swallowed and D4 played; the rest goes through the route.
  EXPECT_EQ(PlayAndHear({0x90, 0x3C, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x3E, 0x40}}));
  EXPECT_EQ(PlayAndHear({0x90, 0x40, 0x40}, 1), (std::vector<Bytes>{{0x90, 0x40, 0x40}}));
}

}  // namespace
}  // namespace apptest
