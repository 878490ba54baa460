// The translate parameters: the one record through which everything that
// matches events or carries out actions reaches the engine's shared state:
// the processing flag, the log switches and the log listener, the
// show-events listener, the project and the engine, the preset-change
// callback, the 360 global variables and the translation counters. One
// record per engine, embedded in it. Also the small listener interfaces the
// record calls.
//
// Ownership: the record owns its globals and counters; every listener,
// callback, the project and the engine are not owned.
//
// Threads: no lock. The flags and pointers are single atomic words, read by
// every thread that translates and written while the engine is set up or
// when the interface switches processing or logging. The engine-enabled
// listener list is changed only while the engine is built (before other
// threads use it). Callbacks run on the calling thread: OnEngineEnabled on
// the thread that calls setEnabled (a Java thread or the dispatcher), the
// log and show-event listeners on the translating thread, usually with the
// project lock held for reading.
//
// Errors: nothing here throws; what listeners throw passes to the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/YList.h"
#include "engine/CycleReports.h"
#include "engine/EventRecords.h"
#include "engine/LogListener.h"
#include "engine/TransStats.h"
#include "engine/TransType.h"
#include "engine/Variables.h"

class TPresetHandler;
class TTransAction;
class TTransEngine;

// Kind of preset change of the preset-change action; the named values are
// in engine/PresetChangeAction.h.
using TPresetChangeType = int32_t;

class TShowEventsListener {
 public:
  // bits: YEventShows bits (engine/EventShows.h) or-ed together.
  virtual void OnShowEvents(void* sender, int32_t bits) = 0;

 protected:
  ~TShowEventsListener() = default;
};

class TEngineEnabledListener {
 public:
  // flag: the processing flag just stored.
  virtual void OnEngineEnabled(int32_t flag) = 0;

 protected:
  ~TEngineEnabledListener() = default;
};

// Carries out preset changes for the preset-change action (the project).
class TEngineEnabledCallback {
 public:
  // sender: the action; number: the preset index for the numbered types.
  virtual void DoPresetActiveChange(TTransAction* sender, TPresetChangeType type,
                                    const std::string& name, int32_t number) = 0;

 protected:
  ~TEngineEnabledCallback() = default;
};

class TGlobalTranslateParams {
 public:
  // Processing on, logging off, no listeners, globals and counters 0.
  TGlobalTranslateParams();
  TGlobalTranslateParams(const TGlobalTranslateParams&) = delete;
  TGlobalTranslateParams& operator=(const TGlobalTranslateParams&) = delete;
  virtual ~TGlobalTranslateParams() = default;

  // ---- Processing. While it is 0 the engine still matches events and runs
  // rules but carries out only outgoing actions of type 6.
  int32_t isEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  // When the flag differs from the stored one: stores it and tells every
  // engine-enabled listener in list order. Otherwise nothing.
  void setEnabled(int32_t flag);
  // A null listener or one already listed is ignored.
  void AddEngineEnabledListener(TEngineEnabledListener* listener);
  void RemoveEngineEnabledListener(TEngineEnabledListener* listener);

  // ---- Logging. Callers test the switch before they build a log text.
  int32_t getLogGeneral() const { return logGeneral_.load(std::memory_order_relaxed); }
  int32_t getLogIncoming() const { return logIncoming_.load(std::memory_order_relaxed); }
  int32_t getLogOutgoing() const { return logOutgoing_.load(std::memory_order_relaxed); }
  int32_t getLogRules() const { return logRules_.load(std::memory_order_relaxed); }
  void setLogGeneral(int32_t on) { logGeneral_.store(on, std::memory_order_relaxed); }
  void setLogIncoming(int32_t on) { logIncoming_.store(on, std::memory_order_relaxed); }
  void setLogOutgoing(int32_t on) { logOutgoing_.store(on, std::memory_order_relaxed); }
  void setLogRules(int32_t on) { logRules_.store(on, std::memory_order_relaxed); }
  TLogListener* getLogListener() const { return logListener_.load(std::memory_order_acquire); }
  void setLogListener(TLogListener* listener) {
    logListener_.store(listener, std::memory_order_release);
  }

  // Each goes to the log listener when its switch is on and a listener is set.
  void Log(const std::string& text);
  // With the event's type, preset index and translator index.
  void LogIn(const std::string& text, const TIncomingActionParams& event);
  // With the call's preset index and translator index.
  void LogOut(const std::string& text, TTransType actionType, const _TOutgoingActionParams& call);
  // With the event's preset index and translator index; ruleNumber 0-based.
  void LogRule(const std::string& text, int ruleNumber, const TIncomingActionParams& event);
  // LogIn and LogOut in a same-period delivery: the facts of the line, of
  // which `make` makes the text later (TLogListener::OnLogActionInCycle).
  void LogInFromCycle(TLogTextMaker make, const void* facts, std::size_t size,
                      const TIncomingActionParams& event);
  void LogOutFromCycle(TLogTextMaker make, const void* facts, std::size_t size,
                       TTransType actionType, const _TOutgoingActionParams& call);

  // ---- Show events.
  TShowEventsListener* getShowEventsListener() const {
    return showEventsListener_.load(std::memory_order_acquire);
  }
  void setShowEventsListener(TShowEventsListener* listener) {
    showEventsListener_.store(listener, std::memory_order_release);
  }
  // OnShowEvents of the listener, when one is set.
  void fireShowEvents(void* sender, int32_t bits);

  // ---- Project, engine, preset changes. SetProject and SetEngine store the
  // pointer only while none is stored.
  void SetProject(TPresetHandler* project);
  void SetEngine(TTransEngine* engine);
  TPresetHandler* GetProject() const { return project_.load(std::memory_order_acquire); }
  TTransEngine* GetEngine() const { return engine_.load(std::memory_order_acquire); }
  TEngineEnabledCallback* getPresetChangeCallback() const {
    return presetChangeCallback_.load(std::memory_order_acquire);
  }
  void setPresetChangeCallback(TEngineEnabledCallback* callback) {
    presetChangeCallback_.store(callback, std::memory_order_release);
  }

  // The globals of variable indexes 10 to 369 (engine/Variables.h).
  TGlobalVars globalVars{};
  TTransStats stats;
  // What same-period deliveries have to report; the dispatcher makes it.
  TCycleReports cycleReports;

 private:
  std::atomic<int32_t> enabled_{1};
  std::atomic<int32_t> logGeneral_{0};
  std::atomic<int32_t> logIncoming_{0};
  std::atomic<int32_t> logOutgoing_{0};
  std::atomic<int32_t> logRules_{0};
  std::atomic<TLogListener*> logListener_{nullptr};
  std::atomic<TShowEventsListener*> showEventsListener_{nullptr};
  std::atomic<TPresetHandler*> project_{nullptr};
  std::atomic<TTransEngine*> engine_{nullptr};
  YList<TEngineEnabledListener*> engineEnabledListeners_;
  std::atomic<TEngineEnabledCallback*> presetChangeCallback_{nullptr};
};
