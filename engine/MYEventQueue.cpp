/*
 * Listener methods turn the notices they record into ring buffer entries on the calling thread,
 * while a timer-driven monitor turns gathered show-event bits into a periodic entry.
 * SetEventTypeEnabled decides which producers report, by adding or removing this queue as their
 * listener or by setting the engine's log flags; the listener methods themselves do not look at
 * the enabled set. Init has to store the engine before a type that depends on it can be switched
 * on. Close undoes the registrations while that pointer is still there, and only then drops it.
 */
#include "engine/MYEventQueue.h"

#include "base/Exception.h"
#include "base/MilliTime.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "midi/MidiManager.h"

namespace {

constexpr const char* kMonitorTimerName = "GUIEventMonitor";

TGlobalTranslateParams& paramsOf(TTransEngine* engine) { return engine->GlobalTransParams(); }

TPresetHandler& projectOf(TTransEngine* engine) { return *engine->GetPresetHandler(); }

// The MIDI manager when it exists, else null; never creates it.
MidiManager* existingMidiManager() {
  if (!MidiManager::IsInstanceAllocated()) return nullptr;
  // The manager can go away between the check above and this call, so a throw here is treated like
  // a missing manager.
  try {
    return MidiManager::instance();
  } catch (const Exception&) {
    return nullptr;  // destroyed meanwhile
  }
}

}  // namespace

// ---- TGUIEventMonitor

TGUIEventMonitor::TGUIEventMonitor(TMYEventQueue* queue) : queue_(queue) {}

TGUIEventMonitor::~TGUIEventMonitor() {
  // StopAll takes control_ itself, so the lock for the timer is taken only after it has returned.
  StopAll();
  YMutexLock hold(control_);
  // Destroying the timer while control_ is held cannot block a tick in progress, because OnTimer
  // does not take that mutex.
  timer_.reset();
}

bool TGUIEventMonitor::StartEventMonitor(TTransEngine* engine) {
  YMutexLock hold(control_);
  if (engine == nullptr) return false;
  // A repeated start for the same engine keeps the gathered bits and the running timer. For
  // another engine the old one is left first, so the monitor is registered with one engine at a
  // time.
  if (running_.load() && engine_.load() == engine) return true;
  LeaveEngine();
  engine_.store(engine);
  engine->SetShowEventsListener(this);
  // Bits left over from an earlier run must not show up in the first record of this one.
  bits_.store(0);
  // Set before StartStopTimer, which reads running_ to choose between starting and disabling. If
  // the timer fails, the flag and the registration are both taken back.
  running_.store(true);
  if (StartStopTimer()) return true;
  running_.store(false);
  LeaveEngine();
  return false;
}

void TGUIEventMonitor::StopEventMonitor() {
  YMutexLock hold(control_);
  running_.store(false);
  LeaveEngine();
  StartStopTimer();
}

void TGUIEventMonitor::StopAll() {
  StopEventMonitor();
  StopTabletMonitor();
}

// The exchange makes a second call find null and do nothing. The listener is removed only if it is
// still this monitor, so one that took its place in the meantime stays registered.
void TGUIEventMonitor::LeaveEngine() {
  TTransEngine* engine = engine_.exchange(nullptr);
  if (engine != nullptr && paramsOf(engine).getShowEventsListener() == this) {
    engine->SetShowEventsListener(nullptr);
  }
}

bool TGUIEventMonitor::StartStopTimer() {
  if (!running_.load()) {
    // The timer is only disabled here and kept for the next start; the destructor is what frees
    // it.
    if (timer_ != nullptr) timer_->SetEnabled(0);
    return true;
  }
  try {
    if (timer_ == nullptr) timer_.reset(CreateTimer(this, kMonitorTimerName));
    timer_->SetInterval(kIntervalMillis);
    timer_->SetEnabled(1);
  } catch (const std::exception&) {
    return false;
  }
  return timer_->IsEnabled() != 0;
}

