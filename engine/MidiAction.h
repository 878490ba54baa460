// TTransMidiAction: the MIDI trigger and the MIDI output action of a
// translator. Its content is a MIDI pattern (engine/MidiPattern.h): as a
// trigger it matches incoming messages from its ports and captures the
// bytes at variable positions; as an action it fills the variables' values
// into the pattern and sends the bytes to its ports through the MIDI
// manager. Registered under the type codes "MID1" and "MID2".
//
// Stored form: "MID1" or "MID2" (aliases follow), then optionally "MIDD" and
// the description as a length-prefixed field, then for "MID2" optionally
// "MIDA", four upper-case hexadecimal digits of the count and each alias
// name as a length-prefixed field, then the MIDI text: MID2MIDA00010005Synth903Cpp.
//
// Ports: the action's own aliases; when it has none, the default ports of
// its translator's preset, then of the project (input ports for a trigger,
// output ports for an action). A trigger with no ports at all hears every
// input; an action with none sends to every open output.
//
// Ownership: the aliases belong to the alias manager; the list only points
// at them. The action owns its pattern and partial-match state.
//
// Threads: edited under the project lock for writing. matches runs on MIDI
// input threads under the project lock for reading, possibly on several at
// once: the partial-match state is guarded by the action's own lock.
// execute runs on the delivering thread or on the dispatcher and builds its
// bytes in a buffer of its own; it chooses its ports and sends holding the
// project lock for reading (nested inside a walk), since a run queued on the
// dispatcher has no lock of its own and the ports it falls back to are
// edited under the write lock. Neither allocates unless logging is on or a
// value is reported (once per kind and action). In a same-period delivery
// (the MIDI service's real-time thread, base/RealTimeSection.h) the walk
// holds the read lock already, the partial-match lock is only tried (the
// engine's walk gate keeps it free), the log lines are kept as facts whose
// texts are made later (engine/MidiActionLog.h) and a value is reported
// later (engine/CycleReports.h): nothing waits or allocates.
//
// Errors: SetMidiString, Setup and importFromString throw `Exception`
// ("invalid MIDI message", "\"<pair>\" is not a valid variable.", "Too many
// variables !", "Wrong string format", or an alias-name error). matches and
// execute do not throw; a send to closed ports gives 0 and is only logged.
// A pattern that ends in a short message cut short ("90", "90 3E") loads
// and is kept as written, but execute sends nothing for it (0) and logs it
// as incomplete. A variable's value never makes the bytes malformed
// (engine/MidiPattern.h): at a data position it is limited to 0-127, and a
// value that is no status byte where a message begins, or one that the
// bytes after it do not fit, holds the bytes back (0, logged as not sent);
// the first value of each kind that an action limits or holds back goes to
// the global error handler with the names of its translator and preset,
// once until the pattern is set up again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/MidiPattern.h"
#include "engine/TransAction.h"
#include "midi/MidiAlias.h"

class TGlobalTranslateParams;
class TPresetHandler;
class TStringList;
class TTransMsg;

class TTransMidiAction : public TTransAction {
 public:
  // An empty action: no aliases, no text, no description, empty pattern.
  explicit TTransMidiAction(int incoming);
  static TTransAction* CreateProc(int incoming);

  // ---- TTransAction
  // From another MIDI action: MIDI text, description and alias references,
  // then Setup (which may throw). Another class changes nothing.
  void assignImpl(const TTransAction& other) override;
  TTransAction* cloneImpl() const override;
  std::string exportToStringImpl() const override;
  // Reads the stored form; the whole text counts as consumed. Throws.
  int importFromStringImpl(const std::string& text) override;
  std::string getDisplayTextImpl() const override;
  void init() override {}
  int matches(TIncomingActionParams& params) override;
  int execute(_TOutgoingActionParams& params) override;
  TTransType getActionType() const override { return ttMidi; }
  TExecuteContext getOutgoingContext() const override { return ExecuteContextMidi; }
  int getProperties() const override {
    return TransActionIncomingProperty | TransActionOutgoingProperty;
  }

  // ---- Pattern
  // Stores the text and runs Setup; Setup's exceptions pass to the caller.
  void SetMidiString(const std::string& text);
  // The stored text with a blank between pairs: "90 40 7F".
  std::string GetMidiString() const;
  // Trims the stored text, removes its blanks, parses it and forgets any
  // partial match. Throws (the pattern is then empty).
  void Setup();
  // The output-map step of Setup alone; throws "Too many variables !".
  void CreateOutMapping();
  // Frees the variable-position table; the pattern becomes empty.
  void FreeVarIndex() { pattern_.FreeVarIndex(); }
  const TMidiPattern& GetPattern() const { return pattern_; }
  // True when matches gives 0 whatever the port: no message, or one that
  // cannot begin the pattern while no partial match is in progress. Decided
  // without the lock and inline, so that a walk turns most messages away
  // before calling matches.
  bool RejectsQuickly(const uint8_t* message, int32_t length) const {
    return message == nullptr || length <= 0 || partial_.Rejects(pattern_, message, length);
  }

