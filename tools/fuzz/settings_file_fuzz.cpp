// Fuzz driver: the whole settings file as the application object imports
// and exports it (app/QVSettingsFile.cpp TQVMaster::ImportSettings and
// ExportSettings; section "Current" there and in app/QVHighLevel.h, the
// MIDI sections through the MIDI manager and the alias manager).
//
// Must hold: importing any file ends without a crash and says it loaded
// it; the switches of "Current" take the file's values ("ConfirmProjectDocs"
// with the value held before as default, "FriendlyDescriptions" on unless
// the file says otherwise); the settings exported, imported and exported
// again give the same file; exporting onto the file keeps every section
// and key that nobody here writes as the file held it.
//
// The alias manager and the MIDI manager keep every alias and slot they
// ever made, for the life of the process; once they hold kManagerCap
// entries the driver drops the MIDI sections from its inputs, as the MIDI
// settings driver does, so that a long run does not slow down.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzApp.h"
#include "FuzzSupport.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/MYEventQueue.h"
#include "engine/TransAction.h"
#include "midi/MidiAlias.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerSettings.h"

namespace {

constexpr int32_t kManagerCap = 200;
constexpr char kCurrent[] = "Current";
constexpr char kConfirmProjectDocs[] = "ConfirmProjectDocs";

bool managersFull() {
  MidiManager* midi = MidiManager::instance();
  return TMidiAliasManager::instance()->GetCount() >= kManagerCap ||
         midi->GetDevCount(true) + midi->GetDevCount(false) >= kManagerCap;
}

bool writtenHere(const std::string& section) {
  return section == kMidiInSection || section == kMidiOutSection || section == SECTION_ALIAS;
}

TIniFile readIni(const std::string& file) {
  TIniFile ini(file);
  if (!ini.ReadFromFileNoException()) fuzz::Fail("a settings file reads", file, std::string());
  return ini;
}

std::string fileText(const std::string& file) {
  TStringList lines;
  if (!lines.LoadFromFile(file)) fuzz::Fail("an exported file reads", file, std::string());
  return lines.GetText();
}

std::string exported(const std::string& file) {
  unlink(file.c_str());
  fuzz::Application().ExportSettings(file);
  return fileText(file);
}

void checkLoadedMessage(const std::string& file) {
  const std::string loaded = "Settings loaded successfully from " + file + ".";
  for (const TGUIEventRecord& record : fuzz::TakeFeed()) {
    if (record.type == etLogMessage && record.text == loaded) return;
  }
  fuzz::Fail("an import says it loaded the file", file, std::string());
}

void checkSwitches(const TIniFile& ini, int confirmBefore) {
  QVHighLevel& master = fuzz::Application();
  fuzz::Check(master.GetConfirmProjectDocs() ==
                  (ini.ReadBool(kCurrent, kConfirmProjectDocs, confirmBefore != 0) ? 1 : 0),
              "ConfirmProjectDocs takes the file's value");
  fuzz::Check((TTransAction::hasFriendlyDisplayText.load() != 0) ==
                  ini.ReadBool(kCurrent, "FriendlyDescriptions", true),
              "FriendlyDescriptions takes the file's value, on by default");
}

// The section's lines but empty ones (the writer leaves those out and ends
// each section with one), without "ConfirmProjectDocs" in "Current".
std::string entries(TIniFile ini, const std::string& section) {
  if (section == kCurrent) {
    while (ini.DeleteKey(section, kConfirmProjectDocs)) {
    }
  }
  TStringList lines;
  ini.ReadSectionEntries(section, lines);
  std::string text;
  for (int i = 0; i < lines.GetCount(); ++i) {
    if (!lines.GetString(i).empty()) text += lines.GetString(i) + "\n";
  }
  return text;
}

void checkOthersKept(const std::string& input) {
  const std::string kept = fuzz::TempFolder() + "/kept.yqvs";
  fuzz::WriteFile(kept, input);
  const TIniFile before = readIni(kept);
  fuzz::Application().ExportSettings(kept);
  const TIniFile after = readIni(kept);
  for (const auto& [section, lines] : before.GetSections()) {
    if (writtenHere(section)) continue;
    fuzz::CheckEqual(entries(before, section), entries(after, section),
                     "exporting keeps what nobody here writes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QVHighLevel& master = fuzz::Application();
  std::string input = fuzz::Text(data, size);
  const std::string file = fuzz::TempFolder() + "/input.yqvs";
  fuzz::WriteFile(file, input);
  if (managersFull()) {
    TIniFile ini = readIni(file);
    for (const char* section : {kMidiInSection, kMidiOutSection, SECTION_ALIAS})
      ini.EraseSection(section);
    fuzz::Check(ini.WriteToFile(), "the settings without MIDI sections are written");
    input = fileText(file);
  }

  fuzz::TakeFeed();
  const int confirmBefore = master.GetConfirmProjectDocs();
  master.ImportSettings(file);
  checkLoadedMessage(file);
  checkSwitches(readIni(file), confirmBefore);

  const std::string first = exported(fuzz::TempFolder() + "/first.yqvs");
  master.ImportSettings(fuzz::TempFolder() + "/first.yqvs");
  const std::string second = exported(fuzz::TempFolder() + "/second.yqvs");
  fuzz::CheckEqual(first, second, "exported settings import and export the same");
  checkOthersKept(input);
  fuzz::TakeFeed();
  return 0;
}
