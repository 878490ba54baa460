// TTransEngine, the translation engine: every incoming event (MIDI input,
// captured keys, timers, preset activations, processing switches, the
// project-opened event, queued events of the dispatcher) walks the active
// presets of the project and their translators here; matching translators
// run their rules and then their outgoing action, at once on the delivering
// thread or queued on the runtime dispatcher ("QV Runtime Dispatcher").
//
// Ownership: the engine owns its translate parameters and its project (both
// embedded) and the runtime dispatcher (created in the constructor, deleted
// in the destructor). It is the MIDI manager's data and thru listener, the
// project's first raw listener, a processing listener of its translate
// parameters, the dispatcher thread's listener and the timer manager's
// receiver of fired timers (engine/TimerManager.h; the destructor removes all
// timers and detaches). It does not detach from the MIDI manager: whoever
// deletes it has closed every MIDI device first.
//
// Threads: the engine has no lock of its own. Walks run on the thread that
// delivers the event (MIDI receive threads, the message-queue thread, the
// timer thread, the dispatcher thread, Java threads), several at once; each
// holds the project lock for reading from its first show bit to its last
// preset. Nothing that takes the project write lock runs inside a walk. The
// event record, the call record and the show-bit word of a walk belong to
// its caller; on the MIDI path nothing is allocated. Lock order: project
// lock, dispatcher lock, a translator's reference lock.
//
// Same-period delivery: on the MIDI service's real-time thread the MIDI
// manager asks OnMidiCycleBegin whether the messages of a buffer can be
// walked there and then. Only when the project read lock and the walk gate
// (engine/MidiWalkGate.h, which every other match of MIDI passes) can be had
// at once, the incoming and outgoing logs are off or their listener takes
// them as facts (TLogListener::LogsInCycle), and the plan of what may run
// there (engine/MidiCyclePlan.h, made again in the first period after each
// edit) admits the messages: every translator that may match them ends,
// in bounded time, in nothing or in a MIDI action without delay whose
// outputs serve a same-period send. Then the walks run at once and their
// MIDI actions write into the period under way; a limited value or a
// failure is told later (engine/CycleReports.h), log lines are made later
// from their facts. Both stay held until OnMidiCycleEnd. Otherwise the
// buffer goes to the receive thread and is walked there as before.
//
// Errors: the walk throws nothing. A translator whose matching, rules or
// outgoing action (or its queuing) throws is skipped: the exception's text
// goes to the global error handler (ErrorMessage, engine/ErrorMessage.h) and
// the walk goes on with the next translator. HandleMidiInput logs an
// `Exception` that a show-events listener throws ("Error in MIDI IN: %s",
// when the general log switch is on) and lets other exceptions pass. The
// constructor throws what creating the project or the MIDI manager throws.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/YThread.h"
#include "engine/EventRecords.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/MidiCyclePlan.h"
#include "engine/MidiWalkGate.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectListener.h"
#include "engine/RawMidiAssembly.h"
#include "engine/TimerManager.h"
#include "midi/MidiManagerListeners.h"

class TMidiAliasList;
class TRuntimeDispatcherImpl;
class TTransList;
class TTransMsg;

