// Fuzz driver: incoming MIDI end to end. Packet lists from a simulated
// keyboard of the in-process MIDI service (sys/testing/MidiServiceControl.h)
// reach the system back end's input, the MIDI manager and the engine with a
// small project: a note transposed (its original also passed on), a
// controller scaled through rules, a pattern over two messages, a
// system-exclusive pattern, a rule that goes past 127, status bytes made
// from values (of every message kind, and F0 to FF before fixed bytes), a
// trigger of the head of a system-exclusive message, and a thru route to
// the simulated synth for whatever no translator takes.
//
// Input: packets, each a length byte (0 read as 1) and that many bytes; all
// of them go out as one packet list.
//
// Must hold: every message the input hands to the MIDI manager is well
// formed in the stream of that input, and the stream of everything sent to
// the synth, by the translators and by the thru route, is well-formed MIDI,
// with no system-exclusive message left open there that the input's does
// not hold open (tools/fuzz/MidiWellFormed.h); the service becomes idle
// after each list. What reaches the synth is forgotten after each list, so
// that the run keeps no record of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "MidiWellFormed.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

namespace control = sys::testing;

constexpr char kKeyboard[] = "Fuzz Keyboard";
constexpr char kSynth[] = "Fuzz Synth";

constexpr const char* kProject[] = {
    "[Preset.0]",
    "Name=Fuzz",
    "Active=1",
    "Name0=Transpose",
    "Incoming0=MID1903Cpp",
    "Outgoing0=MID1903Epp",
    "Options0=Actv01Stop00OutO01",
    "Name1=Scale",
    "Incoming1=MID1B001pp",
    "Outgoing1=MID1B007qq",
    "Options1=Actv01Stop00OutO00StMa00000002qq=pp/2qq=qq+64",
    "Name2=Two messages",
    "Incoming2=MID1B000ppC0qq",
    "Outgoing2=MID1B100ppC1qq",
    "Options2=Actv01Stop00OutO00",
    "Name3=System exclusive",
    "Incoming3=MID1F043ppF7",
    "Outgoing3=MID1F044ppF7",
    "Options3=Actv01Stop00OutO00",
    "Name4=Past 127",
    "Incoming4=MID1B005pp",
    "Outgoing4=MID1B006pp",
    "Options4=Actv01Stop00OutO00StMa00000001pp=pp+1",
    "Name5=Status from a value",
    "Incoming5=MID1A0ppqq",
    "Outgoing5=MID1rrqq40",
    "Options5=Actv01Stop00OutO00StMa00000001rr=pp+64",
    "Name6=System status before two bytes",
    "Incoming6=MID1B00App",
    "Outgoing6=MID1qq3C40",
    "Options6=Actv01Stop00OutO00StMa00000002qq=pp/8qq=qq+240",
    "Name7=System status alone",
    "Incoming7=MID1B00Bpp",
    "Outgoing7=MID1qq",
    "Options7=Actv01Stop00OutO00StMa00000002qq=pp/8qq=qq+240",
    "Name8=System status before a byte",
    "Incoming8=MID1B00Cpp",
    "Outgoing8=MID1qq3C",
    "Options8=Actv01Stop00OutO00StMa00000002qq=pp/8qq=qq+240",
    "Name9=System status before an end",
    "Incoming9=MID1B00Dpp",
    "Outgoing9=MID1qq3C40F7",
    "Options9=Actv01Stop00OutO00StMa00000002qq=pp/8qq=qq+240",
    "Name10=Any status before two bytes",
    "Incoming10=MID1B00Epp",
    "Outgoing10=MID1qq3C40",
    "Options10=Actv01Stop00OutO00StMa00000001qq=pp+128",
    "Name11=Sysex head",
    "Incoming11=MID1F043pp",
    "Outgoing11=MID1B010pp",
    "Options11=Actv01Stop00OutO00",
    "[Project]",
    "Version=2",
    "DefaultInPorts=MIDA0001000DFuzz Keyboard",
    "DefaultOutPorts=MIDA0001000AFuzz Synth",
};

// The first fault seen on the service's receive thread, kept for the
// driver's thread to report.
class Faults {
 public:
  void Note(const char* what, const uint8_t* bytes, int length) {
    std::lock_guard hold(mutex_);
    if (what_ != nullptr) return;
    what_ = what;
    bytes_ = fuzz::Text(bytes, length > 0 ? static_cast<size_t>(length) : 0);
  }
  void Report() {
    std::lock_guard hold(mutex_);
    if (what_ != nullptr) fuzz::Fail(what_, bytes_, std::string());
  }

