// The event feed to the interface. The library never calls the interface on
// its own: TMYEventQueue listens to the engine, the project, the MIDI manager
// and the error reporting and turns what it hears into records of its ring
// buffer (TGUICallbacks, engine/EventRingBuffer.h), which the interface polls.
// TGUIEventMonitor gathers the engine's show-event bits and posts them as a
// record every 33 ms on the timer thread "GUIEventMonitor".
//
// Records (TMYEventType; values 1 to 4 and the text):
//   1 error               error type, 0, 0, 0, the message
//   2 project change      kind (TMYProjectChangeKind), preset index or 0
//   3 MIDI device list    -
//   4 show-event bits     the YEventShows bits
//   5 log line            0, 0, 0, time stamp (0 for the MIDI manager's
//                         messages), the line
//   6 / 7 in / out log    TTransType, preset index, translator index, time
//                         stamp, the text
//   8 rule log            rule number, preset index, translator index, time
//                         stamp, the text
//   9 / 10 MIDI in / out  the MIDI manager's input / output index, 0, 0,
//                         time stamp, the bytes as hexadecimal text
// The time stamp is getMilliTime while time stamps are on, else 0.
//
// A record is written whenever its producer reports something; enabling a
// type (SetEventTypeEnabled) only puts in place the registration that makes
// the producer report.
//
// Ownership: the queue owns its buffer and its monitor; the engine, the MIDI
// manager and the project are not owned. The queue registers itself with
// them (and as the global error handler) and takes itself out again in Close,
// which the destructor calls: Close must run before the engine goes.
//
// Threads: the listener operations run on the producers' threads (MIDI
// receive threads for the in-filter, any sending thread for the out-filter,
// the translating threads for the logs, the changing thread for project
// notices, the reporting thread for errors, the refreshing thread for the
// device list) with whatever locks those threads hold; they take only the
// buffer's writer lock and allocate nothing beyond what the callers' texts
// already are. Init, Close and SetEventTypeEnabled run on the interface's
// threads; they must not be called from inside a MIDI manager callback
// (removing a filter waits for the callbacks in progress).
//
// Errors: SetEventTypeEnabled reports failure as false; Init throws what the
// MIDI manager's instance() throws. Nothing else throws; a record that does
// not fit into the buffer is lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/TTimer.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRingBuffer.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/LogListener.h"
#include "engine/ProjectListener.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/MidiManagerListeners.h"
#include "primitives/YMutex.h"

class TTransEngine;
class TMYEventQueue;

enum TMYEventType : int32_t {
  etError = 1,
  etProjectChange = 2,
  etMidiDeviceListChanged = 3,
  etEventShows = 4,
  etLogMessage = 5,
  etLogInAction = 6,
  etLogOutAction = 7,
  etLogRule = 8,
  etMidiIn = 9,
  etMidiOut = 10,
};

// Value 1 of a project-change record.
enum TMYProjectChangeKind : int32_t {
  pcProjectProperty = 0,
  pcProjectLoaded = 1,
  pcProjectClosed = 2,
  pcPresetList = 3,
  pcPresetProperty = 4,        // value 2: the preset's index, -1 when not found
  pcPresetTranslatorList = 5,  // value 2: likewise
  pcPresetActive = 6,          // value 2: the preset's index as notified
};

// Gathers show-event bits between two ticks of its timer and posts them as
// a type 4 record on every tick, also when no bit was raised.
//
// Threads: OnShowEvents on the translating threads (lock-free atomic or);
// OnTimer on the timer thread "GUIEventMonitor"; Start/Stop on the
// interface's threads, serialised by a mutex that neither OnShowEvents nor
// OnTimer takes.
class TGUIEventMonitor : public TTimerListener, public TShowEventsListener {
 public:
  static constexpr int kIntervalMillis = 33;

  explicit TGUIEventMonitor(TMYEventQueue* queue);
  TGUIEventMonitor(const TGUIEventMonitor&) = delete;
  TGUIEventMonitor& operator=(const TGUIEventMonitor&) = delete;
  // Stops the monitor; the timer thread has ended when it returns.
  virtual ~TGUIEventMonitor();

  // Unless it already runs for this engine: becomes the engine's show-events
  // listener, clears the gathered bits and runs the timer. False (and the
  // monitor stopped) for a null engine or when the timer cannot run.
  bool StartEventMonitor(TTransEngine* engine);
  // Leaves the engine's show-events listener and stops the timer.
  void StopEventMonitor();
  void StopAll();

  void OnShowEvents(void* sender, int32_t bits) override;
  // Takes the gathered bits (clearing them) and posts them; non-zero while
  // the monitor runs.
  int OnTimer() override;
  // Takes the gathered bits and clears them.
  int32_t getEventMonitorEvents();

  // No tablet is monitored: false, and stopping does nothing.
  bool StartTabletMonitor();
  void StopTabletMonitor() {}

 private:
  // Under control_: runs the timer while running_, else disables it; false
  // when the timer cannot be created or started.
  bool StartStopTimer() Y_REQUIRES(control_);
  void LeaveEngine() Y_REQUIRES(control_);

  std::atomic<int32_t> bits_{0};
  TMYEventQueue* const queue_;
  std::atomic<TTransEngine*> engine_{nullptr};
  std::unique_ptr<TTimer> timer_ Y_GUARDED_BY(control_);
  std::atomic<bool> running_{false};
  YMutex control_;
};

