// Allocation on the immediate MIDI path: a counting operator new (this
// program's own) shows that an event from the input device's receive
// callback through the MIDI manager, the walk (100 translators, one
// matching with 3 rules), the captures and the immediate MIDI output
// allocates nothing, and likewise a system-exclusive pattern gathered over
// two messages. The first event is left out: it may set up what lives for
// the process (reported apart).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchMidi.h"
#include "bench/support/BenchSupport.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiDevice.h"
#include "midi/MidiManager.h"

namespace {

thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;

void* allocate(std::size_t size) {
  if (t_counting) ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using bench::EngineWorld;

// Allocations on this thread while the scope is open.
class Counting {
 public:
  Counting() {
    t_allocations = 0;
    t_counting = true;
  }
  ~Counting() { t_counting = false; }
  Counting(const Counting&) = delete;
  Counting& operator=(const Counting&) = delete;
  uint64_t Count() const { return t_allocations; }
};

std::string hex2(int value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

void buildProject() {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TTransList* preset = world.AddPreset("Allocation");
  for (int i = 0; i < 98; ++i) {
    preset->Add(bench::NewMidiTranslator("T" + std::to_string(i), "B0" + hex2(i) + "pp", "B007pp",
                                         ""));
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
    Counting counting;
    int* probe = new int(1);
    benchmark::DoNotOptimize(probe);
    delete probe;
    bench::Record("alloc/counter_works", counting.Count() == 1 ? 1 : 0);
  }
  uint64_t first = 0;
  {
    Counting counting;
    input->SplitAndDispatchMidiMessage(0, noteOn, 3);
    first = counting.Count();
  }
  const uint64_t sentBefore = output->sent.load();
  uint64_t events = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    Counting counting;
    input->SplitAndDispatchMidiMessage(0, noteOn, 3);
    input->SplitAndDispatchMidiMessage(0, sysexFirst, 5);
    input->SplitAndDispatchMidiMessage(0, sysexSecond, 4);
    allocations += counting.Count();
    events += 3;
  }
  bench::Record("alloc/first_event", static_cast<double>(first));
  bench::Record("alloc/per_event", static_cast<double>(allocations) / static_cast<double>(events));
  bench::Record("alloc/outputs_sent",
                output->sent.load() - sentBefore == static_cast<uint64_t>(state.iterations()) ? 1
                                                                                              : 0);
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
