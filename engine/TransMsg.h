// TTransMsg, a translator: one incoming trigger, an optional rule list and
// one outgoing action, with a name and four options (active, stop, output
// original, the outgoing action's delay). It lives in a preset (TTransList,
// engine/TransList.h), which the engine walks.
//
// Stored forms:
//   options string  "Actv01Stop00OutO01" [ "Dlay" delay ":Seconds"|":Millis" ]
//                   [ rules "StMa..." ] [ unrecognised tail, kept verbatim ];
//   clipboard form  four lines "Name=", "Incoming=", "Outgoing=", "Options=".
//
// Ownership: the translator owns its two actions and its rules. A preset
// holds it with the reference count at 0; queued work (the dispatcher) adds
// references. RemoveRef deletes the translator when the count it took was 0,
// i.e. when the preset has already dropped it and the last queued hold goes.
//
// Owner and usage counts: the owner is the preset the translator names. Its
// action types are counted in that preset's usage only while the preset
// holds it, which the preset says with SetOwner (Insert, Replace; SetOwner
// (null) when it lets go). A translator that only names a preset (a Clone,
// or one assigned from a translator of that preset) is not counted there
// until the preset's SetOwner. Deleting a translator that is still counted
// takes its types out of the counts.
//
// Threads: everything but the reference count and the active flag is guarded
// by the project's lock (edits under the write lock, the engine's walk under
// the read lock). AddRef and RemoveRef run on any thread (the dispatcher's
// included) as atomic adds on the count, without a lock. The reference lock
// comes last in the lock order: project lock, dispatcher lock, reference
// lock. The active flag is atomic, because a queued action checks it on the
// dispatcher thread without the project lock (doQueuedTrigger). A queued
// run takes the outgoing action under the reference lock and keeps it for
// the run; installing or freeing the outgoing action stores the pointer
// under that lock too, and an action replaced while queued runs are in
// flight is deleted when the last of them ends (on the thread that ran it).
// Nothing here waits or allocates while holding the reference lock.
//
// Errors: nothing throws but an action's own failures that are not derived
// from std::exception. Unreadable action strings and options are reported to
// the ErrorMessageCallback given (none: silently) and kept verbatim.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/TStringList.h"
#include "base/YLock.h"
#include "engine/ErrorMessage.h"
#include "engine/EventRecords.h"
#include "engine/TransType.h"

class TPresetHandler;
class TTransAction;
class TTransList;
class TTransMidiAction;
class TTransStepMath;

// The serial number the next options reset hands out; 0 at load.
extern std::atomic<int> IDCounter;

class TTransMsg {
 public:
  // No owner, serial id 0, output original 1, stop 0, empty name, inactive,
  // no actions, no rules, reference count 0. The Create forms make it active.
  TTransMsg();
  TTransMsg(const TTransMsg&) = delete;
  TTransMsg& operator=(const TTransMsg&) = delete;
  // Frees the rules and both actions without notices; a translator still
  // counted in its owner's usage is taken out of it.
  virtual ~TTransMsg();

  // ---- Options and life cycle

  // Output original 1, stop 0, active 1, unrecognised options emptied, a new
  // serial id (returned). Actions, rules, name and delay stay.
  int MakeDefaultOptions();
  void CreateEmpty(const std::string& name);
  void Create(const std::string& inString, const std::string& outString);
  void CreateOption(const std::string& inString, const std::string& outString,
                    const std::string& options);
  void CreateOptionErrors(const std::string& inString, const std::string& outString,
                          const std::string& options, ErrorMessageCallback* errors);

  // Replaces rules and actions by actions read from the two action strings.
  // A string that no class reads (or a trigger string of an outgoing-only
  // class, and the reverse) becomes a TTransUnknownAction holding it, and is
  // reported to errors (type 1) when given: "Incoming Action corrupt or not
  // supported: XXXX" / "Outgoing Action ...", XXXX the string's code. An
  // empty string means no action.
  void SetupFromExportedStrings(const std::string& inString, const std::string& outString,
                                ErrorMessageCallback* errors);
  // Resets the options as MakeDefaultOptions does and reads the options
  // string; the delay and the rules stay unless the string sets them. The
  // first option that cannot be read is reported to errors, when given
  // ("corrupt options: <the string from that option on>", type 1; type 0
  // with the exception's text when a field reader threw) and kept, from its
  // code on, as the unrecognised options that the export writes back; a
  // flag whose value cannot be read keeps the value it had.
  void ImportOptions(const std::string& options, ErrorMessageCallback* errors);
  std::string GetOptionsExportString() const;
  // The action's string, or empty without an action.
  std::string GetInExportString() const;
  std::string GetOutExportString() const;

