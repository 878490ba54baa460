#include "midi/MidiMacFactory.h"

#include <string>
#include <vector>

#include "base/Exception.h"
#include "base/ProcessSingleton.h"
#include "base/UString.h"
#include "midi/MidiMac.h"
#include "midi/MidiMacPort.h"
#include "primitives/YMutex.h"
#include "sys/midi/MidiService.h"

namespace {

YRecursiveMutex& creationLock() {
  static YRecursiveMutex lock;
  return lock;
}

constinit YSingleton<MidiMacFactory> g_singleton{&creationLock,
                                                 "Cannot re-instanciate MidiMacFactory!"};

// A unique id as 8 upper-case hexadecimal digits; empty for 0 and -1.
std::string uniqueIdText(int32_t id) {
  if (id == 0 || id == -1) return "";
  return Format("%08X", static_cast<unsigned int>(id));
}

// The unique id of an object; 0 when it cannot be read (also for none).
int32_t uniqueIdOf(sys::MIDIObjectRef object) {
  return GetMidiIntegerProperty(object, sys::MidiProperty::kUniqueId, 0);
}

// What a descriptor of an endpoint holds of it.
struct EndpointIdentity {
  std::string name;
  std::string serialId;
  std::string interfaceId;
};

EndpointIdentity identityOf(sys::MIDIEndpointRef endpoint) {
  EndpointIdentity identity;
  const std::string manufacturer =
      GetMidiStringProperty(endpoint, sys::MidiProperty::kManufacturer);
  identity.name = GetMidiStringProperty(endpoint, sys::MidiProperty::kName);
  const std::string model = GetMidiStringProperty(endpoint, sys::MidiProperty::kModel);
  if (!model.empty() && !StrContains(model, identity.name)) {
    identity.name = model + " : " + identity.name;
  }
  if (!manufacturer.empty() && !StrContains(manufacturer, identity.name)) {
    identity.name += MidiMacFactory::GetNameManufacturerSuffix(manufacturer);
  }

  sys::MIDIEntityRef entity = 0;
  sys::MIDIDeviceRef device = 0;
  if (sys::MIDIEndpointGetEntity(endpoint, &entity) != sys::kMidiOk) entity = 0;
  if (entity != 0 && sys::MIDIEntityGetDevice(entity, &device) != sys::kMidiOk) device = 0;
  identity.serialId = entity != 0 ? uniqueIdText(uniqueIdOf(entity)) : "";
  identity.interfaceId = device != 0 ? uniqueIdText(uniqueIdOf(device)) : "";
  return identity;
}

sys::MIDIEndpointRef endpointAt(bool input, int32_t index) {
  if (index < 0) return 0;
  const auto position = static_cast<uint32_t>(index);
  return input ? sys::MIDIGetSource(position) : sys::MIDIGetDestination(position);
}

// The number n when `cached` is "name n", the form in which the factory's
// cache tells apart endpoints of one entity that share a name; else 0.
int32_t twinNumber(const std::string& cached, const std::string& name) {
  if (cached.size() < name.size() + 2 || cached.compare(0, name.size(), name) != 0 ||
      cached[name.size()] != ' ') {
    return 0;
  }
  int32_t number = 0;
  for (std::size_t i = name.size() + 1; i < cached.size(); ++i) {
    if (cached[i] < '0' || cached[i] > '9' || number > 99999) return 0;
    number = number * 10 + (cached[i] - '0');
  }
  return number;
}

bool sameIds(const EndpointIdentity& identity, const MidiDeviceDescriptor& descriptor) {
  return CompareText(identity.serialId, descriptor.GetSerialId()) == 0 &&
         CompareText(identity.interfaceId, descriptor.GetInterfaceId()) == 0;
}

// The position of the n-th (from 1) identity whose name equals `name`
// ignoring case, as the cache counts equal names; -1 when there is none.
int32_t nthNamed(const std::vector<EndpointIdentity>& identities, const std::string& name,
                 int32_t n) {
  int32_t seen = 0;
  for (std::size_t i = 0; i < identities.size(); ++i) {
    if (CompareText(identities[i].name, name) == 0 && ++seen == n) return static_cast<int32_t>(i);
  }
  return -1;
}

// The position among the identities of the endpoint the descriptor was made
// for; -1 when it is gone. See MidiMacFactory::ResolveEndpoint.
int32_t findEndpoint(const std::vector<EndpointIdentity>& identities,
                     const MidiDeviceDescriptor& descriptor) {
  const std::string& wanted = descriptor.GetBaseName();
  const auto count = static_cast<int32_t>(identities.size());
  if (descriptor.GetSerialId().empty() && descriptor.GetInterfaceId().empty()) {
    // By the name; among equal names by the cache's counter.
    const int32_t counter = descriptor.GetDuplicateCounter();
    for (int32_t i = 0; i < count; ++i) {
      const EndpointIdentity& identity = identities[i];
      if (!sameIds(identity, descriptor) || identity.name != wanted) continue;
      if (counter == 0 || nthNamed(identities, wanted, counter) == i) return i;
    }
    return -1;
  }
  // By the unique ids: with the same name, with the name of a twin, or,
  // when only one endpoint has them, renamed since.
  int32_t withIds = -1;
  int32_t withIdsCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const EndpointIdentity& identity = identities[i];
    if (!sameIds(identity, descriptor)) continue;
    if (identity.name == wanted) return i;
    const int32_t twin = twinNumber(wanted, identity.name);
    if (twin > 0 && nthNamed(identities, identity.name, twin) == i) return i;
    withIds = i;
    ++withIdsCount;
  }
  return withIdsCount == 1 ? withIds : -1;
}

}  // namespace