  // Whether execute may run in a same-period delivery: its ports (or,
  // without any, every open output) and the MIDI manager's out-filters
  // serve a send there (MidiManager::CanSendInCycle).
  bool SendsInCycle() const;
  // Tells the global error handler of the values that fill limited or held
  // back, of the kinds given (bits of reportedValues_), naming the
  // translator and its preset, read under the project's read lock (none
  // when the project is null).
  static void ReportValues(const TTransMsg* translator, uint8_t kinds,
                           const TMidiFillReport& report, TPresetHandler* project);

  const std::string& GetDescription() const { return description_; }
  void SetDescription(const std::string& description) { description_ = description; }

  // ---- Ports
  // aliasMidiIn for a trigger, aliasMidiOut for an action.
  TAliasType GetAliasType() const;
  const TMidiAliasList& GetAliasList() const { return aliases_; }
  // Copies the aliases into the list, emptying it first unless append.
  void GetAliasList(TMidiAliasList& list, bool append) const;
  void ClearAliasList() { aliases_.clear(); }
  // Adds the alias when its type is the action's direction and it is not
  // listed yet; returns whether it was added.
  bool AddAlias(TMidiAlias* alias);
  // Removes the alias when its type is the action's direction.
  void RemoveAlias(TMidiAlias* alias);
  // Replaces the aliases by the list's, without a type check.
  void SetAliasList(const TMidiAliasList& list);
  // Replaces the aliases by those the alias manager has (or creates) for
  // each name and the action's direction. Throws for a name holding CR, LF
  // or NUL (the aliases are then unchanged).
  void SetAliasStringList(const TStringList& names);
  // The aliases' names, added to the list (emptied first unless append).
  void GetAliasStringList(TStringList& names, bool append) const;

  // ---- Stored form
  // The stored form of a MIDI text and description with the names (when
  // not null) or else the aliases (when not null) of the list; "MID2" and
  // "MIDA" only when there is at least one name to write.
  static std::string GetTransMidiExportStringImpl(const std::string& midiText,
                                                  const std::string& description,
                                                  const TStringList* names,
                                                  const TMidiAliasList* aliases);
  static std::string GetTransMidiExportString(const std::string& midiText,
                                              const std::string& description);
  static std::string GetTransMidiExportString(const std::string& midiText,
                                              const std::string& description,
                                              const TStringList& names);
  static std::string GetTransMidiExportString2(const std::string& midiText,
                                               const std::string& description,
                                               const TMidiAliasList& aliases);

  // The log text of a message: "MIDI 90 3C 7F", or for 4 bytes and more
  // "MIDI <count> bytes F0 ..."; beyond 20 bytes the first 19, "..." and
  // the last byte.
  static void getLogMidiMessageText(std::string& out, const uint8_t* bytes, int count);

  // The ports chosen for the action's direction: its own, else its
  // preset's defaults, else its project's; null when all are empty. Read
  // without a lock, under the project lock as the walk holds it.
  const TMidiAliasList* chosenPorts() const;
  // Whether a trigger hears the MIDI manager's input (every one when no
  // ports are chosen); likewise without a lock.
  bool acceptsPort(int32_t deviceIndex) const;

 private:
  // matches past the lock-free rejection: the port, the partial match, the
  // captures and the log.
  int matchFromPort(TIncomingActionParams& params);
  void logMatch(const uint8_t* message, const TIncomingActionParams& params) const;
  // Reports a value that fill limited or held back to the global error
  // handler, naming the translator; each of the two kinds once per action
  // until its pattern is set up again. In a same-period delivery it is
  // kept in the translate parameters' cycle reports, and when they have no
  // room the kinds count as not reported yet.
  void reportValues(const TMidiFillReport& report, TGlobalTranslateParams* global);

  // The pattern and the partial-match state come first: every walk reads
  // their heads, next to the object's start.
  TMidiPattern pattern_;
  TMidiPartialMatch partial_;
  TMidiAliasList aliases_;
  std::string midiText_;
  std::string description_;
  // The kinds of value already reported (bits of reportValues).
  std::atomic<uint8_t> reportedValues_{0};
};