  // Appends the clipboard form: "Name=", "Incoming=", "Outgoing=",
  // "Options=" lines.
  void ExportToStrings(TStringList& lines) const;
  // Reads the clipboard form from the four lines at index (lines beyond the
  // list are empty; the order of the four is free); index advances by 4
  // whatever happens. Returns 1 when all four prefixes were found and the
  // translator was set up from them, else 0 and nothing changes.
  int ImportFromStrings(const TStringList& lines, int& index, ErrorMessageCallback* errors);

  // Copies the flags, clones of the other's actions and a copy of its rules;
  // name, serial id and unrecognised options stay. A translator that no
  // preset holds takes the other's owner as the preset it names (uncounted);
  // one that a preset holds keeps its owner. Null: default flags, no rules,
  // no actions. Sends the translator-action notice when notify is non-zero.
  void Assign(const TTransMsg* other, int notify);
  // A new translator (the caller's) with new default options and serial id,
  // the same name, assigned from this one without notice. It names this
  // translator's preset but is not in it, so it is not counted there.
  TTransMsg* Clone() const;

  // ---- Actions and rules. Each notify argument says whether the
  // translator-action notice goes out.

  // Installs the action, taking ownership: a different present one is freed
  // (the incoming one first; the outgoing one after the new one took its
  // place, so that a queued run finds one or the other); the new one is
  // counted in the usage and joins this translator (TTransAction::setOwner).
  // The notice goes out when asked, even when the action was already the
  // present one.
  void SetInActionDirect(TTransAction* action, int notify);
  void SetOutActionDirect(TTransAction* action, int notify);
  // Installs a clone of the action unless it is the present one; null
  // removes the action.
  void SetInAction(const TTransAction* action, int notify);
  void SetOutAction(const TTransAction* action, int notify);
  // Detaches, uncounts and deletes the action (if any), then notifies when
  // asked.
  void FreeInAction(int notify);
  void FreeOutAction(int notify);
  // Deletes the rules and both actions (no notice for those), then notifies
  // when asked.
  void FreeObjects(int notify);
  // Null deletes the rules; otherwise the rules (made when missing) become a
  // copy of the given ones.
  void SetStepMath(const TTransStepMath* rules);

  TTransAction* GetInAction() const { return inAction_.get(); }
  // The incoming action when it is a MIDI trigger, else null: the walk's
  // first look turns most messages away through it, inline.
  const TTransMidiAction* GetMidiTrigger() const { return midiTrigger_; }
  TTransAction* GetOutAction() const { return outAction_; }
  TTransStepMath* GetStepMath() const { return rules_.get(); }

  // ---- Engine operations (engine walk and dispatcher)

  // 1 when active, with an incoming action of the event's type that accepts
  // the event; a match copies the output-original flag into the event and
  // adds esTranslating to showBits.
  int Matches(TIncomingActionParams& event, int32_t& showBits);
  // The outgoing action's delay in milliseconds (0 without action or delay;
  // seconds are multiplied by 1000, clamped to the int range).
  int getOutActionDelayMillis(const _TOutgoingActionParams& call) const;
  // Runs the outgoing action when active; a success adds the action type's
  // outgoing show-event bit to showBits. Runs on the delivering thread under
  // the project read lock, or on the dispatcher thread holding a reference.
  void doTrigger(_TOutgoingActionParams& call, int32_t& showBits);
  // doTrigger for a queued call on the dispatcher thread, without the project
  // lock, while the caller holds a reference: the action it runs stays alive
  // until it returns, even when an edit replaces or frees it meanwhile.
  void doQueuedTrigger(_TOutgoingActionParams& call, int32_t& showBits);
  // Any thread. RemoveRef may delete the translator (see above): the caller
  // must not touch it afterwards.
  void AddRef();
  void RemoveRef();

