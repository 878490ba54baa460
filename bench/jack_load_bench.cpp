// The engine on JACK under load, beside e2e_jack_bench's one event at a
// time: a JACK client streams numbered note-ons at 100, 1,000 and 10,000 a
// second, each at its own frame, through the engine (one translator passing
// every note-on on) to another program's port, and in the same run straight
// to a third client, the reference: a direct connection is 0 frames late.
// The lateness of a note is the frame it arrives at minus the frame it left
// at, in periods (64 frames at 48 kHz); a note that never arrives is lost.
// Then the server is stalled (SIGSTOP, 50 ms, SIGCONT) three times while
// 1,000 notes a second flow: the notes that leave within a second after
// each stall give the figure after a stall. Last, 10,000 notes a second go
// to a port flagged physical, which takes what a MIDI cable carries (1,042
// notes a second); what it cannot take is dropped and told in the event
// feed.
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "bench/support/BenchEngine.h"
#include "bench/support/BenchJack.h"
#include "bench/support/BenchSupport.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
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
using jack_test::JackTestServer;
using jack_test::kPeriodFrames;
using jack_test::kSampleRate;

// A cable carries 31,250 baud, ten bits a byte, three bytes a note.
constexpr double kWireNotesPerSecond = 3125.0 / 3;

// What one stream gave: the lateness of each note that arrived, in periods,
// through the engine and straight, and when each left (JACK's clock).
struct StreamResult {
  uint64_t sent = 0;
  uint64_t arrived = 0;
  uint64_t arrivedDirect = 0;
  std::vector<double> late, lateDirect;
  std::vector<jack_time_t> leftAt, leftAtDirect;
  jack_time_t firstArrival = 0, lastArrival = 0;
};

// The engine on JACK between the benchmark's clients.
class LoadWorld {
 public:
  LoadWorld()
      : keys_("qvload-keys"),
        synth_("qvload-synth"),
        direct_("qvload-direct"),
        wire_("qvload-wire", {.physical = true}) {
    TMidiRouter::instance();
    manager_ = MidiManager::instance();
    engine_ = std::make_unique<TTransEngine>();
    feed_.Init(engine_.get(), true, false, true);
    manager_->SetSuspended(false);
    input_ = waitForDevice("qvload-keys : out", true);
    synthOut_ = waitForDevice("qvload-synth : in", false);
    wireOut_ = waitForDevice("qvload-wire : in", false);
    if (input_ >= 0) manager_->Open(input_, true, true);
    connected_ = jack_test::Connect(keys_.OutName(), direct_.InName());

    TPresetHandler& project = *engine_->GetPresetHandler();
    project.AddPreset("Load");
    TTransList* preset = project.GetPreset(project.GetCount() - 1);
    preset->SetActive(1);
    preset->Add(bench::NewMidiTranslator("Pass", "90ppqq", "90ppqq", ""));
  }
  ~LoadWorld() {
    feed_.Close();
    MidiManager::CloseAll(true);
    engine_.reset();
  }

  bool Ready() const { return input_ >= 0 && synthOut_ >= 0 && wireOut_ >= 0 && connected_; }

  // The engine sends to that one output only (the translator has no port
  // list: every open output).
  void SendTo(bool wire) {
    manager_->Close(wire ? synthOut_ : wireOut_, false, false, true);
    manager_->Open(wire ? wireOut_ : synthOut_, false, true);
  }

  // Streams `count` notes at `rate` to the output in use and waits until
  // they have arrived or stopped arriving; `during` runs while they flow.
  StreamResult Stream(bool wire, uint64_t count, uint64_t rate,
                      const std::function<void()>& during = {}) {
    JackPeer& sink = wire ? wire_ : synth_;
    const std::size_t sent0 = keys_.Sent().size();
    const std::size_t arrived0 = sink.Received().size();
    const std::size_t direct0 = direct_.Received().size();
    keys_.Stream(count, rate);
    if (during) during();
    const auto flowing = std::chrono::milliseconds(count * 1000 / rate) + std::chrono::seconds(30);
    waitUntil([&] { return keys_.Sent().size() >= sent0 + count; }, flowing);
    settle([&] { return sink.Received().size() + direct_.Received().size(); });

    StreamResult result;
    const std::vector<JackPeer::Event>& allSent = keys_.Sent();
    const std::vector<JackPeer::Event> sent(allSent.begin() + static_cast<long>(sent0),
                                            allSent.end());
    result.sent = sent.size();
    match(sent, sink.Received(), arrived0, result.late, result.leftAt, &result);
    result.arrived = result.late.size();
    match(sent, direct_.Received(), direct0, result.lateDirect, result.leftAtDirect, nullptr);
    result.arrivedDirect = result.lateDirect.size();
    return result;
  }

