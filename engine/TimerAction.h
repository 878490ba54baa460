// TTransTimerAction, the translator side of the timer manager
// (engine/TimerManager.h): the outgoing actions that start and kill a named
// timer and the incoming trigger that fires on it. Registered under "Tim0";
// type 4, required context ExecuteContextTimer, usable as trigger and as
// action.
//
// Stored forms (numbers as decimal text or variable names, names as
// length-prefixed fields):
//   start     Tim0TimS<name><repetitions>:<initial delay>:<interval>
//             e.g. Tim0TimS0005Blink0:0:250
//   kill      Tim0TimK<name>
//   on timer  Tim0TimT<name>
//   old start (read only)  Tim0<name><repetitions><delay><interval>, each
//             value four hexadecimal digits.
// Repetitions: the number 0 or less runs endlessly, 1 is a one-shot; a
// variable whose value is 0 or less starts nothing.
//
// Ownership: the action owns its fields; the engine it remembers is not
// owned.
//
// Threads: edited under the project lock for writing. matches runs on the
// delivering thread (the timer thread for timer events) under the project
// lock for reading; execute on the delivering thread or the dispatcher.
// Starting and stopping take the timer manager's lock (after the project
// lock, never before).
//
// Errors: importFromString throws Exception "Corrupt timer configuration."
// or, for a bad name field, "Wrong string format". Every constructor
// creates the timer manager and throws what GetTransTimerManager throws.
// matches and execute do not throw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/TransAction.h"
#include "engine/VarOrNumber.h"

class TTransEngine;

enum TTransTimerType : int32_t {
  TimerTypeStart = 0,
  TimerTypeKill = 1,
  TimerTypeOnTimer = 2,
};

class TTransTimerAction : public TTransAction {
 public:
  // A start of the timer with the empty name: initial delay 1000, interval
  // 1000, repetitions 10.
  explicit TTransTimerAction(int incoming);
  // All three values 0.
  TTransTimerAction(int incoming, const std::string& name, TTransTimerType type);
  TTransTimerAction(int incoming, const std::string& name, TTransTimerType type,
                    const TVarOrNumber& initialDelay, const TVarOrNumber& interval,
                    const TVarOrNumber& repetitions);
  static TTransAction* CreateProc(int incoming);

  // ---- TTransAction
  // From another timer action: name, id, values and type; another class
  // changes nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Returns the characters consumed. Throws (see the header comment); "TimS"
  // and the old form keep the type as it was.
  int importFromStringImpl(const std::string& text) override;
  std::string getDisplayTextImpl() const override;
  void init() override {}
  // The event's value is this action's timer id.
  int matches(TIncomingActionParams& params) override;
  // Start or kill; an on-timer action returns 0. A call without translate
  // parameters (a test from the interface) is ExecuteTest.
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttTimer; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextTimer; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  // The outgoing call without an engine: kill stops the timer, start runs
  // it with the call's locals and all globals 0; on timer returns 0.
  int ExecuteTest(_TOutgoingActionParams& params);
  // Removes the timer from the manager and, when a start queued its event
  // straight to an engine's dispatcher, the queued events of this timer.
  void Stop();

  // ---- Fields
  const std::string& GetName() const { return name_; }
  // Trims the name and takes its id (created when new).
  void SetName(const std::string& name);
  int32_t GetTimerID() const { return id_; }
  bool TriggersOn(int32_t id) const { return id == id_; }
  TTransTimerType GetTimerType() const { return type_; }
  const TVarOrNumber& GetInitialDelay() const { return initialDelay_; }
  const TVarOrNumber& GetInterval() const { return interval_; }
  const TVarOrNumber& GetRepetitions() const { return repetitions_; }

  // ---- Stored forms
  static std::string GetTimerKillerExportString(const std::string& name);
  static std::string GetTimerTriggerExportString(const std::string& name);
  // parseVarOrNumber at the 1-based position, which advances past what was
  // read; returns the characters consumed (0: nothing read, position and
  // value unchanged).
  static int ReadVarOrNumber(const std::string& text, int& position, TVarOrNumber& value);

 private:
  // A start with repetitions the number 1 and initial delay the number 0.
  bool isImmediateOneShot() const;
  void startNow(const _TOutgoingActionParams& params);

  std::string name_;
  int32_t id_ = 0;
  TVarOrNumber initialDelay_;
  TVarOrNumber interval_;
  TVarOrNumber repetitions_;
  TTransTimerType type_ = TimerTypeStart;
  std::atomic<TTransEngine*> engine_{nullptr};
};