class TMYEventQueue : public MidiManagerDeviceControlListener,
                      public TMidiDeviceListListener,
                      public MidiInDeviceFilter,
                      public MidiOutDeviceFilter,
                      public TProjectRawListener,
                      public ErrorMessageCallback,
                      public TLogListener {
 public:
  // Types 0 to 17 can be named; bit n of the enabled set is type n.
  static constexpr int32_t kEventTypeCount = 18;

  // An empty buffer and a monitor; error records enabled, so the queue is
  // the global error handler from here on.
  TMYEventQueue();
  TMYEventQueue(const TMYEventQueue&) = delete;
  TMYEventQueue& operator=(const TMYEventQueue&) = delete;
  // Close().
  ~TMYEventQueue() override;

  // Remembers the engine; optionally enables error records, becomes the
  // engine's log listener and registers as the MIDI manager's device-control
  // listener (creating the manager), which routes its messages here.
  void Init(TTransEngine* engine, bool enableErrors, bool logListener, bool watchDevices);
  // Disables every type (leaving the global error handler, the project, the
  // MIDI manager's lists and the engine's logs), stops the monitor, leaves
  // the device-control listeners and the engine's log listener, forgets the
  // engine.
  void Close();

  // False for types 0 and 18 or more, for 13 to 17, for switching on 11 or
  // 12, and for switching on a type whose producer (engine or MIDI manager)
  // does not exist yet. Switching off always clears the type first.
  bool SetEventTypeEnabled(int32_t type, bool on);
  bool IsEventTypeEnabled(int32_t type) const;
  void SetTimestampingEnabled(bool on) { timestamping_.store(on); }
  void EnqueueError(const std::string& text, ErrorMessageType type);
  // A type 4 record.
  void OnEventMonitorState(int32_t bits);

  TGUICallbacks& GetEventBuffer() { return buffer_; }
  TTransEngine* GetEngine() const { return engine_.load(); }

  // ---- MidiManagerDeviceControlListener: opening and closing write nothing.
  void OnBeforeOpenMidiDevice(int index, int isInput) override;
  void OnAfterOpenMidiDevice(int index, int isInput) override;
  void OnBeforeCloseMidiDevice(int index, int isInput) override;
  void OnAfterCloseMidiDevice(int index, int isInput) override;
  // Type 5 without time stamp.
  void OnMidiStringMessage(int index, int isInput, const std::string& text) override;
  // Type 1, error type 0.
  void OnMidiErrorMessage(int index, int isInput, const std::string& text) override;

  // ---- ErrorMessageCallback: type 1 with the message's type.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;

  // ---- TProjectRawListener: type 2.
  void OnProjectLoaded(TPresetHandler* project) override;
  void OnProjectClosed(TPresetHandler* project) override;
  void OnProjectPropertyChange(TPresetHandler* project) override;
  void OnProjectPresetListChange(TPresetHandler* project) override;
  void OnPresetPropertyChange(TPresetHandler* project, TTransList* preset) override;
  void OnPresetActiveChange(TPresetHandler* project, TTransList* preset, int32_t index) override;
  void OnPresetTranslatorListChange(TPresetHandler* project, TTransList* preset) override;
  // Writes nothing.
  void OnTranslatorActionChange(TPresetHandler* project, TTransList* preset,
                                TTransMsg* translator) override;

  // ---- TMidiDeviceListListener: type 3.
  void OnMidiDeviceListChanged() override;

  // ---- Filters: types 9 and 10; they never hold a message back. Both run
  // in same-period deliveries too (the buffer's real-time lane), while the
  // lane has room.
  void OnMidiInDeviceFilter(int deviceIndex, uint64_t& time, const uint8_t*& bytes, int& length,
                            int& doContinue) override;
  void OnMidiOutDeviceFilter(int outputIndex, const uint8_t*& bytes, int& length,
                             int& doContinue) override;
  bool FiltersInCycle() const override { return buffer_.realTimeLaneHasRoom(); }

  // ---- TLogListener: types 5 to 8 with a time stamp.
  void OnLogMsg(const std::string& text) override;
  void OnLogInAction(const std::string& text, TTransType type, TPresetHandler* project,
                     int presetIndex, int translatorIndex) override;
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler* project,
                      int presetIndex, int translatorIndex) override;
  void OnLogRule(const std::string& text, TPresetHandler* project, int presetIndex,
                 int translatorIndex, int ruleNumber) override;
  // Types 6 and 7 from a same-period delivery: the facts go into the
  // buffer's real-time lane, while it has room, and the texts are made by
  // the thread that moves them into the buffer.
  bool LogsInCycle() const override { return buffer_.realTimeLaneHasRoom(); }
  void OnLogActionInCycle(bool incoming, TTransType type, int presetIndex, int translatorIndex,
                          TLogTextMaker make, const void* facts, std::size_t size) override;

 private:
  // The registration step of SetEventTypeEnabled; true when it succeeded.
  bool ApplyEventType(int32_t type, bool on);
  int32_t TimeStamp() const;
  void EnqueueText(int32_t type, int32_t value1, int32_t value2, int32_t value3, int32_t value4,
                   const std::string& text);
  void EnqueueProjectChange(int32_t kind, int32_t presetIndex);

  TGUICallbacks buffer_;
  TGUIEventMonitor monitor_;
  std::atomic<TTransEngine*> engine_{nullptr};
  std::atomic<uint32_t> enabledTypes_{0};
  std::atomic<bool> timestamping_{false};
  std::atomic<bool> watchingDevices_{false};
};
