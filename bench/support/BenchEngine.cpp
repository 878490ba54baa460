/*
 * Builds the process's one engine on a chosen MIDI world and fills its project with translators.
 * Construction picks the in-process service, settles which device factories exist, creates the
 * engine, and then refreshes the device list and opens what it finds. Teardown closes the devices,
 * deletes the engine, then runs the shutdown registry. A device, preset, trigger or rule text that
 * is refused raises an exception.
 */
#include "bench/support/BenchEngine.h"

#include <cstdlib>

#include "base/AutoDelete.h"
#include "base/Exception.h"
#include "bench/support/BenchMidi.h"
#include "engine/MidiAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"

namespace bench {
namespace {

EngineWorld* g_world = nullptr;

void openAll(MidiManager* manager) {
  for (bool input : {true, false}) {
    const int count = manager->GetDevCount(input);
    for (int i = 0; i < count; ++i) manager->Open(i, input, true);
  }
}

}  // namespace

EngineWorld& EngineWorld::Get(MidiWorld kind) {
  if (g_world == nullptr) g_world = new EngineWorld(kind);
  return *g_world;
}

void EngineWorld::Shutdown() {
  delete g_world;
  g_world = nullptr;
  // Comes last, because deleting the world still closes devices through the MIDI manager.
  YeloSystem::shutdown();
}

EngineWorld::EngineWorld(MidiWorld kind) : kind_(kind) {
  // Both worlds live on the in-process MIDI service, whatever server runs.
  setenv("QV_MIDI_SERVICE", "inprocess", 1);
  // The simulated device is added ahead of the device refresh below, so that the refresh can list
  // it.
  if (kind == MidiWorld::InProcessService) {
    serviceDevice_ = sys::testing::AddDevice(
        {.name = "Bench Synth",
         .entities = {{.sources = {{"Bench Synth Out"}}, .destinations = {{"Bench Synth In"}}}}});
    if (serviceDevice_.device == 0) throw Exception("cannot add the simulated MIDI device");
  }
  TMidiRouter::instance();
  MidiManager* manager = MidiManager::instance();
  // The benchmark's devices stay as they are: no device-change detection.
  manager->StopDetectingMIDIDeviceChanges();
  if (kind == MidiWorld::BenchDevices) {
    manager->RemoveFactory(MidiMacFactory::instance(), false);
    manager->AddFactory(new BenchMidiFactory(), false);
  }
  engine_ = std::make_unique<TTransEngine>();
  // The caches are dropped after the factory swap, so the refresh lists devices of the factories
  // now in place.
  manager->ClearFactoryCaches();
  manager->SetSuspended(false);
  manager->RefreshDevList(true, true);
  openAll(manager);
}

EngineWorld::~EngineWorld() {
  MidiManager::CloseAll(true);
  engine_.reset();
}

BenchOutput* EngineWorld::Output() const {
  if (kind_ != MidiWorld::BenchDevices) return nullptr;
  // The bench factory lists a single output, so it is expected at index 0; the cast yields null
  // for another kind of device.
  return dynamic_cast<BenchOutput*>(MidiManager::instance()->GetMidiOutputByIndex(0));
}

void EngineWorld::ClearProject() { Project().Close(); }

int32_t EngineWorld::TranslatorCount() {
  int32_t count = 0;
  for (int32_t p = 0; p < Project().GetCount(); ++p) count += Project().GetPreset(p)->GetCount();
  return count;
}

TTransList* EngineWorld::AddPreset(const std::string& name) {
  TPresetHandler& project = Project();
  if (project.AddPreset(name) == 0) throw Exception("cannot add preset " + name);
  // The new preset is taken from the end of the list, so this relies on AddPreset appending.
  TTransList* preset = project.GetPreset(project.GetCount() - 1);
  preset->SetActive(1);
  return preset;
}

void SetRules(TTransMsg* translator, const std::string& rules) {
  TTransStepMath list;
  TStringList errors;
  if (!list.SetCode(rules, &errors)) throw Exception("rules do not parse: " + rules);
  translator->SetStepMath(&list);
}

TTransMsg* NewMidiTranslator(const std::string& name, const std::string& trigger,
                             const std::string& output, const std::string& rules) {
  auto* translator = new TTransMsg();
  try {
    translator->Create(
        TTransMidiAction::GetTransMidiExportString(trigger, ""),
        output.empty() ? std::string() : TTransMidiAction::GetTransMidiExportString(output, ""));
    translator->SetName(name);
    // A trigger text that did not parse shows up here as a missing incoming action.
    if (translator->GetInAction() == nullptr) throw Exception("no trigger: " + trigger);
    if (!rules.empty()) SetRules(translator, rules);
  } catch (...) {
    // Until the return nobody else owns the translator; afterwards the caller does.
    delete translator;
    throw;
  }
  return translator;
}

}  // namespace bench
