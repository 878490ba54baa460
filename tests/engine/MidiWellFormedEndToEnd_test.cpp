// Translators between a simulated keyboard and a simulated synth of the
// in-process MIDI service, whose variables would carry a status byte into a
// data byte of the output, a value of 128 or more into a data byte, or a data
// value, or a status byte the bytes after it do not fit, to where a message
// begins: what reaches the synth is well-formed MIDI or nothing, and each
// translator that had to limit or hold back a value says so once. Invalid
// input (undefined status bytes, a lone end of system exclusive, data bytes
// with no status) reaches neither a translator nor a thru route; the input
// counts it. The rest of a system-exclusive message in parts goes where its
// head went, to a translator or to the thru route.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ErrorMessage.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiDevice.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/ErrorRecorders.h"
#include "tests/support/IniLines.h"
#include "tests/support/SimulatedKeysAndSynth.h"

namespace {

namespace control = sys::testing;
using Bytes = std::vector<uint8_t>;

constexpr char kKeyboard[] = "Test Keyboard";
constexpr char kSynth[] = "Test Synth";

const std::vector<std::string> kProject = {
    "[Preset.0]",
    "Name=Values",
    "Active=1",
    "Name0=Sysex then a byte",
    "Incoming0=MID1F043ppF7qq",
    "Outgoing0=MID190ppqq",
    "Options0=Actv01Stop00OutO00",
    "Name1=Controller plus one",
    "Incoming1=MID1B005pp",
    "Outgoing1=MID1B006pp",
    "Options1=Actv01Stop00OutO00StMa00000001pp=pp+1",
    "Name2=Controller minus 100",
    "Incoming2=MID1B008pp",
    "Outgoing2=MID1B009qq",
    "Options2=Actv01Stop00OutO00StMa00000001qq=pp-100",
    "Name3=Sysex doubled",
    "Incoming3=MID1F044ppF7",
    "Outgoing3=MID1F045qqF7",
    "Options3=Actv01Stop00OutO00StMa00000001qq=pp*2",
    "Name4=Status from a value",
    "Incoming4=MID1A0ppqq",
    "Outgoing4=MID1rrqq40",
    "Options4=Actv01Stop00OutO00StMa00000001rr=pp+64",
    "[Project]",
    "Version=2",
    "DefaultInPorts=MIDA0001000DTest Keyboard",
    "DefaultOutPorts=MIDA0001000ATest Synth",
};

class MidiWellFormedEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(devices_.Add(kKeyboard, kSynth));
    engine_ = std::make_unique<TTransEngine>();
    MidiManager& manager = *MidiManager::instance();
    manager.SetSuspended(false);
    ASSERT_TRUE(devices_.OpenInMidiManager());
    input_ = manager.GetMidiInputByIndex(manager.GetDevIndex(kKeyboard, true));
    ASSERT_NE(nullptr, input_);
    RecordingErrorHandler loading;
    TMemIniFile ini = iniFromLines(Project());
    ASSERT_EQ(1, engine_->GetPresetHandler()->LoadFromIni(ini, "values.yqvp", &loading, 0, 1));
    EXPECT_TRUE(loading.texts().empty());
    ASSERT_TRUE(control::WaitUntilMidiServiceIdle());
    SetGlobalErrorHandler(&errors_);
  }

  void TearDown() override {
    SetGlobalErrorHandler(nullptr);
    MidiManager::CloseAll(true);
    engine_.reset();
  }

  virtual const std::vector<std::string>& Project() const { return kProject; }
  // From the keyboard to the synth.
  void AddThruRoute() const {
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    ASSERT_GE(
        TMidiRouter::instance()->AddRoute(aliases->GetAliasByName(kKeyboard, aliasMidiIn, false),
                                          aliases->GetAliasByName(kSynth, aliasMidiOut, false)),
        0);
  }

  SimulatedKeysAndSynth devices_;
  std::unique_ptr<TTransEngine> engine_;
  TMidiInputBase* input_ = nullptr;
  RecordingErrorHandler errors_;
};

