// The example project of the demo (tools/demo/example.yqvp) between a
// simulated keyboard and a simulated synth of the in-process MIDI service:
// what a sloppy or hostile device sends comes out of its translators, and
// out of a thru route, as well-formed MIDI only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ErrorMessage.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/SimulatedKeysAndSynth.h"

namespace {

namespace control = sys::testing;
using Bytes = std::vector<uint8_t>;

// These names label the simulated ports and are also the alias names looked up when the thru route
// is added, so both uses must stay equal.
constexpr char kKeyboard[] = "Demo Keyboard";
constexpr char kSynth[] = "Demo Synth";

class ExampleProjectMidiTest : public ::testing::Test {
 protected:
  // The simulated ports are added before the engine is created and opened before the project
  // loads. The final wait lets the MIDI service come to rest, so activity from the set-up does not
  // mix with the first Play.
  void SetUp() override {
    ASSERT_TRUE(devices_.Add(kKeyboard, kSynth));
    engine_ = std::make_unique<TTransEngine>();
    MidiManager& manager = *MidiManager::instance();
    manager.SetSuspended(false);
    ASSERT_TRUE(devices_.OpenInMidiManager());
    RecordingErrorHandler errors;
    ASSERT_EQ(1, engine_->GetPresetHandler()->Load(QV_SOURCE_DIR "/tools/demo/example.yqvp",
                                                   &errors, 0, 1));
    EXPECT_TRUE(errors.texts().empty());
    ASSERT_TRUE(control::WaitUntilMidiServiceIdle());
  }

  void TearDown() override {
    // Devices are closed while the engine still exists; the reverse order would leave them open
    // across its destruction.
    MidiManager::CloseAll(true);
    engine_.reset();
  }

  // Plays the bytes as one packet and returns the messages the synth
  // received for them, packet by packet.
  std::vector<Bytes> Play(const Bytes& bytes) { return devices_.Play({bytes}); }

  SimulatedKeysAndSynth devices_;
  std::unique_ptr<TTransEngine> engine_;
};

TEST_F(ExampleProjectMidiTest, NoStatusByteOfTheInputLandsInADataByteOfTheOutput) {
  struct Case {
    const char* what;
    Bytes in;
    std::vector<Bytes> out;
  };
  // The rows form one continuous input stream, so their order matters: the third row ends in a
  // lone 0x90, and the fourth sends only the data bytes 0x3C 0x40 that complete it. Expected
  // values follow the project's translators: note 0x3C becomes 0x3E, two semitones up, controller
  // 1 becomes controller 7 with its value kept, and the last pair moves from 0xB0 0xC0 to 0xB1
  // 0xC1. The interleaved 0xF8 and 0xFE do not show up in the output.
  const Case cases[] = {
      {"a timing clock between a note's bytes: the note transposed whole",
       {0x90, 0x3C, 0xF8, 0x64},
       {{0x90, 0x3E, 0x64}}},
      {"a timing clock between a controller's bytes: the volume from the whole controller",
       {0xB0, 0x01, 0xF8, 0x7F},
       {{0xB0, 0x07, 0x7F}}},
      {"a note cut short by the next status: nothing", {0x90, 0x3C, 0x90}, {}},
      {"the note that status begins, completed by the next packet",
       {0x3C, 0x40},
       {{0x90, 0x3E, 0x40}}},
      {"running status across a real-time byte",
       {0x90, 0x3C, 0x10, 0xFE, 0x3C, 0x00},
       {{0x90, 0x3E, 0x10}, {0x90, 0x3E, 0x00}}},
      {"a pattern over two messages with a clock between them",
       {0xB0, 0x00, 0x02, 0xF8, 0xC0, 0x05},
       {{0xB1, 0x00, 0x02}, {0xC1, 0x05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.out, Play(c.in));
  }
}

TEST_F(ExampleProjectMidiTest, AThruRouteReceivesOnlyWholeMessages) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  // A result of zero or more means the route exists; without it the Play calls below would have no
  // path to the synth for untranslated messages.
  ASSERT_GE(
      TMidiRouter::instance()->AddRoute(aliases->GetAliasByName(kKeyboard, aliasMidiIn, false),
                                        aliases->GetAliasByName(kSynth, aliasMidiOut, false)),
      0);
  // The clock comes out first because the note is complete only when 0x5A arrives after it.
  EXPECT_EQ((std::vector<Bytes>{{0xF8}, {0x90, 0x40, 0x5A}}), Play({0x90, 0x40, 0xF8, 0x5A}))
      << "a note no translator takes goes thru whole, the clock on its own";
  EXPECT_EQ((std::vector<Bytes>{{0xF0, 0x01}, {0xFE}, {0x02, 0xF7}}),
            Play({0xF0, 0x01, 0xFE, 0x02, 0xF7}))
      << "system exclusive goes thru in its parts around the real-time byte";
  // Neither message is complete: the note-off lacks its second data byte when 0xB0 cuts it short,
  // and 0xB0 has no data yet, so nothing is sent.
  EXPECT_EQ((std::vector<Bytes>{}), Play({0x80, 0x40, 0xB0}));
}

}  // namespace
