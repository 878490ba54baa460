/*
 * Creates, wires up and tears down the MIDI device manager, keeps its factories, and turns names,
 * types and descriptors into slot indexes. SetUp starts the device-change notifier, then runs the
 * initializers' hooks around Init. The GetDevIndex lookups first let LazyRefresh read the device
 * list if needed, then search from the last slot down under the refresh lock. A slot whose device
 * or factory goes is marked absent, not removed, so indexes hold until the destructor empties the
 * tables. Small mutexes guard the factories, the initializers and the notifier pointer; they are
 * separate from the refresh lock.
 */
#include "midi/MidiManager.h"

#include <algorithm>

#include "base/UString.h"
#include "base/YLock.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiDevChangeNotifier.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceFactory.h"
#include "midi/MidiDropReport.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiSingletons.h"
#include "primitives/YMutex.h"
#include "sys/SystemString.h"
#include "sys/midi/MidiService.h"

namespace {

// A function-local static is built on first use, so AddInitializer also works when another file's
// static initializer calls it before this file's own statics exist.
YMutex& initializersMutex() {
  static YMutex mutex;
  return mutex;
}

// MidiManagerInitializers: created on first AddInitializer, owned (with its
// initializers) until the manager is deleted.
YList<MidiManagerInitializer*>*& initializerList() {
  // Returned as a reference to the pointer, so that AddInitializer can store a new list and the
  // destructor can reset it. Callers hold initializersMutex while they use it.
  static YList<MidiManagerInitializer*>* list = nullptr;
  return list;
}

// Copies the list so that the hooks run without the mutex: a hook may then call AddInitializer
// without locking the mutex twice. An initializer added during such a loop is not part of that
// loop's copy.
std::vector<MidiManagerInitializer*> initializerSnapshot() {
  YMutexLock lock(initializersMutex());
  std::vector<MidiManagerInitializer*> copy;
  if (YList<MidiManagerInitializer*>* list = initializerList()) {
    for (int32_t i = 0; i < list->getCount(); ++i) copy.push_back((*list)[i]);
  }
  return copy;
}

}  // namespace

// ---- Singleton and set-up

constinit YSingleton<MidiManager> MidiManager::singleton_{&MidiSingletonCreationLock,
                                                          "Cannot re-instanciate MidiManager!"};

// The report gets a reference to a manager still under construction: dropReport_ is declared
// before the slot tables and listener lists, so those do not exist yet while its constructor runs.
MidiManager::MidiManager() : dropReport_(std::make_unique<MidiDropReport>(*this)) {}

void MidiManager::SetUp() {
  {
    auto notifier = std::make_shared<MIDIDevChangeNotifier>(*this);
    YMutexLock lock(notifierMutex_);
    notifier_ = notifier;
  }
  // GetNotifier hands out a counted copy, so the registration runs without notifierMutex_ and the
  // notifier stays alive even if it is taken out meanwhile.
  if (auto notifier = GetNotifier()) notifier->registerNotification();
  // Init takes a snapshot of its own later, so an initializer added by one of these hooks misses
  // OnMidiManagerCreated but still gets OnMidiManagerInited.
  for (MidiManagerInitializer* initializer : initializerSnapshot()) {
    initializer->OnMidiManagerCreated();
  }
  Init();
}

MidiManager* MidiManager::instance() { return singleton_.Get(&MidiSingletons::Create); }

bool MidiManager::IsInstanceAllocated() { return singleton_.IsAllocated(); }

void MidiManager::AddInitializer(MidiManagerInitializer* initializer) {
  if (initializer == nullptr) return;
  YMutexLock lock(initializersMutex());
  YList<MidiManagerInitializer*>*& list = initializerList();
  if (list == nullptr) list = new YList<MidiManagerInitializer*>();
  // The duplicate check matters for ownership: the destructor deletes each entry, so a pointer
  // listed twice would be deleted twice.
  for (int32_t i = 0; i < list->getCount(); ++i) {
    if ((*list)[i] == initializer) return;
  }
  list->add(initializer);
}

