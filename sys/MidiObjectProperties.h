// Private to the MIDI service: the properties a back end keeps for each
// device, entity and endpoint, and the field each property key names.
// Plain values; each back end guards them with its own lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sys/MidiService.h"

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

}  // namespace sys::backend