TEST_F(MidiWellFormedEndToEndTest, VariablesNeverMakeMalformedMidi) {
  struct Case {
    const char* what;
    std::vector<Bytes> in;
    std::vector<Bytes> out;
  };
  const Case cases[] = {
      {"a lone end of system exclusive is no message to complete the pattern with",
       {{0xF0, 0x43, 0x01, 0xF7}, {0xF7}},
       {}},
      {"an end of system exclusive is no data byte of its body, nor is an undefined status",
       {{0xF0, 0x43, 0xF7}, {0xF4}, {0xF7}},
       {}},
      {"nor in the other order", {{0xF0, 0x43, 0xF7}, {0xF7}, {0xF4}}, {}},
      {"a status byte taken where a message begins is limited in a data byte",
       {{0xF0, 0x43, 0x01, 0xF7}, {0xF6}},
       {{0x90, 0x01, 0x7F}}},
      {"a rule that goes past 127 is limited to 127", {{0xB0, 0x05, 0x7F}}, {{0xB0, 0x06, 0x7F}}},
      {"the same again is limited again", {{0xB0, 0x05, 0x7F}}, {{0xB0, 0x06, 0x7F}}},
      {"a rule within the range is sent as it is", {{0xB0, 0x05, 0x10}}, {{0xB0, 0x06, 0x11}}},
      {"a negative value is limited to 0", {{0xB0, 0x08, 0x10}}, {{0xB0, 0x09, 0x00}}},
      {"a system-exclusive body is limited alike",
       {{0xF0, 0x44, 0x50, 0xF7}},
       {{0xF0, 0x45, 0x7F, 0xF7}}},
      {"a system-exclusive body within the range",
       {{0xF0, 0x44, 0x20, 0xF7}},
       {{0xF0, 0x45, 0x40, 0xF7}}},
      {"a status byte from a value where a message begins",
       {{0xA0, 0x50, 0x11}},
       {{0x90, 0x11, 0x40}}},
      {"a data value where a message begins holds the message back", {{0xA0, 0x10, 0x11}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.out, devices_.Play(c.in));
    // A note no pattern takes ends any match in progress.
    EXPECT_EQ(std::vector<Bytes>{}, devices_.Play({{0x80, 0x00, 0x00}}));
  }
  const std::string limited = " does not fit a MIDI data byte (0 to 127) and is sent as ";
  const std::string held =
      " is no MIDI status byte where a message begins; the message is not sent.";
  const std::string once = " This is reported once per translator.";
  EXPECT_EQ((std::vector<std::string>{
                "MIDI output of translator 'Sysex then a byte' in preset 'Values': qq = 246" +
                    limited + "127." + once,
                "MIDI output of translator 'Controller plus one' in preset 'Values': pp = 128" +
                    limited + "127." + once,
                "MIDI output of translator 'Controller minus 100' in preset 'Values': qq = -84" +
                    limited + "0." + once,
                "MIDI output of translator 'Sysex doubled' in preset 'Values': qq = 160" + limited +
                    "127." + once,
                "MIDI output of translator 'Status from a value' in preset 'Values': rr = 80" +
                    held + once,
            }),
            errors_.texts());
}

TEST_F(MidiWellFormedEndToEndTest, InvalidInputReachesNoTranslatorNorThruRoute) {
  AddThruRoute();
  struct Case {
    const char* what;
    std::vector<Bytes> in;
    std::vector<Bytes> out;
    uint64_t ignored;
  };
  const Case cases[] = {
      {"the undefined system-common status bytes", {{0xF4}, {0xF5}}, {}, 2},
      {"the undefined real-time status bytes", {{0xF9}, {0xFD}}, {}, 2},
      {"a lone end of system exclusive", {{0xF7}}, {}, 1},
      {"data bytes after an undefined status", {{0xF4, 0x10, 0x20}, {0xF5, 0x01}}, {}, 5},
      {"an undefined real-time byte inside a message",
       {{0x90, 0x3C, 0xF9, 0x7F}},
       {{0x90, 0x3C, 0x7F}},
       1},
      {"an undefined real-time byte inside system exclusive",
       {{0xF0, 0x01, 0xFD, 0x02, 0xF7}},
       {{0xF0, 0x01}, {0x02, 0xF7}},
       1},
      {"an undefined status ends running status",
       {{0x90, 0x3C, 0x7F, 0xF4, 0x3E, 0x7F}},
       {{0x90, 0x3C, 0x7F}},
       3},
      {"an undefined status ends system exclusive",
       {{0xF0, 0x43, 0x10, 0xF5, 0x11, 0xF7}},
       {{0xF0, 0x43, 0x10}},
       3},
      {"a lone end of system exclusive after one that a pattern gathers",
       {{0xF0, 0x43, 0x01, 0xF7}, {0xF7}},
       {{0xF0, 0x43, 0x01, 0xF7}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = input_->GetIgnoredByteCount();
    EXPECT_EQ(c.out, devices_.Play(c.in));
    EXPECT_EQ(c.ignored, input_->GetIgnoredByteCount() - before);
    EXPECT_EQ((std::vector<Bytes>{{0x80, 0x00, 0x00}}), devices_.Play({{0x80, 0x00, 0x00}}))
        << "a note no pattern takes ends any match in progress and goes thru";
  }
  EXPECT_TRUE(errors_.texts().empty()) << "invalid input is counted, not reported";
}

// A status byte from a value beside fixed bytes, and a translator of the
// head of a system-exclusive message beside a thru route.
const std::vector<std::string> kStatusAndSysExProject = {
    "[Preset.0]",
    "Name=Heads",
    "Active=1",
    "Name0=Status from a value",
    "Incoming0=MID1B00App",
    "Outgoing0=MID1qq3C40",
    "Options0=Actv01Stop00OutO00StMa00000001qq=pp+128",
    "Name1=Sysex head",
    "Incoming1=MID1F043pp",
    "Outgoing1=MID1B010pp",
    "Options1=Actv01Stop00OutO00",
    "[Project]",
    "Version=2",
    "DefaultInPorts=MIDA0001000DTest Keyboard",
    "DefaultOutPorts=MIDA0001000ATest Synth",
};

class MidiHeadsEndToEndTest : public MidiWellFormedEndToEndTest {
 protected:
  const std::vector<std::string>& Project() const override { return kStatusAndSysExProject; }
};

// B0 0A pp sends qq 3C 40 with qq = pp + 128: only where qq is the status
// byte of a message of two data bytes; the first held back (C0, whose 40
// would stand alone) is reported once, as a status byte that the bytes
// after it do not fit.
TEST_F(MidiHeadsEndToEndTest, AStatusFromAValueIsSentOnlyWhenTheBytesAfterItFitIt) {
  for (int pp = 0; pp < 128; ++pp) {
    SCOPED_TRACE(pp);
    const auto qq = static_cast<uint8_t>(pp + 128);
    const bool fits = qq < 0xC0 || (qq >= 0xE0 && qq < 0xF0) || qq == 0xF2;
    const std::vector<Bytes> expected =
        fits ? std::vector<Bytes>{{qq, 0x3C, 0x40}} : std::vector<Bytes>{};
    EXPECT_EQ(expected, devices_.Play({{0xB0, 0x0A, static_cast<uint8_t>(pp)}}));
  }
  EXPECT_EQ((std::vector<std::string>{
                "MIDI output of translator 'Status from a value' in preset 'Heads': qq = 192 is a "
                "MIDI status byte that the bytes after it do not fit; the message is not sent. "
                "This is reported once per translator."}),
            errors_.texts());
}

// A system-exclusive message in parts, with a translator of its head and a
// thru route on the input: the rest goes where the head went.
TEST_F(MidiHeadsEndToEndTest, TheRestOfASystemExclusiveMessageGoesWhereItsHeadWent) {
  AddThruRoute();
  struct Case {
    const char* what;
    std::vector<Bytes> in;
    std::vector<Bytes> out;
  };
  const Case cases[] = {
      {"a head the translator takes keeps its rest from the thru route",
       {{0xF0, 0x43, 0x10}, {0x11, 0x12, 0xF7}},
       {{0xB0, 0x10, 0x10}}},
      {"also byte by byte", {{0xF0, 0x43, 0x10}, {0x11}, {0x12}, {0xF7}}, {{0xB0, 0x10, 0x10}}},
      {"a real-time byte inside it still goes thru",
       {{0xF0, 0x43, 0x10}, {0x11, 0xF8, 0x12, 0xF7}},
       {{0xB0, 0x10, 0x10}, {0xF8}}},
      {"a head no translator takes goes thru with its rest",
       {{0xF0, 0x44, 0x10}, {0x11, 0x12, 0xF7}},
       {{0xF0, 0x44, 0x10}, {0x11, 0x12, 0xF7}}},
      {"a whole message the head pattern is too short for goes thru",
       {{0xF0, 0x43, 0x10, 0x11, 0xF7}},
       {{0xF0, 0x43, 0x10, 0x11, 0xF7}}},
      {"a head completed by a later part: the thru route relays no more after it",
       {{0xF0, 0x43}, {0x10}, {0x11, 0xF7}},
       {{0xF0, 0x43}, {0xB0, 0x10, 0x10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.out, devices_.Play(c.in));
    EXPECT_EQ((std::vector<Bytes>{{0x80, 0x00, 0x00}}), devices_.Play({{0x80, 0x00, 0x00}}))
        << "a note no pattern takes goes thru after it";
  }
  EXPECT_TRUE(errors_.texts().empty());
}

}  // namespace