void MidiManager::Init() {
  // Set before the listeners are registered and the hooks run, so code called from them already
  // sees IsInited as true.
  inited_.store(true);
  TMidiAliasManager::instance()->AddAliasChangeListener(this);
  TMidiRouter::instance()->AddRouteChangeListener(this);
  for (MidiManagerInitializer* initializer : initializerSnapshot()) {
    initializer->OnMidiManagerInited();
  }
}

MidiManager::~MidiManager() {
  // The report's timer thread calls the control listeners and is there to read the output slots,
  // so it has to end before either is cleared below.
  dropReport_->Stop();
  for (MidiManagerInitializer* initializer : initializerSnapshot()) {
    initializer->OnMidiManagerToBeDeleted();
  }
  {
    // The initializers are deleted only after all of them have had their hook. Resetting the
    // pointer through the reference lets a later AddInitializer start a new list instead of using
    // the freed one.
    YMutexLock lock(initializersMutex());
    YList<MidiManagerInitializer*>*& list = initializerList();
    if (list != nullptr) {
      for (int32_t i = 0; i < list->getCount(); ++i) delete (*list)[i];
      delete list;
      list = nullptr;
    }
  }
  StopDetectingMIDIDeviceChanges();
  // The existence checks let the manager go before or after the alias manager and the router,
  // without asking for an instance that is gone.
  if (TMidiAliasManager::IsInstanceAllocated()) {
    TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
  }
  if (TMidiRouter::IsInstanceAllocated()) {
    TMidiRouter::instance()->RemoveRouteChangeListener(this);
  }
  // The device objects go with their slots; no send or receive runs now.
  inputs_.clear();
  outputs_.clear();
  devListListeners_.Clear();
  controlListeners_.Clear();
  singleton_.Retire(this);
  // The client goes last, after the device objects have gone with their slots. The exchange takes
  // the value out in one step, so it is disposed of once.
  if (const uint32_t client = client_.exchange(0); client != 0) sys::MIDIClientDispose(client);
}

std::vector<MidiDeviceFactory*> MidiManager::FactorySnapshot() {
  YMutexLock lock(factoriesMutex_);
  std::vector<MidiDeviceFactory*> copy;
  for (int32_t i = 0; i < factories_.getCount(); ++i) copy.push_back(factories_[i]);
  return copy;
}

void MidiManager::AddFactory(MidiDeviceFactory* factory, bool refresh) {
  if (factory == nullptr) return;
  {
    ScopedYLock hold(refreshLock_);
    YMutexLock lock(factoriesMutex_);
    // Looking for duplicates before checking the limit means that adding a registered factory
    // again to a full list is ignored and does not throw. The limit is also the size of the two
    // cached-count arrays.
    for (int32_t i = 0; i < factories_.getCount(); ++i) {
      if (factories_[i] == factory) return;
    }
    if (factories_.getCount() >= kMaxFactories) {
      throw Exception("Too many MIDI device factories");
    }
    factories_.add(factory);
    factory->SetErrorListener(this);
  }
  // Runs after the block above has let go of the refresh lock. The lock is re-entrant, so an outer
  // hold would last through the refresh and the list listeners would be told with it held.
  if (refresh && !IsSuspended()) {
    RefreshDevList(false, true);
  } else {
    // Makes the next lookup that calls LazyRefresh do a forced refresh, once the manager is not
    // suspended.
    listRead_.store(false);
  }
}

void MidiManager::RemoveFactory(MidiDeviceFactory* factory, bool notify) {
  bool changed = false;
  {
    // Waits for a running refresh, which may be using the factory.
    ScopedYLock hold(refreshLock_);
    {
      YMutexLock lock(factoriesMutex_);
      for (int32_t i = 0; i < factories_.getCount(); ++i) {
        if (factories_[i] == factory) {
          factories_.remove(i);
          break;
        }
      }
    }
    // Matches slots by the factory their descriptor names, whether or not the factory was found in
    // the list. Slots already absent do not count as a change, so removing a factory without
    // present devices tells no one.
    auto vanish = [&](MidiManagerDev* slot) {
      if (slot->GetDescriptor()->GetFactory() == factory && slot->Exists()) {
        slot->SetExists(false);
        changed = true;
      }
    };
    for (int32_t i = 0; i < inputs_.getCount(); ++i) vanish(inputs_[i]);
    for (int32_t i = 0; i < outputs_.getCount(); ++i) vanish(outputs_[i]);
  }
  // Outside the block, so the listeners are called without the refresh lock.
  if (changed && notify) NotifyDevListChanged();
}

