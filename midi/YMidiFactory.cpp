/*
 * Turns the ports of the virtual-port library into device descriptors and devices for the MIDI
 * manager, and keeps numbered aliases in step with them. A listing runs from recreateCache through
 * CreateDescriptor to GetPublicNameByID, whose empty result means the port is left out. The alias
 * code works from the cached device list and runs again on each device-list notice while the
 * factory is registered as listener. The base port ID and the alias base name share one lock, held
 * just for a copy or an assignment and released before any manager is called.
 */
#include "midi/YMidiFactory.h"

#include "base/Exception.h"
#include "base/ProcessSingleton.h"
#include "base/UString.h"
#include "midi/MidiAliasManager.h"
#include "midi/YMidiDevices.h"
#include "midi/YMidiPorts.h"

namespace {

YRecursiveMutex& creationLock() {
  static YRecursiveMutex lock;
  return lock;
}

// Takes the lock function, not the lock, so that the object can be initialised at compile time and
// is ready for static constructors of other files.
constinit YSingleton<YMIDIFactory> g_singleton{&creationLock,
                                               "Cannot re-instanciate YMIDIFactory!"};

// Assigning and removing both find an alias by this text alone: "Yelo Virtual Port" and 3 give
// "Yelo Virtual Port 3".
std::string genericAliasName(const std::string& baseName, int32_t number) {
  return baseName + " " + std::to_string(number);
}

// Ends an alias-manager update batch however the update is left.
class AliasUpdateBatch {
 public:
  explicit AliasUpdateBatch(TMidiAliasManager* aliases) : aliases_(aliases) {
    aliases_->BeginUpdate();
  }
  ~AliasUpdateBatch() { aliases_->EndUpdate(); }
  // A copy would call EndUpdate a second time for a single BeginUpdate.
  AliasUpdateBatch(const AliasUpdateBatch&) = delete;
  AliasUpdateBatch& operator=(const AliasUpdateBatch&) = delete;

 private:
  TMidiAliasManager* aliases_;
};

}  // namespace

// ---- Singleton

YMIDIFactory* YMIDIFactory::instance() {
  return g_singleton.Get([] {
    g_singleton.Constructed(new YMIDIFactory());
    g_singleton.Publish();
  });
}

bool YMIDIFactory::IsInstanceAllocated() { return g_singleton.IsAllocated(); }

// Asks for the current object instead of calling instance(), so the question does not create a
// factory.
std::wstring YMIDIFactory::CurrentBasePortID() {
  // Under the creation lock, which the destructor takes before the factory
  // goes.
  YRecursiveMutexLock hold(g_singleton.CreationLock());
  const YMIDIFactory* factory = g_singleton.CurrentObjectLocked();
  return factory != nullptr ? factory->GetBasePortID() : std::wstring();
}

YMIDIFactory::~YMIDIFactory() {
  // Comes first, while the members are still whole: CurrentBasePortID may be reading the base ID
  // through the singleton until then.
  g_singleton.Retire(this);
  if (MidiManager::IsInstanceAllocated()) {
    MidiManager* manager = MidiManager::instance();
    manager->RemoveFactory(this, false);
    manager->RemoveDevListChangeListener(this);
  }
}

// ---- Listing

int32_t YMIDIFactory::GetNumDevs(bool /*input*/) { return ymidilib::YMIDI_GetPortCount(); }

uint32_t YMIDIFactory::GetType() const { return kMidiTypeVirtual; }

std::string YMIDIFactory::GetTypeName(bool input) const {
  return input ? "YMIDI Input" : "YMIDI Output";
}

TMidiDeviceBase* YMIDIFactory::CreateDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return nullptr;
  if (descriptor->IsInput()) return new TVMidiInput(*descriptor);
  return new TVMidiOutput(*descriptor);
}

void YMIDIFactory::recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) {
  list.clear();
  const int32_t count = ymidilib::YMIDI_GetPortCount();
  for (int32_t i = 0; i < count; ++i) {
    // The descriptor carries the port index, not its place in the list: if port 1 of 3 is left
    // out, the list holds two descriptors with indexes 0 and 2. A port removed since the count was
    // read makes the last index invalid, which gives null here.
    if (MidiDeviceDescriptor* descriptor = CreateDescriptor(input, i)) list.add(descriptor);
  }
}

MidiDeviceDescriptor* YMIDIFactory::CreateDescriptor(bool input, int32_t index) {
  std::wstring id;
  std::string serial;
  const std::string publicName = GetPublicNameByID(input, index, &id, &serial);
  if (publicName.empty()) return nullptr;
  return new MidiDeviceDescriptor(this, input, index,
                                  GetInternalNameFromPublicName(input, publicName), serial,
                                  StringFrom(id.c_str()), publicName);
}

std::string YMIDIFactory::GetPublicNameByID(bool input, int32_t index, std::wstring* id,
                                            std::string* serial) {
  ymidilib::YMIDI_PORT_INFO* record = nullptr;
  if (ymidilib::YMIDI_GetPortInfo(index, &record) != ymidilib::kYMIDINoError) return "";
  // Frees the record on every return below. Its texts lie in the same block, so the ID, serial and
  // name are copied out before the end.
  const ymidilib::ref_PYMIDI_PORT_INFO info(record);
  if (!YMIDI_IsInfoValid(input, record)) return "";
  if (id != nullptr) *id = record->ID;
  if (serial != nullptr) *serial = Format("%08X", static_cast<unsigned int>(record->serial));
  return StringFrom(input ? record->outName : record->inName);
}

