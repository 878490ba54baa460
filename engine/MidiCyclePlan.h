// TMidiCyclePlan: what of the project a same-period delivery (the engine's
// walk of MIDI on the MIDI service's real-time thread, engine/TransEngine.h)
// may walk, decided once per edit of the project, so that a message is
// admitted without walking the project a second time.
//
// A message is walked there when every translator with a MIDI trigger that
// may match it (from its input; inactive presets and translators counted
// in, since one may be switched on during the walk) ends in bounded time
// without waiting:
// - its outgoing action is none, or a MIDI action without delay whose
//   outputs serve a send in the period (asked per message for each group
//   of translators that send to the same ports, as they are at the time);
// - it has at most kMaxRules rules and no goto among them (without one,
//   each rule runs at most once), and none at all while the rule log is on
//   (rule log lines are texts made where the rules run);
// - the project holds at most kMaxPresets presets and kMaxTranslators
//   translators, kMaxMidiTranslators of them with a MIDI trigger: the walk
//   visits each, so a larger project is not walked there at all.
// Every other translator hands over the messages it may match; so do those
// beyond kMaxOutputGroups groups of ports, or sending to more than
// kMaxGroupPorts ports.
//
// Ownership: the plan points at the triggers and actions of the project it
// was made of; it is valid until a writer of the project lock has left it
// (IsCurrent).
//
// Threads: one thread at a time makes and asks it: the one holding the
// engine's walk gate for a same-period delivery and the project lock for
// reading. Neither Make nor Admits locks or allocates; both take a time
// bounded by the limits above, so that Make may run inside the period.
#pragma once

#include <array>
#include <cstdint>

class TMidiAliasList;
class TPresetHandler;
class TTransAction;
class TTransMidiAction;
class TTransMsg;
struct TMidiCycleMessages;

class TMidiCyclePlan {
 public:
  static constexpr int32_t kMaxPresets = 512;
  static constexpr int32_t kMaxTranslators = 4096;
  static constexpr int32_t kMaxMidiTranslators = 512;
  static constexpr int32_t kMaxRules = 16;
  static constexpr int32_t kMaxOutputGroups = 16;
  static constexpr int32_t kMaxGroupPorts = 16;

  // Whether the plan was made since the last write of the project: the
  // project lock's YRWLock::getWritesEnded at Make.
  bool IsCurrent(uint64_t writesEnded) const { return made_ && writesEnded_ == writesEnded; }
  // Decides afresh for the project as it is.
  void Make(const TPresetHandler& project, uint64_t writesEnded);
  // Whether the messages, from the MIDI manager's input, may all be walked
  // in the period; ruleLog: the rule log is on and has a listener.
  bool Admits(int deviceIndex, const TMidiCycleMessages& messages, bool ruleLog) const;

 private:
  // A MIDI translator's trigger; null for one without, which may match
  // anything.
  using Trigger = const TTransMidiAction*;
  // What a translator's outgoing action lets a same-period delivery do.
  enum class Outcome { kRuns, kSends, kHandsOver };
  // Translators whose outputs are asked about together: a representative
  // action and the ports chosen (null: every open output), with their
  // triggers at grouped_[first] on.
  struct Group {
    const TTransMidiAction* sender = nullptr;
    const TMidiAliasList* ports = nullptr;
    int32_t first = 0;
    int32_t count = 0;
  };

  static Outcome OutcomeOf(const TTransAction* action);
  static bool RulesFit(const TTransMsg& translator);
  // The group of the action's ports (made when new); -1 when there is no
  // room for it.
  int32_t GroupOf(const TTransMidiAction& action);
  static bool AnyMayMatch(const Trigger* triggers, int32_t count, int deviceIndex,
                          const TMidiCycleMessages& messages);

  bool made_ = false;
  bool walkable_ = false;
  uint64_t writesEnded_ = 0;
  std::array<Trigger, kMaxMidiTranslators> blockers_{};
  int32_t blockerCount_ = 0;
  // The triggers of translators with rules.
  std::array<Trigger, kMaxMidiTranslators> ruled_{};
  int32_t ruledCount_ = 0;
  std::array<Group, kMaxOutputGroups> groups_{};
  int32_t groupCount_ = 0;
  std::array<Trigger, kMaxMidiTranslators> grouped_{};
  // Make's own: each sending trigger's group, in the project's order.
  std::array<Trigger, kMaxMidiTranslators> sending_{};
  std::array<int32_t, kMaxMidiTranslators> sendingGroup_{};
};
