/*
 * Holds the MIDI aliases in one list under one mutex, edits them by name and type, and tells
 * listeners about changes. A change finds or appends its alias while the lock is held, leaves the
 * lock's scope, and then goes through FireAliasChangeEvent, which either calls the listeners or
 * leaves the notice to the EndUpdate that closes the batch. Device-list changes and loaded
 * settings feed the same list. Entries are not taken out before destruction: removal only sets the
 * type to aliasNone, so indexes and pointers handed out earlier keep their meaning.
 */
#include "midi/MidiAliasManager.h"

#include <memory>
#include <vector>

#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "midi/MidiManager.h"
#include "midi/MidiSingletons.h"

namespace {

std::string nameKey(int n) { return "Name" + UString::FromInt(n); }
std::string deviceKey(int n) { return "Device" + UString::FromInt(n); }

// A serial port counts as an input when its device slot is looked up. aliasNone would count as an
// output, so the caller filters it out first.
bool isInputType(TAliasType type) { return type == aliasMidiIn || type == aliasSerialPort; }

// One update batch for the life of a scope, exceptions included.
class AliasUpdateBatch {
 public:
  explicit AliasUpdateBatch(TMidiAliasManager& manager) : manager_(manager) {
    manager_.BeginUpdate();
  }
  AliasUpdateBatch(const AliasUpdateBatch&) = delete;
  AliasUpdateBatch& operator=(const AliasUpdateBatch&) = delete;
  // Closing the batch can run the listeners. A destructor is noexcept by default, so an exception
  // leaving EndUpdate here would end the process.
  ~AliasUpdateBatch() { manager_.EndUpdate(); }

 private:
  TMidiAliasManager& manager_;
};

}  // namespace

// constinit guarantees constant initialisation, so the singleton is usable from other static
// initialisers whatever their order.
constinit YSingleton<TMidiAliasManager> TMidiAliasManager::singleton_{
    &MidiSingletonCreationLock, "Cannot re-instantiate TMidiAliasManager!"};

TMidiAliasManager* TMidiAliasManager::instance() { return singleton_.Get(&MidiSingletons::Create); }

bool TMidiAliasManager::IsInstanceAllocated() { return singleton_.IsAllocated(); }

// The constructor touches no other singleton; the work that calls the MIDI manager waits for
// SetUp.
TMidiAliasManager::TMidiAliasManager() = default;

void TMidiAliasManager::SetUp() { setMaintainDeviceAliases(true); }

TMidiAliasManager::~TMidiAliasManager() {
  singleton_.Retire(this);
  // The allocation test comes before instance(), which could otherwise create the MIDI manager or
  // throw during shutdown. The aliases are freed after this body, when the member list is
  // destroyed.
  if (registeredWithMidiManager_.load() && MidiManager::IsInstanceAllocated()) {
    MidiManager::instance()->RemoveDevListChangeListener(this);
  }
}

// ---- Lookups

int32_t TMidiAliasManager::GetCount() const {
  YMutexLock guard(lock_);
  // Removed aliases count too: with five entries of which two are removed, this gives 5 and
  // GetCountOfValid gives 3.
  return aliases_.getCount();
}

TMidiAlias* TMidiAliasManager::GetAlias(int32_t index) const {
  YMutexLock guard(lock_);
  if (index < 0 || index >= aliases_.getCount()) return nullptr;
  return aliases_[index];
}

int32_t TMidiAliasManager::IndexOfByRef(const TMidiAlias* alias) const {
  if (alias == nullptr) return -1;
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    if (aliases_[i] == alias) return i;
  }
  return -1;
}

// The type is part of the match, so a removed alias is no longer found under its former type.
// Adding its name again appends a new object: with four entries, removing index 2 and re-adding
// that name returns index 4.
int32_t TMidiAliasManager::indexOfLocked(const std::string& name, TAliasType type) const {
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    if (aliases_[i]->SameAs(name, type)) return i;
  }
  return -1;
}

int32_t TMidiAliasManager::IndexOf(const std::string& name, TAliasType type) const {
  YMutexLock guard(lock_);
  return indexOfLocked(name, type);
}

bool TMidiAliasManager::Exists(const std::string& name, TAliasType type) const {
  return IndexOf(name, type) >= 0;
}

