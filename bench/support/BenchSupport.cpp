/*
 * Keeps the smoke switch, a map of recorded values and a list of figures for the whole program.
 * Benchmark bodies fill the map, the summary turns its values into figures, and Main prints these
 * as tab-separated lines after the benchmark library has shut down. A key that was never recorded
 * travels as NaN and is shown as n/a.
 */
#include "bench/support/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

namespace bench {
namespace {

bool g_smoke = false;

struct FigureLine {
  std::string name;
  std::string value;
  std::string unit;
  std::string target;
  std::string verdict;
};

std::mutex g_lock;
std::map<std::string, double> g_values;
std::vector<FigureLine> g_figures;

// Fewer decimals as numbers grow: 1.234 gives 1.23, 12.34 gives 12.3, 250.4 gives 250 and 1234567
// gives 1.23e+06. Whole numbers below a million drop their decimals, so 2.0 gives 2.
std::string formatNumber(double value) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e6) {
    std::snprintf(text, sizeof text, "%.3g", value);
  } else if (magnitude >= 100 || value == std::floor(value)) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else if (magnitude >= 10) {
    std::snprintf(text, sizeof text, "%.1f", value);
  } else {
    std::snprintf(text, sizeof text, "%.2f", value);
  }
  return text;
}

void addLine(FigureLine line) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_figures.push_back(std::move(line));
}

}  // namespace

bool Smoke() { return g_smoke; }

int64_t Sized(int64_t full, int64_t smoke) { return g_smoke ? smoke : full; }

void Record(const std::string& key, double value) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_values[key] = value;
}

double Recorded(const std::string& key) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto found = g_values.find(key);
  return found == g_values.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
}

void Figure(const std::string& name, double value, const std::string& unit, Goal goal,
            double target) {
  FigureLine line{name, formatNumber(value), unit, "-", "-"};
  if (goal != Goal::Info) {
    line.target = (goal == Goal::AtMost ? "<= " : ">= ") + formatNumber(target);
    const bool met = goal == Goal::AtMost ? value <= target : value >= target;
    // NaN is tested first, because it fails both comparisons and would read as missed.
    line.verdict = std::isnan(value) ? "not run" : met ? "met" : "missed";
  }
  addLine(std::move(line));
}

void FigureFact(const std::string& name, bool value, bool wanted) {
  addLine(
      {name, value ? "yes" : "no", "", wanted ? "yes" : "no", value == wanted ? "met" : "missed"});
}

Percentiles PercentilesOf(std::vector<double>& samples) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (samples.empty()) return {none, none, none};
  std::sort(samples.begin(), samples.end());
  auto at = [&](double fraction) {
    // The index is cut down, not rounded or interpolated: with 5 samples p99 falls at 3.96 and
    // takes index 3, the second largest.
    const auto index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
  };
  return {at(0.5), at(0.99), samples.back()};
}

int64_t ResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  long total = 0;
  long resident = 0;
  // The first two fields are total and resident size, both in pages.
  const int read = std::fscanf(statm, "%ld %ld", &total, &resident);
  std::fclose(statm);
  if (read != 2) return -1;
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

int Main(int argc, char** argv, void (*registerAll)(), void (*summarise)()) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--smoke") == 0) {
      // Set before registerAll runs, and kept from the benchmark library, which would refuse the
      // unknown flag.
      g_smoke = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  // The count is taken before this null, which ends the array as argv must end.
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll();
  benchmark::RunSpecifiedBenchmarks();
  if (summarise != nullptr) summarise();
  benchmark::Shutdown();
  std::fflush(stdout);
  for (const FigureLine& line : g_figures) {
    std::printf("@figure\t%s\t%s\t%s\t%s\t%s\n", line.name.c_str(), line.value.c_str(),
                line.unit.c_str(), line.target.c_str(), line.verdict.c_str());
  }
  std::fflush(stdout);
  return 0;
}

std::string HexByte(int value) {
  char text[3];
  // Only the low byte counts: 0x1FF gives FF. Two digits and the terminator fill the buffer.
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

}  // namespace bench