class TTransEngine : public MidiManagerDataListener,
                     public MidiManagerThruListener,
                     public TProjectRawListener,
                     public TEngineEnabledListener,
                     public YThreadListener,
                     public TRawMidiReceiver,
                     private TTimerEventListener {
 public:
  // Builds the translate parameters (processing on), the project, the
  // dispatcher with its running thread, becomes the timer manager's
  // receiver (creating the manager when needed) and the MIDI manager's data
  // and thru listener (creating the manager when needed).
  TTransEngine();
  TTransEngine(const TTransEngine&) = delete;
  TTransEngine& operator=(const TTransEngine&) = delete;
  // Clears the preset-change callback, removes all timers and detaches from
  // the timer manager (after a delivery in progress), kills the project,
  // deletes the dispatcher (waiting for its thread), then the project and
  // the translate parameters go.
  ~TTransEngine() override;

  // ---- Walks

  // The walk of one event through every preset; adds the show-event bits
  // it raises to showBits. Throws nothing.
  void HandleIncomingAction(TIncomingActionParams& event, int32_t& showBits);
  // The walk with a word of its own, then reported to the show-events
  // listener (sender: the engine).
  void HandleIncomingAction(TIncomingActionParams& event);
  // Queues a copy of the event on the dispatcher and returns at once
  // (nothing once the dispatcher thread has ended).
  void HandleIncomingActionAsync(const TIncomingActionParams& event);
  // A MIDI event of the bytes: ignored (handled untouched) without bytes;
  // otherwise walked, after which handled is 1 when the message is to be
  // swallowed (the last matching translator has output original off), else
  // 0. handled non-zero on entry starts the event with output original off.
  void HandleMidiInput(int deviceIndex, const uint8_t* bytes, int length, TExecuteContext context,
                       int& handled);
  // The walk of one preset; 1 when a stop flag ends the whole walk, else 0.
  // The caller holds the project lock for reading and has set presetIndex
  // in the event and in the call record.
  int DoTranslations(TIncomingActionParams& event, int32_t& showBits, TTransList* preset,
                     _TOutgoingActionParams& call);

  // Sets the global variables to 0 and empties both dispatcher queues.
  void reset();

  // ---- MIDI assembled from single bytes (engine/RawMidiAssembly.h): each
  // message goes to HandleMidiInput with device index -1 and ExecuteContextTimer.
  // One thread at a time; no lock is taken for the assembly.
  void AddByte(uint8_t byte) { rawMidi_.AddByte(byte); }
  void Flush(int& handled) { rawMidi_.Flush(handled); }
  void AddAndFlush(uint8_t byte, int& handled) { rawMidi_.AddAndFlush(byte, handled); }
  // The sender is not used.
  void HandleRawMidiData(void* /*sender*/, uint8_t byte) { rawMidi_.HandleRawMidiData(byte); }
  void ClearRunningStatus() { rawMidi_.ClearRunningStatus(); }

  // ---- Accessors
  TPresetHandler* GetPresetHandler() { return &project_; }
  // Null once the dispatcher thread has ended.
  TRuntimeDispatcherImpl* GetRuntimeDispatcher() const {
    return dispatcher_.load(std::memory_order_acquire);
  }
  TGlobalTranslateParams& GlobalTransParams() { return params_; }
  TGlobalTranslateParams* GetGlobalTransParams() { return &params_; }
  // The single show-events listener (null clears it); not owned.
  void SetShowEventsListener(TShowEventsListener* listener) {
    params_.setShowEventsListener(listener);
  }

  // ---- MidiManagerDataListener, MidiManagerThruListener: on the receive
  // thread of the input (the thru notice on the sending thread), no manager
  // lock held.
  // HandleMidiInput with ExecuteContextMidi; the time is not used.
  void OnMidiMessage(int deviceIndex, uint64_t time, const uint8_t* bytes, int length,
                     int& handled) override;
  // Same-period delivery (see above), on the MIDI service's real-time
  // thread: neither waits nor allocates.
  bool OnMidiCycleBegin(int deviceIndex, const TMidiCycleMessages& messages) override;
  void OnMidiCycleEnd() override;
  // Reports esMidiThru.
  void OnMidiThru(const TMidiAliasList& thruList) override;

  // ---- TProjectRawListener: on the thread that changed the project.
  // Clears the globals, resets the dispatcher and queues the project-opened
  // event (type 6, value 2, locals oo 2, pp and qq the system version).
  void OnProjectLoaded(TPresetHandler* project) override;
  // Clears the globals and resets the dispatcher (possibly with the project
  // write lock held, during a load).
  void OnProjectClosed(TPresetHandler* project) override;
  // Walks the preset event (type 5) on the calling thread. index below 0:
  // the preset's position in the project is looked up.
  void OnPresetActiveChange(TPresetHandler* project, TTransList* preset, int32_t index) override;
  void OnProjectPropertyChange(TPresetHandler*) override {}
  void OnProjectPresetListChange(TPresetHandler*) override {}
  void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
  void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override {}
  void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) override {}

  // ---- TEngineEnabledListener: on the thread that switched processing.
  // Queues the processing-switch event (type 6, value the flag now).
  void OnEngineEnabled(int32_t flag) override;

  // ---- YThreadListener: on the ending dispatcher thread.
  // Forgets the dispatcher when the thread is its thread.
  void OnThreadTerminated(YThread* thread) override;

  // ---- TRawMidiReceiver: on the thread that feeds the bytes.
  // HandleMidiInput with device index -1 and ExecuteContextTimer.
  void OnRawMidiMessage(const uint8_t* bytes, int length, int& handled) override;

 private:
  // DoTranslations past the preset's own checks: its translators in turn.
  int walkTranslators(TIncomingActionParams& event, int32_t& showBits, TTransList* preset,
                      _TOutgoingActionParams& call);
  // Match, rules, outgoing action and stop flag of one translator; 1 when
  // its stop flag ends the walk. May throw.
  int translate(TIncomingActionParams& event, int32_t& showBits, TTransMsg* translator,
                _TOutgoingActionParams& call);
  // Takes the dispatcher out and deletes it (waiting for its thread).
  void deleteDispatcher();
  // Removes all timers and stops receiving fired timers; nothing when the
  // timer manager was never created or is gone.
  void detachTimers();

  // TTimerEventListener: on the timer thread, with no lock held; the walk
  // of the timer event.
  void OnTimerEvent(TIncomingActionParams& event) override;

  TGlobalTranslateParams params_;
  TPresetHandler project_;
  std::atomic<TRuntimeDispatcherImpl*> dispatcher_{nullptr};
  TRawMidiAssembler rawMidi_{*this};
  TMidiWalkGate walkGate_;
  // The real-time thread's, under the walk gate and the read lock.
  TMidiCyclePlan cyclePlan_;
};
