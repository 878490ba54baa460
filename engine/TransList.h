// TTransList, a preset: a named, activatable, ordered list of translators
// (TTransMsg) with default MIDI ports of its own and the counts of the
// action types its translators use. It lives in a project (TPresetHandler,
// engine/PresetHandler.h), which creates, owns and deletes it.
//
// Ownership: the preset holds its translators (when it owns translators,
// which it always does in the system, removing one releases the preset's
// reference with TTransMsg::RemoveRef, which deletes it unless queued work
// still holds it). Aliases in the port lists belong to the alias manager.
// The project and the translate parameters are not owned.
//
// Threads: the translator list and the port lists are changed under the
// project lock for writing (taken here; the writing thread may already hold
// it) and read by the engine's walk under the project lock for reading.
// GetCount, GetTransMsg and the port getters do not lock: the caller holds
// the project lock or is the editing thread. The name, the flags and the
// usage counts are changed without the project lock (the name under a short
// lock of its own, the rest atomic); the engine reads the active flag
// without a lock. Notices go out on the changing thread after the write
// lock is released (when the caller holds it too, they go out inside it);
// SetActive may run on the dispatcher thread and its notices then reach the
// engine, whose walk takes the read lock.
//
// Errors: nothing throws; refused edits return -1 or 0 and change nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "base/YList.h"
#include "base/YRWLock.h"
#include "engine/TransType.h"
#include "midi/MidiAlias.h"
#include "primitives/YMutex.h"

class ErrorMessageCallback;
class TGlobalTranslateParams;
class TIniFile;
class TPresetHandler;
class TStringList;
class TTransMsg;

class TTransList {
 public:
  // ownsTranslators: removing a translator releases its reference. Active,
  // stored active, no project, no translators, empty name and port lists.
  explicit TTransList(int ownsTranslators = 1);
  TTransList(const TTransList&) = delete;
  TTransList& operator=(const TTransList&) = delete;
  // Clear(), then the members go.
  virtual ~TTransList();

  // ---- Translators (see the threads note above for locking).
  int32_t GetCount() const { return translators_.getCount(); }
  // Null when the index is out of range.
  TTransMsg* GetTransMsg(int32_t index) const;
  // No range check (throws Exception out of range, as YList does).
  TTransMsg* GetTranslatorUnsafe(int32_t index) const { return translators_[index]; }
  // Position of the translator in the list, -1 when it is not there.
  int32_t IndexOf(const TTransMsg* translator) const;

  // Inserts before index (count appends) and makes this preset the
  // translator's owner (TTransMsg::SetOwner, which counts its action types
  // here). -1, changing nothing (the caller keeps the
  // translator), when the index is below 0 or above the count, the
  // translator is null or already listed here, or its name is empty.
  // Otherwise returns the index; usage dirty and a translator-list notice.
  int32_t Insert(int32_t index, TTransMsg* translator);
  int32_t Add(TTransMsg* translator) { return Insert(GetCount(), translator); }
  // Removes the translator at index (detached, its reference released when
  // owning). 1 when removed, 0 for an invalid index; with notify, usage
  // dirty and a translator-list notice.
  int Delete(int32_t index, int notify);
  // Puts the translator in place of the one at index, which is detached and
  // released. 1 when replaced; 0, changing nothing (the caller keeps it),
  // for an invalid index, a null or empty-named translator, or the one that
  // is there already or elsewhere in this list.
  int Replace(int32_t index, TTransMsg* translator);
  // The translator at the lower index goes to the higher one, those between
  // move one place towards the front (neighbours exchange places). Nothing
  // unless both indexes are valid and differ.
  void Move(int32_t from, int32_t to);
  // Releases every translator, empties both port lists and the usage
  // counts; a translator-list notice when anything was there.
  void Clear();
  // Becomes a copy of the other: its translators cloned (clones that Insert
  // refuses are deleted), name, active flag, translate parameters, project
  // (when it has one) and port lists. The always-active and stored-active
  // flags stay. Nothing when other is this preset.
  void Assign(const TTransList& other);

  // ---- Name and flags.
  std::string GetRawName() const;
  // The name, or "(unnamed)" when it is empty.
  std::string GetDisplayName() const;
  int RawNameEquals(const std::string& name) const;
  // When the name differs: stores it and sends a preset-property notice.
  void Rename(const std::string& name);
  // Stores the name without a notice (the project while creating presets,
  // the file reader).
  void SetRawName(const std::string& name);

  int IsActive() const { return active_.load(std::memory_order_relaxed); }
  // Nothing when the flag equals the present one. Otherwise stores it,
  // sends a preset-property notice, logs "Activated preset: %s" or
  // "Deactivated preset: %s" when the general log switch is on, and, unless
  // the project is starting or inside an update, sends the active-change
  // notice with the preset's index. Takes no write lock.
  void SetActive(int flag);
  int IsAlwaysActive() const { return alwaysActive_.load(std::memory_order_relaxed); }
  // When the flag differs: stores it and sends a preset-property notice.
  void SetAlwaysActive(int flag);
  // The active state the project file holds; StartProject applies it.
  int GetStoredActive() const { return storedActive_.load(std::memory_order_relaxed); }
  void SetStoredActive(int flag) { storedActive_.store(flag, std::memory_order_relaxed); }