MidiMacFactory* MidiMacFactory::instance() {
  return g_singleton.Get([] {
    g_singleton.Constructed(new MidiMacFactory());
    g_singleton.Publish();
  });
}

bool MidiMacFactory::IsInstanceAllocated() { return g_singleton.IsAllocated(); }

MidiMacFactory::~MidiMacFactory() {
  g_singleton.Retire(this);
  if (MidiManager::IsInstanceAllocated()) MidiManager::instance()->RemoveFactory(this, false);
}

int32_t MidiMacFactory::GetNumDevs(bool input) {
  return static_cast<int32_t>(input ? sys::MIDIGetNumberOfSources()
                                    : sys::MIDIGetNumberOfDestinations());
}

uint32_t MidiMacFactory::GetType() const { return kMidiTypeCoreMidi; }

std::string MidiMacFactory::GetTypeName(bool input) const {
  return input ? "MIDI Input" : "MIDI Output";
}

TMidiDeviceBase* MidiMacFactory::CreateDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return nullptr;
  if (descriptor->IsInput()) return new TMidiInputMac(*descriptor);
  return new TMidiOutputMac(*descriptor);
}

MidiDeviceDescriptor* MidiMacFactory::CreateDescriptor(bool input, int32_t index) {
  const sys::MIDIEndpointRef endpoint = endpointAt(input, index);
  if (endpoint == 0) return nullptr;
  const EndpointIdentity identity = identityOf(endpoint);
  return new MidiDeviceDescriptor(this, input, index, identity.name, identity.serialId,
                                  identity.interfaceId, "");
}

sys::MIDIEndpointRef MidiMacFactory::ResolveEndpoint(const MidiDeviceDescriptor& descriptor) {
  const bool input = descriptor.IsInput();
  const uint32_t count = input ? sys::MIDIGetNumberOfSources() : sys::MIDIGetNumberOfDestinations();
  std::vector<sys::MIDIEndpointRef> endpoints;
  std::vector<EndpointIdentity> identities;
  for (uint32_t i = 0; i < count; ++i) {
    const sys::MIDIEndpointRef endpoint = endpointAt(input, static_cast<int32_t>(i));
    if (endpoint == 0) continue;
    endpoints.push_back(endpoint);
    identities.push_back(identityOf(endpoint));
  }
  const int32_t found = findEndpoint(identities, descriptor);
  return found >= 0 ? endpoints[static_cast<std::size_t>(found)] : 0;
}

std::string MidiMacFactory::GetNameManufacturerSuffix(const std::string& manufacturer) {
  if (manufacturer.empty()) return "";
  return " (" + manufacturer + ")";
}

void MidiMacFactory::recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) {
  list.clear();
  const int32_t count = GetNumDevs(input);
  for (int32_t i = 0; i < count; ++i) {
    if (MidiDeviceDescriptor* descriptor = CreateDescriptor(input, i)) list.add(descriptor);
  }
}

// Registered while the library loads, after the virtual ports' initializer
// (midi/MidiFactoryInitializers.cpp).
void MidiPortMac_MMInit::OnMidiManagerInited() {
  MidiManager::instance()->AddFactory(MidiMacFactory::instance(), false);
}