int32_t TMidiAliasManager::GetCountOfType(TAliasType type) const {
  YMutexLock guard(lock_);
  int32_t count = 0;
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    if (aliases_[i]->Type == type) ++count;
  }
  return count;
}

int32_t TMidiAliasManager::GetCountOfValid() const {
  YMutexLock guard(lock_);
  int32_t count = 0;
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    if (aliases_[i]->Type != aliasNone) ++count;
  }
  return count;
}

// The list is the caller's and is not protected by this manager's lock; the pointers put in it
// stay usable after the lock is released.
void TMidiAliasManager::FillAliasListByType(TAliasType type, TMidiAliasList& list) const {
  list.clear();
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    if (aliases_[i]->Type == type) list.Add(aliases_[i]);
  }
}

void TMidiAliasManager::FillAliasListByDevice(const std::string& deviceName, TAliasType type,
                                              TMidiAliasList& list) const {
  list.clear();
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    TMidiAlias* alias = aliases_[i];
    if (alias->Type == type && CompareText(alias->DeviceName.Get(), deviceName) == 0) {
      list.Add(alias);
    }
  }
}

// ---- Changes

int32_t TMidiAliasManager::appendLocked(const std::string& name, const std::string& deviceName,
                                        TAliasType type) {
  // The unique_ptr keeps ownership until the list has taken the pointer, so a throwing add leaks
  // nothing. A name rejected by the constructor leaves the list untouched.
  auto alias = std::make_unique<TMidiAlias>(name, deviceName, type);
  aliases_.add(alias.get());
  alias.release();
  return aliases_.getCount() - 1;
}

TMidiAlias* TMidiAliasManager::GetAliasByName(const std::string& name, TAliasType type,
                                              bool create) {
  TMidiAlias* alias = nullptr;
  bool created = false;
  {
    YMutexLock guard(lock_);
    int32_t index = indexOfLocked(name, type);
    if (index < 0) {
      if (!create) return nullptr;
      index = appendLocked(name, std::string(), type);
      created = true;
    }
    alias = aliases_[index];
    if (create) alias->UsedInProject = 1;
  }
  // Sent only after the lock's scope has ended, because FireAliasChangeEvent takes lock_ itself
  // and listeners may call back.
  if (created) FireAliasChangeEvent();
  return alias;
}

int32_t TMidiAliasManager::AddAlias(const std::string& name, const std::string& deviceName,
                                    TAliasType type) {
  int32_t index;
  bool changed = false;
  {
    YMutexLock guard(lock_);
    index = indexOfLocked(name, type);
    if (index >= 0) {
      TMidiAlias* alias = aliases_[index];
      // A difference in case alone is no change: "usb keys" given for "USB Keys" keeps the stored
      // text and sends no notice.
      if (CompareText(alias->DeviceName.Get(), deviceName) != 0) {
        CheckIniSafeMidiName(deviceName, "MIDI device name");
        alias->DeviceName = deviceName;
        changed = true;
      }
    } else {
      index = appendLocked(name, deviceName, type);
      changed = true;
    }
  }
  if (changed) FireAliasChangeEvent();
  return index;
}

int TMidiAliasManager::ModifyAlias(const std::string& name, TAliasType type,
                                   const std::string& newName, const std::string& newDeviceName,
                                   bool create) {
  {
    YMutexLock guard(lock_);
    const int32_t index = indexOfLocked(name, type);
    if (index >= 0) {
      TMidiAlias* alias = aliases_[index];
      // Exact comparison, unlike AddAlias, so renaming "keys" to "Keys" counts as a change.
      if (alias->Name.Get() == newName && alias->DeviceName.Get() == newDeviceName) {
        return 0;
      }
      // Both texts are checked before either is assigned; a bad device name therefore cannot leave
      // the alias half changed.
      CheckIniSafeMidiName(newName, "MIDI alias name");
      CheckIniSafeMidiName(newDeviceName, "MIDI device name");
      alias->Name = newName;
      alias->DeviceName = newDeviceName;
    } else {
      if (!create) return 0;
      appendLocked(newName, newDeviceName, type);
    }
  }
  FireAliasChangeEvent();
  return 1;
}

