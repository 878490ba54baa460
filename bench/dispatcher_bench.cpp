// The runtime dispatcher: queued outgoing actions through the 400 immediate
// records while the consumer keeps up, and the lateness of delayed actions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "bench/support/BenchActions.h"
#include "bench/support/BenchSupport.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRecords.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TransMsg.h"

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

void registerAll() {
  SetGlobalErrorHandler(&g_errors);
  benchmark::RegisterBenchmark("Dispatcher/queued_actions", BM_QueuedThroughput)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Dispatcher/delayed_lateness", BM_DelayedLateness)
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
  SetGlobalErrorHandler(nullptr);
  YeloSystem::shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
