// How loading a project grows with its size: load times of projects of
// 25,000, 50,000, 100,000 and 200,000 translators, all in one preset (the
// case where a check over the preset's list on each insert would make the
// load quadratic), and the worst growth per doubling beyond linear (the
// ratio of the load times of a doubling, halved: 1.0 is linear).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchSupport.h"

namespace {

using bench::EngineWorld;

// Each load is timed this many times; the fastest counts.
constexpr int kLoadsPerSize = 5;

std::vector<int> sizes() {
  if (bench::Smoke()) return {250, 500, 1000, 2000};
  return {25000, 50000, 100000, 200000};
}

std::string sizeKey(int translators) { return "load_growth/" + std::to_string(translators); }

std::string folder() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qv-bench-load-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    return dir.string();
  }();
  return path;
}

std::string projectFile(int translators) {
  return folder() + "/project-" + std::to_string(translators) + ".yqvp";
}

// A project of one preset holding the translators, each with a MIDI trigger
// and a MIDI output, every fourth with two rules, written as the file's
// text.
void writeProject(int translators) {
  std::ofstream out(projectFile(translators), std::ios::binary);
  out << "[Preset.0]\nName=Everything\nActive=1\nPresetSwitchIgnore=0\n";
  for (int i = 0; i < translators; ++i) {
    const std::string n = std::to_string(i);
    out << "Name" << n << "=Translator " << n << "\n";
    out << "Incoming" << n << "=MID1B" << bench::HexByte(i % 16).substr(1)
        << bench::HexByte(i % 120) << "pp\n";
    out << "Outgoing" << n << "=MID19" << bench::HexByte(i % 16).substr(1)
        << bench::HexByte(i % 128) << "pp\n";
    out << "Options" << n << "=Actv01Stop00OutO00"
        << (i % 4 == 0 ? "StMa00000002qq=pp/2qq=qq+64" : "") << "\n";
  }
  out << "\n[Project]\nVersion=2\n\n";
}

void BM_LoadOfSize(benchmark::State& state) {
  const int translators = static_cast<int>(state.range(0));
  writeProject(translators);
  TPresetHandler& project = EngineWorld::Get().Project();
  double fastestNs = 0;
  int32_t loaded = 0;
  for (auto _ : state) {
    for (int round = 0; round < kLoadsPerSize; ++round) {
      EngineWorld::Get().ClearProject();
      const uint64_t start = bench::NowNs();
      project.Load(projectFile(translators), nullptr, 0, 0);
      const double elapsed = static_cast<double>(bench::NowNs() - start);
      fastestNs = round == 0 ? elapsed : std::min(fastestNs, elapsed);
      loaded = EngineWorld::Get().TranslatorCount();
    }
  }
  EngineWorld::Get().ClearProject();
  std::filesystem::remove(projectFile(translators));
  bench::Record(sizeKey(translators) + "/ms", fastestNs * 1e-6);
  bench::Record(sizeKey(translators) + "/loaded", loaded);
}

void registerAll() {
  EngineWorld::Get();
  for (const int translators : sizes()) {
    benchmark::RegisterBenchmark("ProjectLoad/translators_in_one_preset", BM_LoadOfSize)
        ->Arg(translators)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

void summarise() {
  using bench::Goal;
  const std::vector<int> counts = sizes();
  bool allLoaded = true;
  double worstGrowth = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    const double ms = bench::Recorded(sizeKey(counts[i]) + "/ms");
    bench::Figure("project load: " + std::to_string(counts[i]) + " translators in one preset", ms,
                  "ms", Goal::Info);
    allLoaded = allLoaded && bench::Recorded(sizeKey(counts[i]) + "/loaded") == counts[i];
    if (i > 0) {
      const double growth = ms / bench::Recorded(sizeKey(counts[i - 1]) + "/ms") / 2.0;
      // A size that did not run (NaN) makes the figure "not run".
      worstGrowth = std::isnan(growth) || growth > worstGrowth ? growth : worstGrowth;
    }
  }
  bench::Figure("project load: worst growth per doubling beyond linear (" +
                    std::to_string(counts.front()) + " to " + std::to_string(counts.back()) +
                    " translators)",
                worstGrowth, "x", Goal::AtMost, 1.2);
  bench::FigureFact("project load: every translator loaded", allLoaded, true);
  EngineWorld::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
