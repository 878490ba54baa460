// qvdemo: the engine at work without hardware or interface. It wires the
// MIDI service back end, the MIDI manager, the engine and the event feed in
// the order the application starts them, loads a project (the bundled
// example unless one is named), plays a short sequence from a simulated
// keyboard and prints every message that the simulated synth receives and
// every record of the event feed. It prints what any project makes of the
// sequence and checks nothing; the demo's tests compare the output.
//
// Usage: qvdemo [project.yqvp] | --help | --version
// Exits 0 when the project loaded and the sequence was played, 1 with a
// message on stderr when the project could not be loaded or the simulated
// devices failed, 2 for a wrong command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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

// One message played on the keyboard.
struct Step {
  const char* comment;
  Bytes in;
};

// What the bundled example makes of each step is in the demo's test.
const std::vector<Step> kSequence = {
    {"a note: C4", {0x90, 0x3C, 0x64}},
    {"its release (velocity 0)", {0x90, 0x3C, 0x00}},
    {"modulation wheel down", {0xB0, 0x01, 0x00}},
    {"modulation wheel up", {0xB0, 0x01, 0x7F}},
    {"bank select MSB 2", {0xB0, 0x00, 0x02}},
    {"program change 5", {0xC0, 0x05}},
    {"another note: E4", {0x90, 0x40, 0x5A}},
};

const char* const kKeyboard = "Demo Keyboard";
const char* const kSynth = "Demo Synth";
const char* const kExampleName = "example.yqvp";

std::string hexText(const Bytes& bytes, const char* separator) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    if (i > 0) text += separator;
    text += pair;
  }
  return text;
}

// "Note On ch.1: C4 (#60), vel 100"; the bytes when the message has no name.
std::string describe(const Bytes& bytes) { return GetMidiStringName(hexText(bytes, ""), true); }