std::string YMIDIFactory::GetInternalNameFromPublicName(bool input, const std::string& publicName) {
  std::string name =
      input ? RemoveVirtualOutputPrefix(publicName) : RemoveVirtualInputPrefix(publicName);
  const std::string suffix =
      input ? GetYMIDI_VirtualInputPortNameSuffix() : GetYMIDI_VirtualOutputPortNameSuffix();
  // "To Synth" as an input becomes "Synth" and then "Synth Virtual In"; a name that ends with the
  // suffix already is kept.
  if (!suffix.empty() && !StrEndsWith(name, suffix, false)) name += " " + suffix;
  return name;
}

// ---- Base port ID

void YMIDIFactory::SetBasePortID(const std::string& id) { SetBasePortID(WStringFrom(id)); }

void YMIDIFactory::SetBasePortID(const std::wstring& id) {
  // Cleaned on a copy before the lock is taken, so the lock covers just the move.
  std::wstring cleaned = id;
  MakeValidPortID(cleaned);
  YMutexLock hold(textMutex_);
  basePortID_ = std::move(cleaned);
}

std::wstring YMIDIFactory::GetBasePortID() const {
  YMutexLock hold(textMutex_);
  return basePortID_;
}

void InitMidiManagerVirtualPortID(const std::string& id) {
  YMIDIFactory::instance()->SetBasePortID(id);
}

// ---- Generic aliases

void YMIDIFactory::setGenericAliasBaseName(const std::string& name) {
  if (getGenericAliasBaseName() == name) return;
  // The old aliases can be found only through the old base name, so they are removed before it is
  // replaced.
  if (isMaintainingGenericAliases()) updateGenericAliases(false);
  {
    // Released before the next update, which reads the name through getGenericAliasBaseName and so
    // takes the same lock.
    YMutexLock hold(textMutex_);
    genericAliasBaseName_ = name;
  }
  if (isMaintainingGenericAliases()) updateGenericAliases(true);
}

std::string YMIDIFactory::getGenericAliasBaseName() const {
  YMutexLock hold(textMutex_);
  return genericAliasBaseName_;
}

void YMIDIFactory::setMaintainingGenericAliases(bool maintain) {
  // Exchange and comparison are one step: of two threads setting the same new value, one goes on.
  if (maintaining_.exchange(maintain) == maintain) return;
  // The flag stays changed even when this returns; OnMidiManagerInited reads it later to register
  // the listener.
  if (!MidiManager::IsInstanceAllocated() || !TMidiAliasManager::IsInstanceAllocated()) return;
  updateGenericAliases(maintain);
  if (maintain) {
    MidiManager::instance()->AddDevListChangeListener(this);
  } else {
    MidiManager::instance()->RemoveDevListChangeListener(this);
  }
}

void YMIDIFactory::updateGenericAliases(bool assign) {
  if (!TMidiAliasManager::IsInstanceAllocated()) return;
  const std::string baseName = getGenericAliasBaseName();
  const AliasUpdateBatch batch(TMidiAliasManager::instance());
  updateGenericAliasesOf(false, assign, baseName);
  updateGenericAliasesOf(true, assign, baseName);
}

void YMIDIFactory::updateGenericAliasesOf(bool input, bool assign, const std::string& baseName) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  const TAliasType type = input ? aliasMidiIn : aliasMidiOut;
  int32_t next = 1;
  if (assign) {
    // Copies of the cached descriptors: another thread may rebuild the cache
    // meanwhile.
    YOwnedList<MidiDeviceDescriptor*> devices;
    GetDeviceList(input, devices);
    const int32_t count = GetNumDevs(input);
    // Ports that were left out have no descriptor, so the list can be shorter than the port count.
    // The alias number follows the place in the list.
    for (int32_t j = 0; j < count && j < devices.getCount(); ++j) {
      if (devices[j] == nullptr) continue;
      const std::string name = genericAliasName(baseName, j + 1);
      aliases->ModifyAlias(name, type, name, devices[j]->GetName(), true);
    }
    // With 3 ports the removal starts at number 4; without assign it starts at 1 and clears the
    // whole run.
    next = count + 1;
  }
  for (int32_t number = next;; ++number) {
    // Looked up by name in each round, so the loop does not depend on what a removal does to the
    // positions. The first missing number ends it.
    const int32_t index = aliases->IndexOf(genericAliasName(baseName, number), type);
    if (index < 0) break;
    aliases->RemoveAlias(index);
  }
}

void YMIDIFactory::OnMidiDeviceListChanged() {
  // The flag is read when the notice arrives, so a late notice after maintaining was switched off
  // removes the aliases instead of restoring them.
  updateGenericAliases(isMaintainingGenericAliases());
}

// ---- Initializer

void YMIDI_MMInit::OnMidiManagerInited() {
  YMIDIFactory* factory = YMIDIFactory::instance();
  MidiManager* manager = MidiManager::instance();
  manager->AddFactory(factory, false);
  // The flag is set from the start, but a listener can be registered only once there is a manager.
  if (factory->isMaintainingGenericAliases()) manager->AddDevListChangeListener(factory);
}
