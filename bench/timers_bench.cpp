// The timer manager: lateness of a 10 ms periodic timer against its due
// times (start + delay + k * interval), its drift over the run, and the CPU
// time of the timer thread while that one timer runs.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "bench/support/BenchSupport.h"
#include "engine/TimerAction.h"
#include "engine/TimerManager.h"
#include "engine/VarOrNumber.h"

namespace {

constexpr int kIntervalMs = 10;

// This clock counts only the calling thread, so it must be read on the timer thread to measure
// that thread.
uint64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Notes the time of every firing, and the timer thread's CPU clock at the
// first and the last.
class FiringRecorder : public TTimerEventListener {
 public:
  // The table gets its full size up front, so recording a firing does not have to grow it.
  explicit FiringRecorder(size_t firings) : times_(firings, 0) {}

  void OnTimerEvent(TIncomingActionParams&) override {
    const uint64_t now = bench::NowNs();
    // Relaxed is enough, since the callback is the only writer of the count.
    const size_t index = count_.load(std::memory_order_relaxed);
    // Firings beyond the table are dropped, which keeps the count from passing its size.
    if (index >= times_.size()) return;
    times_[index] = now;
    if (index == 0) firstCpuNs_ = threadCpuNs();
    if (index + 1 == times_.size()) lastCpuNs_ = threadCpuNs();
    // Raised last: whoever sees the full count through Count also sees the times and both CPU
    // readings.
    count_.store(index + 1, std::memory_order_release);
  }

  size_t Count() const { return count_.load(std::memory_order_acquire); }
  const std::vector<uint64_t>& Times() const { return times_; }
  uint64_t CpuNs() const { return lastCpuNs_ - firstCpuNs_; }

 private:
  std::vector<uint64_t> times_;
  std::atomic<size_t> count_{0};
  uint64_t firstCpuNs_ = 0;
  uint64_t lastCpuNs_ = 0;
};

void BM_PeriodicTimer(benchmark::State& state) {
  const auto firings = static_cast<size_t>(bench::Sized(10000, 5));
  TTTManager* manager = TTTManager::GetTransTimerManager();
  for (auto _ : state) {
    FiringRecorder recorder(firings);
    manager->SetEngine(&recorder);
    TTransTimerAction action(0, "Bench", TimerTypeStart, TVarOrNumber(false, kIntervalMs),
                             TVarOrNumber(false, kIntervalMs),
                             TVarOrNumber(false, static_cast<int32_t>(firings)));
    TLocalVars locals{};
    TGlobalVars globals{};
    const uint64_t start = bench::NowNs();
    manager->Start(action, locals, globals);
    // The timeout allows 100 spare intervals: 10,000 firings get 101 seconds, the 5 of a smoke run
    // 1.05 seconds.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kIntervalMs * (firings + 100));
    while (recorder.Count() < firings && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager->Stop("Bench");
    // The recorder is a local of this pass, so the manager must let go of it before it is
    // destroyed.
    manager->SetEngine(nullptr);
    if (recorder.Count() < firings) {
      // Leaving here records nothing, so the summary shows these figures as not run.
      state.SkipWithError("the timer did not fire often enough");
      return;
    }
    // Lateness of firing k against start + (k + 1) * interval.
    std::vector<double> lateness;
    lateness.reserve(firings);
    const std::vector<uint64_t>& times = recorder.Times();
    for (size_t k = 0; k < firings; ++k) {
      // The first firing is due one interval after the start: k = 0 at 10 ms, k = 4 at 50 ms.
      const uint64_t due = start + (k + 1) * kIntervalMs * 1000000ull;
      // The signed cast keeps an early firing negative: 0.2 ms ahead of its due time gives -0.2,
      // not a huge unsigned value.
      lateness.push_back(static_cast<double>(static_cast<int64_t>(times[k] - due)) * 1e-6);
    }
    // Drift: mean lateness of the last tenth minus that of the first tenth.
    const size_t tenth = firings >= 10 ? firings / 10 : 1;
    double first = 0;
    double last = 0;
    // With 10,000 firings each end gives 1,000 samples; with 5 it gives one.
    for (size_t k = 0; k < tenth; ++k) {
      first += lateness[k];
      last += lateness[firings - 1 - k];
    }
    // Drift is worked out before PercentilesOf, which sorts lateness in place and loses the firing
    // order.
    bench::Record("timer/drift", (last - first) / static_cast<double>(tenth));
    const bench::Percentiles p = bench::PercentilesOf(lateness);
    bench::Record("timer/p50", p.p50);
    bench::Record("timer/p99", p.p99);
    // Spans the first to the last firing, the same stretch the CPU readings cover.
    const double wall = static_cast<double>(times.back() - times.front());
    bench::Record("timer/cpu_percent",
                  wall > 0 ? 100.0 * static_cast<double>(recorder.CpuNs()) / wall : 0);
  }
}

void registerAll() {
  // One iteration, because a full pass alone lasts about 100 seconds.
  benchmark::RegisterBenchmark("Timers/periodic_10ms", BM_PeriodicTimer)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void summarise() {
  using bench::Goal;
  bench::Figure("timer 10 ms: lateness p50", bench::Recorded("timer/p50"), "ms", Goal::AtMost, 2.5);
  bench::Figure("timer 10 ms: lateness p99", bench::Recorded("timer/p99"), "ms", Goal::AtMost, 4);
  bench::Figure("timer 10 ms: drift, last tenth vs first", bench::Recorded("timer/drift"), "ms",
                Goal::AtMost, 1);
  bench::Figure("timer thread CPU with one timer", bench::Recorded("timer/cpu_percent"),
                "% of a core", Goal::AtMost, 1);
  YeloSystem::shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
