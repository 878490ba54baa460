// Same-period delivery through JACK, measured against a direct connection
// in the same run, on the same real-time server (64 frames per period at
// 48 kHz): a JACK client streams numbered note-ons at 100, 1,000 and
// 10,000 a second to the engine and, through a direct connection, to a
// second client; the engine transposes each note up a tone (a translator
// with two rules) for a third client, first alone, then behind 100
// translators that do not match. A note's lateness is the frame it
// arrives at behind the frame the direct connection gives it: 0 when the
// engine delivered it in the period it arrived in. At 1,000 notes a
// second, the transposition then runs with the event feed logging every
// note (incoming and outgoing actions, MIDI in and out, read by a thread
// every 20 ms as the interface polls), and beside a translator whose rules
// loop to the jump limit on the notes of another input, streamed at 1,000
// a second too; for each run the server's xruns (told to a client of the
// benchmark's own) and the most processor time one cycle of ours took are
// kept. Then 1,000 notes a second flow while another thread edits the
// project all the time (a translator added and taken out under the
// project's write lock, as the interface's facade does): the notes of
// those moments take the receive thread, and the share of them is the
// hand-over rate.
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
#include "base/TStringList.h"
#include "bench/support/BenchEngine.h"
#include "bench/support/BenchJack.h"
#include "bench/support/BenchSupport.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiRouter.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/JackCycleProbe.h"
#include "tests/support/JackTestSupport.h"
#include "tests/support/ThreadCpuTime.h"

