// The device-list refresh of MidiManager: the passes under the refresh lock,
// the reconciliation of each factory's devices with the slots, the sweep that
// opens and closes, and the re-resolution of aliases and thru lists.
#include <set>

#include "base/YLock.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceFactory.h"
#include "midi/MidiManager.h"

int MidiManager::RefreshDevList(bool force, bool notify) {
  const bool wasRead = listRead_.exchange(true);
  const bool forced = force || !wasRead;
  int result = forced ? 1 : 0;
  {
    ScopedYLock hold(refreshLock_);
    if (refreshing_.load()) {
      // Asked on the refreshing thread itself while a pass runs.
      refreshAgain_.store(true);
      return 0;
    }
    refreshing_.store(true);
    // Cleared before the lock is left, also when a pass throws, so that a
    // request that gets the lock next runs a refresh of its own instead of
    // being dropped.
    struct EndRefresh {
      std::atomic<bool>& refreshing;
      ~EndRefresh() { refreshing.store(false); }
    } endRefresh{refreshing_};
    RefreshPasses(forced, result);
  }
  if (result == 1 && notify) NotifyDevListChanged();
  return result;
}

void MidiManager::RefreshPasses(bool forced, int& result) {
  do {
    refreshAgain_.store(false);
    const std::vector<MidiDeviceFactory*> factories = FactorySnapshot();
    TStringList inputNames;
    TStringList outputNames;
    for (auto it = factories.rbegin(); it != factories.rend(); ++it) {
      if ((*it)->GetType() != kMidiTypeVirtual) continue;
      (*it)->GetPublicDeviceNameList(true, inputNames);
      (*it)->GetPublicDeviceNameList(false, outputNames);
      break;
    }
    if (refreshAgain_.load()) return;
    for (size_t position = 0; position < factories.size(); ++position) {
      MidiDeviceFactory* factory = factories[position];
      const int at = static_cast<int>(position);
      if (RefreshDevListPerFactory(factory, at, false, forced, inputNames)) result = 1;
      if (refreshAgain_.load()) continue;
      if (RefreshDevListPerFactory(factory, at, true, forced, outputNames)) result = 1;
    }
    SweepDirection(outputs_, false, result);
    SweepDirection(inputs_, true, result);
    if (!refreshAgain_.load() && result == 1) OnMidiAliasListChanged();
  } while (refreshAgain_.load());
}

bool MidiManager::RefreshDevListPerFactory(MidiDeviceFactory* factory, int position, bool isInput,
                                           bool forced, const TStringList& virtualPortNames) {
  return isInput ? Reconcile(inputs_, factory, position, true, forced, virtualPortNames)
                 : Reconcile(outputs_, factory, position, false, forced, virtualPortNames);
}

