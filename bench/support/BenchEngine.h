// The engine of a benchmark program, built once with the MIDI singletons in
// the program's order (router, MIDI manager, engine), and helpers that fill
// its project with translators.
//
// Two kinds of MIDI world: the benchmark's own devices (BenchMidi.h; the
// in-process MIDI service's back end is taken out), or the in-process MIDI
// service with one simulated device whose source and destination the
// manager opens. Both open every input and output they find.
//
// Ownership: the world owns the engine; Shutdown closes the devices, deletes
// the engine and runs the shutdown registry; nothing may use the world
// afterwards.
//
// Threads: built and changed on the benchmark's main thread.
#pragma once

#include <memory>
#include <string>

#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "sys/testing/MidiServiceControl.h"

class TTransList;
class TTransMsg;

namespace bench {

class BenchOutput;

enum class MidiWorld {
  BenchDevices,
  InProcessService,
};

class EngineWorld {
 public:
  // The world, built on the first call with the given kind (later calls
  // return it, whatever kind they name).
  static EngineWorld& Get(MidiWorld kind = MidiWorld::BenchDevices);
  // Closes the devices, deletes the engine and runs the shutdown registry.
  static void Shutdown();

  TTransEngine& Engine() { return *engine_; }
  TPresetHandler& Project() { return *engine_->GetPresetHandler(); }
  // The benchmark output device (BenchDevices), else null.
  BenchOutput* Output() const;
  // The simulated device of the service (InProcessService).
  const sys::testing::AddedDevice& ServiceDevice() const { return serviceDevice_; }

  // Empties the project.
  void ClearProject();
  // The translators of all presets of the project.
  int32_t TranslatorCount();
  // Appends an active preset with the name.
  TTransList* AddPreset(const std::string& name);

 private:
  explicit EngineWorld(MidiWorld kind);
  ~EngineWorld();

  MidiWorld kind_;
  sys::testing::AddedDevice serviceDevice_;
  std::unique_ptr<TTransEngine> engine_;
};

// A translator with a MIDI trigger of the pattern text ("B007pp"), an
// outgoing MIDI action of the text (none when empty) and the rules (one a
// line; none when empty). Throws when a text does not parse.
TTransMsg* NewMidiTranslator(const std::string& name, const std::string& trigger,
                             const std::string& output, const std::string& rules);
// Sets up the rule list of the text on the translator. Throws when a line
// does not parse.
void SetRules(TTransMsg* translator, const std::string& rules);

}  // namespace bench