int TMidiAliasManager::RemoveAlias(int32_t index) {
  {
    YMutexLock guard(lock_);
    if (index < 0 || index >= aliases_.getCount()) return 0;
    TMidiAlias* alias = aliases_[index];
    if (alias->Type == aliasNone) return 0;
    alias->Type = aliasNone;
  }
  FireAliasChangeEvent();
  return 1;
}

void TMidiAliasManager::RemoveAll() {
  bool changed = false;
  {
    YMutexLock guard(lock_);
    for (int32_t i = 0; i < aliases_.getCount(); ++i) {
      // The exchange reads the old type and sets the new one in a single atomic step, so entries
      // already removed cause no notice and a second call stays silent.
      if (aliases_[i]->Type.exchange(aliasNone) != aliasNone) changed = true;
    }
  }
  if (changed) FireAliasChangeEvent();
}

void TMidiAliasManager::ClearProjectUse() {
  YMutexLock guard(lock_);
  for (int32_t i = 0; i < aliases_.getCount(); ++i) {
    aliases_[i]->UsedInProject = 0;
  }
}

// ---- Change notices

void TMidiAliasManager::BeginUpdate() {
  YMutexLock guard(lock_);
  ++updateDepth_;
}

void TMidiAliasManager::EndUpdate() {
  {
    YMutexLock guard(lock_);
    // An EndUpdate without BeginUpdate is ignored, so it cannot switch the
    // batching of later updates off.
    if (updateDepth_ <= 0) return;
    // With two nested batches and three changes, the first EndUpdate lowers the depth to 1 and
    // sends nothing; the second reaches 0 and sends one notice.
    if (--updateDepth_ > 0 || !changePending_) return;
    // Cleared under the lock before the listeners run, so a change made by a listener is tracked
    // as a new one.
    changePending_ = false;
  }
  listeners_.ForEach(
      [](TMidiAliasChangeListener* listener) { listener->OnMidiAliasListChanged(); });
}

void TMidiAliasManager::FireAliasChangeEvent() {
  {
    YMutexLock guard(lock_);
    // The depth belongs to the manager, not to a thread: while one thread has a batch open,
    // changes from other threads are deferred to its end as well.
    if (updateDepth_ > 0) {
      changePending_ = true;
      return;
    }
  }
  listeners_.ForEach(
      [](TMidiAliasChangeListener* listener) { listener->OnMidiAliasListChanged(); });
}

void TMidiAliasManager::AddAliasChangeListener(TMidiAliasChangeListener* listener) {
  listeners_.Add(listener);
}

void TMidiAliasManager::RemoveAliasChangeListener(TMidiAliasChangeListener* listener) {
  listeners_.Remove(listener);
}

// ---- Device aliases

void TMidiAliasManager::setMaintainDeviceAliases(bool maintain) {
  // The exchange lets only the call that really switches the state go on, so repeated calls do
  // nothing.
  if (maintainDeviceAliases_.exchange(maintain) == maintain) return;
  if (!maintain) return;
  addDeviceAliases();
  registerAsDeviceListListener();
}

bool TMidiAliasManager::isMaintainingDeviceAliases() const { return maintainDeviceAliases_.load(); }

void TMidiAliasManager::OnMidiDeviceListChanged() {
  if (maintainDeviceAliases_.load()) addDeviceAliases();
}

void TMidiAliasManager::registerAsDeviceListListener() {
  // Registration outlives switching the upkeep off, so switching it on again must not register
  // twice. The flag also tells the destructor whether to unregister.
  if (registeredWithMidiManager_.exchange(true)) return;
  MidiManager::instance()->AddDevListChangeListener(this);
}

void TMidiAliasManager::addDeviceAliases() {
  // Makes one notice out of all the aliases added or reassigned for both directions.
  AliasUpdateBatch batch(*this);
  addDeviceAliasesOf(false);
  addDeviceAliasesOf(true);
}

