/*
 * Sorts a project's MIDI translators by what could keep them from running inside a period, then
 * checks messages against the result. Make walks the project once and files triggers as blockers,
 * as ruled ones, or under a group sharing the same output ports; Admits then reads just these
 * tables and refuses once a trigger that stands in the way may match. Until Make has succeeded
 * Admits refuses everything, and Make must run again after a write, since the tables hold bare
 * pointers into the project.
 */
#include "engine/MidiCyclePlan.h"

#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "midi/MidiAlias.h"
#include "midi/MidiDeviceListeners.h"

namespace {

// Null equals only null, as it stands for every open output. The comparison is by position, so the
// same ports in another order form a separate group, which costs a slot but changes no answer.
bool samePorts(const TMidiAliasList* a, const TMidiAliasList* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->getCount() != b->getCount()) return false;
  for (int32_t i = 0; i < a->getCount(); ++i) {
    if ((*a)[i] != (*b)[i]) return false;
  }
  return true;
}

}  // namespace

TMidiCyclePlan::Outcome TMidiCyclePlan::OutcomeOf(const TTransAction* action) {
  if (action == nullptr) return Outcome::kRuns;
  // Other contexts and delays go through the dispatcher.
  if (action->getOutgoingContext() > ExecuteContextMidi) return Outcome::kHandsOver;
  const TVarOrNumber& delay = action->getDelay();
  // A delay held in a variable counts as a delay whatever its value, since that is not known until
  // the translator runs; a fixed delay of 0 does not.
  if (action->getDelayUnit() != DelayUnitNone &&
      (delay.isVar() || delay.getNumberOrVarIndex() > 0)) {
    return Outcome::kHandsOver;
  }
  switch (action->getActionType()) {
    case ttNone: return Outcome::kRuns;
    case ttMidi: return Outcome::kSends;
    default: return Outcome::kHandsOver;
  }
}

bool TMidiCyclePlan::RulesFit(const TTransMsg& translator) {
  const TTransStepMath* rules = translator.GetStepMath();
  if (rules == nullptr) return true;
  const int32_t count = rules->GetCount();
  if (count > kMaxRules) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TTransStepMathEntry* rule = rules->GetEntry(i);
    if (rule != nullptr && rule->operation == StepMathOp::Goto) return false;
  }
  return true;
}

int32_t TMidiCyclePlan::GroupOf(const TTransMidiAction& action) {
  const TMidiAliasList* ports = action.chosenPorts();
  if (ports != nullptr && ports->getCount() > kMaxGroupPorts) return -1;
  for (int32_t g = 0; g < groupCount_; ++g) {
    if (samePorts(groups_[g].ports, ports)) return g;
  }
  if (groupCount_ == kMaxOutputGroups) return -1;
  // The counts start at 0 because Make adds each trigger itself; the index returned is the one
  // just filled.
  groups_[groupCount_] = {&action, ports, 0, 0};
  return groupCount_++;
}

void TMidiCyclePlan::Make(const TPresetHandler& project, uint64_t writesEnded) {
  made_ = true;
  // Stays false on each early return below, so a project over a limit is refused whole, yet the
  // plan still counts as current and is not made again until the next write.
  walkable_ = false;
  writesEnded_ = writesEnded;
  blockerCount_ = ruledCount_ = groupCount_ = 0;
  if (project.GetCount() > kMaxPresets) return;
  int32_t translators = 0, midiTranslators = 0, sending = 0;
  for (int32_t p = 0; p < project.GetCount(); ++p) {
    const TTransList* preset = project.GetPreset(p);
    if (preset == nullptr) continue;
    const int32_t count = preset->GetCount();
    translators += count;
    if (translators > kMaxTranslators) return;
    for (int32_t t = 0; t < count; ++t) {
      const TTransMsg* translator = preset->GetTranslatorUnsafe(t);
      if (translator == nullptr || translator->GetTransInType() != ttMidi) continue;
      // This limit also keeps the arrays in bounds: a translator adds at most one entry to
      // blockers_ or sending_, and at most one to ruled_.
      if (++midiTranslators > kMaxMidiTranslators) return;
      const Trigger trigger = translator->GetMidiTrigger();
      if (!RulesFit(*translator)) {
        blockers_[blockerCount_++] = trigger;
        continue;
      }
      const TTransStepMath* rules = translator->GetStepMath();
      if (rules != nullptr && rules->GetCount() > 0) ruled_[ruledCount_++] = trigger;
      const TTransAction* action = translator->GetOutAction();
      switch (OutcomeOf(action)) {
        case Outcome::kRuns: break;
        case Outcome::kHandsOver: blockers_[blockerCount_++] = trigger; break;
        case Outcome::kSends: {
          const int32_t group = GroupOf(*static_cast<const TTransMidiAction*>(action));
          if (group < 0) {
            blockers_[blockerCount_++] = trigger;
            break;
          }
          ++groups_[group].count;
          sending_[sending] = trigger;
          sendingGroup_[sending++] = group;
          break;
        }
      }
    }
  }
  // Each group's triggers side by side.
  for (int32_t g = 0, first = 0; g < groupCount_; ++g) {
    // Turns the counts into offsets: groups of 2 and 3 triggers start at 0 and 2. The count is
    // then reset to serve as the fill position in the next loop, which brings it back to its full
    // value.
    groups_[g].first = first;
    first += groups_[g].count;
    groups_[g].count = 0;
  }
  for (int32_t i = 0; i < sending; ++i) {
    Group& group = groups_[sendingGroup_[i]];
    grouped_[group.first + group.count++] = sending_[i];
  }
  walkable_ = true;
}

bool TMidiCyclePlan::AnyMayMatch(const Trigger* triggers, int32_t count, int deviceIndex,
                                 const TMidiCycleMessages& messages) {
  for (int32_t i = 0; i < count; ++i) {
    const Trigger trigger = triggers[i];
    if (trigger == nullptr) return true;
    for (int m = 0; m < messages.count; ++m) {
      const TMidiCycleMessages::Message& message = messages.messages[m];
      if (!trigger->RejectsQuickly(message.bytes, message.length) &&
          trigger->acceptsPort(deviceIndex)) {
        return true;
      }
    }
  }
  return false;
}

bool TMidiCyclePlan::Admits(int deviceIndex, const TMidiCycleMessages& messages,
                            bool ruleLog) const {
  if (!walkable_) return false;
  if (AnyMayMatch(blockers_.data(), blockerCount_, deviceIndex, messages)) return false;
  if (ruleLog && AnyMayMatch(ruled_.data(), ruledCount_, deviceIndex, messages)) return false;
  for (int32_t g = 0; g < groupCount_; ++g) {
    const Group& group = groups_[g];
    // The ports are asked about now, not in Make, because their state can change without a write
    // of the project. One sender answers for the whole group, and triggers are compared only when
    // it says no.
    if (!group.sender->SendsInCycle() &&
        AnyMayMatch(grouped_.data() + group.first, group.count, deviceIndex, messages)) {
      return false;
    }
  }
  return true;
}
