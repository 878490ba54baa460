#include "engine/TransEngine.h"

#include <optional>
#include <string>

#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/RealTimeSection.h"
#include "base/UString.h"
#include "base/YAssert.h"
#include "engine/ErrorMessage.h"
#include "engine/EventShows.h"
#include "engine/MidiAction.h"
#include "engine/RuntimeDispatcher.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"
#include "engine/TransType.h"
#include "engine/Variables.h"
#include "midi/MidiManager.h"
#include "primitives/OuterEdge.h"

namespace {

constexpr uint8_t kMidiTimingClock = 0xF8;
constexpr uint8_t kMidiActiveSensing = 0xFE;
// Value of a type-6 event that reports the opening of a project.
constexpr int32_t kProjectOpenedValue = 2;
// Local variable indexes oo, pp, qq.
constexpr int kLocalOO = 0;
constexpr int kLocalPP = 1;
constexpr int kLocalQQ = 2;

TTransType eventType(const TIncomingActionParams& event) {
  return static_cast<TTransType>(event.type);
}

// The walk's first look at a translator, inline and without a lock: false
// when it cannot match the event (inactive, a trigger of another type, a
// MIDI message that cannot begin its pattern while no partial match is in
// progress). Matches decides the rest.
bool mayMatch(const TTransMsg& translator, const TIncomingActionParams& event) {
  if (translator.GetTransInType() != event.type || translator.IsActive() == 0) return false;
  const TTransMidiAction* midi = translator.GetMidiTrigger();
  return midi == nullptr || !midi->RejectsQuickly(event.midiData, event.midiLength);
}

// Holds the walk gate for a match of a MIDI event off the real-time thread.
class SharedMidiMatch {
 public:
  explicit SharedMidiMatch(TMidiWalkGate& gate) : gate_(gate) { gate_.EnterShared(); }
  ~SharedMidiMatch() { gate_.LeaveShared(); }
  SharedMidiMatch(const SharedMidiMatch&) = delete;
  SharedMidiMatch& operator=(const SharedMidiMatch&) = delete;

 private:
  TMidiWalkGate& gate_;
};

}  // namespace

// ---- Construction and destruction

TTransEngine::TTransEngine() : project_(&params_, this) {
  params_.SetProject(&project_);
  params_.SetEngine(this);
  auto* dispatcher = new TRuntimeDispatcherImpl();
  dispatcher_.store(dispatcher, std::memory_order_release);
  try {
    dispatcher->SetListener(this);
    dispatcher->SetGlobalTranslateParams(&params_);
    params_.AddEngineEnabledListener(this);
    TTTManager::GetTransTimerManager()->SetEngine(this);
    params_.setPresetChangeCallback(&project_);
    MidiManager* manager = MidiManager::instance();
    manager->SetMidiDataListener(this);
    manager->SetMidiThruListener(this);
  } catch (...) {
    params_.setPresetChangeCallback(nullptr);
    detachTimers();
    deleteDispatcher();
    throw;
  }
}

TTransEngine::~TTransEngine() {
  params_.setPresetChangeCallback(nullptr);
  detachTimers();
  project_.Kill();
  deleteDispatcher();
}

void TTransEngine::detachTimers() {
  if (!TTTManager::IsTransTimerManagerAllocated()) return;
  TTTManager* manager = TTTManager::GetTransTimerManager();
  manager->RemoveAll();
  // Waits for a delivery in progress, so the engine may go afterwards. An
  // engine made later has taken over the manager already.
  if (manager->GetEngine() == this) manager->SetEngine(nullptr);
}

void TTransEngine::deleteDispatcher() {
  // Taken out first: the thread reports its end (OnThreadTerminated) while
  // the destructor below waits for it.
  delete dispatcher_.exchange(nullptr, std::memory_order_acq_rel);
}

// ---- Walks

void TTransEngine::HandleIncomingAction(TIncomingActionParams& event, int32_t& showBits) {
  event.globalParams = &params_;
  {
    // A same-period delivery holds the read lock from OnMidiCycleBegin on
    // and may not wait for it here.
    TProjectLockScope readLock(
        YRealTimeSection::OnThisThread() ? nullptr : &project_.getProjectLock(), 0);
    if (event.type == ttMidi && event.midiData != nullptr && event.midiLength > 0) {
      if (event.midiData[0] == kMidiTimingClock) showBits |= esMidiTimeClock;
      if (event.midiData[0] == kMidiActiveSensing) showBits |= esMidiActiveSensing;
    }
    showBits |= TransType2EventShows(eventType(event), 1);

    _TOutgoingActionParams call{};
    call.globalParams = &params_;
    call.localVars = &event.localVars;
    const int32_t presetCount = project_.GetCount();
    for (int32_t index = 0; index < presetCount; ++index) {
      event.presetIndex = index;
      call.presetIndex = index;
      if (DoTranslations(event, showBits, project_.GetPreset(index), call) != 0) break;
    }
  }
  params_.stats.CountIncoming(eventType(event));
}

