// TPresetHandler, the project in memory: the ordered list of presets
// (TTransList, engine/TransList.h) with the project-wide texts, default MIDI
// ports, the stored "Security" section, the counts of action types in use,
// preset activation with its exclusive switch, and the change notices to
// project listeners (engine/ProjectListener.h). The engine embeds the one
// project and walks it; the project file fills it; the facade edits it.
//
// Ownership: the project owns its presets; listeners, the translate
// parameters and the route-table registration are not owned.
//
// Threads and locks:
// - The project lock (getProjectLock) guards the preset list and every
//   preset's translator list. Structural edits hold it for writing; the
//   engine's walk holds it for reading. The writing thread may also read;
//   a thread that holds it only for reading must not ask for writing.
// - Activation (SetActive, ChangePresetIndex, NextPreset, ...), the texts
//   and the flags are changed without the write lock. The activation
//   operations read the preset list under the read lock, so they may run
//   on the dispatcher thread while the interface edits the project; their
//   notices then go out with the read lock held (no listener may ask for
//   the write lock there).
// - Notices go out on the changing thread after the write lock is released,
//   except the property notice that Close sends first and the closed notice
//   of a Close made while the caller (the project file's load) holds the
//   write lock. Each notice goes to the project's own listeners in list
//   order, then to the process-wide list. While the update level is above 0
//   every notice but OnProjectClosed (and the destruction notice) is
//   dropped; EndUpdate to level 0 sends one property and one preset-list
//   notice in their place.
// - The texts are guarded by a short lock of their own; flags, the update
//   level and the usage totals are atomic.
// - Work under the write lock that may create aliases or change routes
//   (Close, the loads, the pastes) holds back the alias manager's and the
//   route table's notices until the lock is released
//   (engine/MidiNoticeBatch.h): the MIDI manager answers them under its
//   refresh lock, whose holder may be waiting for a MIDI delivery that
//   waits for the project lock.
//
// Errors: lookups with invalid indexes return null, -1 or 0; edits with
// invalid indexes change nothing and send nothing. Invalid names and
// indexes in activation are logged when the log switch is on and reported
// to a given ErrorMessageCallback. The constructor throws what the route
// table's creation throws.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/TIniFile.h"
#include "base/YList.h"
#include "base/YRWLock.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/ProjectListener.h"
#include "engine/TransList.h"
#include "engine/TransType.h"
#include "midi/MidiAlias.h"
#include "midi/MidiRouter.h"
#include "primitives/YMutex.h"

class TTransEngine;
class TTransMsg;

// Holds a YRWLock for a scope (none when the lock is null); write non-zero
// takes the writer side.
class TProjectLockScope {
 public:
  TProjectLockScope(YRWLock* lock, int write) : lock_(lock), write_(write) {
    if (lock_ != nullptr) lock_->Enter(write_);
  }
  TProjectLockScope(YRWLock& lock, int write) : TProjectLockScope(&lock, write) {}
  TProjectLockScope(const TProjectLockScope&) = delete;
  TProjectLockScope& operator=(const TProjectLockScope&) = delete;
  ~TProjectLockScope() {
    if (lock_ != nullptr) lock_->Leave(write_);
  }

 private:
  YRWLock* lock_;
  int write_;
};

class TPresetHandler : public TEngineEnabledCallback, public TMidiRouteChangeListener {
 public:
  // params: the engine's translate parameters (not owned, may be null in
  // tests). rawListener: the first own listener (may be null). Registers
  // with the route table, which creates it (and the alias and MIDI
  // managers) when missing.
  TPresetHandler(TGlobalTranslateParams* params, TProjectRawListener* rawListener);
  TPresetHandler(const TPresetHandler&) = delete;
  TPresetHandler& operator=(const TPresetHandler&) = delete;
  // Sends OnProjectInstanceDestroyed, empties the own listener list,
  // unregisters from the route table, closes the project.
  virtual ~TPresetHandler();

  // Removes every preset (deactivated first), the security section, all
  // routes, the alias manager's project use, the author texts, the file
  // name and both port lists; has security and signed 0, version 2. A
  // project that was not empty then sends a property notice, a preset-list
  // notice and OnProjectClosed.
  void Close();
  // Empties the own listener list (the process-wide one stays), leaves the
  // route table, then Close(). The engine calls it before it goes.
  void Kill();

  // ---- Listeners.
  YRWLock& getProjectLock() { return projectLock_; }
  // Adds the listener unless it is null or listed; removes it if listed.
  void AddProjectListener(TProjectRawListener* listener) { listeners_.Add(listener); }
  void RemoveProjectListener(TProjectRawListener* listener) { listeners_.Remove(listener); }
  int32_t GetProjectListenerCount() const { return listeners_.GetCount(); }

