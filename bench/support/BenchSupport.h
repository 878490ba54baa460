// What every benchmark program shares: the smoke switch, the values that
// benchmark bodies record for the summary, the summary figures with their
// targets, percentiles of latency samples, a nanosecond clock and the
// process's resident memory.
//
// A program's main is bench::Main: it takes "--smoke" off the command line,
// hands the rest to Google Benchmark, registers the program's benchmarks
// (after the switch is known, so that sizes can follow it), runs them, then
// calls the program's summary function, which turns recorded values into
// figures.
// Each figure is printed as one line that bench/run.sh gathers into the
// summary table:
//   @figure<TAB>name<TAB>value<TAB>unit<TAB>target<TAB>met|missed|not run|-
//
// Threads: Record and Figure may be called from any thread (a lock guards
// them); the rest keeps no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// True when the program was started with --smoke: every benchmark runs once
// on tiny sizes, only to show that it works.
bool Smoke();
// A count for the mode: the full one, or the smoke one.
int64_t Sized(int64_t full, int64_t smoke);

// Values recorded by benchmark bodies under a key. Google Benchmark calls a
// body several times while it settles the iteration count; the last write,
// from the final and longest run, is the one kept.
void Record(const std::string& key, double value);
// The recorded value, or NaN when nothing was recorded under the key.
double Recorded(const std::string& key);

enum class Goal {
  AtMost,   // met when value <= target
  AtLeast,  // met when value >= target
  Info,     // no target
};

// Adds a figure of the summary; a NaN value (nothing recorded: filtered
// out, or the benchmark failed) prints as "n/a", "not run".
void Figure(const std::string& name, double value, const std::string& unit, Goal goal,
            double target = 0);
// A figure whose verdict is a yes/no fact (shown as "yes" or "no").
void FigureFact(const std::string& name, bool value, bool wanted);

// Median, 99th percentile and maximum of samples (sorted in place); NaN for
// none.
struct Percentiles {
  double p50;
  double p99;
  double max;
};
Percentiles PercentilesOf(std::vector<double>& samples);

// A byte as the two upper-case hex digits of the stored MIDI patterns.
std::string HexByte(int value);

// Monotonic nanoseconds.
inline uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// The process's resident set size in bytes (from /proc/self/statm); -1 when
// it cannot be read.
int64_t ResidentBytes();

// Registers the benchmarks (registerAll), runs them, then summarise (may be
// null) and prints the figures. Returns the exit code: 0, or 1 for bad
// arguments.
int Main(int argc, char** argv, void (*registerAll)(), void (*summarise)());

}  // namespace bench
