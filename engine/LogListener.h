// The log listener: where the engine's log lines go when logging is on (the
// event feed to the interface implements it). TGlobalTranslateParams calls
// it only when the matching log switch is on and a listener is set.
//
// Threads: every operation runs on the thread that translates (MIDI receive,
// timer, message-queue, dispatcher or a Java thread), usually with the
// project lock held for reading; an implementation must neither block for
// long nor take the project lock for writing. LogsInCycle and
// OnLogActionInCycle run on the MIDI service's real-time thread too, in a
// same-period delivery (base/RealTimeSection.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/TransType.h"

class TPresetHandler;

// Makes a log text from facts that were kept instead (their `size` bytes,
// as the logging code copied them), on the thread that makes the text.
using TLogTextMaker = void (*)(const uint8_t* facts, std::size_t size, std::string& text);

class TLogListener {
 public:
  virtual void OnLogMsg(const std::string& text) = 0;
  // preset and translator indexes are 0-based.
  virtual void OnLogInAction(const std::string& text, TTransType type, TPresetHandler* project,
                             int presetIndex, int translatorIndex) = 0;
  virtual void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler* project,
                              int presetIndex, int translatorIndex) = 0;
  // ruleNumber is 0-based.
  virtual void OnLogRule(const std::string& text, TPresetHandler* project, int presetIndex,
                         int translatorIndex, int ruleNumber) = 0;

  // Same-period delivery, which makes no text: whether the listener takes
  // incoming and outgoing logs as facts now (OnLogActionInCycle); a
  // delivery that would log leaves its messages to the receive thread
  // otherwise. By default it does not.
  virtual bool LogsInCycle() const { return false; }
  // OnLogInAction (incoming) or OnLogOutAction, with the text that `make`
  // makes of the facts later; the facts are copied before it returns.
  // Neither locks nor allocates; called only after LogsInCycle said yes.
  virtual void OnLogActionInCycle(bool /*incoming*/, TTransType /*type*/, int /*presetIndex*/,
                                  int /*translatorIndex*/, TLogTextMaker /*make*/,
                                  const void* /*facts*/, std::size_t /*size*/) {}

 protected:
  // Listeners are never deleted through this interface.
  ~TLogListener() = default;
};

// Turns the event, action and rule logs into one line each, handed to
// OnLogMsg, which a subclass provides:
//   "IN   %02d.%02d: %s"     preset index, translator index, text
//   "OUT  %02d.%02d: %s"     the same
//   "RULE %02d.%02d:%d: %s"  preset index, translator index, rule number + 1, text
// (localisable formats; indexes as given, 0-based).
class TDefaultLogListener : public TLogListener {
 public:
  void OnLogInAction(const std::string& text, TTransType type, TPresetHandler* project,
                     int presetIndex, int translatorIndex) override;
  void OnLogOutAction(const std::string& text, TTransType type, TPresetHandler* project,
                      int presetIndex, int translatorIndex) override;
  void OnLogRule(const std::string& text, TPresetHandler* project, int presetIndex,
                 int translatorIndex, int ruleNumber) override;

 protected:
  ~TDefaultLogListener() = default;
};