void TGUIEventMonitor::OnShowEvents(void* /*sender*/, int32_t bits) {
  // Bits of several notices merge into one value: 1 followed by 4 before the next tick is posted
  // as 5. A bit raised twice within a tick is posted once.
  bits_.fetch_or(bits, std::memory_order_relaxed);
}

int TGUIEventMonitor::OnTimer() {
  // A tick may still arrive after running_ was cleared; it posts nothing and leaves the bits for
  // the next start to clear.
  if (!running_.load()) return 0;
  queue_->OnEventMonitorState(getEventMonitorEvents());
  return 1;
}

int32_t TGUIEventMonitor::getEventMonitorEvents() {
  // Reading and clearing are one atomic step, so a bit raised at this moment lands either in this
  // record or in the next one and is not lost between the two.
  return bits_.exchange(0, std::memory_order_relaxed);
}

bool TGUIEventMonitor::StartTabletMonitor() { return false; }

// ---- TMYEventQueue: set-up

TMYEventQueue::TMYEventQueue() : monitor_(this) { SetEventTypeEnabled(etError, true); }

TMYEventQueue::~TMYEventQueue() { Close(); }

void TMYEventQueue::Init(TTransEngine* engine, bool enableErrors, bool logListener,
                         bool watchDevices) {
  // Stored first, because ApplyEventType reads engine_ when types are switched on later.
  engine_.store(engine);
  if (enableErrors) SetEventTypeEnabled(etError, true);
  if (logListener && engine != nullptr) paramsOf(engine).setLogListener(this);
  if (watchDevices) {
    // The flag is set only after the registration. If instance() throws, watchingDevices_ stays
    // false and Close has nothing to remove.
    MidiManager::instance()->AddDeviceControlListener(this);
    watchingDevices_.store(true);
  }
}

void TMYEventQueue::Close() {
  // This runs before engine_ is cleared, since ApplyEventType needs the engine to leave the
  // project and reset the log flags. Type 0 is simply refused, and types that were not on are
  // switched off again without harm, so Close may run twice.
  for (int32_t type = 0; type < kEventTypeCount; ++type) SetEventTypeEnabled(type, false);
  monitor_.StopAll();
  // Leave what Init registered too, so that nothing calls a closed queue.
  if (watchingDevices_.exchange(false)) {
    if (MidiManager* manager = existingMidiManager()) manager->RemoveDeviceControlListener(this);
  }
  TTransEngine* engine = engine_.exchange(nullptr);
  if (engine != nullptr && paramsOf(engine).getLogListener() == this) {
    paramsOf(engine).setLogListener(nullptr);
  }
}

bool TMYEventQueue::SetEventTypeEnabled(int32_t type, bool on) {
  if (type <= 0 || type >= kEventTypeCount) return false;
  // Type 9, for example, uses bit 512. The bit is cleared before the producer is left but set only
  // after the registration has succeeded, so a failed start leaves the type shown as off.
  const uint32_t bit = 1u << type;
  if (!on) enabledTypes_.fetch_and(~bit);
  const bool done = ApplyEventType(type, on);
  if (on && done) enabledTypes_.fetch_or(bit);
  return done;
}

bool TMYEventQueue::IsEventTypeEnabled(int32_t type) const {
  // The bound of 32 keeps the shift defined. Types 18 to 31 pass it but read as off, because
  // SetEventTypeEnabled does not set their bits.
  if (type < 0 || type >= 32) return false;
  return (enabledTypes_.load() & (1u << type)) != 0;
}