  // The number of lost messages told in the event feed since the last call.
  uint64_t TakeToldLosses() {
    uint64_t told = 0;
    TGUIEventRecord record;
    while (feed_.GetEventBuffer().readAndRemoveMessage(record)) {
      if (record.type != etError) continue;
      const std::size_t at = record.text.find("\": ");
      if (at != std::string::npos) told += std::stoull(record.text.substr(at + 3));
    }
    return told;
  }

  JackTestServer& Server() { return bench::SharedJackServer(); }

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

  // Waits until what `arrived` counts has not changed for a second: the
  // last notes are through, or the wire's backlog has drained.
  static void settle(const std::function<std::size_t()>& arrived) {
    std::size_t last = arrived();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::size_t now = arrived();
      if (now != last) {
        last = now;
        quietSince = std::chrono::steady_clock::now();
      }
    }
  }

  // Pairs each arrival from `from` on with the note it carries (numbered in
  // its 14 low bits, in the order sent) and notes how late it is.
  static void match(const std::vector<JackPeer::Event>& sent,
                    const std::vector<JackPeer::Event>& received, std::size_t from,
                    std::vector<double>& late, std::vector<jack_time_t>& leftAt,
                    StreamResult* times) {
    std::size_t next = 0;
    for (std::size_t i = from; i < received.size(); ++i) {
      const uint32_t number = JackPeer::StreamNumber(received[i].bytes);
      while (next < sent.size() && (next & 0x3FFF) != number) ++next;
      if (next == sent.size()) break;
      late.push_back(
          static_cast<double>(static_cast<int32_t>(received[i].frame - sent[next].frame)) /
          kPeriodFrames);
      leftAt.push_back(sent[next].usecs);
      if (times != nullptr) {
        if (times->firstArrival == 0) times->firstArrival = received[i].usecs;
        times->lastArrival = received[i].usecs;
      }
      ++next;
    }
  }

  JackPeer keys_, synth_, direct_, wire_;
  MidiManager* manager_ = nullptr;
  std::unique_ptr<TTransEngine> engine_;
  TMYEventQueue feed_;
  int input_ = -1, synthOut_ = -1, wireOut_ = -1;
  bool connected_ = false;
};

LoadWorld* g_world = nullptr;

bool ready(benchmark::State& state) {
  if (g_world != nullptr && g_world->Ready()) return true;
  state.SkipWithError("no JACK world: the server or its clients did not come up");
  return false;
}

void recordStream(const std::string& key, StreamResult& result) {
  const bench::Percentiles engine = bench::PercentilesOf(result.late);
  const bench::Percentiles direct = bench::PercentilesOf(result.lateDirect);
  bench::Record(key + "/p50", engine.p50);
  bench::Record(key + "/p99", engine.p99);
  bench::Record(key + "/max", engine.max);
  bench::Record(key + "/direct_p99", direct.p99);
  bench::Record(key + "/lost", static_cast<double>(result.sent - result.arrived));
  bench::Record(key + "/direct_lost", static_cast<double>(result.sent - result.arrivedDirect));
}

void BM_SoftwarePort(benchmark::State& state) {
  if (!ready(state)) return;
  const auto rate = static_cast<uint64_t>(state.range(0));
  const uint64_t count = rate * static_cast<uint64_t>(bench::Sized(4, 1));
  g_world->SendTo(false);
  g_world->TakeToldLosses();
  for (auto _ : state) {
    StreamResult result = g_world->Stream(false, count, rate);
    const std::string key = "load/" + std::to_string(rate);
    recordStream(key, result);
    bench::Record(key + "/told", static_cast<double>(g_world->TakeToldLosses()));
    state.counters["p99_periods"] = bench::Recorded(key + "/p99");
  }
}

// Three stalls of 50 ms, 1.5 s apart, while 1,000 notes a second flow; the
// notes that leave within a second after a stall ended are counted.
void BM_StalledServer(benchmark::State& state) {
  if (!ready(state)) return;
  constexpr uint64_t kRate = 1000;
  const int stalls = static_cast<int>(bench::Sized(3, 1));
  const uint64_t count = kRate * (1 + 3 * static_cast<uint64_t>(stalls)) / 2 + kRate;
  g_world->SendTo(false);
  g_world->TakeToldLosses();
  for (auto _ : state) {
    std::vector<jack_time_t> resumed;
    StreamResult result = g_world->Stream(false, count, kRate, [&] {
      for (int i = 0; i < stalls; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 1000 : 1500));
        g_world->Server().Stall(std::chrono::milliseconds(50));
        resumed.push_back(jack_get_time());
      }
    });
    auto afterStall = [&](jack_time_t left) {
      for (jack_time_t at : resumed) {
        if (left >= at && left < at + 1'000'000) return true;
      }
      return false;
    };
    std::vector<double> late, lateDirect;
    for (std::size_t i = 0; i < result.late.size(); ++i) {
      if (afterStall(result.leftAt[i])) late.push_back(result.late[i]);
    }
    for (std::size_t i = 0; i < result.lateDirect.size(); ++i) {
      if (afterStall(result.leftAtDirect[i])) lateDirect.push_back(result.lateDirect[i]);
    }
    const bench::Percentiles engine = bench::PercentilesOf(late);
    const bench::Percentiles direct = bench::PercentilesOf(lateDirect);
    bench::Record("stall/p99", engine.p99);
    bench::Record("stall/max", engine.max);
    bench::Record("stall/direct_p99", direct.p99);
    bench::Record("stall/samples", static_cast<double>(late.size()));
    bench::Record("stall/lost", static_cast<double>(result.sent - result.arrived));
    state.counters["p99_periods"] = engine.p99;
  }
}

