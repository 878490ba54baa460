// Same-period delivery through JACK, measured against a direct connection
// in the same run, on the same real-time server (64 frames per period at
// 48 kHz): a JACK client streams numbered note-ons at 100, 1,000 and
// 10,000 a second to the engine and, through a direct connection, to a
// second client; the engine transposes each note up a tone (a translator
// with two rules) for a third client, first alone, then behind 100
// translators that do not match. A note's lateness is the frame it
// arrives at behind the frame the direct connection gives it: 0 when the
// engine delivered it in the period it arrived in. Then 1,000 notes a
// second flow while another thread edits the project all the time (a
// translator added and taken out under the project's write lock, as the
// interface's facade does): the notes of those moments take the receive
// thread, and the share of them is the hand-over rate.
#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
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

// The transposition: two semitones up, wrapping above 127 so that every
// note number (which carries the low bits of the note's number in the
// stream) stays a note.
constexpr int kTranspose = 2;
constexpr const char* kTransposeRules = "pp=pp+2\nif pp>127 then pp=pp-128";

// What one stream gave.
struct Run {
  uint64_t sent = 0, arrived = 0, arrivedDirect = 0;
  std::vector<double> late;        // frames behind the direct connection
  std::vector<double> lateDirect;  // the direct connection's, behind the sender
  sys::MIDICycleCounts cycles{};   // during the run
  uint64_t dropped = 0;            // by the service and the output
};

class PeriodWorld {
 public:
  PeriodWorld() : keys_("qvperiod-keys"), synth_("qvperiod-synth"), direct_("qvperiod-direct") {
    TMidiRouter::instance();
    manager_ = MidiManager::instance();
    engine_ = std::make_unique<TTransEngine>();
    manager_->SetSuspended(false);
    input_ = waitForDevice("qvperiod-keys : out", true);
    output_ = waitForDevice("qvperiod-synth : in", false);
    if (input_ >= 0) manager_->Open(input_, true, true);
    if (output_ >= 0) manager_->Open(output_, false, true);
    connected_ = jack_test::Connect(keys_.OutName(), direct_.InName());
    TPresetHandler& project = *engine_->GetPresetHandler();
    project.AddPreset("Period");
    preset_ = project.GetPreset(project.GetCount() - 1);
    preset_->SetActive(1);
  }
  ~PeriodWorld() {
    MidiManager::CloseAll(true);
    engine_.reset();
  }

  bool Ready() const { return input_ >= 0 && output_ >= 0 && connected_; }

  // The project: `before` translators that do not match, then the
  // transposition. The first note through makes the route to the synth.
  void Project(int before) {
    {
      TProjectLockScope edit(engine_->GetPresetHandler()->getProjectLock(), 1);
      preset_->Clear();
      for (int i = 0; i < before; ++i) {
        preset_->Add(bench::NewMidiTranslator("T" + std::to_string(i),
                                              "B0" + bench::HexByte(i) + "pp", "B000pp", ""));
      }
      preset_->Add(bench::NewMidiTranslator("Transpose", "90ppqq", "90ppqq", kTransposeRules));
    }
    const std::size_t heard = synth_.Received().size();
    keys_.Send({0x90, 0x10, 0x10});
    synth_.WaitForEvents(heard + 1);
    settle();
  }

  // Streams `count` notes at `rate`; `during` runs while they flow.
  Run Stream(uint64_t count, uint64_t rate, const std::function<void()>& during = {}) {
    const std::size_t sent0 = keys_.Sent().size(), synth0 = synth_.Received().size(),
                      direct0 = direct_.Received().size();
    const sys::MIDICycleCounts cycles0 = sys::MIDIGetCycleCounts();
    const uint64_t dropped0 = dropped();
    keys_.Stream(count, rate);
    if (during) during();
    waitUntil([&] { return keys_.Sent().size() >= sent0 + count; },
              std::chrono::milliseconds(count * 1000 / rate) + std::chrono::seconds(30));
    settle();

    Run run;
    const std::vector<JackPeer::Event> sent(keys_.Sent().begin() + static_cast<long>(sent0),
                                            keys_.Sent().end());
    run.sent = sent.size();
    // The frame each note reached the direct client at, in the order sent.
    std::vector<int64_t> straight(sent.size(), -1);
    pair(sent, direct_.Received(), direct0, 0, [&](std::size_t at, const JackPeer::Event& e) {
      straight[at] = e.frame;
      run.lateDirect.push_back(static_cast<int32_t>(e.frame - sent[at].frame));
      ++run.arrivedDirect;
    });
    pair(sent, synth_.Received(), synth0, kTranspose,
         [&](std::size_t at, const JackPeer::Event& e) {
           ++run.arrived;
           if (straight[at] >= 0) {
             run.late.push_back(
                 static_cast<int32_t>(e.frame - static_cast<jack_nframes_t>(straight[at])));
           }
         });
    const sys::MIDICycleCounts cycles = sys::MIDIGetCycleCounts();
    run.cycles = {cycles.taken - cycles0.taken, cycles.handedOver - cycles0.handedOver,
                  cycles.periodsTaken - cycles0.periodsTaken,
                  cycles.periodsHandingOver - cycles0.periodsHandingOver};
    run.dropped = dropped() - dropped0;
    return run;
  }