  // ---- Presets (GetCount, GetPreset and GetPresetUnsafe take no lock: the
  // caller holds the project lock or is the editing thread).
  int32_t GetCount() const { return presets_.getCount(); }
  // Null out of range.
  TTransList* GetPreset(int32_t index) const {
    return index >= 0 && index < presets_.getCount() ? presets_[index] : nullptr;
  }
  // No range check (throws Exception out of range, as YList does).
  TTransList* GetPresetUnsafe(int32_t index) const { return presets_[index]; }
  // Index of the first preset with exactly that name, -1 when none.
  int32_t FindPreset(const std::string& name);
  // Index of the preset, -1 when it is not in this project.
  int32_t IndexOfPreset(const TTransList* preset);
  // The preset whose list holds the translator, or null.
  TTransList* FindPresetByTransMsg(const TTransMsg* translator);

  // A new preset at the index (below 0 counts as 0, beyond the end
  // appends), owning its translators, with the project's translate
  // parameters. No notice.
  TTransList* CreatePreset(int32_t index);
  // When no preset has exactly that name: a new preset with that name at
  // the index, a preset-list notice, 1. Otherwise 0 and no notice.
  int InsertPreset(int32_t index, const std::string& name);
  int AddPreset(const std::string& name) { return InsertPreset(GetCount(), name); }
  // Removes and deletes the preset (its translators released); a
  // preset-list notice; 1, or 0 for an invalid index.
  int DelPreset(int32_t index);
  // DelPreset of its index; -1 when the preset is not in this project.
  int DelPreset(TTransList* preset);
  // Both indexes clamped to the list; the preset at the lower index goes to
  // the higher one (neighbours exchange places). 0 when there are no
  // presets or the clamped indexes are equal; else 1, with a preset-list
  // notice when notify is set.
  int MovePreset(int32_t from, int32_t to, int notify);
  // By display name, byte-wise; a preset-list notice.
  void SortPresets();
  // A new preset at the end that becomes a copy of the given one.
  TTransList* ClonePreset(const TTransList* preset);

  // ---- Activation.
  // The exclusive switch: activates the preset at the index, deactivates
  // every other preset without the always-active flag. -1 deactivates all
  // (1). An index that matches no preset: "Preset index %d out of bounds."
  // to the callback (type 0) and 0.
  int ChangePresetIndex(int32_t index, ErrorMessageCallback* callback);
  // ChangePresetIndex of the first preset with exactly that name; when none
  // has it: "Preset '%s' not found." to the callback (type 1) and 0.
  int ChangePreset(const std::string& name, ErrorMessageCallback* callback);
  // Switch from the first active preset without the always-active flag to
  // the next (previous) one, cyclically; from none to the first (last).
  void NextPreset();
  void PreviousPreset();
  // index becomes the index of the first preset with that name (or -1);
  // 1 when found. Logs "Cannot find preset named '%s'" when not.
  int IsPresetValid(int32_t& index, const std::string& name);
  // 1 when 0 <= index < count; logs "Cannot find preset with index %d".
  int IsIndexValid(int32_t index);
  // The preset-change action's request (see TPresetChangeType).
  void DoPresetActiveChange(TTransAction* sender, TPresetChangeType type, const std::string& name,
                            int32_t number) override;
  // Clears the global variables, applies each preset's stored active flag
  // (no active-change notices then), sends OnProjectLoaded, then an
  // active-change notice for each active preset.
  void StartProject();
  // The first active preset without the always-active flag, or with it
  // while the selected-always-active flag is set; -1 when none.
  int32_t getFirstActivePresetIndex();
  int IsStarting() const { return starting_.load(std::memory_order_acquire); }
  // The project file's load sets it while it reads.
  void SetStarting(int flag) { starting_.store(flag, std::memory_order_release); }
  int GetSelectedAlwaysActive() const { return selectedAlwaysActive_.load(); }

  // ---- Texts, ports, file state. Setters send a property notice when the
  // text changed (SetFilename always).
  std::string GetAuthorName() const;
  std::string GetAuthorContact() const;
  std::string GetComments() const;
  std::string GetAuthorWWW() const;
  std::string GetAuthorCopyright() const;
  std::string GetFilename() const;
  void SetAuthorName(const std::string& text);
  void SetAuthorContact(const std::string& text);
  void SetComments(const std::string& text);
  void SetAuthorWWW(const std::string& text);
  void SetAuthorCopyright(const std::string& text);
  void SetFilename(const std::string& name);

