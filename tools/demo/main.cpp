// qvdemo: the engine at work without hardware or interface. It wires the
// MIDI service back end, the MIDI manager, the engine and the event feed in
// the order the application starts them, loads the example project, plays a
// short sequence from a simulated keyboard and prints every message that
// the simulated synth receives and every record of the event feed.
//
// Usage: qvdemo [project.yqvp]   (default: the bundled example project)
// Exits 0 when every step gave the expected output, 1 with a message on
// stderr otherwise (2 for a wrong command line).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/MYEventQueue.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiManager.h"
#include "midi/MidiMessageNames.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace control = sys::testing;

struct DemoFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One message played on the keyboard and what the synth must receive for
// it, message by message.
struct Step {
  const char* comment;
  Bytes in;
  std::vector<Bytes> expectedOut;
};

const std::vector<Step> kSequence = {
    {"the transposed note", {0x90, 0x3C, 0x64}, {{0x90, 0x3E, 0x64}}},
    {"its release (velocity 0)", {0x90, 0x3C, 0x00}, {{0x90, 0x3E, 0x00}}},
    {"modulation wheel down: volume 0/2+64", {0xB0, 0x01, 0x00}, {{0xB0, 0x07, 0x40}}},
    {"modulation wheel up: volume 127/2+64", {0xB0, 0x01, 0x7F}, {{0xB0, 0x07, 0x7F}}},
    {"bank select: first half of the pattern", {0xB0, 0x00, 0x02}, {}},
    {"program change: the pattern is complete", {0xC0, 0x05},
     {{0xB1, 0x00, 0x02}, {0xC1, 0x05}}},
    {"a note no translator takes", {0x90, 0x40, 0x5A}, {}},
};

const char* const kKeyboard = "Demo Keyboard";
const char* const kSynth = "Demo Synth";

std::string Hex(const Bytes& bytes, const char* separator) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (i > 0) text += separator;
    text += pair;
  }
  return text;
}

// "[90 3E 64] [B1 00 02]", or "nothing".
std::string Listed(const std::vector<Bytes>& messages) {
  std::string text;
  for (const Bytes& message : messages) {
    text += (text.empty() ? "[" : " [") + Hex(message, " ") + "]";
  }
  return text.empty() ? "nothing" : text;
}

// "Note On ch.1: C4 (#60), vel 100"; the bytes when the message has no name.
std::string Describe(const Bytes& bytes) { return GetMidiStringName(Hex(bytes, ""), true); }

void Require(bool condition, const std::string& what) {
  if (!condition) throw DemoFailure(what);
}

// Load problems of the project, reported by the loader.
class LoadErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string& text) override {
    texts.push_back(text);
  }
  std::vector<std::string> texts;
};

// Prints the unread records of the event feed; an error record fails the
// demo once all are printed.
void PrintFeed(TMYEventQueue& feed) {
  TGUIEventRecord record;
  int errors = 0;
  while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
    switch (record.type) {
      case etError:
        std::printf("      feed: error: %s\n", record.text.c_str());
        ++errors;
        break;
      case etLogMessage:
        std::printf("      feed: log: %s\n", record.text.c_str());
        break;
      case etLogInAction:
      case etLogOutAction:
        std::printf("      feed: %s %02d.%02d: %s\n",
                    record.type == etLogInAction ? "IN  " : "OUT ", record.value2,
                    record.value3, record.text.c_str());
        break;
      case etLogRule:
        std::printf("      feed: RULE %02d.%02d: %s\n", record.value2, record.value3,
                    record.text.c_str());
        break;
      case etMidiIn:
      case etMidiOut:
        std::printf("      feed: MIDI %s %d: %s\n",
                    record.type == etMidiIn ? "in,  input" : "out, output", record.value1,
                    record.text.c_str());
        break;
      default:
        std::printf("      feed: record type %d\n", record.type);
        break;
    }
  }
  Require(errors == 0, "the event feed reported an error");
}

void PrintTranslator(int index, const TTransMsg& translator) {
  std::printf("    translator %d \"%s\"\n", index, translator.GetName().c_str());
  if (translator.GetInAction() != nullptr)
    std::printf("      when %s\n", translator.GetInAction()->getDisplayText().c_str());
  if (translator.GetStepMath() != nullptr) {
    TStringList rules;
    translator.GetStepMath()->DisplayToStrings(rules, false, "      rule ");
    for (int i = 0; i < rules.GetCount(); ++i) std::printf("%s\n", rules.GetString(i).c_str());
  }
  if (translator.GetOutAction() != nullptr)
    std::printf("      send %s\n", translator.GetOutAction()->getDisplayText().c_str());
}