MidiDeviceFactory* MidiManager::GetFactory(uint32_t typeCode) {
  YMutexLock lock(factoriesMutex_);
  for (int32_t i = factories_.getCount() - 1; i >= 0; --i) {
    if (factories_[i]->GetType() == typeCode) return factories_[i];
  }
  return nullptr;
}

int MidiManager::GetFactoryIndex(uint32_t typeCode) {
  YMutexLock lock(factoriesMutex_);
  for (int32_t i = factories_.getCount() - 1; i >= 0; --i) {
    if (factories_[i]->GetType() == typeCode) return i;
  }
  return -1;
}

void MidiManager::ClearFactoryCaches() {
  YMutexLock lock(factoriesMutex_);
  for (int32_t i = 0; i < factories_.getCount(); ++i) factories_[i]->SetCacheTimeStamp(0);
}

// ---- Slots and lookups

void MidiManager::LazyRefresh() {
  if (!listRead_.load() && !IsSuspended()) RefreshDevList(true, true);
}

// Does not look at Exists, so the slot of an absent device is found too. With equal names in slots
// 0 and 3 the result is 3.
template <typename Slot>
int MidiManager::FindByName(const YSlotTable<Slot>& slots, const std::string& name) {
  ScopedYLock hold(refreshLock_);
  for (int32_t i = slots.getCount() - 1; i >= 0; --i) {
    if (CompareText(slots[i]->GetName(), name) == 0) return i;
  }
  return -1;
}

template <typename Slot>
int MidiManager::FindByNameAndType(YSlotTable<Slot>& slots, const std::string& name,
                                   uint32_t typeCode, bool create) {
  // Held from the search to the append, so two threads asking for the same missing name cannot
  // both create a slot for it.
  ScopedYLock hold(refreshLock_);
  for (int32_t i = slots.getCount() - 1; i >= 0; --i) {
    Slot* slot = slots[i];
    if (slot->GetType() == typeCode && CompareText(slot->GetName(), name) == 0) return i;
    TMidiDeviceBase* device = slot->GetDevice();
    if (slot->GetType() == kMidiTypeVirtual && device != nullptr &&
        device->GetDescriptor()->GetType() == typeCode &&
        CompareText(device->GetName(), name) == 0) {
      return i;
    }
  }
  if (!create || name.empty()) return -1;
  // Read before the append, so the count is the position the new slot will take: with 4 slots the
  // new one gets index 4.
  const int32_t index = slots.getCount();
  AppendSlot(slots, new Slot(typeCode, name, index, this));
  return index;
}

template <typename Slot>
int MidiManager::FindByDescriptor(const YSlotTable<Slot>& slots,
                                  const MidiDeviceDescriptor* descriptor) {
  ScopedYLock hold(refreshLock_);
  for (int32_t i = slots.getCount() - 1; i >= 0; --i) {
    if (slots[i]->GetDescriptor()->Matches(descriptor)) return i;
  }
  return -1;
}

void MidiManager::GetDeviceNames(bool isInput, bool openOnly, TStringList& names) {
  ScopedYLock hold(refreshLock_);
  const int32_t count = isInput ? inputs_.getCount() : outputs_.getCount();
  for (int32_t i = 0; i < count; ++i) {
    // The cast gives both branches a common type; pointers to the two slot classes would not
    // convert to each other.
    const MidiManagerDev* slot =
        isInput ? static_cast<const MidiManagerDev*>(inputs_[i]) : outputs_[i];
    const bool shown = slot->Exists() && (!openOnly || slot->IsOpen() || slot->IsPending());
    names.Add(shown ? slot->GetName() : std::string());
  }
}

