// Fuzz driver: the MIDI sections of the settings file, read from fuzzed INI
// text: "MIDI.alias" (midi/MidiAlias.h TMidiAlias::loadFromIniFile,
// midi/MidiAliasManager.h TMidiAliasManager::loadFromIniFile) and "MIDI.in" /
// "MIDI.out" (midi/MidiManagerSettings.h option texts,
// MidiManager::loadFromIniFile).
//
// Must hold: reading never fails but for a name holding CR, LF or NUL,
// which the alias constructor refuses with Exception; an alias entry
// written back (saveToIniFile) reads back to the same name, type and
// device; an option text written for the type code it names names that
// code again; the managers' sections written back, read and written again
// give the same sections.
//
// The alias manager and the MIDI manager keep every alias and slot they
// ever made, for the life of the process; the driver hands them settings
// only while they hold fewer than kManagerCap entries, so that a long run
// does not slow down to the cost of searching and writing what earlier
// inputs made.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerSettings.h"

namespace {

constexpr int kEntryLimit = 64;
constexpr int32_t kManagerCap = 200;

TMemIniFile reparsed(const TIniFile& ini) {
  TStringList lines;
  ini.GetStrings(lines);
  TMemIniFile reread;
  reread.ParseStrings(lines);
  return reread;
}

std::string sectionText(const TIniFile& ini, const std::string& section) {
  TStringList lines;
  ini.ReadSectionEntries(section, lines);
  return lines.GetText();
}

void checkAliasEntries(const TIniFile& ini) {
  for (int n = 0; n < kEntryLimit && ini.ValueExists(SECTION_ALIAS, "Name" + std::to_string(n));
       ++n) {
    const std::string name = ini.ReadString(SECTION_ALIAS, "Name" + std::to_string(n), "");
    if (!IsIniSafeMidiName(name)) {
      bool refused = false;
      try {
        TMidiAlias alias(name, ini, n);
      } catch (const Exception&) {
        refused = true;
      }
      fuzz::Check(refused, "an alias name holding CR, LF or NUL is refused");
      continue;
    }
    TMidiAlias alias(name, ini, n);
    TMemIniFile written;
    alias.saveToIniFile(written, 0);
    const TMemIniFile reread = reparsed(written);
    const std::string rereadName = reread.ReadString(SECTION_ALIAS, "Name0", "\x01missing");
    fuzz::CheckEqual(name, rereadName, "an alias name reads back");
    TMidiAlias back(rereadName, reread, 0);
    fuzz::Check(back.Type == alias.Type, "an alias type reads back");
    fuzz::CheckEqual(alias.DeviceName.Get(), back.DeviceName.Get(), "an alias device reads back");
  }
}

void checkOptionTexts(const TIniFile& ini, const char* section, bool isInput) {
  for (int n = 0; n < kEntryLimit && ini.ValueExists(section, "Name" + std::to_string(n)); ++n) {
    const std::string options = ini.ReadString(section, "Options" + std::to_string(n), "");
    const uint32_t type = MidiOptionTypeCode(options, isInput);
    const std::string written =
        isInput ? MidiInOptionText(!options.empty() && options[0] == 'T',
                                   options.size() > 1 && options[1] == 'T', type)
                : MidiOutOptionText(type);
    fuzz::Check(MidiOptionTypeCode(written, isInput) == type,
                "an option text names its type code again");
  }
}

void checkManagers(const TIniFile& ini) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  MidiManager* midi = MidiManager::instance();
  if (aliases->GetCount() >= kManagerCap ||
      midi->GetDevCount(true) + midi->GetDevCount(false) >= kManagerCap) {
    return;
  }
  aliases->loadFromIniFile(ini);
  midi->loadFromIniFile(ini);

  TMemIniFile first;
  aliases->saveToIniFile(first);
  midi->saveToIniFile(first);
  const TMemIniFile firstRead = reparsed(first);
  aliases->loadFromIniFile(firstRead);
  midi->loadFromIniFile(firstRead);
  TMemIniFile second;
  aliases->saveToIniFile(second);
  midi->saveToIniFile(second);
  for (const char* section : {SECTION_ALIAS, kMidiInSection, kMidiOutSection}) {
    fuzz::CheckEqual(sectionText(first, section), sectionText(second, section),
                     "settings written, read and written again are the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemIniFile ini;
  ini.ParseStrings(TStringList(fuzz::Text(data, size)));
  checkAliasEntries(ini);
  checkOptionTexts(ini, kMidiInSection, true);
  checkOptionTexts(ini, kMidiOutSection, false);
  checkManagers(ini);
  return 0;
}
