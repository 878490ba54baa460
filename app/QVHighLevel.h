// QVHighLevel: the concrete application object, the one the Java interface
// drives. On top of TQVMaster (app/TQVMaster.h) it owns the event feed to the
// interface (TMYEventQueue, engine/MYEventQueue.h), keeps the initialisation
// status that the interface reads, and turns the object's messages into
// records of the feed: errors (and everything ErrorDlg is given) into error
// records, messages into log lines while the engine's general log is on
// (details only in verbose mode). It asks no questions: Confirm answers no.
//
// The facade operations the interface's natives call are declared in this
// class as well, each group defined in a source file of its own beside
// app/QVHighLevel.cpp, which holds the application-object part. The facade
// addresses the project by position (0-based preset index, translator index
// within the preset, an incoming/outgoing flag) and keeps no data of its
// own: everything lives in the engine's project (engine/PresetHandler.h).
// It hands display data over as string lists (line forms in
// app/QVFacadeTexts.h) and flags inside them as "true" and "false".
//
// Ownership: the event queue and the signing settings are members, built
// after the engine; the queue is closed first. See TQVMaster for the rest.
// Translator and action pointers that the lookups return stay the
// project's, valid while the translator stays in it.
//
// Threads: as TQVMaster. ShowMessage, ErrorDlg and OnErrorMessage may run on
// any thread; they only append to the feed and the log. The facade may be
// called from several interface threads at once. Every edit runs its lookup
// and its change in one TQVProjectEdit (app/QVProjectEdit.h: the project's
// write lock, MIDI notices held back until it is released), so no edit
// races a walk of the dispatcher or of a MIDI receive thread; the project's
// change notices then go out with the write lock held. Queries, saves and
// exports read under the project's read lock, so MIDI keeps flowing while
// they run. closeProject leaves the locking to the project's Close, whose
// closed notice reaches the MIDI manager and so must go out unlocked. The
// engine switch and panic take no project lock.
//
// Errors: Init reports failure as false with status 6; a standard-library
// exception during Init leaves it as an Exception with the same text. Every
// facade operation reports its failure by throwing Exception with its text
// ("internal error: ... [operation]" for a lookup); a failed lookup changes
// nothing. After Close, when the engine is gone, each that reaches the
// project or the engine throws "internal error: the application object is
// closed".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/QVSigningSettings.h"
#include "app/TQVMaster.h"
#include "base/TStringList.h"
#include "engine/MYEventQueue.h"
#include "engine/TransType.h"

class TTransAction;
class TTransList;
class TTransMsg;

class QVHighLevel : public TQVMaster {
 public:
  // The status Init leaves on success, and on failure or before it.
  static constexpr int32_t kInitSucceeded = 0;
  static constexpr int32_t kInitFailed = 6;

  // The TQVMaster part, then the event queue (the global error handler from
  // here on); the virtual ports' name prefixes become empty.
  QVHighLevel();
  // Closes the event queue before the TQVMaster part goes.
  ~QVHighLevel() override;

  // ---- Application object
  // Makes the event queue the engine's log listener, the global error
  // handler again and a MIDI device-control listener; action display texts
  // become friendly descriptions. A second call answers from the status.
  bool Init() override;
  int32_t GetInitStatus() const { return initStatus_.load(); }
  // Each then switches on the alias manager's upkeep of device aliases,
  // also with the close switch.
  void Start() override;
  void Start(bool resumeMidi) override;
  // Closes the event queue first.
  void Close() override;
  // Also reads "FriendlyDescriptions" of "Current" (default on) and the
  // signing settings (app/QVSigningSettings.h).
  void LoadSettingsFromIni(const TIniFile& ini) override;

  void ShowMessage(const std::string& text, TImportance importance) override;
  // An error record with the sender's type.
  void OnErrorMessage(void* sender, ErrorMessageType type, const std::string& text) override;
  int Confirm(const std::string& text) override;
  void FYI(const std::string& text) override;
  // An error record (type 0): the interface shows no dialogue, but polls
  // the records.
  void ErrorDlg(const std::string& text) override;

  TMYEventQueue& GetEventQueue() { return eventQueue_; }

