// The runtime dispatcher: queued outgoing actions through the 400 immediate
// records while the consumer keeps up, the lateness of delayed actions, the
// cost of scheduling a delayed action and taking the earliest off with 10,
// 10,000 and as many as may wait (99,999) already scheduled, the memory
// that as many delayed actions take and how much of it is still taken once
// they have run, and the latency of a translator without delay while a
// flood of 30,000 messages a second through the in-process MIDI service
// schedules delayed actions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/YLock.h"
#include "bench/support/BenchActions.h"
#include "bench/support/BenchEngine.h"
#include "bench/support/BenchSupport.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRecords.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/VarOrNumber.h"
#include "midi/MidiManager.h"
#include "sys/testing/MidiServiceControl.h"

namespace {

// Counts the reports that reach the global error handler (overflows).
class CountingErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string&) override { ++count; }
  std::atomic<int64_t> count{0};
};

CountingErrors g_errors;

// A translator whose outgoing action is the timestamp action.
struct QueuedTranslator {
  explicit QueuedTranslator(std::vector<uint64_t>* samples)
      : action(new bench::TimestampAction(samples)) {
    translator.CreateEmpty("queued");
    translator.SetOutActionDirect(action, 0);
    translator.SetActive(1);
  }
  TTransMsg translator;
  bench::TimestampAction* action;  // owned by the translator
};

