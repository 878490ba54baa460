// Allocation on the immediate MIDI path: the counting operator new of
// tests/support/AllocationCounter.h (shared with the tests) shows that an
// event from the input device's receive callback through the MIDI manager,
// the walk (100 translators, one matching with 3 rules), the captures and
// the immediate MIDI output allocates nothing, and likewise a
// system-exclusive pattern gathered over two messages. The first event is left out: it may set up
// what lives for the process (reported apart).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchMidi.h"
#include "bench/support/BenchSupport.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiDevice.h"
#include "midi/MidiManager.h"
#include "tests/support/AllocationCounter.h"

namespace {

using bench::EngineWorld;
using testing_support::AllocationCounter;

void buildProject() {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TTransList* preset = world.AddPreset("Allocation");
  for (int i = 0; i < 98; ++i) {
    preset->Add(bench::NewMidiTranslator("T" + std::to_string(i), "B0" + bench::HexByte(i) + "pp",
                                         "B007pp", ""));
  }
  preset->Add(bench::NewMidiTranslator("Sysex", "F043104Cppqq7ErrF7", "", ""));
  preset->Add(bench::NewMidiTranslator("Match", "903Cpp", "B007qq",
                                       "qq=pp+1\nif qq>64 then rr=qq-64\nss=rr*2"));
}

void BM_ImmediatePathAllocations(benchmark::State& state) {
  buildProject();
  TMidiInputBase* input = MidiManager::instance()->GetMidiInputByIndex(0);
  bench::BenchOutput* output = EngineWorld::Get().Output();
  const uint8_t noteOn[3] = {0x90, 0x3C, 0x7F};
  const uint8_t sysexFirst[5] = {0xF0, 0x43, 0x10, 0x4C, 0x01};
  const uint8_t sysexSecond[4] = {0x02, 0x7E, 0x03, 0xF7};
  // The counter itself: one allocation must show as one.
  {
    AllocationCounter counting;
    int* probe = new int(1);
    benchmark::DoNotOptimize(probe);
    delete probe;
    bench::Record("alloc/counter_works", counting.count() == 1 ? 1 : 0);
  }
  uint64_t first = 0;
  {
    AllocationCounter counting;
    input->SplitAndDispatchMidiMessage(0, noteOn, 3);
    first = counting.count();
  }
  const uint64_t sentBefore = output->sent.load();
  uint64_t events = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    AllocationCounter counting;
    input->SplitAndDispatchMidiMessage(0, noteOn, 3);
    input->SplitAndDispatchMidiMessage(0, sysexFirst, 5);
    input->SplitAndDispatchMidiMessage(0, sysexSecond, 4);
    allocations += counting.count();
    events += 3;
  }
  bench::Record("alloc/first_event", static_cast<double>(first));
  bench::Record("alloc/per_event", static_cast<double>(allocations) / static_cast<double>(events));
  bench::Record(
      "alloc/outputs_sent",
      output->sent.load() - sentBefore == static_cast<uint64_t>(state.iterations()) ? 1 : 0);
}

void registerAll() {
  EngineWorld::Get();
  benchmark::RegisterBenchmark("Allocation/immediate_midi_path", BM_ImmediatePathAllocations);
}

void summarise() {
  using bench::Goal;
  bench::FigureFact("allocation counter counts an allocation",
                    bench::Recorded("alloc/counter_works") == 1, true);
  bench::Figure("allocations per event on the immediate MIDI path",
                bench::Recorded("alloc/per_event"), "", Goal::AtMost, 0);
  bench::Figure("allocations of the very first event", bench::Recorded("alloc/first_event"), "",
                Goal::Info);
  bench::FigureFact("allocation run: every note-on reached the output",
                    bench::Recorded("alloc/outputs_sent") == 1, true);
  EngineWorld::Shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
