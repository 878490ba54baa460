// The engine's walk on the MIDI path: the cost per non-matching translator
// and per event, an immediate translation with rules and MIDI output, a
// system-exclusive pattern gathered over two messages, and the rules
// evaluator.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/BenchEngine.h"
#include "bench/support/BenchMidi.h"
#include "bench/support/BenchSupport.h"
#include "engine/EventRecords.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "engine/TransType.h"

namespace {

using bench::EngineWorld;

// The walk and immediate benchmarks send this message, and the triggers below are built around its
// bytes: changing it means changing nonMatchingTrigger and the Match trigger 903Cpp as well.
const uint8_t kNoteOn[3] = {0x90, 0x3C, 0x7F};

// A trigger that the note-on 90 3C 7F does not match: control changes
// (first byte differs) and note-ons of other notes (second byte differs),
// alternately.
std::string nonMatchingTrigger(int i) {
  // Even i reaches only even controller numbers, and the modulo keeps them at 118 or below: i =
  // 118 gives B076pp, i = 120 starts again at B000pp.
  if (i % 2 == 0) return "B0" + bench::HexByte(i % 120) + "pp";
  // Odd i gives notes 3D to 7C: i = 1 gives 903Dpp, i = 127 gives 907Cpp and i = 129 wraps to
  // 903Dpp. The range leaves out 3C, which would match, and stays within the seven bits of a data
  // byte.
  return "90" + bench::HexByte(0x3D + (i / 2) % 0x40) + "pp";
}

// The project: presets presets, translators translators spread over them
// in turn, none matching the note-on.
void buildNonMatchingProject(int translators, int presets) {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TPresetHandler& project = world.Project();
  project.BeginUpdate();
  std::vector<TTransList*> lists;
  for (int p = 0; p < presets; ++p) lists.push_back(world.AddPreset("Preset " + std::to_string(p)));
  for (int i = 0; i < translators; ++i) {
    // Round robin: with 50 presets, translators 0 and 50 both land in preset 0, and a project of
    // 10 translators leaves 40 presets empty. The modulo needs presets to be at least 1.
    lists[static_cast<size_t>(i % presets)]->Add(
        bench::NewMidiTranslator("T" + std::to_string(i), nonMatchingTrigger(i), "B007pp", ""));
  }
  project.EndUpdate();
}

// Builds the name a walk result is recorded and later looked up under, such as walk/100/50 for 100
// translators in 50 presets. Both sides call it, so that the names agree.
std::string key(const char* what, int64_t a, int64_t b) {
  return std::string(what) + "/" + std::to_string(a) + "/" + std::to_string(b);
}

// ---- Walk

void BM_WalkNonMatching(benchmark::State& state) {
  const int translators = static_cast<int>(state.range(0));
  const int presets = static_cast<int>(state.range(1));
  // Built before the clock is read, so that creating up to 10,000 translators stays out of the
  // figure.
  buildNonMatchingProject(translators, presets);
  TTransEngine& engine = EngineWorld::Get().Engine();
  // One pair of clock readings spans the whole loop, so the clock itself adds next to nothing per
  // event; the price is that only a mean comes out, no percentiles.
  const uint64_t start = bench::NowNs();
  for (auto _ : state) {
    int handled = 0;
    engine.OnMidiMessage(0, 0, kNoteOn, 3, handled);
    benchmark::DoNotOptimize(handled);
  }
  const double perEvent =
      static_cast<double>(bench::NowNs() - start) / static_cast<double>(state.iterations());
  bench::Record(key("walk", translators, presets), perEvent);
  // This counter spreads the fixed cost per event over the translators too, so it reads high for
  // small projects; summarise separates the two parts.
  state.counters["ns_per_translator"] = perEvent / translators;
}

// ---- Immediate translation: 99 non-matching translators, then one that
// matches, runs 3 rules and sends B0 07 qq.

void buildImmediateProject() {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TTransList* preset = world.AddPreset("Immediate");
  for (int i = 0; i < 99; ++i) {
    preset->Add(
        bench::NewMidiTranslator("T" + std::to_string(i), nonMatchingTrigger(i), "B007pp", ""));
  }
  // With 7F captured in pp, qq becomes 128, the condition holds, rr becomes 64 and ss 128, so the
  // conditional assignment is carried out on each event.
  preset->Add(bench::NewMidiTranslator("Match", "903Cpp", "B007qq",
                                       "qq=pp+1\nif qq>64 then rr=qq-64\nss=rr*2"));
}

void BM_ImmediateTranslation(benchmark::State& state) {
  buildImmediateProject();
  EngineWorld& world = EngineWorld::Get();
  TTransEngine& engine = world.Engine();
  bench::BenchOutput* output = world.Output();
  std::vector<double> latencies;
  // Room for the samples is taken up front and the loop stops storing once it is used up, so
  // push_back does not reallocate between events. Later events still run but leave no sample.
  latencies.reserve(static_cast<size_t>(bench::Sized(1 << 20, 1024)));
  uint64_t missed = 0;
  for (auto _ : state) {
    // Comparing this count after the call shows whether the event sent anything. Without it, a
    // miss would pair this start with the send time of an earlier event.
    const uint64_t sentBefore = output->sent.load(std::memory_order_acquire);
    int handled = 0;
    const uint64_t start = bench::NowNs();
    engine.OnMidiMessage(0, 0, kNoteOn, 3, handled);
    if (output->sent.load(std::memory_order_acquire) == sentBefore) {
      ++missed;
      continue;
    }
    if (latencies.size() < latencies.capacity()) {
      // The time runs to the output's own stamp, not to the return of OnMidiMessage, so work the
      // engine does after sending is left out.
      latencies.push_back(static_cast<double>(output->lastSendNs.load() - start));
    }
  }
  const bench::Percentiles p = bench::PercentilesOf(latencies);
  bench::Record("immediate/p50", p.p50);
  bench::Record("immediate/p99", p.p99);
  bench::Record("immediate/missed", static_cast<double>(missed));
  bench::Record("immediate/sent", static_cast<double>(output->lastBytes.load()));
  state.counters["p50_ns"] = p.p50;
  state.counters["p99_ns"] = p.p99;
  // A single miss marks the run as failed, because the percentiles cover only the events that were
  // sent.
  if (missed != 0) state.SkipWithError("an event did not reach the output");
}

// ---- A system-exclusive pattern over two messages with three captures.

void BM_SysexTwoMessages(benchmark::State& state) {
  EngineWorld& world = EngineWorld::Get();
  world.ClearProject();
  TTransList* preset = world.AddPreset("Sysex");
  for (int i = 0; i < 9; ++i) {
    preset->Add(bench::NewMidiTranslator("T" + std::to_string(i), nonMatchingTrigger(i), "", ""));
  }
  // The pattern takes pp = 1 from the end of the first message, then qq = 2 and rr = 3 from the
  // second. Neither message holds the whole pattern, so a match needs the bytes gathered across
  // both calls.
  preset->Add(bench::NewMidiTranslator("Sysex", "F043104Cppqq7ErrF7", "", ""));
  const uint8_t first[5] = {0xF0, 0x43, 0x10, 0x4C, 0x01};
  const uint8_t second[4] = {0x02, 0x7E, 0x03, 0xF7};
  TTransEngine& engine = world.Engine();
  // Read before the loop, so that matches counted earlier do not enter the comparison.
  const int32_t matchedBefore = engine.GlobalTransParams().stats.totalMatched.load();
  const uint64_t start = bench::NowNs();
  for (auto _ : state) {
    int handled = 0;
    engine.OnMidiMessage(0, 0, first, 5, handled);
    handled = 0;
    engine.OnMidiMessage(0, 0, second, 4, handled);
  }
  const double perMessage =
      static_cast<double>(bench::NowNs() - start) / static_cast<double>(2 * state.iterations());
  // Each pair has to give exactly one match: 1,000 iterations send 2,000 messages and need 1,000
  // matches. A surplus fails the check just as a shortfall does.
  const int32_t matched = engine.GlobalTransParams().stats.totalMatched.load() - matchedBefore;
  bench::Record("sysex/per_message", perMessage);
  bench::Record("sysex/all_matched", matched == state.iterations() ? 1 : 0);
}

// ---- Rules: a list run directly on an event, as the walk runs it.

struct RuleCase {
  const char* name;
  const char* code;
  // Rules evaluated by one run of the list.
  int evaluated;
};

// The last number divides the time of a run, so it has to change with the code. A condition counts
// as one rule whether or not it holds. In goto_loop the fiftieth pass finds pp = 50, the test
// fails and the list ends.
const RuleCase kRuleCases[] = {
    {"arithmetic",
     "pp=pp+1\nqq=qq*3\nrr=rr-pp\nss=pp^qq\ntt=rr&255\nuu=uu|4\nvv=qq/7\nww=pp+qq\n"
     "xx=ww-vv\noo=oo+xx",
     10},
    {"conditions",
     "if pp>qq then rr=rr+1\nif pp<qq then rr=rr-1\nif ss==0 then tt=tt+1\n"
     "if ss!=0 then tt=tt-1\nif pp>=0 then uu=pp\nif pp<=qq then vv=qq\n"
     "if ww==ww then xx=xx+2\nif oo!=oo then xx=0\nif pp>1000 then pp=0\nif qq<1000 then qq=qq+1",
     10},
    // 2 rules to start, then 50 passes of the increment and the test.
    {"goto_loop", "pp=0\nlabel \"loop\"\npp=pp+1\nif pp<50 then goto \"loop\"", 102},
};

void BM_Rules(benchmark::State& state) {
  const RuleCase& rules = kRuleCases[state.range(0)];
  TTransStepMath list;
  TStringList errors;
  if (!list.SetCode(rules.code, &errors)) {
    state.SkipWithError("rules do not parse");
    return;
  }
  // The event is made by hand around the engine's global parameters, so the time holds the rules
  // alone, without any trigger matching.
  TIncomingActionParams event{};
  event.type = ttMidi;
  event.globalParams = EngineWorld::Get().Engine().GetGlobalTransParams();
  const uint64_t start = bench::NowNs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(list.Execute(event));
  }
  const double perRule = static_cast<double>(bench::NowNs() - start) /
                         static_cast<double>(state.iterations() * rules.evaluated);
  bench::Record(std::string("rules/") + rules.name, perRule);
  state.counters["ns_per_rule"] = perRule;
}

