// End to end through the in-process MIDI service: a simulated device's
// source sends a note-on, the service's receive thread delivers it to the
// MIDI manager and the engine, whose one matching translator of 100 (3
// rules) sends B0 07 qq to every open output. The capture is the manager's
// out-filter, called on the receive thread just before the device's send.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchSupport.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiManager.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

using bench::EngineWorld;

// Notes the time of the first send after Arm.
class OutputCapture : public MidiOutDeviceFilter {
 public:
  // Must come before the trigger is injected: zero means nothing has been sent yet, and clearing
  // it later could wipe out the time of an output that had already arrived.
  void Arm() { sendNs_.store(0, std::memory_order_release); }
  uint64_t SendNs() const { return sendNs_.load(std::memory_order_acquire); }

  void OnMidiOutDeviceFilter(int, const uint8_t*&, int&, int&) override {
    // The exchange succeeds only while the stored time is still zero. With several outputs open,
    // one note-on brings several calls; the first sets the time and the rest leave it alone.
    uint64_t none = 0;
    sendNs_.compare_exchange_strong(none, bench::NowNs(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<uint64_t> sendNs_{0};
};

void buildProject() {
  EngineWorld& world = EngineWorld::Get(bench::MidiWorld::InProcessService);
  world.ClearProject();
  TTransList* preset = world.AddPreset("End to end");
  // These 99 expect a controller message (B0), so the note-on matches none of them. The matching
  // translator is added after them, at the end of the list.
  for (int i = 0; i < 99; ++i) {
    preset->Add(bench::NewMidiTranslator("T" + std::to_string(i), "B0" + bench::HexByte(i) + "pp",
                                         "B007pp", ""));
  }
  // The note-on's velocity 7F gives pp=127, so qq=128, the condition holds, rr=64 and ss=128: all
  // three rules do their work on each event.
  preset->Add(bench::NewMidiTranslator("Match", "903Cpp", "B007qq",
                                       "qq=pp+1\nif qq>64 then rr=qq-64\nss=rr*2"));
}

void BM_EndToEnd(benchmark::State& state) {
  buildProject();
  EngineWorld& world = EngineWorld::Get();
  const sys::MIDIEndpointRef source = world.ServiceDevice().sources.at(0);
  OutputCapture capture;
  MidiManager::instance()->AddOutDeviceFilter(&capture);
  const std::vector<sys::testing::TimedPacket> noteOn{{0, {0x90, 0x3C, 0x7F}}};
  std::vector<double> latencies;
  int64_t lost = 0;
  for (auto _ : state) {
    capture.Arm();
    const uint64_t start = bench::NowNs();
    sys::testing::InjectFromSource(source, noteOn);
    // Bounds the wait, so that a lost event is counted after two seconds instead of hanging the
    // run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (capture.SendNs() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (capture.SendNs() == 0) {
      ++lost;
      continue;
    }
    // Nanoseconds to microseconds: 12,500 ns is stored as 12.5.
    latencies.push_back(static_cast<double>(capture.SendNs() - start) * 1e-3);
  }
  // The filter runs before the device's send, so a captured time does not yet prove delivery.
  // Waiting here lets the last sends finish before they are counted, and keeps the receive thread
  // from calling the filter while it is removed. The capture is a local, so it must be
  // unregistered before this function returns.
  sys::testing::WaitUntilMidiServiceIdle();
  MidiManager::instance()->RemoveOutDeviceFilter(&capture);
  const size_t delivered = sys::testing::SentTo(world.ServiceDevice().destinations.at(0)).size();
  const bench::Percentiles p = bench::PercentilesOf(latencies);
  bench::Record("e2e/p50", p.p50);
  bench::Record("e2e/p99", p.p99);
  bench::Record("e2e/lost", static_cast<double>(lost));
  // Without the check for empty latencies, a run that lost every event would pass as 0 >= 0.
  bench::Record("e2e/delivered_all", delivered >= latencies.size() && !latencies.empty() ? 1 : 0);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
}

void registerAll() {
  EngineWorld::Get(bench::MidiWorld::InProcessService);
  benchmark::RegisterBenchmark("EndToEnd/service_to_output", BM_EndToEnd)
      ->Iterations(bench::Sized(20000, 10))
      ->Unit(benchmark::kMicrosecond);
}

// Reads the figures back under the names BM_EndToEnd recorded them with, so a name changed there
// must change here too.
void summarise() {
  using bench::Goal;
  bench::Figure("end to end via the MIDI service: median", bench::Recorded("e2e/p50"), "us",
                Goal::Info);
  bench::Figure("end to end via the MIDI service: p99", bench::Recorded("e2e/p99"), "us",
                Goal::AtMost, 50);
  bench::Figure("end to end: events that never reached the output", bench::Recorded("e2e/lost"), "",
                Goal::AtMost, 0);
  bench::FigureFact("end to end: the destination received every output",
                    bench::Recorded("e2e/delivered_all") == 1, true);
  EngineWorld::Shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
