// Private to the MIDI service: the properties a back end keeps for each
// device, entity and endpoint, the field each property key names, and the
// property operations both back ends share over their object tables.
// Plain values; each back end guards them with its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sys/midi/MidiService.h"

namespace sys::backend {

struct MidiObjectProperties {
  std::optional<std::u32string> name, model, manufacturer;
  std::optional<int32_t> uniqueId, maxSysExSpeed;
};

inline bool IsStringKey(MidiProperty key) {
  return key == MidiProperty::kName || key == MidiProperty::kModel ||
         key == MidiProperty::kManufacturer;
}

// The field of a string key (IsStringKey), of an integer key otherwise.
inline std::optional<std::u32string>& StringField(MidiObjectProperties& properties,
                                                  MidiProperty key) {
  switch (key) {
    case MidiProperty::kName: return properties.name;
    case MidiProperty::kModel: return properties.model;
    default: return properties.manufacturer;
  }
}

inline std::optional<int32_t>& IntegerField(MidiObjectProperties& properties, MidiProperty key) {
  return key == MidiProperty::kUniqueId ? properties.uniqueId : properties.maxSysExSpeed;
}

// A view of a back end's object tables (maps from object to record): device
// records, entity records (`device`: the parent) and endpoint records
// (`entity`: the parent, 0 for a virtual endpoint), each with its
// `properties`. The caller holds the back end's lock while it uses the view.
template <class Devices, class Entities, class Endpoints>
class MidiObjectTree {
 public:
  using ObjectId = uint32_t;

  MidiObjectTree(Devices& devices, Entities& entities, Endpoints& endpoints)
      : devices_(devices), entities_(entities), endpoints_(endpoints) {}

  // Null for an object none of the tables holds.
  MidiObjectProperties* propertiesOf(ObjectId object) const {
    if (auto it = endpoints_.find(object); it != endpoints_.end()) return &it->second.properties;
    if (auto it = entities_.find(object); it != entities_.end()) return &it->second.properties;
    if (auto it = devices_.find(object); it != devices_.end()) return &it->second.properties;
    return nullptr;
  }

  // 0 for a device, a virtual endpoint and an unknown object.
  ObjectId parentOf(ObjectId object) const {
    if (auto it = endpoints_.find(object); it != endpoints_.end()) return it->second.entity;
    if (auto it = entities_.find(object); it != entities_.end()) return it->second.device;
    return 0;
  }

  bool uniqueIdInUse(int32_t id, ObjectId except) const {
    auto holds = [&](const auto& objects) {
      for (const auto& [ref, object] : objects) {
        if (ref != except && object.properties.uniqueId == id) return true;
      }
      return false;
    };
    return holds(devices_) || holds(entities_) || holds(endpoints_);
  }

  // A string property is the object's own or its nearest parent's.
  MIDIStatus getString(ObjectId object, MidiProperty key, std::u32string* out) const {
    if (out == nullptr) return kMidiBadParameter;
    if (!IsStringKey(key)) return kMidiWrongPropertyType;
    if (propertiesOf(object) == nullptr) return kMidiObjectNotFound;
    for (ObjectId id = object; id != 0; id = parentOf(id)) {
      if (const auto& value = StringField(*propertiesOf(id), key)) {
        *out = *value;
        return kMidiOk;
      }
    }
    return kMidiUnknownProperty;
  }

  // The unique id is each object's own; the sysex speed is inherited.
  MIDIStatus getInteger(ObjectId object, MidiProperty key, int32_t* out) const {
    if (out == nullptr) return kMidiBadParameter;
    if (IsStringKey(key)) return kMidiWrongPropertyType;
    if (propertiesOf(object) == nullptr) return kMidiObjectNotFound;
    const bool inherited = key != MidiProperty::kUniqueId;
    for (ObjectId id = object; id != 0; id = inherited ? parentOf(id) : 0) {
      if (const auto& value = IntegerField(*propertiesOf(id), key)) {
        *out = *value;
        return kMidiOk;
      }
    }
    return kMidiUnknownProperty;
  }

  MIDIStatus setString(ObjectId object, MidiProperty key, std::u32string value) const {
    if (!IsStringKey(key)) return kMidiWrongPropertyType;
    MidiObjectProperties* properties = propertiesOf(object);
    if (properties == nullptr) return kMidiObjectNotFound;
    StringField(*properties, key) = std::move(value);
    return kMidiOk;
  }

  // A unique id another object holds is refused.
  MIDIStatus setInteger(ObjectId object, MidiProperty key, int32_t value) const {
    if (IsStringKey(key)) return kMidiWrongPropertyType;
    MidiObjectProperties* properties = propertiesOf(object);
    if (properties == nullptr) return kMidiObjectNotFound;
    if (key == MidiProperty::kUniqueId && uniqueIdInUse(value, object)) return kMidiIdNotUnique;
    IntegerField(*properties, key) = value;
    return kMidiOk;
  }

 private:
  Devices& devices_;
  Entities& entities_;
  Endpoints& endpoints_;
};

}  // namespace sys::backend
