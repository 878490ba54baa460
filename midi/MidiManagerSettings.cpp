/*
 * Stores the slots that are open or waiting to open, and finds or recreates them on loading.
 * Saving numbers the entries from 0 without gaps and then deletes leftovers, because loading stops
 * at the first missing number. The option text carries the device type, which together with the
 * name selects the slot; the slot then reads its own entry. Both directions hold the refresh lock,
 * so a device refresh cannot change the tables midway.
 */
#include "midi/MidiManagerSettings.h"

#include "base/TIniFile.h"
#include "base/UString.h"
#include "base/YLock.h"
#include "midi/MidiManager.h"

namespace {

char flag(bool on) { return on ? 'T' : 'F'; }

std::string typeFlagsAndCode(uint32_t typeCode) {
  std::string text;
  text += flag(typeCode == kMidiTypeVirtual);
  text += flag(typeCode == kMidiTypeIntM);
  text += IntToHexLen(static_cast<int>(typeCode), 8, 8);
  return text;
}

std::string key(const char* name, int n) { return name + std::to_string(n); }

// Deletes the entries from n upward while "Name" + n exists.
void deleteEntriesFrom(TIniFile& ini, const char* section, int n) {
  // With five old entries and two just saved, n starts at 2, entries 2 to 4 go, and the loop ends
  // at 5.
  for (; ini.ValueExists(section, key("Name", n)); ++n) {
    ini.DeleteKey(section, key("Name", n));
    ini.DeleteKey(section, key("Options", n));
  }
}

}  // namespace

std::string MidiInOptionText(bool activeSensing, bool timingClock, uint32_t typeCode) {
  std::string text;
  text += flag(activeSensing);
  text += flag(timingClock);
  return text + typeFlagsAndCode(typeCode);
}

std::string MidiOutOptionText(uint32_t typeCode) { return typeFlagsAndCode(typeCode); }

uint32_t MidiOptionTypeCode(const std::string& options, bool isInput) {
  // Input texts begin with two flags of their own, which shifts the type flags and digits by two.
  const size_t flags = isInput ? 2 : 0;
  uint32_t type =
      options.size() > flags && options[flags] == 'T' ? kMidiTypeVirtual : kMidiTypeCoreMidi;
  if (options.size() > flags + 1 && options[flags + 1] == 'T') type = kMidiTypeIntM;
  // The digits override both flags. In TTFF4944494D, flags is 2, the length 12 just suffices, and
  // the digits start at 1-based position 5. Shorter texts keep the type the flags gave.
  if (options.size() >= flags + 10) {
    // 1-based position of the first hex digit.
    type = static_cast<uint32_t>(HexToIntPos(options, static_cast<int>(flags) + 3, 8));
  }
  return type;
}

void MidiManager::saveToIniFile(TIniFile& ini) {
  ScopedYLock hold(refreshLock_);
  int n = 0;
  for (int32_t i = 0; i < inputs_.getCount(); ++i) {
    MMDevIn* slot = inputs_[i];
    // The number advances only for a saved slot: if slots 0 and 3 qualify, they become entries 0
    // and 1.
    if (slot->IsPending() || slot->IsOpen()) slot->saveToIniFile(ini, n++);
  }
  deleteEntriesFrom(ini, kMidiInSection, n);
  n = 0;
  for (int32_t i = 0; i < outputs_.getCount(); ++i) {
    MMDevOut* slot = outputs_[i];
    if (slot->IsPending() || slot->IsOpen()) slot->saveToIniFile(ini, n++);
  }
  deleteEntriesFrom(ini, kMidiOutSection, n);
}

void MidiManager::loadFromIniFile(const TIniFile& ini) {
  ScopedYLock hold(refreshLock_);
  for (int n = 0; ini.ValueExists(kMidiInSection, key("Name", n)); ++n) {
    const std::string name = ini.ReadString(kMidiInSection, key("Name", n), "");
    const std::string options = ini.ReadString(kMidiInSection, key("Options", n), "");
    const uint32_t type = MidiOptionTypeCode(options, true);
    MMDevIn* slot = inputs_[GetInDevIndexByName(name, type, true)];
    if (slot == nullptr) {
      // A device not known yet still gets a slot, so its settings have a place before it appears.
      // The count taken before appending is the new slot's index.
      slot = new MMDevIn(type, name, inputs_.getCount(), this);
      AppendSlot(inputs_, slot);
    }
    slot->loadFromIniFile(ini, n);
  }
  for (int n = 0; ini.ValueExists(kMidiOutSection, key("Name", n)); ++n) {
    const std::string name = ini.ReadString(kMidiOutSection, key("Name", n), "");
    const std::string options = ini.ReadString(kMidiOutSection, key("Options", n), "");
    const uint32_t type = MidiOptionTypeCode(options, false);
    MMDevOut* slot = outputs_[GetOutDevIndexByName(name, type, true)];
    if (slot == nullptr) {
      slot = new MMDevOut(type, name, outputs_.getCount(), this);
      AppendSlot(outputs_, slot);
    }
    slot->loadFromIniFile(ini, n);
  }
}