void TMidiAliasManager::addDeviceAliasesOf(bool isInput) {
  // No lock of this manager is held while the MIDI manager runs: its lookups
  // may refresh, and a refresh re-resolves aliases through this manager.
  MidiManager* midi = MidiManager::instance();
  const TAliasType type = isInput ? aliasMidiIn : aliasMidiOut;
  const int count = midi->GetDevCount(isInput);
  for (int index = 0; index < count; ++index) {
    MidiManagerDev* slot = midi->GetDevDescriptor(index, isInput);
    // Skipping a null slot instead of stopping lets the slots after it still get their aliases.
    if (slot == nullptr) continue;
    const std::string deviceName = slot->GetName();
    // A device name that could not be written to the settings gets no alias.
    if (!IsIniSafeMidiName(deviceName)) continue;
    // Passing create also marks the alias as used in the project, whether it was found or made.
    TMidiAlias* alias = GetAliasByName(deviceName, type, true);
    bool reassigned = false;
    {
      YMutexLock guard(lock_);
      // A new alias "USB Keys" has an empty device, so it is assigned "USB Keys" here; on the next
      // pass the texts match and nothing is sent. An existing alias "USB Keys" that pointed to
      // "Synth" is set back to "USB Keys".
      if (CompareText(alias->Name.Get(), alias->DeviceName.Get()) != 0) {
        alias->DeviceName = deviceName;
        reassigned = true;
      }
    }
    if (reassigned) FireAliasChangeEvent();
  }
}

// ---- Settings

void TMidiAliasManager::saveToIniFile(TIniFile& ini) const {
  // The pointers are copied so that the lock is free while the MIDI manager is asked about slots;
  // the aliases outlive the copy.
  std::vector<TMidiAlias*> aliases;
  {
    YMutexLock guard(lock_);
    aliases.reserve(static_cast<size_t>(aliases_.getCount()));
    for (int32_t i = 0; i < aliases_.getCount(); ++i) aliases.push_back(aliases_[i]);
  }
  // Saving must not create the MIDI manager. Without one, aliases named like their device are not
  // written.
  MidiManager* midi = MidiManager::IsInstanceAllocated() ? MidiManager::instance() : nullptr;
  int written = 0;
  for (TMidiAlias* alias : aliases) {
    const TAliasType type = alias->Type;
    if (type == aliasNone) continue;
    const std::string deviceName = alias->DeviceName.Get();
    bool write = CompareText(alias->Name.Get(), deviceName) != 0;
    if (!write && midi != nullptr) {
      // An alias named like its device is kept only for a device in use.
      const bool isInput = isInputType(type);
      MidiManagerDev* slot =
          midi->GetDevDescriptor(midi->GetDevIndex(deviceName, isInput), isInput);
      write = slot != nullptr && (slot->IsOpen() || slot->IsPending());
    }
    // The number advances only for entries written, which leaves no gaps; loadFromIniFile stops at
    // the first missing number.
    if (write) alias->saveToIniFile(ini, written++);
  }
  // If five entries were stored and three are written now, this deletes numbers 3 and 4 and stops
  // at 5. Left in place, they would be loaded again as aliases.
  for (int n = written; ini.ValueExists(SECTION_ALIAS, nameKey(n)); ++n) {
    ini.DeleteKey(SECTION_ALIAS, nameKey(n));
    ini.DeleteKey(SECTION_ALIAS, deviceKey(n));
  }
}

void TMidiAliasManager::loadFromIniFile(const TIniFile& ini) {
  for (int n = 0; ini.ValueExists(SECTION_ALIAS, nameKey(n)); ++n) {
    const std::string name = ini.ReadString(SECTION_ALIAS, nameKey(n), "");
    // An empty name ends the whole load, while an unusable name below skips just that entry.
    if (name.empty()) break;
    if (!IsIniSafeMidiName(name)) continue;
    auto loaded = std::make_unique<TMidiAlias>(name, ini, n);
    // Read now because loaded is null once the list has taken the alias. An entry with a malformed
    // device value has type aliasNone.
    const TAliasType type = loaded->Type;
    bool exists;
    {
      YMutexLock guard(lock_);
      exists = indexOfLocked(name, type) >= 0;
      if (!exists) {
        aliases_.add(loaded.get());
        loaded.release();
      }
    }
    // Called outside the lock, which ModifyAlias takes itself. Only an existing match gets here,
    // so loaded still owns its object; the stored spelling of the name replaces the current one.
    if (exists) ModifyAlias(name, type, name, loaded->DeviceName.Get(), true);
  }
  FireAliasChangeEvent();
}

void TMidiAliasManager::DumpAliases() {}