template <typename Slot>
bool MidiManager::Reconcile(YSlotTable<Slot>& slots, MidiDeviceFactory* factory, int position,
                            bool isInput, bool forced, const TStringList& virtualPortNames) {
  const uint32_t type = factory->GetType();
  const int32_t count = factory->GetNumDevs(isInput);
  int32_t& cached = (isInput ? cachedInCounts_ : cachedOutCounts_)[position];
  if (!forced && count == cached) {
    for (int32_t i = 0; i < slots.getCount(); ++i) {
      if (slots[i]->GetType() == type) slots[i]->SetSeen(slots[i]->Exists());
    }
    return false;
  }
  cached = count;
  for (int32_t i = 0; i < slots.getCount(); ++i) {
    if (slots[i]->GetType() == type) slots[i]->SetSeen(false);
  }
  YOwnedList<MidiDeviceDescriptor*> devices;
  factory->GetDeviceList(isInput, devices);
  if (refreshAgain_.load()) return false;

  bool changed = false;
  std::vector<MMDevTransfer> transfers;
  for (int32_t d = 0; d < devices.getCount(); ++d) {
    const MidiDeviceDescriptor* device = devices[d];
    if (device == nullptr) continue;
    const std::string name = device->GetName();
    // The library's own virtual ports as the MIDI service lists them: they
    // are served by the virtual-port factory.
    if (type == kMidiTypeCoreMidi && IsInListOfVirtualPorts(name, virtualPortNames)) continue;

    int nameIndex = isInput ? GetInDevIndexByName(name) : GetOutDevIndexByName(name);
    const int identityIndex = GetDevIndexByDescriptor(isInput, device);
    Slot* slot = slots[nameIndex];
    if (slot != nullptr && slot->GetType() != type) {
      if (slot->Exists()) {
        slot = nullptr;
      } else {
        slot->SetDescriptor(device);
      }
    }
    if (slot == nullptr) {
      nameIndex = slots.getCount();
      slot = new Slot(device, nameIndex, this);
      AppendSlot(slots, slot);
    }
    slot->SetSeen(true);
    if (!slot->Exists()) {
      slot->SetExists(true);
      changed = true;
    }
    if (identityIndex >= 0 && identityIndex != nameIndex) {
      Slot* from = slots[identityIndex];
      transfers.push_back(MMDevTransfer{identityIndex, nameIndex, from->DetachDevice()});
      from->InvalidateDescriptorIdentity();
      changed = true;
    }
    slot->SetDescriptor(device);
    if (changed && slot->IsOpen()) {
      slot->CloseDeviceQuietly();
      slot->SetPending(true);
    }
  }
  devices.clear();
  for (const MMDevTransfer& transfer : transfers) {
    slots[transfer.toIndex]->ReplaceDevice(transfer.device);
  }
  return changed;
}

template <typename Slot>
void MidiManager::SweepDirection(YSlotTable<Slot>& slots, bool isInput, int& result) {
  for (int32_t i = 0; i < slots.getCount(); ++i) {
    Slot* slot = slots[i];
    if (!slot->IsSeen() && slot->Exists()) {
      slot->SetExists(false);
      result = 1;
    }
    if (!slot->Exists() && slot->IsOpen()) {
      Close(i, isInput, false, true);
      slot->SetPending(true);
    } else if (slot->Exists() && slot->IsPending() && !slot->IsOpen()) {
      Open(i, isInput, false);
    }
  }
}

void MidiManager::OnMidiAliasListChanged() {
  ScopedYLock hold(refreshLock_);
  // Every present slot gives the aliases naming it its index first; only
  // then do the aliases that no present slot names lose theirs. Clearing
  // every alias first would leave a moment in which a send on another
  // thread (a translation in the JACK cycle) skips an alias that stays
  // where it was, and its message would be lost.
  std::set<const TMidiAlias*> named;
  auto rebuild = [&named](MidiManagerDev* slot) {
    slot->RebuildAliasList();
    if (!slot->Exists()) return;
    const TMidiAliasList& aliases = slot->GetAliasList();
    for (int32_t i = 0; i < aliases.getCount(); ++i) named.insert(aliases[i]);
  };
  for (int32_t i = 0; i < inputs_.getCount(); ++i) rebuild(inputs_[i]);
  for (int32_t i = 0; i < outputs_.getCount(); ++i) rebuild(outputs_[i]);
  if (TMidiAliasManager::IsInstanceAllocated()) {
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    for (int32_t i = 0; i < aliases->GetCount(); ++i) {
      TMidiAlias* alias = aliases->GetAlias(i);
      if (alias == nullptr || named.contains(alias)) continue;
      const TAliasType type = alias->Type;
      if (type != aliasMidiIn && type != aliasMidiOut) continue;
      alias->UserID = -1;
      alias->DeviceType = 0;
    }
  }
  OnMidiRouteListChanged();
}

void MidiManager::OnMidiRouteListChanged() {
  ScopedYLock hold(refreshLock_);
  for (int32_t i = inputs_.getCount() - 1; i >= 0; --i) inputs_[i]->RebuildThruList();
}
