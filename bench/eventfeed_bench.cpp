// The event feed's ring buffer: 3-byte MIDI records written by one producer
// and by four contending producers, and drained by the reader. Each round
// writes as many records as the buffer holds without overflow (4,800 of
// 40 bytes in 196,608), then the buffer is emptied outside the timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "engine/EventRingBuffer.h"
#include "engine/MYEventQueue.h"

namespace {

// Has to stay a multiple of ProducerTeam::kProducers: each thread writes 4800 / 4 = 1200, and a
// remainder nobody writes would be counted as lost.
constexpr int32_t kRecordsPerRound = 4800;
const uint8_t kNoteOn[3] = {0x90, 0x3C, 0x7F};

// Makes a fixed number of attempts and returns how many were accepted; a refused record is not
// retried, so the caller gets the loss by subtraction.
int32_t produce(TGUICallbacks& buffer, int32_t records, int32_t producer) {
  int32_t written = 0;
  for (int32_t i = 0; i < records; ++i) {
    if (buffer.enqueueMidi(etMidiIn, kNoteOn, 3, producer)) ++written;
  }
  return written;
}

void recordRate(benchmark::State& state, const char* key, int64_t records, double seconds,
                int64_t lost) {
  bench::Record(std::string(key) + "/per_second", static_cast<double>(records) / seconds);
  bench::Record(std::string(key) + "/lost", static_cast<double>(lost));
  state.SetItemsProcessed(records);
}

void BM_OneProducer(benchmark::State& state) {
  TGUICallbacks buffer;
  int64_t records = 0;
  int64_t lost = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Emptied before the clock starts; without this the rounds would pile up and overflow the
    // buffer.
    buffer.clear();
    const uint64_t start = bench::NowNs();
    const int32_t written = produce(buffer, kRecordsPerRound, 0);
    const double elapsed = static_cast<double>(bench::NowNs() - start) * 1e-9;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    records += written;
    lost += kRecordsPerRound - written;
  }
  recordRate(state, "feed/one", records, seconds, lost);
}

// Four threads that stay for the whole benchmark and write one quarter of
// a round each time the round number moves on.
class ProducerTeam {
 public:
  static constexpr int kProducers = 4;

  explicit ProducerTeam(TGUICallbacks& buffer) : buffer_(buffer) {
    // Started in the constructor's body, when the atomics declared after threads_ are already
    // initialised; run reads them at once.
    for (int i = 0; i < kProducers; ++i) threads_.emplace_back([this, i] { run(i); });
  }
  ~ProducerTeam() {
    // Set before the round number moves, so that a thread released by the new number finds the
    // stop flag and leaves without writing.
    stop_.store(true);
    round_.fetch_add(1);
    for (std::thread& thread : threads_) thread.join();
  }

  // Starts a round and waits until every producer has written its share;
  // returns the records written.
  int32_t Round() {
    // Both counts are reset before the round is released. Reset afterwards, they could wipe out a
    // fast producer's share, and the wait for four would not end.
    written_.store(0);
    done_.store(0);
    round_.fetch_add(1, std::memory_order_release);
    while (done_.load(std::memory_order_acquire) < kProducers) std::this_thread::yield();
    // Complete at this point: each producer adds to written_ before it reports done.
    return written_.load();
  }

 private:
  void run(int producer) {
    // Equals the initial round_, so a thread that gets going only after the first release still
    // takes part in round 1. Round waits for all four, so no thread can fall a round behind.
    int seen = 0;
    for (;;) {
      while (round_.load(std::memory_order_acquire) == seen) std::this_thread::yield();
      seen = round_.load(std::memory_order_acquire);
      if (stop_.load()) return;
      written_.fetch_add(produce(buffer_, kRecordsPerRound / kProducers, producer));
      // Last step of a round: after the fourth report Round returns and the caller may clear the
      // buffer, so nothing may be written after it.
      done_.fetch_add(1, std::memory_order_release);
    }
  }

  TGUICallbacks& buffer_;
  std::vector<std::thread> threads_;
  std::atomic<int> round_{0};
  std::atomic<int> done_{0};
  std::atomic<int32_t> written_{0};
  std::atomic<bool> stop_{false};
};

void BM_FourProducers(benchmark::State& state) {
  TGUICallbacks buffer;
  // Declared after the buffer and so destroyed first, which joins the threads while the buffer
  // still exists.
  ProducerTeam team(buffer);
  int64_t records = 0;
  int64_t lost = 0;
  double seconds = 0;
  for (auto _ : state) {
    buffer.clear();
    // The time includes waking the team and waiting for its slowest thread, but not creating the
    // threads.
    const uint64_t start = bench::NowNs();
    const int32_t written = team.Round();
    const double elapsed = static_cast<double>(bench::NowNs() - start) * 1e-9;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    records += written;
    lost += kRecordsPerRound - written;
  }
  recordRate(state, "feed/four", records, seconds, lost);
}

void BM_Drain(benchmark::State& state) {
  TGUICallbacks buffer;
  TGUIEventRecord record;
  int64_t records = 0;
  double seconds = 0;
  for (auto _ : state) {
    buffer.clear();
    produce(buffer, kRecordsPerRound, 0);
    // Filling is left out of the time. The rate counts records actually read, and the final read
    // that finds the buffer empty is timed too.
    const uint64_t start = bench::NowNs();
    while (buffer.readAndRemoveMessage(record)) ++records;
    const double elapsed = static_cast<double>(bench::NowNs() - start) * 1e-9;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  recordRate(state, "feed/drain", records, seconds, 0);
}

void registerAll() {
  // Manual time makes the library use the SetIterationTime values, which leave out clearing and
  // filling.
  benchmark::RegisterBenchmark("EventFeed/one_producer", BM_OneProducer)->UseManualTime();
  benchmark::RegisterBenchmark("EventFeed/four_producers", BM_FourProducers)->UseManualTime();
  benchmark::RegisterBenchmark("EventFeed/drain", BM_Drain)->UseManualTime();
}

void summarise() {
  using bench::Goal;
  // The goal of 10 million a second allows a round of 4,800 records 480 microseconds.
  bench::Figure("event feed: 3-byte MIDI records/s, one producer",
                bench::Recorded("feed/one/per_second"), "/s", Goal::AtLeast, 10e6);
  bench::Figure("event feed: 3-byte MIDI records/s, four producers",
                bench::Recorded("feed/four/per_second"), "/s", Goal::Info);
  bench::Figure("event feed: records drained/s", bench::Recorded("feed/drain/per_second"), "/s",
                Goal::Info);
  bench::Figure("event feed: records lost below capacity",
                bench::Recorded("feed/one/lost") + bench::Recorded("feed/four/lost"), "",
                Goal::AtMost, 0);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