// Shutdown in the application's order, also when a step fails: the feed
// closes first (declared last), then every device closes, then the engine
// goes; main then deletes the remaining singletons.
struct CloseDevicesFirst {
  CloseDevicesFirst() = default;
  CloseDevicesFirst(const CloseDevicesFirst&) = delete;
  CloseDevicesFirst& operator=(const CloseDevicesFirst&) = delete;
  ~CloseDevicesFirst() { MidiManager::CloseAll(true); }
};

int OpenByName(MidiManager& manager, const char* name, bool isInput) {
  const int index = manager.GetDevIndex(name, isInput);
  Require(index >= 0, std::string("the MIDI manager does not list ") + name);
  manager.Open(index, isInput, true);
  return index;
}

void Run(const std::string& projectFile) {
  // The simulated hardware: a keyboard sending and a synth receiving.
  const control::AddedDevice keyboard = control::AddDevice(
      {.name = kKeyboard, .entities = {{.sources = {{kKeyboard}}}}});
  const control::AddedDevice synth = control::AddDevice(
      {.name = kSynth, .entities = {{.destinations = {{kSynth}}}}});
  Require(keyboard.device != 0 && synth.device != 0, "cannot add the simulated devices");

  // Start-up: the engine (with the project, the alias manager, the route
  // table and the suspended MIDI manager), then the event feed, which
  // becomes the global error handler and the engine's log listener.
  TTransEngine engine;
  CloseDevicesFirst closeDevices;
  TMYEventQueue feed;
  feed.Init(&engine, true, true, true);
  for (int32_t type :
       {etLogMessage, etLogInAction, etLogOutAction, etLogRule, etMidiIn, etMidiOut}) {
    Require(feed.SetEventTypeEnabled(type, true),
            "cannot enable event record type " + std::to_string(type));
  }

  MidiManager& manager = *MidiManager::instance();
  manager.SetSuspended(false);
  const int input = OpenByName(manager, kKeyboard, true);
  const int output = OpenByName(manager, kSynth, false);
  std::printf("MIDI in  %d: %s\nMIDI out %d: %s\n", input, kKeyboard, output, kSynth);
  PrintFeed(feed);

  // Actions are listed by their message names, as the interface shows them.
  TTransAction::hasFriendlyDisplayText = 1;
  LoadErrors errors;
  TPresetHandler& project = *engine.GetPresetHandler();
  const int presets = project.Load(projectFile, &errors, 0, 1);
  for (const std::string& text : errors.texts) std::fprintf(stderr, "load: %s\n", text.c_str());
  Require(errors.texts.empty(), "the project did not load cleanly: " + projectFile);
  std::printf("project %s: %d preset(s), default ports in: %s, out: %s\n", projectFile.c_str(),
              presets, project.GetDefaultInPorts().getCommaSeparatedString().c_str(),
              project.GetDefaultOutPorts().getCommaSeparatedString().c_str());
  for (int p = 0; p < project.GetCount(); ++p) {
    TTransList* preset = project.GetPreset(p);
    std::printf("  preset %d \"%s\"%s\n", p, preset->GetDisplayName().c_str(),
                preset->IsActive() ? "" : " (inactive)");
    for (int t = 0; t < preset->GetCount(); ++t) PrintTranslator(t, *preset->GetTransMsg(t));
  }
  Require(control::WaitUntilMidiServiceIdle(), "the MIDI service did not become idle");
  PrintFeed(feed);

  size_t received = 0;
  for (const Step& step : kSequence) {
    std::printf("\n-- %s\n", step.comment);
    std::printf("in : %s\n", Describe(step.in).c_str());
    Require(control::InjectFromSource(keyboard.sources[0], {{0, step.in}}) == sys::kMidiOk,
            "cannot play on the simulated keyboard");
    Require(control::WaitUntilMidiServiceIdle(), "the MIDI service did not become idle");
    const std::vector<control::TimedPacket> sent = control::SentTo(synth.destinations[0]);
    std::vector<Bytes> out;
    for (size_t i = received; i < sent.size(); ++i) out.push_back(sent[i].bytes);
    received = sent.size();
    for (const Bytes& message : out) std::printf("out: %s\n", Describe(message).c_str());
    if (out.empty()) std::printf("out: (nothing)\n");
    PrintFeed(feed);
    Require(out == step.expectedOut, "unexpected output for \"" + std::string(step.comment) +
                                         "\": expected " + Listed(step.expectedOut) +
                                         ", got " + Listed(out));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [project.yqvp]\n", argv[0]);
    return 2;
  }
  int status = 0;
  try {
    Run(argc == 2 ? argv[1] : QV_DEMO_PROJECT);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvdemo: failed: %s\n", e.what());
    status = 1;
  } catch (...) {
    std::fprintf(stderr, "qvdemo: failed with an unknown exception\n");
    status = 1;
  }
  YeloSystem::shutdown();
  if (status != 0) return status;
  std::printf("\ndemo finished\n");
  return 0;
}