  const TMidiAliasList& GetDefaultInPorts() const { return defaultInPorts_; }
  const TMidiAliasList& GetDefaultOutPorts() const { return defaultOutPorts_; }
  // For the file reader, which holds the write lock.
  TMidiAliasList& GetDefaultInPorts() { return defaultInPorts_; }
  TMidiAliasList& GetDefaultOutPorts() { return defaultOutPorts_; }
  // Assigns the list under the write lock; a property notice when it changed.
  void SetDefaultInPorts(const TMidiAliasList* ports);
  void SetDefaultOutPorts(const TMidiAliasList* ports);
  // 1 when the project has both default ports, else when every preset has
  // both (1 with no presets).
  int HasDefaultAliasesSet();
  // 1 when there is a preset, a non-empty security section, a valid route,
  // a default port or an author text.
  int IsProjectNotEmpty();
  // Appends, under the read lock, the timer name of every timer trigger and
  // timer action (of every translator in project order, the trigger first)
  // unless it is empty or the list holds exactly that line already. The
  // list is not emptied first.
  void GetTimerNames(TStringList& list);

  // The "Security" section as loaded (read and written by the project file
  // under the write lock).
  TMemIniFile& GetSecuritySection() { return security_; }
  int GetVersion() const { return version_.load(); }
  void SetVersion(int version) { version_.store(version); }
  int HasSecurity() const { return hasSecurity_.load(); }
  void SetHasSecurity(int flag) { hasSecurity_.store(flag); }
  int IsSigned() const { return signed_.load(); }
  void SetSigned(int flag) { signed_.store(flag); }

  // ---- Usage totals over all presets, recounted when dirty.
  int32_t getInActionTypeUsage(TTransType type);
  int32_t getOutActionTypeUsage(TTransType type);
  void updateActionTypeUsage();
  void setUsageDirty() { usageDirty_.store(1, std::memory_order_release); }

  // When another preset has exactly the preset's name: renames it to the
  // first free "base (n)" after its own number; 1. Otherwise 0.
  int MakeUniqueName(TTransList* preset);

  // ---- Updates and notices.
  void BeginUpdate();
  // Nothing at level 0. Lowers the level; on reaching 0 sends a property
  // notice and then, when still at 0, a preset-list notice.
  void EndUpdate();
  int GetUpdateLevel() const { return updateLevel_.load(std::memory_order_acquire); }

  // Each sends its notice to the own, then the process-wide listeners;
  // all but FireProjectClosed and FireInstanceDestroyed send nothing while
  // the update level is above 0.
  void FireProjectLoaded();
  void FireProjectClosed();
  void FireProjectPropertyChange();
  void FireProjectPresetListChanged();
  void FirePresetPropertyChange(TTransList* preset);
  void FirePresetActiveChange(TTransList* preset, int32_t index);
  void FirePresetTranslatorListChange(TTransList* preset);
  void FireTranslatorActionChange(TTransList* preset, TTransMsg* translator);
  void FireInstanceDestroyed();

  // Route table changed: a property notice (none for the route removal that
  // Close makes itself, whose notices Close sends).
  void OnMidiRouteListChanged() override;