void BM_PhysicalPort(benchmark::State& state) {
  if (!ready(state)) return;
  constexpr uint64_t kRate = 10000;
  const uint64_t count = kRate * static_cast<uint64_t>(bench::Sized(3, 1));
  g_world->SendTo(true);
  g_world->TakeToldLosses();
  for (auto _ : state) {
    StreamResult result = g_world->Stream(true, count, kRate);
    const double seconds = static_cast<double>(result.lastArrival - result.firstArrival) * 1e-6;
    const double perSecond = seconds > 0 ? static_cast<double>(result.arrived - 1) / seconds : 0.0;
    const uint64_t told = g_world->TakeToldLosses();
    bench::Record("wire/per_second", perSecond);
    bench::Record("wire/of_wire_rate", perSecond / kWireNotesPerSecond);
    bench::Record("wire/lost", static_cast<double>(result.sent - result.arrived));
    bench::Record("wire/untold",
                  static_cast<double>(result.sent - result.arrived) - static_cast<double>(told));
    state.counters["per_second"] = perSecond;
  }
}

void registerAll() {
  // Before the service's first use: the server, then the JACK back end.
  if (!bench::SharedJackServer().Started()) {
    std::fprintf(stderr, "jackd did not start:\n%s\n", bench::SharedJackServer().Log().c_str());
  }
  setenv("QV_MIDI_SERVICE", "jack", 1);
  g_world = new LoadWorld();
  benchmark::RegisterBenchmark("JackLoad/program_port", BM_SoftwarePort)
      ->Arg(100)
      ->Arg(1000)
      ->Arg(10000)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JackLoad/stalled_server", BM_StalledServer)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JackLoad/physical_port", BM_PhysicalPort)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void summarise() {
  using bench::Goal;
  for (const char* rate : {"100", "1000", "10000"}) {
    const std::string key = std::string("load/") + rate;
    const std::string name = std::string("JACK load, ") + rate + " notes/s to a program's port";
    bench::Figure(name + ": direct connection p99", bench::Recorded(key + "/direct_p99"), "periods",
                  Goal::Info);
    bench::Figure(name + ": median", bench::Recorded(key + "/p50"), "periods", Goal::Info);
    bench::Figure(name + ": p99", bench::Recorded(key + "/p99"), "periods", Goal::AtMost, 1);
    bench::Figure(name + ": max", bench::Recorded(key + "/max"), "periods", Goal::Info);
    bench::Figure(name + ": notes lost", bench::Recorded(key + "/lost"), "", Goal::AtMost, 0);
    bench::Figure(name + ": losses told", bench::Recorded(key + "/told"), "", Goal::AtMost, 0);
  }
  const std::string stall = "JACK load, first second after a 50 ms stall (1000 notes/s)";
  bench::Figure(stall + ": direct connection p99", bench::Recorded("stall/direct_p99"), "periods",
                Goal::Info);
  bench::Figure(stall + ": p99", bench::Recorded("stall/p99"), "periods", Goal::AtMost, 2);
  bench::Figure(stall + ": max", bench::Recorded("stall/max"), "periods", Goal::Info);
  bench::Figure(stall + ": notes measured", bench::Recorded("stall/samples"), "", Goal::Info);
  bench::Figure(stall + ": notes lost", bench::Recorded("stall/lost"), "", Goal::AtMost, 0);
  const std::string wire = "JACK load, 10000 notes/s to a physical port";
  bench::Figure(wire + ": delivered", bench::Recorded("wire/per_second"), "notes/s", Goal::AtLeast,
                0.95 * kWireNotesPerSecond);
  bench::Figure(wire + ": delivered / cable rate", bench::Recorded("wire/of_wire_rate"), "",
                Goal::AtMost, 1.01);
  bench::Figure(wire + ": notes dropped", bench::Recorded("wire/lost"), "", Goal::Info);
  bench::Figure(wire + ": drops not told in the event feed", bench::Recorded("wire/untold"), "",
                Goal::AtMost, 0);
  delete g_world;
  g_world = nullptr;
  YeloSystem::shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