void require(bool condition, const std::string& what) {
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

// Prints the unread records of the event feed; returns how many were
// error records.
int printFeed(TMYEventQueue& feed) {
  TGUIEventRecord record;
  int errors = 0;
  while (feed.GetEventBuffer().readAndRemoveMessage(record)) {
    switch (record.type) {
      case etError:
        std::printf("      feed: error: %s\n", record.text.c_str());
        ++errors;
        break;
      case etLogMessage: std::printf("      feed: log: %s\n", record.text.c_str()); break;
      case etLogInAction:
      case etLogOutAction:
        std::printf("      feed: %s %02d.%02d: %s\n",
                    record.type == etLogInAction ? "IN  " : "OUT ", record.value2, record.value3,
                    record.text.c_str());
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
      default: std::printf("      feed: record type %d\n", record.type); break;
    }
  }
  return errors;
}

void printTranslator(int index, const TTransMsg& translator) {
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

int openByName(MidiManager& manager, const char* name, bool isInput) {
  const int index = manager.GetDevIndex(name, isInput);
  require(index >= 0, std::string("the MIDI manager does not list ") + name);
  manager.Open(index, isInput, true);
  return index;
}

// What a run did, for the closing line.
struct Summary {
  size_t played = 0;
  size_t received = 0;
  int errorRecords = 0;
};

// A project that cannot be loaded: its message is the loader's.
struct LoadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Summary run(const std::string& projectFile) {
  Summary summary;
  // The simulated hardware: a keyboard sending and a synth receiving.
  const control::AddedDevice keyboard =
      control::AddDevice({.name = kKeyboard, .entities = {{.sources = {{kKeyboard}}}}});
  const control::AddedDevice synth =
      control::AddDevice({.name = kSynth, .entities = {{.destinations = {{kSynth}}}}});
  require(keyboard.device != 0 && synth.device != 0, "cannot add the simulated devices");

  // Start-up: the engine (with the project, the alias manager, the route
  // table and the suspended MIDI manager), then the event feed, which
  // becomes the global error handler and the engine's log listener.
  TTransEngine engine;
  CloseDevicesFirst closeDevices;
  TMYEventQueue feed;
  feed.Init(&engine, true, true, true);
  for (int32_t type :
       {etLogMessage, etLogInAction, etLogOutAction, etLogRule, etMidiIn, etMidiOut}) {
    require(feed.SetEventTypeEnabled(type, true),
            "cannot enable event record type " + std::to_string(type));
  }

  MidiManager& manager = *MidiManager::instance();
  manager.SetSuspended(false);
  const int input = openByName(manager, kKeyboard, true);
  const int output = openByName(manager, kSynth, false);
  std::printf("MIDI in  %d: %s\nMIDI out %d: %s\n", input, kKeyboard, output, kSynth);
  summary.errorRecords += printFeed(feed);

  // Actions are listed by their message names, as the interface shows them.
  TTransAction::hasFriendlyDisplayText = 1;
  LoadErrors errors;
  TPresetHandler& project = *engine.GetPresetHandler();
  int presets = 0;
  try {
    presets = project.Load(projectFile, &errors, 0, 1);
  } catch (const std::exception& e) {
    throw LoadFailure(e.what());
  }
  // Translators the loader could not read stay in the project and do
  // nothing; the rest of the project runs.
  for (const std::string& text : errors.texts) std::fprintf(stderr, "load: %s\n", text.c_str());
  std::printf("project %s: %d preset(s), default ports in: %s, out: %s\n", projectFile.c_str(),
              presets, project.GetDefaultInPorts().getCommaSeparatedString().c_str(),
              project.GetDefaultOutPorts().getCommaSeparatedString().c_str());
  for (int p = 0; p < project.GetCount(); ++p) {
    TTransList* preset = project.GetPreset(p);
    std::printf("  preset %d \"%s\"%s\n", p, preset->GetDisplayName().c_str(),
                preset->IsActive() ? "" : " (inactive)");
    for (int t = 0; t < preset->GetCount(); ++t) printTranslator(t, *preset->GetTransMsg(t));
  }
  require(control::WaitUntilMidiServiceIdle(), "the MIDI service did not become idle");
  summary.errorRecords += printFeed(feed);

  for (const Step& step : kSequence) {
    std::printf("\n-- %s\n", step.comment);
    std::printf("in : %s\n", describe(step.in).c_str());
    require(control::InjectFromSource(keyboard.sources[0], {{0, step.in}}) == sys::kMidiOk,
            "cannot play on the simulated keyboard");
    require(control::WaitUntilMidiServiceIdle(), "the MIDI service did not become idle");
    ++summary.played;
    const std::vector<control::TimedPacket> sent = control::SentTo(synth.destinations[0]);
    for (size_t i = summary.received; i < sent.size(); ++i) {
      std::printf("out: %s\n", describe(sent[i].bytes).c_str());
    }
    if (sent.size() == summary.received) std::printf("out: (nothing)\n");
    summary.received = sent.size();
    summary.errorRecords += printFeed(feed);
  }
  return summary;
}

// The bundled example: beside the program in a build tree, or where the
// installation puts it relative to the program, so that a moved build or
// installation still finds it. Empty when it is in neither place.
std::string findExampleProject(std::string& looked) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  const std::filesystem::path places[] = {
      program.parent_path() / kExampleName,
      (program.parent_path() / QV_DEMO_INSTALLED_EXAMPLE).lexically_normal(),
  };
  for (const std::filesystem::path& place : places) {
    if (std::filesystem::is_regular_file(place, error)) return place.string();
    looked += (looked.empty() ? "" : " or ") + place.string();
  }
  return std::string();
}

void printUsage(std::FILE* to, const char* program) {
  std::string looked;
  const std::string example = findExampleProject(looked);
  std::fprintf(to,
               "usage: %s [project.yqvp]\n"
               "       %s --help | --version\n"
               "\n"
               "Loads the project, by default the bundled example\n"
               "  %s\n"
               "plays a short sequence from a simulated keyboard \"%s\" and prints what\n"
               "reaches the simulated synth \"%s\" and what the engine reports.\n"
               "Outgoing MIDI actions without ports of their own, of their preset or of\n"
               "the project send to the synth; ports of other names are not there.\n"
               "\n"
               "Exits 0 when the project loaded and the sequence was played, 1 when the\n"
               "project could not be loaded, 2 for a wrong command line.\n",
               program, program, example.empty() ? kExampleName : example.c_str(), kKeyboard,
               kSynth);
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 ? argv[0] : "qvdemo";
  std::vector<std::string> files;
  bool options = true;  // "--" ends them, for a project whose name begins with "-"
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      printUsage(stdout, program);
      return 0;
    } else if (options && arg == "--version") {
      std::printf("qvdemo %s\n", QV_VERSION);
      return 0;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "%s: unknown option: %s\n", program, argv[i]);
      printUsage(stderr, program);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.size() > 1) {
    printUsage(stderr, program);
    return 2;
  }

  std::string projectFile = files.empty() ? std::string() : files[0];
  if (projectFile.empty()) {
    std::string looked;
    projectFile = findExampleProject(looked);
    if (projectFile.empty()) {
      std::fprintf(stderr, "%s: the bundled example %s is not at %s; name a project file\n",
                   program, kExampleName, looked.empty() ? "(unknown)" : looked.c_str());
      return 1;
    }
  }

  // The keyboard and the synth are simulated: the in-process MIDI service.
  setenv("QV_MIDI_SERVICE", "inprocess", 1);
  int status = 0;
  Summary summary;
  try {
    summary = run(projectFile);
  } catch (const LoadFailure& e) {
    std::fprintf(stderr, "%s: cannot load the project: %s\n", program, e.what());
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: failed: %s\n", program, e.what());
    status = 1;
  } catch (...) {
    std::fprintf(stderr, "%s: failed with an unknown exception\n", program);
    status = 1;
  }
  YeloSystem::shutdown();
  if (status != 0) return status;
  std::printf("\ndemo finished: %zu messages played, %zu received by %s, %d error record(s)\n",
              summary.played, summary.received, kSynth, summary.errorRecords);
  return 0;
}