  // ---- Accessors

  // The preset now holding the translator (null: none holds it). The old
  // owner's usage counts of the present action types go down (when they
  // were counted there), the new owner's go up. Setting the present owner
  // again counts the translator there if it was only named.
  void SetOwner(TTransList* owner);
  TTransList* GetOwner() const { return owner_; }
  // The owner's project, or null.
  TPresetHandler* GetOwnerProject() const;
  int IsActive() const { return active_.load(std::memory_order_relaxed); }
  // Stored unchanged, no notice.
  void SetActive(int active) { active_.store(active, std::memory_order_relaxed); }
  int GetStop() const { return stop_; }
  void SetStop(int stop) { stop_ = stop; }
  int GetOutputOriginal() const { return outputOriginal_; }
  void SetOutputOriginal(int outputOriginal) { outputOriginal_ = outputOriginal; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int GetSerialID() const { return serialId_; }
  const std::string& GetUnrecognizedOptions() const { return unrecognizedOptions_; }
  // The action's type, 0 without action.
  TTransType GetTransInType() const { return inType_; }
  TTransType GetTransOutType() const;
  // 1 when the incoming action is missing or of type 0, there are no rule
  // entries and no unrecognised options.
  int IsEmpty() const;
  // The translator-action notice: with an owner that has a project,
  // TPresetHandler::FireTranslatorActionChange (nothing inside an update).
  void fireNotification();

  // ---- Display texts

  // The action's display text, or empty.
  std::string GetInDisplayString() const;
  std::string GetOutDisplayString() const;
  // The rules' display text, or empty.
  std::string GetRulesDisplayString() const;
  // "stop", "disabled" (showDisabled and inactive), "swallow" (MIDI trigger
  // and output original clear) and, with withRules and at least one rule,
  // the rules' display text; joined by ",".
  std::string GetOptionsDisplayString(int showDisabled, int withRules) const;
  // Appends name, incoming, outgoing and options (1, 1) display texts.
  void GetAllDisplayStrings(TStringList& lines) const;
  // Appends the readable lines (engine/ProjectTextExport.cpp); an index
  // below 0 leaves that number out.
  void ExportAsText(TStringList& list, int32_t translatorIndex, int32_t presetIndex) const;

 private:
  void countUsage(int delta) const;
  // Deletes a detached outgoing action now, or after the queued runs in
  // flight when there are any.
  void deleteOrRetire(TTransAction* action);
  void endQueuedRun();
  static void destroyAction(TTransAction* action);
  void countActionUsage(const TTransAction* action, int delta) const;

  // Read by every walk first, for every translator of a preset: kept
  // together at the object's start. inType_ and midiTrigger_ follow
  // inAction_.
  std::atomic<int> active_{0};
  TTransType inType_ = ttUnknown;
  const TTransMidiAction* midiTrigger_ = nullptr;
  std::unique_ptr<TTransAction> inAction_;
  // Here rather than next to refLock_: the walk that queues a run raises it
  // and the dispatcher thread, which takes refLock_, lowers it.
  std::atomic<int> refCount_{0};
  TTransList* owner_ = nullptr;
  int serialId_ = 0;
  int outputOriginal_ = 1;
  int stop_ = 0;
  std::string name_;
  std::string unrecognizedOptions_;
  TTransAction* outAction_ = nullptr;
  std::unique_ptr<TTransStepMath> rules_;
  YLock refLock_;
  // Queued runs in progress, and the outgoing actions replaced meanwhile,
  // deleted when the last run ends.
  struct RetiredAction;
  int queuedRuns_ Y_GUARDED_BY(refLock_) = 0;
  RetiredAction* retired_ Y_GUARDED_BY(refLock_) = nullptr;
  // The owner holds the translator and counts its action types.
  bool countedInOwner_ = false;
};

// Removes the blanks among the first five characters of text (in place);
// then 1 when at least four characters remain and each of the first two
// pairs is two hexadecimal digits or a variable name, else 0.
int isMIDIString(std::string& text);
