// TMidiAliasManager: the process-wide owner of all MIDI aliases. It keeps
// one alias per device slot of the MIDI manager (named like the device),
// batches change notices to its listeners (the MIDI manager, which resolves
// aliases to device slots, and the route table), and reads and writes the
// settings section "MIDI.alias".
//
// Ownership: the manager owns every alias and deletes them only in its own
// destructor, so the alias pointers held elsewhere stay valid while it lives.
// Listeners are not owned.
//
// Start-up: created with the MIDI manager and the route table on first use
// of any of their accessors (midi/MidiSingletons.h); its set-up collects the
// device aliases and registers with the MIDI manager. After the shutdown
// registry deleted it, instance() throws.
//
// Threads: any thread may call any operation. The alias list, the listener
// list and the update state are guarded by a lock of the manager that is
// never held while the manager calls out (to listeners or to the MIDI
// manager), so listeners may call back freely. Listeners run on the thread
// that made the change; once RemoveAliasChangeListener has returned, no
// notice to the removed listener runs on another thread (the remover must
// not hold a lock that the listener takes).
//
// Errors: instance() after destruction throws `Exception`; creating or
// renaming an alias with a name or device name that holds CR, LF or NUL
// throws `Exception` and changes nothing. Nothing else throws; an alias
// index out of range gives null, -1 or 0 as said below.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/AutoDelete.h"
#include "base/ProcessSingleton.h"
#include "base/RcuDomain.h"
#include "base/YList.h"
#include "midi/MidiAlias.h"
#include "midi/MidiDeviceListeners.h"
#include "primitives/YMutex.h"

class TIniFile;

class TMidiAliasManager : public TMidiDeviceListListener, public AutoDelete {
 public:
  // The manager, created on first use. Throws `Exception`
  // "Cannot re-instantiate TMidiAliasManager!" after its destruction.
  static TMidiAliasManager* instance();
  // Whether it exists now (also while the group is set up); never creates it.
  static bool IsInstanceAllocated();

  TMidiAliasManager(const TMidiAliasManager&) = delete;
  TMidiAliasManager& operator=(const TMidiAliasManager&) = delete;
  // Unregisters from the MIDI manager when that exists, deletes every alias
  // and marks the singleton destroyed.
  ~TMidiAliasManager() override;

  int32_t GetCount() const;
  // Null for an index out of range.
  TMidiAlias* GetAlias(int32_t index) const;
  // -1 for null or an alias not held.
  int32_t IndexOfByRef(const TMidiAlias* alias) const;
  // First alias of that type with that name ignoring case; -1 if none.
  int32_t IndexOf(const std::string& name, TAliasType type) const;
  bool Exists(const std::string& name, TAliasType type) const;
  int32_t GetCountOfType(TAliasType type) const;
  // Aliases whose type is not aliasNone.
  int32_t GetCountOfValid() const;
  // Clears the list, then adds every alias of that type in order.
  void FillAliasListByType(TAliasType type, TMidiAliasList& list) const;
  // Clears the list, then adds every alias of that type whose device name
  // equals deviceName ignoring case, in order.
  void FillAliasListByDevice(const std::string& deviceName, TAliasType type,
                             TMidiAliasList& list) const;

  // The first alias of that type with that name ignoring case. When there is
  // none and create is set, a new one (that name, no device) is appended
  // with a change notice. With create set the alias found or made is marked
  // used in the project. Null when none is found and create is not set.
  // Throws `Exception` when a new alias would get a name holding CR, LF or
  // NUL.
  TMidiAlias* GetAliasByName(const std::string& name, TAliasType type, bool create);
  // An existing alias (type, name) gets the device name when it differs
  // ignoring case (change notice); otherwise a new alias is appended (change
  // notice). Returns the alias's index.
  int32_t AddAlias(const std::string& name, const std::string& deviceName, TAliasType type);
  // When (name, type) exists: 0 when newName and newDeviceName equal the
  // current texts exactly, else both are set, a change notice goes out and 1
  // is returned. When it does not exist: with create an alias (newName,
  // newDeviceName, type) is added and 1 returned; otherwise 0.
  int ModifyAlias(const std::string& name, TAliasType type, const std::string& newName,
                  const std::string& newDeviceName, bool create);
  // 0 for an index out of range or an alias already of type aliasNone;
  // otherwise the alias becomes aliasNone (change notice) and 1 is returned.
  int RemoveAlias(int32_t index);
  // Every alias becomes aliasNone; one notice when any changed.
  void RemoveAll();
  // Clears the used-in-project mark of every alias.
  void ClearProjectUse();

  // Batch change notices: while the depth is above 0 a change only marks a
  // notice pending; the EndUpdate that brings the depth to 0 sends it once.
  void BeginUpdate();
  void EndUpdate();

  // Add unless present; remove if present.
  void AddAliasChangeListener(TMidiAliasChangeListener* listener);
  void RemoveAliasChangeListener(TMidiAliasChangeListener* listener);

  // Switching on collects the device aliases now and registers the manager
  // as device-list listener of the MIDI manager (creating it); switching off
  // only stops the collection on device-list changes.
  void setMaintainDeviceAliases(bool maintain);
  bool isMaintainingDeviceAliases() const;
  // Device-list listener: collects the device aliases while upkeep is on.
  // Called by the MIDI manager after a refresh, with its lock released.
  void OnMidiDeviceListChanged() override;

  // The "MIDI.alias" section: every alias not of type aliasNone, except one
  // named like its device whose slot is neither open nor pending; entries
  // numbered from 0, leftover higher entries deleted.
  void saveToIniFile(TIniFile& ini) const;
  // Reads "MIDI.alias" entries 0, 1, ... while "Name"+n exists and is not
  // empty; an entry whose name holds CR, LF or NUL is skipped. An existing
  // alias is updated through ModifyAlias (its notice when it changed), a new
  // one appended without a notice; the load ends with one change notice.
  void loadFromIniFile(const TIniFile& ini);

  // Does nothing: aliases are not dumped on this platform.
  void DumpAliases();
  // The change-notice step on its own.
  void FireAliasChangeEvent();

 private:
  friend class MidiSingletons;
  TMidiAliasManager();
  // Starts maintaining the device aliases (collecting them from the MIDI
  // manager and registering with it).
  void SetUp();

  // First alias of that type with that name ignoring case, -1 if none.
  int32_t indexOfLocked(const std::string& name, TAliasType type) const Y_REQUIRES(lock_);
  // Appends a new alias and returns its index; sends no notice. Throws
  // `Exception` for a name or device name holding CR, LF or NUL.
  int32_t appendLocked(const std::string& name, const std::string& deviceName, TAliasType type)
      Y_REQUIRES(lock_);
  void addDeviceAliases();
  void addDeviceAliasesOf(bool isInput);
  void registerAsDeviceListListener();

  static YSingleton<TMidiAliasManager> singleton_;

  mutable YMutex lock_;
  YOwnedList<TMidiAlias*> aliases_ Y_GUARDED_BY(lock_);
  int32_t updateDepth_ Y_GUARDED_BY(lock_) = 0;
  bool changePending_ Y_GUARDED_BY(lock_) = false;
  // Removal waits until no notice to the removed listener is running on
  // another thread.
  YRcuDomain listenerDomain_;
  YListenerList<TMidiAliasChangeListener> listeners_{listenerDomain_};
  std::atomic<bool> maintainDeviceAliases_{false};
  std::atomic<bool> registeredWithMidiManager_{false};
};