  // Adds a translator and takes it out again, each under the project's
  // write lock, as the facade's edits do.
  void Edit() {
    {
      TProjectLockScope edit(engine_->GetPresetHandler()->getProjectLock(), 1);
      preset_->Insert(0, bench::NewMidiTranslator("Edit", "B07Fpp", "B07Fpp", ""));
    }
    {
      TProjectLockScope edit(engine_->GetPresetHandler()->getProjectLock(), 1);
      preset_->Delete(0, 1);
    }
  }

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

  // Waits until nothing has arrived anywhere for half a second.
  void settle() {
    auto arrived = [&] { return synth_.Received().size() + direct_.Received().size(); };
    std::size_t last = arrived();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(500)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (const std::size_t now = arrived(); now != last) {
        last = now;
        quietSince = std::chrono::steady_clock::now();
      }
    }
  }

  uint64_t dropped() {
    const sys::MIDIDropCounts service = sys::MIDIGetDropCounts();
    uint64_t total = service.incoming + service.outgoing + service.outgoingLater;
    for (uint64_t count : manager_->GetDroppedOutCounts()) total += count;
    return total;
  }

  // Pairs each arrival from `from` on with the note it carries (numbered
  // in its 14 low bits, in the order sent; the note number `shift` up).
  static void pair(const std::vector<JackPeer::Event>& sent,
                   const std::vector<JackPeer::Event>& received, std::size_t from, int shift,
                   const std::function<void(std::size_t, const JackPeer::Event&)>& found) {
    std::size_t next = 0;
    for (std::size_t i = from; i < received.size(); ++i) {
      const std::vector<uint8_t>& bytes = received[i].bytes;
      if (bytes.size() != 3) continue;
      const uint32_t note = (bytes[1] + 128 - shift) % 128;
      const uint32_t number = (note << 7) | bytes[2];
      while (next < sent.size() && (next & 0x3FFF) != number) ++next;
      if (next == sent.size()) break;
      found(next, received[i]);
      ++next;
    }
  }

  JackPeer keys_, synth_, direct_;
  MidiManager* manager_ = nullptr;
  std::unique_ptr<TTransEngine> engine_;
  TTransList* preset_ = nullptr;
  int input_ = -1, output_ = -1;
  bool connected_ = false;
};

PeriodWorld* g_world = nullptr;

bool ready(benchmark::State& state) {
  if (g_world != nullptr && g_world->Ready()) return true;
  state.SkipWithError("no JACK world: the server or its clients did not come up");
  return false;
}

void record(const std::string& key, Run& run) {
  const bench::Percentiles late = bench::PercentilesOf(run.late);
  const bench::Percentiles direct = bench::PercentilesOf(run.lateDirect);
  bench::Record(key + "/p50", late.p50);
  bench::Record(key + "/p99", late.p99);
  bench::Record(key + "/max", late.max);
  bench::Record(key + "/direct_p99", direct.p99);
  bench::Record(key + "/lost", static_cast<double>(run.sent - run.arrived));
  bench::Record(key + "/direct_lost", static_cast<double>(run.sent - run.arrivedDirect));
  bench::Record(key + "/dropped", static_cast<double>(run.dropped));
  const double offered = static_cast<double>(run.cycles.taken + run.cycles.handedOver);
  bench::Record(key + "/handed_over",
                offered > 0 ? 100.0 * static_cast<double>(run.cycles.handedOver) / offered : 0.0);
  const double periods =
      static_cast<double>(run.cycles.periodsTaken + run.cycles.periodsHandingOver);
  bench::Record(
      key + "/periods_handing_over",
      periods > 0 ? 100.0 * static_cast<double>(run.cycles.periodsHandingOver) / periods : 0.0);
}