bool TMYEventQueue::ApplyEventType(int32_t type, bool on) {
  TTransEngine* engine = engine_.load();
  switch (type) {
    case etError:
      if (on) {
        // Another handler may have been installed since, and that one must stay in place.
        SetGlobalErrorHandler(this);
      } else if (GetGlobalErrorHandler() == this) {
        SetGlobalErrorHandler(nullptr);
      }
      return true;
    case etProjectChange:
      // Without an engine there is no project to leave, so switching off counts as done while
      // switching on fails. The MIDI and log types below answer in the same way.
      if (engine == nullptr) return !on;
      if (on) {
        projectOf(engine).AddProjectListener(this);
      } else {
        projectOf(engine).RemoveProjectListener(this);
      }
      return true;
    case etMidiDeviceListChanged:
    case etMidiIn:
    case etMidiOut: {
      // Looked up without creating the manager, so neither enabling a type nor closing the queue
      // brings one into being.
      MidiManager* manager = existingMidiManager();
      if (manager == nullptr) return !on;
      if (type == etMidiDeviceListChanged) {
        on ? manager->AddDevListChangeListener(this) : manager->RemoveDevListChangeListener(this);
      } else if (type == etMidiIn) {
        on ? manager->AddInDeviceFilter(this) : manager->RemoveInDeviceFilter(this);
      } else {
        on ? manager->AddOutDeviceFilter(this) : manager->RemoveOutDeviceFilter(this);
      }
      return true;
    }
    case etEventShows:
      if (!on) {
        monitor_.StopEventMonitor();
        return true;
      }
      return engine != nullptr && monitor_.StartEventMonitor(engine);
    case etLogMessage:
    case etLogInAction:
    case etLogOutAction:
    case etLogRule: {
      if (engine == nullptr) return !on;
      // These types only set the engine's flags. The queue becomes the engine's log listener in
      // Init, when logListener is true.
      TGlobalTranslateParams& params = paramsOf(engine);
      const int32_t flag = on ? 1 : 0;
      if (type == etLogMessage) params.setLogGeneral(flag);
      if (type == etLogInAction) params.setLogIncoming(flag);
      if (type == etLogOutAction) params.setLogOutgoing(flag);
      if (type == etLogRule) params.setLogRules(flag);
      return true;
    }
    case 11:
    case 12:
      // Each needs the other one on first, so neither can be switched on.
      return !on;
    default: return false;
  }
}

// ---- Records

int32_t TMYEventQueue::TimeStamp() const {
  // The millisecond clock is cut to 32 bits to fit a record value, so readers should compare
  // differences rather than absolute times.
  return timestamping_.load(std::memory_order_relaxed) ? static_cast<int32_t>(getMilliTime()) : 0;
}

void TMYEventQueue::EnqueueText(int32_t type, int32_t value1, int32_t value2, int32_t value3,
                                int32_t value4, const std::string& text) {
  buffer_.enqueue(type, value1, value2, value3, value4, text);
}

void TMYEventQueue::EnqueueProjectChange(int32_t kind, int32_t presetIndex) {
  buffer_.enqueue(etProjectChange, kind, presetIndex);
}

void TMYEventQueue::EnqueueError(const std::string& text, ErrorMessageType type) {
  EnqueueText(etError, type, 0, 0, 0, text);
}

void TMYEventQueue::OnEventMonitorState(int32_t bits) { buffer_.enqueue(etEventShows, bits); }

void TMYEventQueue::OnBeforeOpenMidiDevice(int /*index*/, int /*isInput*/) {}
void TMYEventQueue::OnAfterOpenMidiDevice(int /*index*/, int /*isInput*/) {}
void TMYEventQueue::OnBeforeCloseMidiDevice(int /*index*/, int /*isInput*/) {}
void TMYEventQueue::OnAfterCloseMidiDevice(int /*index*/, int /*isInput*/) {}

void TMYEventQueue::OnMidiStringMessage(int /*index*/, int /*isInput*/, const std::string& text) {
  EnqueueText(etLogMessage, 0, 0, 0, 0, text);
}

void TMYEventQueue::OnMidiErrorMessage(int /*index*/, int /*isInput*/, const std::string& text) {
  EnqueueText(etError, 0, 0, 0, 0, text);
}

void TMYEventQueue::OnErrorMessage(void* /*sender*/, ErrorMessageType type,
                                   const std::string& text) {
  EnqueueText(etError, type, 0, 0, 0, text);
}

void TMYEventQueue::OnProjectLoaded(TPresetHandler* /*project*/) {
  EnqueueProjectChange(pcProjectLoaded, 0);
}