  // ---- Default MIDI ports (read under the project lock; the MIDI action
  // falls back to them). The non-const forms are for the file reader, which
  // holds the write lock.
  const TMidiAliasList& GetDefaultInPorts() const { return defaultInPorts_; }
  const TMidiAliasList& GetDefaultOutPorts() const { return defaultOutPorts_; }
  TMidiAliasList& GetDefaultInPorts() { return defaultInPorts_; }
  TMidiAliasList& GetDefaultOutPorts() { return defaultOutPorts_; }
  // Assigns the list (null or empty empties it) under the write lock; a
  // preset-property notice when it changed.
  void SetDefaultInPorts(const TMidiAliasList* ports);
  void SetDefaultOutPorts(const TMidiAliasList* ports);

  // ---- Project and parameters.
  TPresetHandler* getOwner() const { return project_.load(std::memory_order_acquire); }
  // Set by the project when it creates the preset.
  void setOwner(TPresetHandler* project) { project_.store(project, std::memory_order_release); }
  TGlobalTranslateParams* getTranslateParams() const {
    return params_.load(std::memory_order_acquire);
  }
  void setTranslateParams(TGlobalTranslateParams* params) {
    params_.store(params, std::memory_order_release);
  }

  // ---- Usage counts: how many translators have an incoming (outgoing)
  // action of each type. Kept by the translators (TTransMsg) as their
  // actions and owner change; types outside 0 .. 13 are ignored. Each change
  // marks the project's totals dirty.
  int32_t getInActionTypeUsage(TTransType type) const;
  int32_t getOutActionTypeUsage(TTransType type) const;
  // incoming non-zero: the incoming array, else the outgoing one.
  void changeActionTypeUsage(int incoming, TTransType type, int32_t delta);
  // Zeroes both arrays and marks the project's totals dirty.
  void clearActionTypeUsage();

  // ---- Notices.
  // Marks the project's usage dirty and sends the translator-list notice.
  void FireListChange();
  // Sends the preset-property notice.
  void FireStateChange();

  // ---- Project file, clipboard and text forms (engine/ProjectFile.cpp,
  // engine/ProjectTextExport.cpp; layout in engine/ProjectFile.h).
  // Writes the preset into the section (erased first) and makes the stored
  // active flag the active flag. Returns the translators written, -1 after
  // a failure (what was written stays).
  int32_t SaveToIni(TIniFile& ini, const std::string& section);
  // Clears the preset under the project's write lock and reads it from the
  // section's lines; unreadable translators go to the callback (may be
  // null) wrapped with the names and stay as unrecognised strings. Then the
  // stored active flag is applied with SetActive. Returns the translators
  // read. Throws Exception for a malformed port list.
  int32_t LoadFromIniSection(const TStringList& lines, ErrorMessageCallback* callback, int version);
  // Appends the clipboard form: the lines of the preset's section.
  void ExportToStrings(TStringList& list);
  // LoadFromIniSection (version 2); 1 when it gave a name or a translator.
  int ImportFromStrings(const TStringList& list, ErrorMessageCallback* callback);
  // A translator named "new" read from the clipboard form at line 0 and
  // inserted at the index; 1 when inserted (else it is discarded).
  int InsertTranslatorFromExportedStrings(int32_t index, const TStringList& list,
                                          ErrorMessageCallback* callback);
  // Appends the readable lines; presetIndex below 0 leaves the number out.
  void ExportAsText(TStringList& list, int32_t presetIndex) const;

  // Enter and leave the preset lock (write non-zero: the writer side). It
  // guards nothing of the preset and is independent of the project lock.
  void Lock(int write);
  void Unlock(int write);

 private:
  friend class TPresetHandler;

  // The project lock when there is a project, else null.
  YRWLock* projectLock() const;
  void markUsageDirty() const;
  // Detaches the translator when owned here and releases it when owning;
  // it may be gone afterwards.
  void releaseTranslator(TTransMsg* translator);
  // Insert and Clear without lock or notice; Clear's result says whether
  // anything was there.
  int32_t insertLocked(int32_t index, TTransMsg* translator);
  bool clearLocked();
  // The port-list assignment: true when the target changed.
  static bool assignPorts(const TMidiAliasList* source, TMidiAliasList& target);
  void setDefaultPorts(const TMidiAliasList* ports, TMidiAliasList& target);

  // Every walk reads the translator list and the active flag first.
  YList<TTransMsg*> translators_;
  // The translators the list holds, so that Insert and Replace find one
  // that is there already in constant time (a load of n translators stays
  // linear); changed with translators_ in every edit, under the same lock.
  std::unordered_set<const TTransMsg*> listed_;
  std::atomic<int> active_{1};
  std::atomic<TPresetHandler*> project_{nullptr};
  mutable YMutex nameLock_;
  std::string name_ Y_GUARDED_BY(nameLock_);
  std::atomic<TGlobalTranslateParams*> params_{nullptr};
  TMidiAliasList defaultInPorts_;
  TMidiAliasList defaultOutPorts_;
  std::atomic<int> alwaysActive_{0};
  std::atomic<int> storedActive_{1};
  YRWLock presetLock_;
  std::array<std::atomic<int32_t>, TransTypeCount> inTypeUsage_{};
  std::array<std::atomic<int32_t>, TransTypeCount> outTypeUsage_{};
  const int ownsTranslators_;
};
