// A fixture for keystrokes through the whole engine on the in-process
// services: an engine whose MIDI actions play to a simulated synth, a
// project built from translators given as stored strings, and recorders for
// the engine's log and its global error messages; the second fixture adds a
// simulated MIDI keyboard that plays into the engine. Each test selects the
// keyboard and mouse back end it wants before SetUp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/TIniFile.h"
#include "engine/ErrorMessage.h"
#include "engine/LogListener.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiManager.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/ErrorRecorders.h"

namespace capturetest {

using Bytes = std::vector<uint8_t>;

struct Translator {
  std::string incoming;
  std::string outgoing;
};

// Every log line the engine writes, in its "IN   00.00: ..." form.
class RecordingLines : public TDefaultLogListener {
 public:
  void OnLogMsg(const std::string& text) override { lines.Add(text); }
  Recording<std::string> lines;
};

class KeyEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    synth_ =
        sys::testing::AddDevice({.name = "Synth", .entities = {{.destinations = {{"Synth"}}}}});
    ASSERT_NE(synth_.device, 0u);
    engine = std::make_unique<TTransEngine>();
    SetGlobalErrorHandler(&errors);
    MidiManager& midi = *MidiManager::instance();
    midi.SetSuspended(false);
    const int synth = midi.GetDevIndex("Synth", false);
    ASSERT_GE(synth, 0);
    midi.Open(synth, false, true);
    TGlobalTranslateParams& params = engine->GlobalTransParams();
    params.setLogListener(&log);
    params.setLogIncoming(1);
    params.setLogOutgoing(1);
    params.setLogGeneral(1);
  }
  void TearDown() override {
    SetGlobalErrorHandler(nullptr);
    MidiManager::CloseAll(true);
    engine.reset();
  }

  TPresetHandler& project() { return *engine->GetPresetHandler(); }

  // One active preset holding the translators, loaded and started.
  void load(const std::vector<Translator>& translators) {
    TMemIniFile ini;
    ini.WriteString("Project", "Version", "2");
    ini.WriteString("Preset.0", "Name", "Keys");
    ini.WriteString("Preset.0", "Active", "1");
    for (size_t i = 0; i < translators.size(); ++i) {
      const std::string n = std::to_string(i);
      ini.WriteString("Preset.0", "Name" + n, "T" + n);
      ini.WriteString("Preset.0", "Incoming" + n, translators[i].incoming);
      ini.WriteString("Preset.0", "Outgoing" + n, translators[i].outgoing);
      ini.WriteString("Preset.0", "Options" + n, "Actv01Stop00OutO00");
    }
    RecordingErrorHandler loadErrors;
    project().LoadFromIni(ini, "keys.yqvp", &loadErrors, 0, 1);
    ASSERT_TRUE(loadErrors.texts().empty()) << loadErrors.texts()[0];
  }

  // What the synth received, once it holds count messages (or the time ran
  // out).
  std::vector<Bytes> waitForSynth(size_t count) {
    std::vector<Bytes> sent;
    waitUntil([&] {
      sys::testing::WaitUntilMidiServiceIdle();
      sent.clear();
      for (const auto& packet : sys::testing::SentTo(synth_.destinations[0]))
        sent.push_back(packet.bytes);
      return sent.size() >= count;
    });
    return sent;
  }

  RecordingErrorHandler errors;
  RecordingLines log;
  std::unique_ptr<TTransEngine> engine;

 private:
  sys::testing::AddedDevice synth_;
};

// With a MIDI keyboard "Keys", open, whose notes reach the engine.
class KeyEngineWithKeyboardTest : public KeyEngineTest {
 protected:
  void SetUp() override {
    keys_ = sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}});
    ASSERT_NE(keys_.device, 0u);
    KeyEngineTest::SetUp();
    MidiManager& midi = *MidiManager::instance();
    const int keys = midi.GetDevIndex("Keys", true);
    ASSERT_GE(keys, 0);
    midi.Open(keys, true, true);
  }

  // Plays the three bytes from the keyboard.
  void playFromKeys(const Bytes& message) {
    ASSERT_EQ(sys::testing::InjectFromSource(keys_.sources[0], {{0, message}}), sys::kMidiOk);
  }

 private:
  sys::testing::AddedDevice keys_;
};

}  // namespace capturetest