 private:
  std::mutex mutex_;
  const char* what_ = nullptr;
  std::string bytes_;
};

// Checks what the input hands on and what goes to an output. One keyboard
// and one synth: one stream each.
class Checker : public MidiInDeviceFilter, public MidiOutDeviceFilter {
 public:
  explicit Checker(Faults& faults) : faults_(faults) {}

  void OnMidiInDeviceFilter(int, uint64_t&, const uint8_t*& bytes, int& length, int&) override {
    if (const char* fault = fuzz::CheckMessage(in_, bytes, length))
      faults_.Note(fault, bytes, length);
  }
  // On the thread that sends: the receive thread of the keyboard, whose
  // messages cause every send.
  void OnMidiOutDeviceFilter(int, const uint8_t*& bytes, int& length, int&) override {
    if (const char* fault = fuzz::CheckSend(out_, in_, bytes, length))
      faults_.Note(fault, bytes, length);
  }

 private:
  Faults& faults_;
  fuzz::MidiStreamCheck in_{{.realTimeInsideSysEx = true, .mayBeginInsideSysEx = false}};
  fuzz::MidiStreamCheck out_{{.realTimeInsideSysEx = true, .mayBeginInsideSysEx = false}};
};

class LoadErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string& text) override {
    std::fprintf(stderr, "project: %s\n", text.c_str());
    failed = true;
  }
  bool failed = false;
};

// The set-up lives for the whole run (the MIDI manager and the engine exist
// once per process).
struct World {
  World() {
    // The devices are simulated: the in-process MIDI service.
    setenv("QV_MIDI_SERVICE", "inprocess", 1);
    keyboard = control::AddDevice({.name = kKeyboard, .entities = {{.sources = {{kKeyboard}}}}});
    synth = control::AddDevice({.name = kSynth, .entities = {{.destinations = {{kSynth}}}}});
    fuzz::Check(keyboard.device != 0 && synth.device != 0, "the simulated devices are added");
    engine = new TTransEngine();
    MidiManager& manager = *MidiManager::instance();
    manager.SetSuspended(false);
    for (const auto& [name, isInput] : {std::pair{kKeyboard, true}, std::pair{kSynth, false}}) {
      const int index = manager.GetDevIndex(name, isInput);
      fuzz::Check(index >= 0, "the MIDI manager lists the simulated devices");
      manager.Open(index, isInput, true);
    }
    TStringList lines;
    for (const char* line : kProject) lines.Add(line);
    TMemIniFile ini;
    ini.ParseStrings(lines);
    LoadErrors errors;
    fuzz::Check(engine->GetPresetHandler()->LoadFromIni(ini, "fuzz.yqvp", &errors, 0, 1) == 1 &&
                    !errors.failed,
                "the project loads");
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    fuzz::Check(TMidiRouter::instance()->AddRoute(
                    aliases->GetAliasByName(kKeyboard, aliasMidiIn, false),
                    aliases->GetAliasByName(kSynth, aliasMidiOut, false)) >= 0,
                "the thru route is added");
    manager.AddInDeviceFilter(&checker);
    manager.AddOutDeviceFilter(&checker);
    fuzz::Check(control::WaitUntilMidiServiceIdle(), "the MIDI service becomes idle");
  }

  control::AddedDevice keyboard;
  control::AddedDevice synth;
  TTransEngine* engine = nullptr;
  Faults faults;
  Checker checker{faults};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  std::vector<control::TimedPacket> packets;
  size_t at = 0;
  while (at < size) {
    const size_t wanted = std::max<size_t>(1, data[at++]);
    const size_t length = std::min(wanted, size - at);
    if (length == 0) break;
    packets.push_back({0, std::vector<uint8_t>(data + at, data + at + length)});
    at += length;
  }
  if (packets.empty()) return 0;
  fuzz::Check(control::InjectFromSource(world->keyboard.sources[0], packets) == sys::kMidiOk,
              "the keyboard sends the packet list");
  fuzz::Check(control::WaitUntilMidiServiceIdle(), "the MIDI service becomes idle");
  control::ForgetSentTo(world->synth.destinations[0]);
  world->faults.Report();
  return 0;
}