void TMYEventQueue::OnProjectClosed(TPresetHandler* /*project*/) {
  EnqueueProjectChange(pcProjectClosed, 0);
}

void TMYEventQueue::OnProjectPropertyChange(TPresetHandler* /*project*/) {
  EnqueueProjectChange(pcProjectProperty, 0);
}

void TMYEventQueue::OnProjectPresetListChange(TPresetHandler* /*project*/) {
  EnqueueProjectChange(pcPresetList, 0);
}

namespace {

int32_t presetIndexIn(TPresetHandler* project, TTransList* preset) {
  // Gives -1 when either pointer is null, which keeps the record distinguishable from one about
  // the preset at index 0.
  if (project == nullptr || preset == nullptr) return -1;
  return project->IndexOfPreset(preset);
}

}  // namespace

void TMYEventQueue::OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) {
  EnqueueProjectChange(pcPresetProperty, presetIndexIn(project, preset));
}

void TMYEventQueue::OnPresetActiveChange(TPresetHandler* /*project*/, TTransList* /*preset*/,
                                         int32_t index) {
  // The index comes with the notice, so no lookup in the project is needed, unlike in the two
  // other preset notices.
  EnqueueProjectChange(pcPresetActive, index);
}

void TMYEventQueue::OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) {
  EnqueueProjectChange(pcPresetTranslatorList, presetIndexIn(project, preset));
}

void TMYEventQueue::OnTranslatorActionChange(TPresetHandler* /*project*/, TTransList* /*preset*/,
                                             TTransMsg* /*translator*/) {}

void TMYEventQueue::OnMidiDeviceListChanged() { buffer_.enqueue(etMidiDeviceListChanged); }

void TMYEventQueue::OnMidiInDeviceFilter(int deviceIndex, uint64_t& /*time*/, const uint8_t*& bytes,
                                         int& length, int& /*doContinue*/) {
  // The filter only reads the message: bytes, length and the continue flag stay as they came, so
  // the delivery goes on unchanged.
  buffer_.enqueueMidi(etMidiIn, bytes, length, deviceIndex, 0, 0, TimeStamp());
}

void TMYEventQueue::OnMidiOutDeviceFilter(int outputIndex, const uint8_t*& bytes, int& length,
                                          int& /*doContinue*/) {
  buffer_.enqueueMidi(etMidiOut, bytes, length, outputIndex, 0, 0, TimeStamp());
}

void TMYEventQueue::OnLogMsg(const std::string& text) {
  EnqueueText(etLogMessage, 0, 0, 0, TimeStamp(), text);
}

void TMYEventQueue::OnLogInAction(const std::string& text, TTransType type,
                                  TPresetHandler* /*project*/, int presetIndex,
                                  int translatorIndex) {
  EnqueueText(etLogInAction, type, presetIndex, translatorIndex, TimeStamp(), text);
}

void TMYEventQueue::OnLogOutAction(const std::string& text, TTransType type,
                                   TPresetHandler* /*project*/, int presetIndex,
                                   int translatorIndex) {
  EnqueueText(etLogOutAction, type, presetIndex, translatorIndex, TimeStamp(), text);
}

void TMYEventQueue::OnLogRule(const std::string& text, TPresetHandler* /*project*/, int presetIndex,
                              int translatorIndex, int ruleNumber) {
  EnqueueText(etLogRule, ruleNumber, presetIndex, translatorIndex, TimeStamp(), text);
}

void TMYEventQueue::OnLogActionInCycle(bool incoming, TTransType type, int presetIndex,
                                       int translatorIndex, TLogTextMaker make, const void* facts,
                                       std::size_t size) {
  // Only the facts and the function that makes the text are handed over, so no string is built
  // here. The direction chooses between types 6 and 7, and the values match those of OnLogInAction
  // and OnLogOutAction.
  buffer_.enqueueFacts(incoming ? etLogInAction : etLogOutAction, type, presetIndex,
                       translatorIndex, TimeStamp(), make, facts, static_cast<int32_t>(size));
}