  // ==== Facade: lookups (app/QVHighLevelTranslators.cpp)
  // The translator at the position, never null. Fails with "internal error:
  // preset with index '%d' not found [getTransMsgFromPreset]", for a
  // negative translator index with "internal error: Translator list for
  // Translator with index '%d', in preset with index '%d' not found
  // [getTransMsgFromPreset]", and for one at or beyond the count with
  // "internal error: Translator with index '%d' not found
  // [getTransMsgFromPreset]".
  TTransMsg* getTransMsgFromPreset(int32_t preset, int32_t translator);
  // The first preset of exactly that name, its first translator of exactly
  // that name. Fails with "internal error: preset with name '%s' not found
  // [getTransMsgFromPreset]" or "internal error: Translator with name '%s'
  // not found [getTransMsgFromPreset]".
  TTransMsg* getTransMsgFromPreset(const std::string& presetName,
                                   const std::string& translatorName);
  // The incoming trigger (incoming set) or the outgoing action. Fails as
  // the lookup, and with "internal error: incoming trigger (outgoing
  // action) not found in translator with index '%d' in preset with index
  // '%d' [getAction]" when that side is empty.
  TTransAction* getAction(int32_t preset, int32_t translator, bool incoming);
  // The same, null when that side is empty.
  TTransAction* getInAction(int32_t preset, int32_t translator);
  TTransAction* getOutAction(int32_t preset, int32_t translator);

  // ==== Facade: project (app/QVHighLevelProject.cpp)
  std::string getAuthorName() const;
  std::string getAuthorContact() const;
  std::string getAuthorComments() const;
  std::string getAuthorWWW() const;
  std::string getAuthorCopyright() const;
  void setAuthorName(const std::string& text);
  void setAuthorContact(const std::string& text);
  void setAuthorComments(const std::string& text);
  void setAuthorWWW(const std::string& text);
  void setAuthorCopyright(const std::string& text);
  // Closes the project; it reports its closing to this object.
  void closeProject();
  // Saves the project (TPresetHandler::Save; a failed write throws "Error
  // saving project to file." and leaves the old file). When the signing
  // settings name a signer and a key, the saved file is then signed and
  // the project marked signed; a signing that fails throws its text and
  // leaves the file saved plain and the project unsigned. True when saved.
  bool saveProject(const std::string& file);
  // The readable text of the project, or of one preset (nothing at all for
  // an index without a preset); a failed write throws "Error: cannot save
  // file " and the name.
  void saveProjectAsTextFile(const std::string& file);
  void savePresetAsTextFile(const std::string& file, int32_t preset);
  // The translator's readable text numbered with index. Null fails with
  // "internal error: translator not found [getClipboardString]".
  std::string getClipboardString(const TTransMsg* translator, int32_t index);
  // Appends the project's timer names.
  void getTimerNames(TStringList& list);

  // ==== Facade: presets (app/QVHighLevelPresets.cpp). The failure texts of
  // the index-based ones name the preset index: "internal error: preset
  // with index '%d' not found [getPresetCount]" and "[delPreset]", the
  // others "internal error: translator list in preset with index '%d' not
  // found [<operation>]".
  bool isPresetIndexValid(int32_t preset);
  int32_t getTranslatorCount(int32_t preset);
  bool isEnabled(int32_t preset);
  void setEnabled(int32_t preset, bool active);
  bool IsAlwaysActivePresetSwitchIgnore(int32_t preset);
  void SetAlwaysActivePresetSwitchIgnore(int32_t preset, bool on);
  void renamePreset(int32_t preset, const std::string& name);
  // TPresetHandler::MovePreset: to is clamped to the presets, and the
  // preset at the lower of the two indexes goes to the higher one. False
  // when the two are the same.
  bool movePreset(int32_t preset, int32_t to);
  bool delPreset(int32_t preset);
  // The new last preset's info, or an empty list when a preset of that
  // name exists.
  TStringList addPreset(const std::string& name);
  TStringList getPresetNames();
  // Appends the preset info; nothing for an index without a preset.
  void getPresetInfo(int32_t preset, TStringList& list);
  // The preset info, or an empty list for an index without a preset.
  TStringList getPreset(int32_t preset);
  // Appends the info of every preset in order.
  void getPresetList(TStringList& list);
  // alwaysActive clear: the index of the first preset of exactly that name;
  // set: of the first always-active preset (the name is not used). -1 when
  // there is none.
  int32_t isPreset(const std::string& name, bool alwaysActive);
  std::string getAlwaysActivePresetName() const;
  // By the first preset of exactly that name; fails with "internal error:
  // preset named '%s' not found [setEnabled]" or "[delPreset]".
  void setEnabled(const std::string& presetName, bool active);
  bool delPreset(const std::string& presetName);