bool waitForRuns(const bench::TimestampAction& action, uint64_t runs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (action.Runs() < runs) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Producer and consumer run flat out; the producer keeps at most 256
// actions in flight, so the 400 records never run out. It reads the
// consumer's count only when its last reading says the window may be full:
// reading it for every action would move that counter's cache line between
// the two threads once per action, which the dispatcher does not pay.
void BM_QueuedThroughput(benchmark::State& state) {
  const int64_t batch = bench::Sized(100000, 100);
  constexpr uint64_t kInFlight = 256;
  auto dispatcher = std::make_unique<TRuntimeDispatcherImpl>();
  QueuedTranslator queued(nullptr);
  TLocalVars locals{};
  _TOutgoingActionParams call{};
  call.translator = &queued.translator;
  call.localVars = &locals;
  const int64_t overflowsBefore = g_errors.count.load();
  uint64_t queuedCount = 0;
  uint64_t runsSeen = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t start = bench::NowNs();
    for (int64_t i = 0; i < batch; ++i) {
      while (queuedCount - runsSeen >= kInFlight) {
        runsSeen = queued.action->Runs();
        if (queuedCount - runsSeen >= kInFlight) std::this_thread::yield();
      }
      dispatcher->AddMessage(call);
      ++queuedCount;
    }
    if (!waitForRuns(*queued.action, queuedCount)) {
      state.SkipWithError("queued actions did not run");
      break;
    }
    const double elapsed = static_cast<double>(bench::NowNs() - start) * 1e-9;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double rate = static_cast<double>(queuedCount) / seconds;
  bench::Record("queued/per_second", rate);
  bench::Record("queued/overflows", static_cast<double>(g_errors.count.load() - overflowsBefore));
  state.SetItemsProcessed(static_cast<int64_t>(queuedCount));
  dispatcher.reset();
}

// Delayed actions of 1 to 20 ms, one queued every 250 us.
void BM_DelayedLateness(benchmark::State& state) {
  const auto count = static_cast<size_t>(bench::Sized(2000, 20));
  std::vector<uint64_t> ran(count, 0);
  std::vector<uint64_t> due(count, 0);
  auto dispatcher = std::make_unique<TRuntimeDispatcherImpl>();
  QueuedTranslator queued(&ran);
  TLocalVars locals{};
  _TOutgoingActionParams call{};
  call.translator = &queued.translator;
  call.localVars = &locals;
  std::vector<double> lateness;
  for (auto _ : state) {
    const uint64_t runsBefore = queued.action->Runs();
    for (size_t i = 0; i < count; ++i) {
      const int delayMs = 1 + static_cast<int>(i % 20);
      locals[0] = static_cast<int32_t>(i);
      due[i] = bench::NowNs() + static_cast<uint64_t>(delayMs) * 1000000u;
      dispatcher->AddMessage(call, delayMs);
      std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    if (!waitForRuns(*queued.action, runsBefore + count)) {
      state.SkipWithError("delayed actions did not run");
      break;
    }
    for (size_t i = 0; i < count; ++i) {
      lateness.push_back(static_cast<double>(static_cast<int64_t>(ran[i] - due[i])) * 1e-6);
    }
  }
  const bench::Percentiles p = bench::PercentilesOf(lateness);
  bench::Record("delayed/p50", p.p50);
  bench::Record("delayed/p99", p.p99);
  bench::Record("delayed/min", lateness.empty() ? 0 : lateness.front());
  dispatcher.reset();
}

// ---- Scheduling with many actions queued

// The clock of the scheduling benchmark: it stands still, so that nothing
// scheduled becomes due and the queue keeps its size.
uint32_t frozenClock() { return 1000; }

// A dispatcher whose earliest scheduled record the benchmark takes off
// itself, as the dispatcher thread does once a record is due.
class SchedulingDispatcher : public TRuntimeDispatcherImpl {
 public:
  SchedulingDispatcher() : TRuntimeDispatcherImpl(&frozenClock) {}
  void PopEarliest() {
    ScopedYLock locked(*GetLock());
    Remove(1, 1);
  }
};

// Far beyond anything the benchmark waits for.
constexpr int kFarDelayMs = 100000000;
// With one more scheduled, as many as may wait.
constexpr int64_t kMostQueued = TRuntimeDispatcherImpl::kMaxScheduled - 1;

// With queued actions scheduled, pairs of an action scheduled after all of
// them (the common case: delays alike, later arrivals due later) and the
// earliest one taken off, so that the queue keeps its size. The queue is
// filled earliest last.
void BM_ScheduleAndPop(benchmark::State& state) {
  const int64_t queued = state.range(0);
  const int64_t pairs = bench::Sized(20000, 10);
  auto dispatcher = std::make_unique<SchedulingDispatcher>();
  QueuedTranslator scheduled(nullptr);
  TLocalVars locals{};
  _TOutgoingActionParams call{};
  call.translator = &scheduled.translator;
  call.localVars = &locals;
  for (int64_t i = 0; i < queued; ++i) {
    dispatcher->AddMessage(call, kFarDelayMs + static_cast<int>(queued - i));
  }
  double nsPerPair = 0;
  for (auto _ : state) {
    const uint64_t start = bench::NowNs();
    for (int64_t i = 0; i < pairs; ++i) {
      dispatcher->AddMessage(call, kFarDelayMs + static_cast<int>(queued + 1 + i));
      dispatcher->PopEarliest();
    }
    nsPerPair = static_cast<double>(bench::NowNs() - start) / static_cast<double>(pairs);
  }
  bench::Record("schedule/" + std::to_string(queued), nsPerPair);
  state.counters["ns_per_pair"] = nsPerPair;
  dispatcher.reset();
}

// ---- Memory after a flood of delayed actions

// The clock of the memory benchmark, which moves it on past every due time.
std::atomic<uint32_t> g_memoryNow{1000};
uint32_t memoryClock() { return g_memoryNow.load(); }

// As many delayed actions as may wait are scheduled, then all become due
// and run: the memory they took goes back to the system, but for a little.
void BM_FloodMemory(benchmark::State& state) {
  const int64_t actions = bench::Sized(TRuntimeDispatcherImpl::kMaxScheduled, 1000);
  auto dispatcher = std::make_unique<TRuntimeDispatcherImpl>(&memoryClock);
  QueuedTranslator scheduled(nullptr);
  TLocalVars locals{};
  _TOutgoingActionParams call{};
  call.translator = &scheduled.translator;
  call.localVars = &locals;
  double before = 0;
  double peak = 0;
  double after = 0;
  for (auto _ : state) {
    before = static_cast<double>(bench::ResidentBytes());
    for (int64_t i = 0; i < actions; ++i)
      dispatcher->AddMessage(call, 100 + static_cast<int>(i % 1000));
    peak = static_cast<double>(bench::ResidentBytes());
    g_memoryNow += 2000;
    dispatcher->AddMessage(call, 0);
    if (!waitForRuns(*scheduled.action, static_cast<uint64_t>(actions) + 1)) {
      state.SkipWithError("delayed actions did not run");
      break;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dispatcher->GetScheduledRecordCount() > TRuntimeDispatcherImpl::kScheduledBlockSize &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    after = static_cast<double>(bench::ResidentBytes());
  }
  bench::Record("memory/flood_mb", (peak - before) / 1e6);
  bench::Record("memory/kept_mb", (after - before) / 1e6);
  bench::Record("memory/kept_share", peak > before ? (after - before) / (peak - before) : 0);
  dispatcher.reset();
}

// ---- A flood with delayed actions

// Notes when a translator without delay sent its output (B0 08 pp), for
// one probe at a time.
class ProbeCapture : public MidiOutDeviceFilter {
 public:
  void Arm() { sentNs_.store(0, std::memory_order_release); }
  uint64_t SentNs() const { return sentNs_.load(std::memory_order_acquire); }

  void OnMidiOutDeviceFilter(int, const uint8_t*& bytes, int& length, int&) override {
    if (length < 2 || bytes[0] != 0xB0 || bytes[1] != 0x08) return;
    uint64_t none = 0;
    sentNs_.compare_exchange_strong(none, bench::NowNs(), std::memory_order_acq_rel);
  }

 private:
  std::atomic<uint64_t> sentNs_{0};
};

// Note-ons on channels 1 to 4 are delayed by these many milliseconds.
constexpr int kFloodDelaysMs[] = {10, 100, 1000, 3000};
constexpr int kFloodPerSecond = 30000;
// The flood comes in packet lists of this many note-ons.
constexpr int kFloodBurst = 10;

void buildFloodProject() {
  bench::EngineWorld& world = bench::EngineWorld::Get(bench::MidiWorld::InProcessService);
  world.ClearProject();
  TTransList* preset = world.AddPreset("Flood");
  preset->Add(bench::NewMidiTranslator("Probe", "B007pp", "B008pp", ""));
  for (int channel = 0; channel < 4; ++channel) {
    const std::string status = "9" + std::to_string(channel);
    TTransMsg* delayed = bench::NewMidiTranslator("Delayed " + std::to_string(channel),
                                                  status + "ppqq", status + "ppqq", "");
    delayed->GetOutAction()->setDelayUnit(DelayUnitMilliseconds);
    delayed->GetOutAction()->setDelay(TVarOrNumber(false, kFloodDelaysMs[channel]));
    preset->Add(delayed);
  }
}

// Probes the translator without delay every interval until the deadline:
// the microseconds from handing its trigger to the service to its output.
std::vector<double> probeLatencies(sys::MIDIEndpointRef source, ProbeCapture& capture,
                                   std::chrono::steady_clock::time_point until,
                                   std::chrono::microseconds interval, int64_t& lost) {
  std::vector<double> latencies;
  auto next = std::chrono::steady_clock::now();
  for (uint8_t value = 0; std::chrono::steady_clock::now() < until; value = (value + 1) & 0x7F) {
    capture.Arm();
    const uint64_t start = bench::NowNs();
    sys::testing::InjectFromSource(source, {{0, {0xB0, 0x07, value}}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (capture.SentNs() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (capture.SentNs() == 0) {
      ++lost;
    } else {
      latencies.push_back(static_cast<double>(capture.SentNs() - start) * 1e-3);
    }
    next += interval;
    std::this_thread::sleep_until(next);
  }
  return latencies;
}

// The probe alone, then the probe while a flood of note-ons schedules
// delayed actions of 10 ms to 3 s (about 31,000 scheduled at a time once
// the longest delays come due). Probes start once the flood has filled
// the queue for a second.
void BM_FloodWithDelays(benchmark::State& state) {
  buildFloodProject();
  bench::EngineWorld& world = bench::EngineWorld::Get();
  const sys::MIDIEndpointRef source = world.ServiceDevice().sources.at(0);
  ProbeCapture capture;
  MidiManager::instance()->AddOutDeviceFilter(&capture);
  const auto probeInterval = std::chrono::microseconds(1000);
  const auto idleTime = std::chrono::milliseconds(bench::Sized(2000, 50));
  const auto floodTime = std::chrono::milliseconds(bench::Sized(5000, 100));
  const auto warmUp = std::chrono::milliseconds(bench::Sized(1500, 20));
  int64_t lost = 0;
  std::vector<double> idle;
  std::vector<double> flooded;
  double intake = 0;
  for (auto _ : state) {
    idle = probeLatencies(source, capture, std::chrono::steady_clock::now() + idleTime,
                          probeInterval, lost);

    std::atomic<int64_t> injected{0};
    const auto floodStart = std::chrono::steady_clock::now();
    const auto floodEnd = floodStart + floodTime;
    std::thread flood([&] {
      const auto step = std::chrono::nanoseconds(1000000000LL * kFloodBurst / kFloodPerSecond);
      std::vector<sys::testing::TimedPacket> burst(kFloodBurst);
      auto next = floodStart;
      for (uint32_t n = 0; std::chrono::steady_clock::now() < floodEnd;) {
        for (auto& packet : burst) {
          packet.bytes = {static_cast<uint8_t>(0x90 | (n % 4)), static_cast<uint8_t>(n / 4 % 128),
                          static_cast<uint8_t>(1 + n % 127)};
          ++n;
        }
        sys::testing::InjectFromSource(source, burst);
        injected.fetch_add(kFloodBurst, std::memory_order_relaxed);
        next += step;
        std::this_thread::sleep_until(next);
      }
    });
    std::this_thread::sleep_until(floodStart + warmUp);
    flooded = probeLatencies(source, capture, floodEnd, probeInterval, lost);
    flood.join();
    sys::testing::WaitUntilMidiServiceIdle(std::chrono::seconds(120));
    const double taken =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    intake = static_cast<double>(injected.load()) / taken;
  }
  // Drops the delayed actions still scheduled.
  world.ClearProject();
  MidiManager::instance()->RemoveOutDeviceFilter(&capture);
  const bench::Percentiles quiet = bench::PercentilesOf(idle);
  const bench::Percentiles busy = bench::PercentilesOf(flooded);
  bench::Record("flood/idle_p50", quiet.p50);
  bench::Record("flood/p50", busy.p50);
  bench::Record("flood/p99", busy.p99);
  bench::Record("flood/ratio", busy.p50 / quiet.p50);
  bench::Record("flood/intake", intake);
  bench::Record("flood/lost", static_cast<double>(lost));
  state.counters["idle_p50_us"] = quiet.p50;
  state.counters["flood_p50_us"] = busy.p50;
}

void registerAll() {
  SetGlobalErrorHandler(&g_errors);
  benchmark::RegisterBenchmark("Dispatcher/queued_actions", BM_QueuedThroughput)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dispatcher/delayed_lateness", BM_DelayedLateness)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dispatcher/schedule_and_pop", BM_ScheduleAndPop)
      ->Arg(10)
      ->Arg(bench::Sized(10000, 100))
      ->Arg(bench::Sized(kMostQueued, 1000))
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dispatcher/flood_memory", BM_FloodMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  bench::EngineWorld::Get(bench::MidiWorld::InProcessService);
  benchmark::RegisterBenchmark("Dispatcher/flood_with_delays", BM_FloodWithDelays)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void summarise() {
  using bench::Goal;
  bench::Figure("dispatcher: queued actions per second", bench::Recorded("queued/per_second"), "/s",
                Goal::AtLeast, 1e6);
  bench::Figure("dispatcher: overflows while the consumer keeps up",
                bench::Recorded("queued/overflows"), "", Goal::AtMost, 0);
  bench::Figure("dispatcher: delayed action lateness p50", bench::Recorded("delayed/p50"), "ms",
                Goal::Info);
  bench::Figure("dispatcher: delayed action lateness p99", bench::Recorded("delayed/p99"), "ms",
                Goal::AtMost, 1);
  bench::Figure("dispatcher: delayed action earliest (negative: early)",
                bench::Recorded("delayed/min"), "ms", Goal::Info);
  const double few = bench::Recorded("schedule/10");
  const double many = bench::Recorded("schedule/" + std::to_string(bench::Sized(10000, 100)));
  const double most =
      bench::Recorded("schedule/" + std::to_string(bench::Sized(kMostQueued, 1000)));
  bench::Figure("dispatcher: schedule + take earliest, 10 queued", few, "ns", Goal::Info);
  bench::Figure("dispatcher: schedule + take earliest, 10,000 queued", many, "ns", Goal::Info);
  bench::Figure("dispatcher: schedule + take earliest, 99,999 queued", most, "ns", Goal::Info);
  // Logarithmic: 99,999 queued costs about 5 times the steps of 10, more
  // with the cache misses of a large queue; a linear walk costs 10,000
  // times as much.
  bench::Figure("dispatcher: schedule + take earliest, 10,000 / 10 queued", many / few, "x",
                Goal::AtMost, 10);
  bench::Figure("dispatcher: schedule + take earliest, 99,999 / 10 queued", most / few, "x",
                Goal::AtMost, 50);
  bench::Figure("dispatcher: memory taken by 100,000 delayed actions",
                bench::Recorded("memory/flood_mb"), "MB", Goal::Info);
  bench::Figure("dispatcher: memory still taken once they have run",
                bench::Recorded("memory/kept_mb"), "MB", Goal::Info);
  bench::Figure("dispatcher: share of that memory still taken once they have run",
                bench::Recorded("memory/kept_share"), "", Goal::AtMost, 0.1);
  bench::Figure("dispatcher: translator without delay, idle: median",
                bench::Recorded("flood/idle_p50"), "us", Goal::Info);
  bench::Figure("dispatcher: translator without delay, 30k/s flood with delays: median",
                bench::Recorded("flood/p50"), "us", Goal::Info);
  bench::Figure("dispatcher: translator without delay, 30k/s flood with delays: p99",
                bench::Recorded("flood/p99"), "us", Goal::Info);
  bench::Figure("dispatcher: translator without delay, flood / idle median",
                bench::Recorded("flood/ratio"), "x", Goal::AtMost, 2);
  bench::Figure("dispatcher: messages taken in per second during the flood",
                bench::Recorded("flood/intake"), "/s", Goal::AtLeast, 0.95 * kFloodPerSecond);
  bench::Figure("dispatcher: probes that never reached the output", bench::Recorded("flood/lost"),
                "", Goal::AtMost, 0);
  SetGlobalErrorHandler(nullptr);
  bench::EngineWorld::Shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