std::vector<uint64_t> MidiManager::GetDroppedOutCounts() const {
  std::vector<uint64_t> counts;
  GetDroppedOutCounts(counts);
  return counts;
}

void MidiManager::GetDroppedOutCounts(std::vector<uint64_t>& counts) const {
  // The count is read once, so an output added during the loop is left for the next call.
  counts.resize(static_cast<std::size_t>(outputs_.getCount()));
  for (std::size_t i = 0; i < counts.size(); ++i) {
    counts[i] = outputs_[static_cast<int32_t>(i)]->GetDroppedCount();
  }
}

std::string MidiManager::GetOutputName(int index) {
  ScopedYLock hold(refreshLock_);
  const MMDevOut* slot = outputs_[index];
  return slot != nullptr ? slot->GetName() : std::string();
}

int MidiManager::GetInDevIndexByName(const std::string& name) { return FindByName(inputs_, name); }

int MidiManager::GetOutDevIndexByName(const std::string& name) {
  return FindByName(outputs_, name);
}

int MidiManager::GetInDevIndexByName(const std::string& name, uint32_t typeCode, bool create) {
  return FindByNameAndType(inputs_, name, typeCode, create);
}

int MidiManager::GetOutDevIndexByName(const std::string& name, uint32_t typeCode, bool create) {
  return FindByNameAndType(outputs_, name, typeCode, create);
}

int MidiManager::GetDevCount(bool isInput) {
  LazyRefresh();
  return isInput ? inputs_.getCount() : outputs_.getCount();
}

MidiManagerDev* MidiManager::GetDevDescriptor(int index, bool isInput) {
  LazyRefresh();
  if (isInput) return inputs_[index];
  return outputs_[index];
}

bool MidiManager::GetDevDescriptor(int index, bool isInput, MidiManagerDev*& slot) {
  slot = GetDevDescriptor(index, isInput);
  return slot != nullptr;
}

MidiManagerDev* MidiManager::GetDevDescriptor(const std::string& name, bool isInput) {
  // A name that is not found gives -1, which is out of range for the table and so ends as null.
  return GetDevDescriptor(GetDevIndex(name, isInput), isInput);
}

int MidiManager::GetDevIndex(const std::string& name, bool isInput) {
  // The refresh comes before the search because it can fill the still empty tables.
  LazyRefresh();
  return isInput ? GetInDevIndexByName(name) : GetOutDevIndexByName(name);
}

int MidiManager::GetDevIndex(const std::string& name, bool isInput, uint32_t typeCode,
                             bool create) {
  LazyRefresh();
  return isInput ? GetInDevIndexByName(name, typeCode, create)
                 : GetOutDevIndexByName(name, typeCode, create);
}

int MidiManager::GetDevIndexByDescriptor(bool isInput, const MidiDeviceDescriptor* descriptor) {
  LazyRefresh();
  return isInput ? FindByDescriptor(inputs_, descriptor) : FindByDescriptor(outputs_, descriptor);
}

int MidiManager::GetDevIndexByInterfaceName(const std::string& name, bool isInput) {
  LazyRefresh();
  auto find = [&](const auto& slots) {
    ScopedYLock hold(refreshLock_);
    for (int32_t i = slots.getCount() - 1; i >= 0; --i) {
      if (CompareText(slots[i]->GetDescriptor()->GetInterfaceId(), name) == 0) return i;
    }
    return -1;
  };
  return isInput ? find(inputs_) : find(outputs_);
}

// Can be lower than GetDevCount, which counts absent devices too: 5 slots with 2 absent give 3
// here. It is therefore no bound for a loop over indexes.
int MidiManager::GetExistingDevCount(bool isInput) {
  LazyRefresh();
  auto count = [](const auto& slots) {
    int n = 0;
    for (int32_t i = 0; i < slots.getCount(); ++i) n += slots[i]->Exists() ? 1 : 0;
    return n;
  };
  return isInput ? count(inputs_) : count(outputs_);
}