  // ==== Facade: translators (app/QVHighLevelTranslators.cpp). Each looks
  // the translator up with getTransMsgFromPreset first, with its failures;
  // the lists returned are the translator's display strings.
  // Fails with "internal error: preset with index '%d' not found
  // [getTranslators]".
  TStringList getTranslators(int32_t preset);
  TStringList getTranslator(int32_t preset, int32_t translator);
  // Appends the display strings of the translator given.
  void getTransMsgDisplayStrings(const TTransMsg& translator, TStringList& list);
  TStringList getTranslatorGeneralInfo(int32_t preset, int32_t translator);
  bool isEnabled(int32_t preset, int32_t translator);
  TStringList setEnabled(int32_t preset, int32_t translator, bool active);
  // Sets the stop flag.
  TStringList setEnableProcessing(int32_t preset, int32_t translator, bool stop);
  // An empty name fails with "internal error: a translator needs a name
  // [renameTranslator]" and changes nothing.
  TStringList renameTranslator(int32_t preset, int32_t translator, const std::string& name);
  bool isOutputOriginal(int32_t preset, int32_t translator);
  // Output original := not swallow.
  void setTranslatorSwallow(int32_t preset, int32_t translator, bool swallow);
  // Appends a new empty translator (active, output original, no stop, new
  // serial id). Fails with "internal error: preset with index '%d' not
  // found [add Translator]", and for an empty name with "internal error: a
  // translator needs a name [add Translator]".
  TStringList addTranslator(int32_t preset, const std::string& name);
  // Fail with "internal error: preset with index '%d' not found
  // [delTranslator]" ("[moveTranslator]"), and for a translator index
  // outside the preset with "internal error: translator with index '%d'
  // not found [delTranslator]" ("[moveTranslator]"). True when deleted.
  // The move is TTransList::Move: the translator at the lower of the two
  // indexes goes to the higher one.
  bool delTranslator(int32_t preset, int32_t translator);
  void moveTranslator(int32_t preset, int32_t from, int32_t to);
  // By names (first exact matches); fail with "internal error: preset named
  // '%s' not found [setEnabled]" ("[delTranslator]", "[add Translator]") and
  // "internal error: translator named '%s' not found [setEnabled]"
  // ("[delTranslator]"), changing nothing.
  TStringList setEnabled(const std::string& presetName, const std::string& translatorName,
                         bool active);
  bool delTranslator(const std::string& presetName, const std::string& translatorName);
  TStringList addTranslator(const std::string& presetName, const std::string& name);

  // ==== Facade: engine, variables, devices, types
  // (app/QVHighLevelEngine.cpp)
  bool isEngineEnabled() const;
  // Switches processing; on resumes the timers and the MIDI manager, off
  // removes and suspends the timers.
  void setEngineEnabled(bool on);
  // Processing off as setEngineEnabled(false), then all sound off (CC 120)
  // and all notes off (CC 123), value 0, on channels 1 to 16 to every open
  // output, then the MIDI manager is suspended.
  void panic();
  // Replaces the list's lines: without globals the ten locals, each "=0";
  // with globals "name=value" for each global (those of value 0 left out
  // with nonZeroOnly).
  void getVariableValues(TStringList& list, bool globals, bool nonZeroOnly);
  // Replaces the list's lines by the device names of the inputs or outputs
  // after a refresh of the device list (forced with refresh): without
  // openOnly one line per device index, empty for an absent device; with
  // it only the names of the open or pending devices. Throws what the
  // refresh throws.
  void getDeviceList(TStringList& list, bool inputs, bool openOnly, bool refresh);
  // The registered action types that can be outgoing actions (incoming
  // triggers), in registry order.
  std::vector<TTransType> getOutgoingPlugins() const;
  std::vector<TTransType> getIncomingPlugins() const;
  // Action display texts become friendly descriptions (on) or the
  // technical form.
  void setFriendlyDescription(bool on);

 private:
  // The engine and its project; throw after Close.
  TTransEngine& FacadeEngine() const;
  TPresetHandler& FacadeProject() const;

  TMYEventQueue eventQueue_;
  std::atomic<int32_t> initStatus_{kInitFailed};
  TQVSigningSettings signing_;
};
