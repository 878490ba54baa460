// End to end through a JACK server of the benchmark's own (dummy driver,
// 48 kHz, 64 frames per period, synchronous): one JACK client sends a
// note-on, the MIDI service's JACK back end hands it to the MIDI manager and
// the engine, whose one matching translator of 100 (3 rules, as in
// e2e_bench) sends B0 07 qq to the one open output, another JACK client's
// input. The latency is the frame it arrives at minus the frame it left at:
// in periods and in microseconds; the jitter is the spread from the median
// to the 99th percentile. e2e_bench gives the in-process figure beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "bench/support/BenchEngine.h"
#include "bench/support/BenchJack.h"
#include "bench/support/BenchSupport.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiRouter.h"
#include "sys/midi/MidiService.h"
#include "tests/support/JackTestSupport.h"

namespace {

using jack_test::JackPeer;
using jack_test::kPeriodFrames;
using jack_test::kSampleRate;

// The engine on JACK between two clients of the benchmark.
class JackWorld {
 public:
  JackWorld() : source_("qvbench-keys"), sink_("qvbench-synth") {
    TMidiRouter::instance();
    manager_ = MidiManager::instance();
    engine_ = std::make_unique<TTransEngine>();
    manager_->SetSuspended(false);
    input_ = waitForDevice("qvbench-keys : out", true);
    output_ = waitForDevice("qvbench-synth : in", false);
    if (input_ >= 0) manager_->Open(input_, true, true);
    if (output_ >= 0) manager_->Open(output_, false, true);

    TPresetHandler& project = *engine_->GetPresetHandler();
    project.AddPreset("End to end");
    TTransList* preset = project.GetPreset(project.GetCount() - 1);
    preset->SetActive(1);
    for (int i = 0; i < 99; ++i) {
      preset->Add(bench::NewMidiTranslator("T" + std::to_string(i), "B0" + bench::HexByte(i) + "pp",
                                           "B007pp", ""));
    }
    preset->Add(bench::NewMidiTranslator("Match", "903Cpp", "B007qq",
                                         "qq=pp+1\nif qq>64 then rr=qq-64\nss=rr*2"));
  }
  ~JackWorld() {
    MidiManager::CloseAll(true);
    engine_.reset();
  }

  bool Ready() const { return input_ >= 0 && output_ >= 0; }
  JackPeer& Source() { return source_; }
  JackPeer& Sink() { return sink_; }

 private:
  int waitForDevice(const std::string& name, bool input) {
    int index = -1;
    waitUntil([&] {
      index = manager_->GetDevIndex(name, input);
      MidiManagerDev* slot = index >= 0 ? manager_->GetDevDescriptor(index, input) : nullptr;
      return slot != nullptr && slot->Exists();
    });
    return index;
  }

  JackPeer source_, sink_;
  MidiManager* manager_ = nullptr;
  std::unique_ptr<TTransEngine> engine_;
  int input_ = -1, output_ = -1;
};

JackWorld* g_world = nullptr;

void BM_EndToEndJack(benchmark::State& state) {
  if (g_world == nullptr || !g_world->Ready()) {
    state.SkipWithError("no JACK world: the server or its clients did not come up");
    return;
  }
  JackPeer& source = g_world->Source();
  JackPeer& sink = g_world->Sink();
  std::vector<double> frames;
  int64_t lost = 0, wrong = 0;
  for (auto _ : state) {
    const std::size_t sent = source.Sent().size(), heard = sink.Received().size();
    source.Send({0x90, 0x3C, 0x7F});
    if (!waitUntil([&] { return source.Sent().size() > sent && sink.Received().size() > heard; },
                   std::chrono::seconds(2))) {
      ++lost;
      continue;
    }
    const JackPeer::Event left = source.Sent()[sent];
    const JackPeer::Event arrived = sink.Received()[heard];
    if (arrived.bytes.size() != 3 || arrived.bytes[0] != 0xB0 || arrived.bytes[1] != 0x07) {
      ++wrong;
    }
    frames.push_back(static_cast<double>(static_cast<int32_t>(arrived.frame - left.frame)));
  }
  const bench::Percentiles p = bench::PercentilesOf(frames);
  const double usPerFrame = 1e6 / kSampleRate;
  bench::Record("jack/p50_periods", p.p50 / kPeriodFrames);
  bench::Record("jack/p99_periods", p.p99 / kPeriodFrames);
  bench::Record("jack/p50_us", p.p50 * usPerFrame);
  bench::Record("jack/p99_us", p.p99 * usPerFrame);
  bench::Record("jack/jitter_us", (p.p99 - p.p50) * usPerFrame);
  bench::Record("jack/lost", static_cast<double>(lost + wrong));
  const sys::MIDIDropCounts drops = sys::MIDIGetDropCounts();
  bench::Record("jack/dropped", static_cast<double>(drops.incoming + drops.outgoing));
  state.counters["p50_periods"] = p.p50 / kPeriodFrames;
  state.counters["p99_us"] = p.p99 * usPerFrame;
}

void registerAll() {
  // Before the service's first use: the server, then the JACK back end.
  if (!bench::SharedJackServer().Started()) {
    std::fprintf(stderr, "jackd did not start:\n%s\n", bench::SharedJackServer().Log().c_str());
  }
  setenv("QV_MIDI_SERVICE", "jack", 1);
  g_world = new JackWorld();
  benchmark::RegisterBenchmark("EndToEnd/jack_input_to_output", BM_EndToEndJack)
      ->Iterations(bench::Sized(2000, 10))
      ->Unit(benchmark::kMicrosecond);
}

void summarise() {
  using bench::Goal;
  bench::Figure("end to end via JACK (64 frames/period): median",
                bench::Recorded("jack/p50_periods"), "periods", Goal::AtMost, 1);
  bench::Figure("end to end via JACK (64 frames/period): p99", bench::Recorded("jack/p99_periods"),
                "periods", Goal::AtMost, 2);
  bench::Figure("end to end via JACK: median", bench::Recorded("jack/p50_us"), "us", Goal::Info);
  bench::Figure("end to end via JACK: p99", bench::Recorded("jack/p99_us"), "us", Goal::Info);
  bench::Figure("end to end via JACK: jitter (p99 - median)", bench::Recorded("jack/jitter_us"),
                "us", Goal::Info);
  bench::Figure("end to end via JACK: notes lost or wrong", bench::Recorded("jack/lost"), "",
                Goal::AtMost, 0);
  bench::Figure("end to end via JACK: messages dropped by full queues",
                bench::Recorded("jack/dropped"), "", Goal::AtMost, 0);
  delete g_world;
  g_world = nullptr;
  YeloSystem::shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