namespace {

using jack_test::JackPeer;
using jack_test::kPeriodFrames;
using jack_test::kSampleRate;

constexpr double kPeriodMicros = 1e6 * kPeriodFrames / kSampleRate;

// The transposition: two semitones up, wrapping above 127 so that every
// note number (which carries the low bits of the note's number in the
// stream) stays a note.
constexpr int kTranspose = 2;
constexpr const char* kTransposeRules = "pp=pp+2\nif pp>127 then pp=pp-128";
// Rules that loop to the jump limit, on a variable of their own.
constexpr const char* kLoopRules = "label \"loop\"\nrr=rr+1\ngoto \"loop\"";

constexpr const char* kKeys = "qvperiod-keys : out";
constexpr const char* kSynth = "qvperiod-synth : in";
constexpr const char* kLoops = "qvperiod-loops : out";
constexpr const char* kLooped = "qvperiod-looped : in";

// Which input a translator's trigger hears and which output its action
// sends to.
void SetPorts(TTransMsg* translator, const std::string& input, const std::string& output) {
  TStringList in, out;
  in.Add(input);
  out.Add(output);
  static_cast<TTransMidiAction*>(translator->GetInAction())->SetAliasStringList(in);
  static_cast<TTransMidiAction*>(translator->GetOutAction())->SetAliasStringList(out);
}

// The xruns the server tells a client of its own.
class XrunCounter {
 public:
  XrunCounter() {
    client_ = jack_client_open("qvperiod-xruns", JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    jack_set_xrun_callback(client_, &XrunCounter::Xrun, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~XrunCounter() {
    if (client_ != nullptr) jack_client_close(client_);
  }
  XrunCounter(const XrunCounter&) = delete;
  XrunCounter& operator=(const XrunCounter&) = delete;

  uint64_t Count() const { return count_.load(); }

 private:
  static int Xrun(void* arg) {
    ++static_cast<XrunCounter*>(arg)->count_;
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::atomic<uint64_t> count_{0};
};

// The most processor time one cycle of the engine's JACK client took
// (sys/testing/JackCycleProbe.h), from the start of each cycle to its end.
class LongestCycle final : public sys::testing::JackCycleProbe {
 public:
  LongestCycle() { sys::testing::SetJackCycleProbe(this); }
  ~LongestCycle() { sys::testing::SetJackCycleProbe(nullptr); }
  LongestCycle(const LongestCycle&) = delete;
  LongestCycle& operator=(const LongestCycle&) = delete;

  void CycleBegins() override { cpu_.Begin(); }
  void CycleEnds() override { cpu_.End(); }
  double Microseconds() const {
    return std::chrono::duration<double, std::micro>(cpu_.Longest()).count();
  }

 private:
  testing_support::LongestThreadCpuSpan cpu_;
};

// What one stream gave.
struct Run {
  uint64_t sent = 0, arrived = 0, arrivedDirect = 0;
  std::vector<double> late;        // frames behind the direct connection
  std::vector<double> lateDirect;  // the direct connection's, behind the sender
  sys::MIDICycleCounts cycles{};   // during the run
  uint64_t dropped = 0;            // by the service and the output
  uint64_t xruns = 0;              // the server's
  double longestCycleUs = 0;       // the most processor time of a cycle of ours
  uint64_t loopsArrived = 0;       // of the looping translator's notes
  bool loopsInOrder = true;
};

class PeriodWorld {
 public:
  PeriodWorld()
      : keys_("qvperiod-keys"),
        synth_("qvperiod-synth"),
        direct_("qvperiod-direct"),
        loops_("qvperiod-loops"),
        looped_("qvperiod-looped") {
    TMidiRouter::instance();
    manager_ = MidiManager::instance();
    engine_ = std::make_unique<TTransEngine>();
    manager_->SetSuspended(false);
    for (const auto& [name, input] :
         {std::pair{kKeys, true}, {kSynth, false}, {kLoops, true}, {kLooped, false}}) {
      const int index = waitForDevice(name, input);
      if (index >= 0) manager_->Open(index, input, true);
      opened_ = opened_ && index >= 0;
    }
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

  bool Ready() const { return opened_ && connected_; }

  // The project: `before` translators that do not match, then the
  // transposition from the keys to the synth, and with `loop` the
  // translator whose rules loop, from `loops` to `looped`. The first notes
  // through make the routes.
  void Project(int before, bool loop = false) {
    {
      TProjectLockScope edit(engine_->GetPresetHandler()->getProjectLock(), 1);
      preset_->Clear();
      for (int i = 0; i < before; ++i) {
        preset_->Add(bench::NewMidiTranslator("T" + std::to_string(i),
                                              "B0" + bench::HexByte(i) + "pp", "B000pp", ""));
      }
      TTransMsg* transpose =
          bench::NewMidiTranslator("Transpose", "90ppqq", "90ppqq", kTransposeRules);
      SetPorts(transpose, kKeys, kSynth);
      preset_->Add(transpose);
      if (loop) {
        TTransMsg* looping = bench::NewMidiTranslator("Loop", "90ppqq", "90ppqq", kLoopRules);
        SetPorts(looping, kLoops, kLooped);
        preset_->Add(looping);
      }
    }
    const std::size_t heard = synth_.Received().size(), looped = looped_.Received().size();
    keys_.Send({0x90, 0x10, 0x10});
    synth_.WaitForEvents(heard + 1);
    if (loop) {
      loops_.Send({0x90, 0x10, 0x10});
      looped_.WaitForEvents(looped + 1);
    }
    settle();
  }

  // Streams `count` notes at `rate` from the keys, and as many from
  // `loops` when `loopsToo`; `during` runs while they flow.
  Run Stream(uint64_t count, uint64_t rate, const std::function<void()>& during = {},
             bool loopsToo = false) {
    const std::size_t sent0 = keys_.Sent().size(), synth0 = synth_.Received().size(),
                      direct0 = direct_.Received().size(), looped0 = looped_.Received().size();
    const sys::MIDICycleCounts cycles0 = sys::MIDIGetCycleCounts();
    const uint64_t dropped0 = dropped();
    const uint64_t xruns0 = xruns_.Count();
    LongestCycle longest;
    if (loopsToo) loops_.Stream(count, rate);
    keys_.Stream(count, rate);
    if (during) during();
    waitUntil([&] { return keys_.Sent().size() >= sent0 + count; },
              std::chrono::milliseconds(count * 1000 / rate) + std::chrono::seconds(30));
    // Each looping note holds the receive thread for a millisecond or more.
    if (loopsToo) {
      waitUntil([&] { return looped_.Received().size() >= looped0 + count; },
                std::chrono::milliseconds(count * 20) + std::chrono::seconds(30));
    }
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
    run.xruns = xruns_.Count() - xruns0;
    run.longestCycleUs = longest.Microseconds();
    if (loopsToo) {
      bool inOrder = true;
      run.loopsArrived = arrivedInOrder(looped_.Received(), looped0, inOrder);
      run.loopsInOrder = inOrder;
    }
    return run;
  }

  // The event feed of the interface, logging every note while a thread
  // reads it every 20 ms; how many incoming and outgoing log lines it read.
  class LoggingFeed {
   public:
    explicit LoggingFeed(TTransEngine& engine) {
      feed_.Init(&engine, true, true, false);
      for (int32_t type : {etLogInAction, etLogOutAction, etMidiIn, etMidiOut}) {
        feed_.SetEventTypeEnabled(type, true);
      }
      reader_ = std::thread([this] {
        while (reading_.load()) {
          read();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        read();
      });
    }
    ~LoggingFeed() {
      Lines();
      feed_.Close();
    }
    LoggingFeed(const LoggingFeed&) = delete;
    LoggingFeed& operator=(const LoggingFeed&) = delete;
    // Stops the reader after a last read; the lines read.
    uint64_t Lines() {
      if (reader_.joinable()) {
        reading_ = false;
        reader_.join();
      }
      return lines_.load();
    }

   private:
    void read() {
      TGUIEventRecord record;
      while (feed_.GetEventBuffer().readAndRemoveMessage(record)) {
        if (record.type == etLogInAction || record.type == etLogOutAction) ++lines_;
      }
    }

    TMYEventQueue feed_;
    std::atomic<bool> reading_{true};
    std::atomic<uint64_t> lines_{0};
    std::thread reader_;
  };
  std::unique_ptr<LoggingFeed> Log() { return std::make_unique<LoggingFeed>(*engine_); }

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

  // How many numbered notes arrived from `from` on, each after the one
  // before it.
  static uint64_t arrivedInOrder(const std::vector<JackPeer::Event>& received, std::size_t from,
                                 bool& inOrder) {
    uint64_t next = 0;
    for (std::size_t i = from; i < received.size(); ++i) {
      if (received[i].bytes.size() != 3) continue;
      if (JackPeer::StreamNumber(received[i].bytes) != (next & 0x3FFF)) inOrder = false;
      ++next;
    }
    return next;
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

  JackPeer keys_, synth_, direct_, loops_, looped_;
  XrunCounter xruns_;
  MidiManager* manager_ = nullptr;
  std::unique_ptr<TTransEngine> engine_;
  TTransList* preset_ = nullptr;
  bool opened_ = true, connected_ = false;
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
  bench::Record(key + "/xruns", static_cast<double>(run.xruns));
  bench::Record(key + "/longest_cycle", run.longestCycleUs);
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

// 1,000 notes a second with the event feed logging every note.
void BM_Logging(benchmark::State& state) {
  if (!ready(state)) return;
  constexpr uint64_t kRate = 1000;
  const uint64_t count =
      kRate * static_cast<uint64_t>(bench::Sized(5, 1)) / (bench::Smoke() ? 10 : 1);
  g_world->Project(0);
  for (auto _ : state) {
    std::unique_ptr<PeriodWorld::LoggingFeed> feed = g_world->Log();
    Run run = g_world->Stream(count, kRate);
    const uint64_t lines = feed->Lines();
    feed.reset();
    record("logging", run);
    // Two lines a note, in and out.
    bench::Record("logging/lines_missing",
                  static_cast<double>(2 * run.sent) - static_cast<double>(lines));
    state.counters["p99_frames"] = bench::Recorded("logging/p99");
  }
}

// 1,000 notes a second beside a translator whose rules loop on the notes
// of another input, as many as fast.
void BM_Loop(benchmark::State& state) {
  if (!ready(state)) return;
  constexpr uint64_t kRate = 1000;
  const uint64_t count =
      kRate * static_cast<uint64_t>(bench::Sized(2, 1)) / (bench::Smoke() ? 10 : 1);
  g_world->Project(0, true);
  for (auto _ : state) {
    Run run = g_world->Stream(count, kRate, {}, true);
    record("loop", run);
    bench::Record("loop/loops_lost", static_cast<double>(count - run.loopsArrived));
    bench::Record("loop/loops_in_order", run.loopsInOrder ? 1 : 0);
    // Of the looping notes; a transposed note handed over would count too.
    bench::Record("loop/loops_handed_over",
                  100.0 * static_cast<double>(run.cycles.handedOver) / static_cast<double>(count));
    state.counters["p99_frames"] = bench::Recorded("loop/p99");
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
  benchmark::RegisterBenchmark("JackPeriod/logging", BM_Logging)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("JackPeriod/beside_a_loop", BM_Loop)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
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
      if (before == 0 && std::string(rate) == "1000") {
        bench::Figure(name + ": xruns", bench::Recorded(key + "/xruns"), "", Goal::Info);
        bench::Figure(name + ": longest cycle of ours", bench::Recorded(key + "/longest_cycle"),
                      "us", Goal::AtMost, kPeriodMicros);
      }
    }
  }
  const std::string logging = "JACK same period, 1000 notes/s, transpose, the feed logging";
  bench::Figure(logging + ": p99 behind direct", bench::Recorded("logging/p99"), "frames",
                Goal::AtMost, 0);
  bench::Figure(logging + ": max behind direct", bench::Recorded("logging/max"), "frames",
                Goal::Info);
  bench::Figure(logging + ": handed to the receive thread", bench::Recorded("logging/handed_over"),
                "%", Goal::AtMost, 0);
  bench::Figure(logging + ": notes lost", bench::Recorded("logging/lost"), "", Goal::AtMost, 0);
  bench::Figure(logging + ": log lines missing", bench::Recorded("logging/lines_missing"), "",
                Goal::AtMost, 0);
  const std::string loop =
      "JACK same period, 1000 notes/s, transpose beside rules that loop on another input";
  bench::Figure(loop + ": transposition p99 behind direct", bench::Recorded("loop/p99"), "frames",
                Goal::AtMost, 0);
  bench::Figure(loop + ": transposition max behind direct", bench::Recorded("loop/max"), "frames",
                Goal::Info);
  bench::Figure(loop + ": transposed notes lost", bench::Recorded("loop/lost"), "", Goal::AtMost,
                0);
  bench::Figure(loop + ": xruns", bench::Recorded("loop/xruns"), "", Goal::AtMost, 0);
  bench::Figure(loop + ": longest cycle of ours", bench::Recorded("loop/longest_cycle"), "us",
                Goal::AtMost, kPeriodMicros);
  bench::Figure(loop + ": looping notes handed over", bench::Recorded("loop/loops_handed_over"),
                "%", Goal::AtLeast, 100);
  bench::Figure(loop + ": looping notes lost", bench::Recorded("loop/loops_lost"), "", Goal::AtMost,
                0);
  bench::FigureFact(loop + ": looping notes in order", bench::Recorded("loop/loops_in_order") == 1,
                    true);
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