// range(0): notes a second; range(1): translators before the match.
void BM_Stream(benchmark::State& state) {
  if (!ready(state)) return;
  const auto rate = static_cast<uint64_t>(state.range(0));
  const int before = static_cast<int>(state.range(1));
  const uint64_t count = std::max<uint64_t>(
      rate * static_cast<uint64_t>(bench::Sized(3, 1)) / (bench::Smoke() ? 10 : 1), 10);
  g_world->Project(before);
  for (auto _ : state) {
    Run run = g_world->Stream(count, rate);
    const std::string key = "period/" + std::to_string(before) + "/" + std::to_string(rate);
    record(key, run);
    state.counters["p99_frames"] = bench::Recorded(key + "/p99");
  }
}

// 1,000 notes a second while the project is edited every 2 ms.
void BM_EditLoad(benchmark::State& state) {
  if (!ready(state)) return;
  constexpr uint64_t kRate = 1000;
  const uint64_t count =
      kRate * static_cast<uint64_t>(bench::Sized(4, 1)) / (bench::Smoke() ? 10 : 1);
  g_world->Project(0);
  for (auto _ : state) {
    std::atomic<bool> streaming{true};
    std::atomic<uint64_t> edits{0};
    std::thread editor;
    Run run = g_world->Stream(count, kRate, [&] {
      editor = std::thread([&] {
        while (streaming.load()) {
          g_world->Edit();
          ++edits;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
    });
    streaming = false;
    editor.join();
    record("edit", run);
    bench::Record("edit/edits_per_second",
                  static_cast<double>(edits.load()) * kRate / static_cast<double>(count));
    state.counters["handed_over_percent"] = bench::Recorded("edit/handed_over");
  }
}

void registerAll() {
  // Before the service's first use: the server, then the JACK back end.
  if (!bench::SharedJackServer().Started()) {
    std::fprintf(stderr, "jackd did not start:\n%s\n", bench::SharedJackServer().Log().c_str());
  }
  setenv("QV_MIDI_SERVICE", "jack", 1);
  g_world = new PeriodWorld();
  for (int before : {0, 100}) {
    for (int rate : {100, 1000, 10000}) {
      benchmark::RegisterBenchmark(
          ("JackPeriod/" + std::string(before == 0 ? "transpose" : "100_before_transpose") + "/" +
           std::to_string(rate))
              .c_str(),
          BM_Stream)
          ->Args({rate, before})
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("JackPeriod/edit_load", BM_EditLoad)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void summarise() {
  using bench::Goal;
  for (int before : {0, 100}) {
    for (const char* rate : {"100", "1000", "10000"}) {
      const std::string key = "period/" + std::to_string(before) + "/" + rate;
      const std::string name = std::string("JACK same period, ") + rate + " notes/s, " +
                               (before == 0 ? "transpose" : "100 translators, then transpose");
      if (before == 0) {
        bench::Figure(name + ": direct connection p99", bench::Recorded(key + "/direct_p99"),
                      "frames", Goal::Info);
      }
      bench::Figure(name + ": median behind direct", bench::Recorded(key + "/p50"), "frames",
                    Goal::Info);
      bench::Figure(name + ": p99 behind direct", bench::Recorded(key + "/p99"), "frames",
                    Goal::AtMost, 0);
      bench::Figure(name + ": max behind direct", bench::Recorded(key + "/max"), "frames",
                    Goal::Info);
      bench::Figure(name + ": notes lost", bench::Recorded(key + "/lost"), "", Goal::AtMost, 0);
      bench::Figure(name + ": messages dropped", bench::Recorded(key + "/dropped"), "",
                    Goal::AtMost, 0);
      bench::Figure(name + ": handed to the receive thread", bench::Recorded(key + "/handed_over"),
                    "%", Goal::Info);
    }
  }
  const std::string edit = "JACK same period, 1000 notes/s while the project is edited";
  bench::Figure(edit + ": edits", bench::Recorded("edit/edits_per_second"), "/s", Goal::Info);
  bench::Figure(edit + ": handed to the receive thread", bench::Recorded("edit/handed_over"), "%",
                Goal::Info);
  bench::Figure(edit + ": periods handing over", bench::Recorded("edit/periods_handing_over"), "%",
                Goal::Info);
  bench::Figure(edit + ": p99 behind direct", bench::Recorded("edit/p99"), "frames", Goal::Info);
  bench::Figure(edit + ": max behind direct", bench::Recorded("edit/max"), "frames", Goal::Info);
  bench::Figure(edit + ": notes lost", bench::Recorded("edit/lost"), "", Goal::AtMost, 0);
  bench::Figure(edit + ": messages dropped", bench::Recorded("edit/dropped"), "", Goal::AtMost, 0);
  delete g_world;
  g_world = nullptr;
  YeloSystem::shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
