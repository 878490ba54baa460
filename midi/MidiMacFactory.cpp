#include "midi/MidiMacFactory.h"

#include <atomic>
#include <mutex>

#include "base/Exception.h"
#include "base/UString.h"
#include "midi/MidiMac.h"
#include "midi/MidiMacPort.h"
#include "sys/MidiService.h"

namespace {

std::atomic<MidiMacFactory*> g_factory{nullptr};
std::atomic<bool> g_destroyed{false};
std::mutex g_creationMutex;

// A unique id as 8 upper-case hexadecimal digits; empty for 0 and -1.
std::string uniqueIdText(int32_t id) {
  if (id == 0 || id == -1) return "";
  return Format("%08X", static_cast<unsigned int>(id));
}

// The unique id of an object; 0 when it cannot be read (also for none).
int32_t uniqueIdOf(sys::MIDIObjectRef object) {
  return GetMidiIntegerProperty(object, sys::MidiProperty::kUniqueId, 0);
}

}  // namespace

MidiMacFactory* MidiMacFactory::instance() {
  if (MidiMacFactory* factory = g_factory.load(); factory != nullptr) return factory;
  std::lock_guard hold(g_creationMutex);
  if (MidiMacFactory* factory = g_factory.load(); factory != nullptr) return factory;
  if (g_destroyed.load()) throw Exception("Cannot re-instanciate MidiMacFactory!");
  MidiMacFactory* factory = new MidiMacFactory();
  g_factory.store(factory);
  return factory;
}

bool MidiMacFactory::IsInstanceAllocated() { return g_factory.load() != nullptr; }

MidiMacFactory::~MidiMacFactory() {
  {
    std::lock_guard hold(g_creationMutex);
    g_destroyed.store(true);
    if (g_factory.load() == this) g_factory.store(nullptr);
  }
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
  if (index < 0) return nullptr;
  const auto position = static_cast<uint32_t>(index);
  const sys::MIDIEndpointRef endpoint =
      input ? sys::MIDIGetSource(position) : sys::MIDIGetDestination(position);
  if (endpoint == 0) return nullptr;

  const std::string manufacturer =
      GetMidiStringProperty(endpoint, sys::MidiProperty::kManufacturer);
  std::string name = GetMidiStringProperty(endpoint, sys::MidiProperty::kName);
  const std::string model = GetMidiStringProperty(endpoint, sys::MidiProperty::kModel);
  if (!model.empty() && !StrContains(model, name)) name = model + " : " + name;
  if (!manufacturer.empty() && !StrContains(manufacturer, name)) {
    name += GetNameManufacturerSuffix(manufacturer);
  }

  sys::MIDIEntityRef entity = 0;
  sys::MIDIDeviceRef device = 0;
  if (sys::MIDIEndpointGetEntity(endpoint, &entity) != sys::kMidiOk) entity = 0;
  if (entity != 0 && sys::MIDIEntityGetDevice(entity, &device) != sys::kMidiOk) device = 0;
  const std::string serialId = entity != 0 ? uniqueIdText(uniqueIdOf(entity)) : "";
  const std::string interfaceId = device != 0 ? uniqueIdText(uniqueIdOf(device)) : "";

  return new MidiDeviceDescriptor(this, input, index, name, serialId, interfaceId, "");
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