void MidiManager::debugPrintDeviceList() {}

int MidiManager::GetNumberOfOpenedDevices() {
  // Under the refresh lock: a refresh replaces device objects.
  ScopedYLock hold(refreshLock_);
  auto count = [](const auto& slots) {
    int n = 0;
    for (int32_t i = 0; i < slots.getCount(); ++i) {
      // The conditional operator binds more loosely than &&, so 1 is added only when both tests
      // hold.
      n += slots[i]->Exists() && slots[i]->IsOpen() ? 1 : 0;
    }
    return n;
  };
  return count(inputs_) + count(outputs_);
}

TMidiInputBase* MidiManager::GetMidiInputByIndex(int index) {
  MMDevIn* slot = inputs_[index];
  if (slot == nullptr) throw Exception("Illegal MIDI IN ID!");
  return slot->GetInput();
}

TMidiOutputBase* MidiManager::GetMidiOutputByIndex(int index) {
  MMDevOut* slot = outputs_[index];
  if (slot == nullptr) throw Exception("Illegal MIDI OUT ID!");
  return slot->GetOutput();
}

// ---- State and listeners

void MidiManager::SetSuspended(bool suspended) {
  // The exchange stores the new state and reveals the old one, so a call that changes nothing
  // stops here and of several threads leaving suspension only one goes on to refresh.
  if (suspended_.exchange(suspended) == suspended) return;
  if (suspended) return;
  if (!serviceStartTold_.exchange(true)) TellServiceStart();
  RefreshDevList(false, true);
}

void MidiManager::TellServiceStart() { TellServiceReport(sys::MIDIGetServiceStartReport()); }

void MidiManager::TellServiceReport(const sys::MIDIServiceReport& report) {
  if (report.text.empty()) return;
  controlListeners_.ForEachReverse([&](MidiManagerDeviceControlListener* listener) {
    if (report.isError) listener->OnMidiErrorMessage(-1, 0, report.text);
    listener->OnMidiStringMessage(-1, 0, report.text);
  });
}

void MidiManager::AddDevListChangeListener(TMidiDeviceListListener* listener) {
  devListListeners_.Add(listener);
}

void MidiManager::RemoveDevListChangeListener(TMidiDeviceListListener* listener) {
  devListListeners_.Remove(listener);
}

void MidiManager::FireDevListChangeEvent() { NotifyDevListChanged(); }

void MidiManager::NotifyDevListChanged() {
  devListListeners_.ForEach(
      [](TMidiDeviceListListener* listener) { listener->OnMidiDeviceListChanged(); });
}

void MidiManager::AddDeviceControlListener(MidiManagerDeviceControlListener* listener) {
  controlListeners_.Add(listener);
}

void MidiManager::RemoveDeviceControlListener(MidiManagerDeviceControlListener* listener) {
  controlListeners_.Remove(listener);
}

void MidiManager::SetMidiDataListener(MidiManagerDataListener* listener) {
  // The pointer is swapped first, then the call waits for the read sections that may still hold
  // the old one; later sections load the new pointer. Setting the same listener again skips the
  // wait.
  if (dataListener_.exchange(listener) != listener) domain_.Synchronize();
}

void MidiManager::SetMidiThruListener(MidiManagerThruListener* listener) {
  if (thruListener_.exchange(listener) != listener) domain_.Synchronize();
}

void MidiManager::AddInDeviceFilter(MidiInDeviceFilter* filter) { inFilters_.Add(filter); }

void MidiManager::RemoveInDeviceFilter(MidiInDeviceFilter* filter) { inFilters_.Remove(filter); }

void MidiManager::AddOutDeviceFilter(MidiOutDeviceFilter* filter) { outFilters_.Add(filter); }

void MidiManager::RemoveOutDeviceFilter(MidiOutDeviceFilter* filter) { outFilters_.Remove(filter); }

