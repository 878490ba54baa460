// The project file: saving and loading a project of 10,000 translators (50
// presets of 200, each with a MIDI trigger and MIDI output, every fourth
// with two rules), and the resident memory the loaded project takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchSupport.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"

namespace {

using bench::EngineWorld;

// Each benchmark builds the same synthetic project in the one shared EngineWorld, saves it to one
// temporary file and stores its results by name, which the summary at the end reads back. The
// benchmarks share that project and file, so each rebuilds what it needs rather than relying on
// the one before. The preset count stays fixed, so a smaller run changes only how full the presets
// are.
constexpr int kPresets = 50;

int translatorCount() { return static_cast<int>(bench::Sized(10000, 100)); }

void buildProject(int translators) {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TPresetHandler& project = world.Project();
  project.BeginUpdate();
  // Rounded up so that the presets always have room for every translator: 10,000 gives 200 each,
  // 100 gives 2. When the division is uneven, the checks on `made` in both loops stop at the exact
  // total.
  const int perPreset = (translators + kPresets - 1) / kPresets;
  int made = 0;
  for (int p = 0; p < kPresets && made < translators; ++p) {
    TTransList* preset = world.AddPreset("Preset " + std::to_string(p));
    // `made` runs on across presets, so names stay unique and the patterns below keep varying from
    // one preset to the next.
    for (int i = 0; i < perPreset && made < translators; ++i, ++made) {
      // The channel digit cycles through 16 and the controller through 0 to 119, below the numbers
      // MIDI reserves for channel mode messages. Translator 121 gets "B901pp" here and "9979pp" as
      // its output. A trigger repeats after 240 translators.
      const std::string trigger =
          "B" + bench::HexByte(made % 16).substr(1) + bench::HexByte(made % 120) + "pp";
      const std::string output =
          "9" + bench::HexByte(made % 16).substr(1) + bench::HexByte(made % 128) + "pp";
      const std::string rules = made % 4 == 0 ? "pp=pp+1\nif pp>127 then pp=127" : "";
      preset->Add(
          bench::NewMidiTranslator("Translator " + std::to_string(made), trigger, output, rules));
    }
  }
  project.EndUpdate();
}

std::string projectFile() {
  // Built on the first call only, so every caller gets the same path; the process id keeps runs
  // side by side out of each other's files.
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qv-bench-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    return (dir / "project.yqvp").string();
  }();
  return path;
}

// First of the program: the resident memory that loading adds to a process
// that has freed everything it used to make the file.
void BM_LoadedProjectMemory(benchmark::State& state) {
  for (auto _ : state) {
    buildProject(translatorCount());
    EngineWorld::Get().Project().Save(projectFile(), nullptr);
    EngineWorld::Get().ClearProject();
    // Hands freed heap pages back to the system. Without it the load would refill pages that are
    // still resident, and the growth measured would be too small.
    malloc_trim(0);
    const int64_t residentBefore = bench::ResidentBytes();
    const size_t heapBefore = mallinfo2().uordblks;
    EngineWorld::Get().Project().Load(projectFile(), nullptr, 0, 0);
    const int64_t residentAfter = bench::ResidentBytes();
    const size_t heapAfter = mallinfo2().uordblks;
    bench::Record("project/resident_mb",
                  static_cast<double>(residentAfter - residentBefore) / (1024.0 * 1024.0));
    bench::Record("project/heap_mb",
                  static_cast<double>(heapAfter - heapBefore) / (1024.0 * 1024.0));
    bench::Record("project/loaded", EngineWorld::Get().TranslatorCount());
  }
}

void BM_Save(benchmark::State& state) {
  buildProject(translatorCount());
  TPresetHandler& project = EngineWorld::Get().Project();
  // One clock reading spans all the iterations, and the total is divided by their number:
  // 300,000,000 ns over 2 saves is 150 ms.
  const uint64_t start = bench::NowNs();
  for (auto _ : state) project.Save(projectFile(), nullptr);
  bench::Record("project/save_ms", static_cast<double>(bench::NowNs() - start) * 1e-6 /
                                       static_cast<double>(state.iterations()));
  bench::Record("project/file_kb",
                static_cast<double>(std::filesystem::file_size(projectFile())) / 1024.0);
}

void BM_Load(benchmark::State& state) {
  buildProject(translatorCount());
  EngineWorld::Get().Project().Save(projectFile(), nullptr);
  TPresetHandler& project = EngineWorld::Get().Project();
  double elapsedNs = 0;
  for (auto _ : state) {
    // Emptying the project is kept out of the framework's time, and `start` is taken after it so
    // that `elapsedNs` holds the loads alone.
    state.PauseTiming();
    EngineWorld::Get().ClearProject();
    state.ResumeTiming();
    const uint64_t start = bench::NowNs();
    project.Load(projectFile(), nullptr, 0, 0);
    elapsedNs += static_cast<double>(bench::NowNs() - start);
  }
  bench::Record("project/load_ms", elapsedNs * 1e-6 / static_cast<double>(state.iterations()));
  bench::Record("project/loaded_again", EngineWorld::Get().TranslatorCount());
}

void registerAll() {
  EngineWorld::Get();
  // Registered first because benchmarks run in this order by default, and a single iteration makes
  // the figure the growth from one load.
  benchmark::RegisterBenchmark("Project/loaded_memory", BM_LoadedProjectMemory)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Project/save", BM_Save)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Project/load", BM_Load)->Unit(benchmark::kMillisecond);
}

void summarise() {
  using bench::Goal;
  const std::string size = std::to_string(translatorCount()) + "-translator project";
  bench::Figure("project: save of a " + size, bench::Recorded("project/save_ms"), "ms",
                Goal::AtMost, 200);
  bench::Figure("project: load of a " + size, bench::Recorded("project/load_ms"), "ms",
                Goal::AtMost, 200);
  bench::Figure("project: resident memory of a loaded " + size,
                bench::Recorded("project/resident_mb"), "MB", Goal::AtMost, 20);
  bench::Figure("project: heap in use of a loaded " + size, bench::Recorded("project/heap_mb"),
                "MB", Goal::Info);
  bench::Figure("project: file size", bench::Recorded("project/file_kb"), "KB", Goal::Info);
  bench::FigureFact("project: every translator loaded back",
                    bench::Recorded("project/loaded") == translatorCount() &&
                        bench::Recorded("project/loaded_again") == translatorCount(),
                    true);
  EngineWorld::Shutdown();
  std::error_code ignored;
  // The error code overload keeps a failed removal from throwing at the end of the run.
  std::filesystem::remove_all(std::filesystem::path(projectFile()).parent_path(), ignored);
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