void TTransEngine::HandleIncomingAction(TIncomingActionParams& event) {
  int32_t showBits = 0;
  HandleIncomingAction(event, showBits);
  params_.fireShowEvents(this, showBits);
}

void TTransEngine::HandleIncomingActionAsync(const TIncomingActionParams& event) {
  if (TRuntimeDispatcherImpl* dispatcher = GetRuntimeDispatcher()) dispatcher->AddMessage(event);
}

int TTransEngine::DoTranslations(TIncomingActionParams& event, int32_t& showBits,
                                 TTransList* preset, _TOutgoingActionParams& call) {
  // Kept small enough to inline into the walk: every event visits every
  // preset, and empty or inactive ones end here.
  if (preset == nullptr || preset->GetCount() == 0) return 0;
  // An inactive preset still sees the event of its own deactivation.
  const bool ownDeactivation =
      event.type == ttPresetChange && event.value == 0 && event.index == event.presetIndex;
  if (preset->IsActive() == 0 && !ownDeactivation) return 0;
  return walkTranslators(event, showBits, preset, call);
}

int TTransEngine::walkTranslators(TIncomingActionParams& event, int32_t& showBits,
                                  TTransList* preset, _TOutgoingActionParams& call) {
  event.preset = preset;
  const int32_t translatorCount = preset->GetCount();
  for (int32_t index = 0; index < translatorCount; ++index) {
    TTransMsg* translator = preset->GetTranslatorUnsafe(index);
    if (translator == nullptr || !mayMatch(*translator, event)) continue;
    event.translatorIndex = index;
    // A failure of one translator goes to the global error handler; a
    // handler that throws in turn loses the report, since the walk throws
    // nothing.
    bool stop = false;
    runAtOuterEdge([&] { stop = translate(event, showBits, translator, call) != 0; },
                   [this](const char* text) {
                     if (YRealTimeSection::OnThisThread()) {
                       params_.cycleReports.DeferFailure(text);
                     } else {
                       ErrorMessage(text);
                     }
                   });
    if (stop) return 1;
  }
  return 0;
}

int TTransEngine::translate(TIncomingActionParams& event, int32_t& showBits, TTransMsg* translator,
                            _TOutgoingActionParams& call) {
  {
    // A same-period delivery holds the gate from OnMidiCycleBegin on; any
    // other match of a MIDI event holds it meanwhile, however long the
    // rest of its walk.
    std::optional<SharedMidiMatch> shared;
    if (event.type == ttMidi && !YRealTimeSection::OnThisThread()) shared.emplace(walkGate_);
    if (translator->Matches(event, showBits) == 0) return 0;
  }
  params_.stats.CountMatched(eventType(event));

  const TTransStepMath* rules = translator->GetStepMath();
  // "Exit rules, skip Outgoing Action" also skips the stop flag.
  if (rules != nullptr && rules->GetCount() > 0 && rules->Execute(event) != 0) return 0;

  TTransAction* action = translator->GetOutAction();
  if (action != nullptr && (params_.isEnabled() != 0 || action->getActionType() == ttSpecial)) {
    call.preset = event.preset;
    call.translatorIndex = event.translatorIndex;
    call.translator = translator;
    const int delay = translator->getOutActionDelayMillis(call);
    if (event.context < action->getOutgoingContext() || delay > 0) {
      // A same-period delivery takes no event that leads here (engine/MidiCyclePlan.h).
      yassert(!YRealTimeSection::OnThisThread());
      if (TRuntimeDispatcherImpl* dispatcher = GetRuntimeDispatcher()) {
        dispatcher->AddMessage(call, delay);
      }
    } else {
      translator->doTrigger(call, showBits);
    }
    params_.stats.CountExecuted(eventType(event));
  }
  return translator->GetStop() != 0 ? 1 : 0;
}