// summarise looks these sizes up by number, so an entry removed here leaves it without a figure.
const int kTranslatorCounts[] = {10, 100, 1000, 10000};
const int kPresetCounts[] = {1, 50};

void registerAll() {
  EngineWorld::Get();
  for (int presets : kPresetCounts) {
    for (int translators : kTranslatorCounts) {
      // A smoke run stops at 100 translators, the size summarise then takes as the largest; the
      // two limits have to agree.
      if (bench::Smoke() && translators > 100) continue;
      benchmark::RegisterBenchmark("Walk/non_matching", BM_WalkNonMatching)
          ->Args({translators, presets})
          ->ArgNames({"translators", "presets"});
    }
  }
  benchmark::RegisterBenchmark("Immediate/one_of_100_with_3_rules", BM_ImmediateTranslation);
  benchmark::RegisterBenchmark("Sysex/two_messages_three_captures", BM_SysexTwoMessages);
  // The bound is the number of entries in kRuleCases; a new case needs it raised.
  for (int i = 0; i < 3; ++i) {
    benchmark::RegisterBenchmark((std::string("Rules/") + kRuleCases[i].name).c_str(), BM_Rules)
        ->Arg(i);
  }
}

void summarise() {
  using bench::Goal;
  const int largest = bench::Smoke() ? 100 : 10000;
  for (int presets : kPresetCounts) {
    const double small = bench::Recorded(key("walk", 10, presets));
    const double hundred = bench::Recorded(key("walk", 100, presets));
    const double large = bench::Recorded(key("walk", largest, presets));
    // The difference cancels the fixed cost. With 50 ns for 10 translators, 320 ns for 100 and
    // 30,020 ns for 10,000, the slope is 29,970 / 9,990 = 3 ns, and the fixed part below is 50 -
    // 10 * 270 / 90 = 20 ns.
    const double slope = (large - small) / (largest - 10);
    // The fixed part from the two small projects, whose translators stay in
    // the cache like the event's own data.
    const double fixed = small - 10 * (hundred - small) / 90;
    const std::string over = presets == 1 ? " (1 preset)" : " (50 presets)";
    bench::Figure("walk: per non-matching MIDI translator" + over, slope, "ns", Goal::AtMost, 5);
    bench::Figure("walk: fixed per event" + over, fixed, "ns", Goal::AtMost, 25);
    // A smoke run has recorded nothing for 1,000 translators, so there is no last step to compare.
    if (!bench::Smoke()) {
      // Linear: the cost per translator of the largest step is that of
      // the whole range (within 30 %).
      const double mid = bench::Recorded(key("walk", 1000, presets));
      const double lastStep = (large - mid) / (largest - 1000);
      bench::Figure("walk: last step / whole range, per translator" + over, lastStep / slope, "x",
                    Goal::AtMost, 1.3);
    }
  }
  bench::Figure("immediate translation: median", bench::Recorded("immediate/p50"), "ns",
                Goal::Info);
  bench::Figure("immediate translation: p99", bench::Recorded("immediate/p99"), "ns", Goal::AtMost,
                1000);
  bench::Figure("sysex over two messages, 3 captures: per message",
                bench::Recorded("sysex/per_message"), "ns", Goal::Info);
  bench::FigureFact("sysex over two messages: every pair matched",
                    bench::Recorded("sysex/all_matched") == 1, true);
  bench::Figure("rules: arithmetic, per rule", bench::Recorded("rules/arithmetic"), "ns",
                Goal::AtMost, 5);
  bench::Figure("rules: conditions, per rule", bench::Recorded("rules/conditions"), "ns",
                Goal::AtMost, 5);
  bench::Figure("rules: goto loop, per rule", bench::Recorded("rules/goto_loop"), "ns", Goal::Info);
  EngineWorld::Shutdown();
}

}  // namespace

int main(int argc, char** argv) { return bench::Main(argc, argv, registerAll, summarise); }