// Takes no lock: threads may each create a client at the same time, but only the first one stored
// is kept and shared.
uint32_t MidiManager::getSharedMIDIClientRef() {
  uint32_t client = client_.load();
  if (client != 0) return client;
  sys::SystemStringRef name = sys::StringCreateWithBytes("Yelo's MIDI", sys::StringEncoding::ASCII);
  sys::MIDIClientRef created = 0;
  const sys::MIDIStatus status = sys::MIDIClientCreate(name, nullptr, nullptr, &created);
  sys::StringRelease(name);
  // The creation failed here, but another thread may have stored a client meanwhile, so the field
  // is read again before 0 is returned.
  if (status != sys::kMidiOk || created == 0) return client_.load();
  uint32_t expected = 0;
  // Stores the client only if the field is still 0. On failure the call writes the field's current
  // value into expected, which is why expected is the client to return.
  if (!client_.compare_exchange_strong(expected, created)) {
    // Another thread stored a client first; that one is shared.
    sys::MIDIClientDispose(created);
    return expected;
  }
  return created;
}

bool MidiManager::isDetectingMIDIDeviceChanges() {
  std::shared_ptr<MIDIDevChangeNotifier> notifier = GetNotifier();
  return notifier != nullptr && notifier->IsRegistered();
}

std::shared_ptr<MIDIDevChangeNotifier> MidiManager::GetNotifier() {
  YMutexLock lock(notifierMutex_);
  return notifier_;
}

void MidiManager::StopDetectingMIDIDeviceChanges() {
  std::shared_ptr<MIDIDevChangeNotifier> notifier;
  {
    YMutexLock lock(notifierMutex_);
    // The swap empties the field under the mutex, so of two callers only one gets the notifier and
    // stops it; the other finds null. From here on GetNotifier returns null.
    notifier.swap(notifier_);
  }
  // Stopped here; a notice callback in progress may hold the last reference.
  if (notifier) notifier->Stop();
}

// The time code in this name and in EnableInTimeCode is the slot's timing-clock flag.
int MidiManager::IsInTimeCodeEnabled(int index) {
  MMDevIn* slot = inputs_[index];
  return slot != nullptr && slot->GetTimingClock() ? 1 : 0;
}

int MidiManager::IsInActiveSensingEnabled(int index) {
  MMDevIn* slot = inputs_[index];
  return slot != nullptr && slot->GetActiveSensing() ? 1 : 0;
}

void MidiManager::EnableInTimeCode(int index, bool pass) {
  if (MMDevIn* slot = inputs_[index]) slot->SetTimingClock(pass);
}

void MidiManager::EnableInActiveSensing(int index, bool pass) {
  if (MMDevIn* slot = inputs_[index]) slot->SetActiveSensing(pass);
}

// ---- Virtual-port names

std::string RemoveManufacturerName(const std::string& name) {
  const std::string suffix =
      MidiMacFactory::GetNameManufacturerSuffix(kMidiVirtualPortManufacturer);
  if (suffix.empty()) return name;
  const size_t at = name.find(suffix);
  if (at == std::string::npos) return name;
  // Joins what stands before and after the suffix, so text behind it survives: with the suffix "
  // (Yelo)", "Synth (Yelo) 2" is cut at 5 and 12 and becomes "Synth 2".
  return name.substr(0, at) + name.substr(at + suffix.size());
}

std::string RemoveVistaPrefix(const std::string& name) {
  size_t start = 0;
  // "2- USB Keys" becomes "USB Keys". Digits that belong to the name go as well, so "808 Drum"
  // becomes "Drum", and a name made only of such characters becomes empty.
  while (start < name.size() &&
         (name[start] == ' ' || name[start] == '-' || (name[start] >= '0' && name[start] <= '9'))) {
    ++start;
  }
  return name.substr(start);
}

bool IsInListOfVirtualPorts(const std::string& name, const TStringList& names) {
  // Only the name is stripped, not the lines of the list, so the list has to hold the port names
  // without the suffix.
  return names.IndexOf(RemoveManufacturerName(name)) >= 0;
}