  // ---- Project file, clipboard and text forms (engine/ProjectFile.cpp,
  // engine/ProjectTextExport.cpp; layout in engine/ProjectFile.h).
  // Both the save and the load keep the project's file name absolute: a
  // relative name is taken from the working directory at that moment
  // (base/FileUtils.h ExpandFileName), so that names relative to the
  // project's folder stay right whatever the working directory becomes.
  //
  // Writes the project (into a fresh INI object) atomically and makes the
  // file name the project's (a property notice); 1. Throws Exception "Error
  // saving project to file." when a preset could not be written entirely
  // or the file could not; the old file then stays as it was. Why the file
  // could not be written (its name and the system's error text) goes first
  // to the callback, or to the global error handler without one.
  int Save(const std::string& fileName, ErrorMessageCallback* callback);
  // Save with the file signed (engine/ProjectSigning.h): the signed text is
  // made in memory and replaces the file in one step, so no moment leaves
  // an unsigned file, and a signed file that cannot be written leaves the
  // old file as it was; the project is then marked signed. A signing that
  // is refused (key, key name or signer name) writes the project plain, as
  // Save, and then throws the signing's Exception. Other failures as Save.
  int SaveSigned(const std::string& fileName, ErrorMessageCallback* callback,
                 const std::string& privateKey, const std::string& keyName,
                 const std::string& signerName);
  // Writes the project into the INI object (every section removed first
  // when clear is set); version 2, signed flag cleared. 1 when every preset
  // was written entirely, else 0.
  int SaveToIni(TIniFile& ini, const std::string& fileName, ErrorMessageCallback* callback,
                int clear);
  // ReadProjectFile (engine/ProjectFile.h), then LoadFromIni; the project
  // stays unchanged when the file is refused. Throws Exception "Error
  // reading file: " + name + the cause in brackets when it cannot be read,
  // and "The project file is empty: " + name when it holds nothing; lines
  // the reader passes over are reported to the callback with file and line.
  int Load(const std::string& fileName, ErrorMessageCallback* callback, int add, int start);
  // Loads the project (closing the open one unless add is set; the loaded
  // preset sections are erased from the INI object), under the write lock
  // and inside an update; StartProject when start is set. Returns the
  // number of presets. A file that is not a project, lacks "Version" or
  // has a malformed port list throws (CheckProjectIni) before anything
  // changes; a later version warns through the callback and loads. When the
  // load gave no presets although the file held sections it does not know,
  // that is reported to the callback. Other failures throw with what was
  // read kept.
  int LoadFromIni(TIniFile& ini, const std::string& fileName, ErrorMessageCallback* callback,
                  int add, int start);
  // A preset read from its clipboard form and inserted at the index under
  // a unique name, then a preset-list notice; 1. Lines that give neither a
  // name nor a translator insert nothing (0); on an exception nothing stays
  // inserted and it passes on.
  int InsertPresetFromExportedStrings(int32_t index, const TStringList& list,
                                      ErrorMessageCallback* callback);
  // Appends the readable lines of the project and all its presets.
  void ExportAsText(TStringList& list) const;

  TGlobalTranslateParams* GetTranslateParams() const { return params_; }
  // The engine of the translate parameters, or null.
  TTransEngine* GetParentEngine() const;
  // Enter and leave the public lock (write non-zero: the writer side). It
  // guards nothing of the project and is independent of the project lock.
  void Lock(int write);
  void Unlock(int write);

 private:
  template <typename Send>
  void notify(bool heldBackInUpdate, Send&& send);
  // Deletes a preset taken out of the list (null: nothing) after the lock
  // is released; a preset-list notice; 1, or 0 for null.
  int deleteRemovedPreset(TTransList* removed);
  // One of the six texts, under textLock_.
  void setText(std::string TPresetHandler::*field, const std::string& text);
  std::string getText(std::string TPresetHandler::*field) const;
  // One step of the Next/Previous walk.
  void switchCyclic(bool forward);
  int32_t findPresetLocked(const std::string& name) const;
  void setDefaultPorts(const TMidiAliasList* ports, TMidiAliasList& target);
  void leaveRouteTable();
  // The two halves of a save: the project as the file's text (throws
  // "Error saving project to file." when a preset could not be written
  // entirely), and that text written atomically as the project's file.
  std::string saveToFileText(const std::string& fileName, ErrorMessageCallback* callback);
  void writeSavedFile(const std::string& fileName, const std::string& text,
                      ErrorMessageCallback* callback);

  TGlobalTranslateParams* params_;
  YRWLock publicLock_;
  YRWLock projectLock_;
  YOwnedList<TTransList*> presets_;
  mutable YMutex textLock_;
  std::string filename_ Y_GUARDED_BY(textLock_);
  std::atomic<int> version_{2};
  std::atomic<int> updateLevel_{0};
  std::atomic<int> selectedAlwaysActive_{0};
  TProjectListenerList listeners_;
  std::atomic<int> hasSecurity_{0};
  std::atomic<int> signed_{0};
  TMemIniFile security_;
  std::string authorName_ Y_GUARDED_BY(textLock_);
  std::string authorContact_ Y_GUARDED_BY(textLock_);
  std::string comments_ Y_GUARDED_BY(textLock_);
  std::string authorWWW_ Y_GUARDED_BY(textLock_);
  std::string authorCopyright_ Y_GUARDED_BY(textLock_);
  TMidiAliasList defaultInPorts_;
  TMidiAliasList defaultOutPorts_;
  std::array<std::atomic<int32_t>, TransTypeCount> inTypeUsage_{};
  std::array<std::atomic<int32_t>, TransTypeCount> outTypeUsage_{};
  std::atomic<int> usageDirty_{1};
  std::atomic<int> starting_{0};
  // The thread whose own route removal in Close is not echoed as a notice.
  std::atomic<YThreadID> closingThread_{0};
  std::atomic<bool> routeListenerRegistered_{false};
};

// Splits a trailing " (n)" off the trimmed name: number receives n (0 when
// there is none) and the base name, trimmed, is returned.
std::string NameUnifier_removeIndex(const std::string& name, int32_t& number);