void TTransEngine::HandleMidiInput(int deviceIndex, const uint8_t* bytes, int length,
                                   TExecuteContext context, int& handled) {
  if (length <= 0 || bytes == nullptr) return;
  TIncomingActionParams event{};
  event.type = ttMidi;
  event.context = context;
  event.value = deviceIndex;
  event.midiData = bytes;
  event.midiLength = length;
  event.realtime = (bytes[0] == kMidiTimingClock || bytes[0] == kMidiActiveSensing) ? 1 : 0;
  event.outputOriginal = handled == 0 ? 1 : 0;
  const bool inCycle = YRealTimeSection::OnThisThread();
  try {
    int32_t showBits = 0;
    HandleIncomingAction(event, showBits);
    handled = event.outputOriginal == 0 ? 1 : 0;
    params_.fireShowEvents(this, showBits);
  } catch (const Exception& error) {
    if (inCycle) {
      params_.cycleReports.DeferFailure(error.what());
    } else if (params_.getLogGeneral() != 0) {
      params_.Log(Format("Error in MIDI IN: %s", error.what()));
    }
  }
}

bool TTransEngine::OnMidiCycleBegin(int deviceIndex, const TMidiCycleMessages& messages) {
  if (!walkGate_.TryEnterRealTime()) return false;
  YRWLock& lock = project_.getProjectLock();
  if (!lock.TryEnterReading()) {
    walkGate_.LeaveRealTime();
    return false;
  }
  // Decided again after each edit, in the first period that asks.
  const uint64_t writes = lock.getWritesEnded();
  if (!cyclePlan_.IsCurrent(writes)) cyclePlan_.Make(project_, writes);
  TLogListener* log = params_.getLogListener();
  const bool logsActions =
      log != nullptr && (params_.getLogIncoming() != 0 || params_.getLogOutgoing() != 0);
  const bool ruleLog = log != nullptr && params_.getLogRules() != 0;
  const bool walks =
      (!logsActions || log->LogsInCycle()) && cyclePlan_.Admits(deviceIndex, messages, ruleLog);
  if (!walks) OnMidiCycleEnd();
  return walks;
}

void TTransEngine::OnMidiCycleEnd() {
  project_.getProjectLock().LeaveReadingWithoutWait();
  walkGate_.LeaveRealTime();
}

void TTransEngine::OnRawMidiMessage(const uint8_t* bytes, int length, int& handled) {
  HandleMidiInput(-1, bytes, length, ExecuteContextTimer, handled);
}

void TTransEngine::reset() {
  ClearGlobalVars(&params_.globalVars);
  if (TRuntimeDispatcherImpl* dispatcher = GetRuntimeDispatcher()) dispatcher->reset();
}

// ---- Listeners

void TTransEngine::OnMidiMessage(int deviceIndex, uint64_t, const uint8_t* bytes, int length,
                                 int& handled) {
  HandleMidiInput(deviceIndex, bytes, length, ExecuteContextMidi, handled);
}

void TTransEngine::OnMidiThru(const TMidiAliasList&) { params_.fireShowEvents(this, esMidiThru); }

void TTransEngine::OnProjectLoaded(TPresetHandler*) {
  reset();
  TIncomingActionParams event{};
  event.type = ttSpecial;
  event.context = ExecuteContextTimer;
  event.value = kProjectOpenedValue;
  event.localVars[kLocalOO] = kProjectOpenedValue;
  event.localVars[kLocalPP] = getOSVersionMajor();
  event.localVars[kLocalQQ] = getOSVersionMinor();
  HandleIncomingActionAsync(event);
}

void TTransEngine::OnProjectClosed(TPresetHandler*) { reset(); }

void TTransEngine::OnPresetActiveChange(TPresetHandler* project, TTransList* preset,
                                        int32_t index) {
  if (preset == nullptr) return;
  if (index < 0 && project != nullptr) index = project->IndexOfPreset(preset);
  // The text points into this copy for the duration of the walk.
  const std::string name = preset->GetRawName();
  TIncomingActionParams event{};
  event.type = ttPresetChange;
  event.context = ExecuteContextMidi;
  event.value = preset->IsActive() != 0 ? 1 : 0;
  event.index = index;
  event.text = name.c_str();
  event.localVars[kLocalPP] = index;
  HandleIncomingAction(event);
}

void TTransEngine::OnEngineEnabled(int32_t) {
  TIncomingActionParams event{};
  event.type = ttSpecial;
  event.context = ExecuteContextTimer;
  event.value = params_.isEnabled() != 0 ? 1 : 0;
  HandleIncomingActionAsync(event);
}

void TTransEngine::OnTimerEvent(TIncomingActionParams& event) { HandleIncomingAction(event); }

void TTransEngine::OnThreadTerminated(YThread* thread) {
  TRuntimeDispatcherImpl* dispatcher = GetRuntimeDispatcher();
  if (dispatcher != nullptr && static_cast<YThread*>(dispatcher) == thread) {
    dispatcher_.compare_exchange_strong(dispatcher, nullptr, std::memory_order_acq_rel);
  }
}
