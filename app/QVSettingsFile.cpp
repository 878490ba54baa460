// The application object's settings file: section "Current" here, the MIDI
// sections through the MIDI manager and the alias manager. Every save reads
// the file first, so sections and keys that nobody here writes survive, and
// a file that exists but cannot be read is never written over.
#include <string>

#include "app/TQVMaster.h"
#include "app/YeloSettingsDir.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"

namespace {

const std::string SFSettingsLoadedSuccess =
    UString::ResourceString("Settings loaded successfully from %s.");
const std::string SFSettingsLoadedError =
    UString::ResourceString("Error loading settings from file: %s.");
const std::string SFSettingsSavedSuccess =
    UString::ResourceString("Settings saved successfully to %s.");
const std::string SFSettingsSavedError =
    UString::ResourceString("Error saving settings to file: %s.");

constexpr char kUsingCommandLineSettings[] = "Using settings file from command line: %s";
constexpr char kWriteError[] = "Error writing settings file.";

constexpr char kCurrentSection[] = "Current";
constexpr char kConfirmProjectDocsKey[] = "ConfirmProjectDocs";

// Reads the file that a save is about to replace, so that what others wrote
// in it survives. False when the file exists but cannot be read: written
// over, it would lose everything it holds; cause then says so and why.
bool readBeforeSaving(TIniFile& ini, const std::string& file, std::string& cause) {
  std::string readerError;
  // A missing file gives an empty INI object.
  if (ini.ReadFromFileNoException(&readerError) || !DirOrFileExists(file)) return true;
  cause = "Cannot read the settings file " + file + " (" + ReadFailureCause(file, readerError) +
          "): it is left as it was, and the settings are not saved to it.";
  return false;
}

}  // namespace

std::string TQVMaster::GetSettingsFilenameForReading() const {
  if (commandLineParams_ != nullptr && !commandLineParams_->settingsFile.empty()) {
    return commandLineParams_->settingsFile;
  }
  return settingsFile_;
}

std::string TQVMaster::GetSettingsFilenameForWriting() const {
  return GetSettingsFilenameForReading();
}

bool TQVMaster::LoadSettings() {
  UpState(hlsSettingsLoaded);
  if (GetState() <= hlsCommandLineParsed) phase_.store(hlsSettingsLoaded);
  try {
    if (commandLineParams_ != nullptr && !commandLineParams_->settingsFile.empty()) {
      settingsFile_ = commandLineParams_->settingsFile;
      commandLineParams_->settingsFile.clear();
      ShowMessage(UString::FormatS1(kUsingCommandLineSettings, settingsFile_), imNormal);
    }
    const std::string file = GetSettingsFilenameForReading();
    TIniFile ini(file);
    // A file that cannot be read leaves every setting at its default.
    const bool read = ini.ReadFromFileNoException();
    LoadSettingsFromIni(ini);
    if (read) ShowMessage(UString::FormatS1(SFSettingsLoadedSuccess, file), imNormal);
    return true;
  } catch (const Exception& e) {
    HandleException(e);
    return false;
  }
}

void TQVMaster::LoadSettingsFromIni(const TIniFile& ini) {
  UpState(hlsSettingsLoaded);
  if (GetState() <= hlsCommandLineParsed) phase_.store(hlsSettingsLoaded);
  NotifyListeners([&](QVMasterListener& each) { each.QVMaster_loadSettings(ini); });
  MidiManager::instance()->loadFromIniFile(ini);
  TMidiAliasManager::instance()->loadFromIniFile(ini);
  confirmProjectDocs_.store(
      ini.ReadBool(kCurrentSection, kConfirmProjectDocsKey, confirmProjectDocs_.load() != 0) ? 1
                                                                                             : 0);
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_settingsLoaded(); });
}

bool TQVMaster::SaveSettings() {
  if (GetState() <= hlsCommandLineParsed) return false;
  UpState(hlsSettingsSaved);
  if (GetState() <= hlsProjectLoaded) phase_.store(hlsSettingsSaved);
  if (HasCloseParam()) return false;
  try {
    const std::string file = GetSettingsFilenameForWriting();
    PrepareSettingsFolder(file);
    TIniFile ini(file);
    std::string cause;
    if (!readBeforeSaving(ini, file, cause)) {
      ShowMessage(cause, imError);
      throw Exception(kWriteError);
    }
    SaveSettingsToIni(ini);
    if (!ini.WriteToFile(&cause)) {
      ShowMessage(cause, imError);
      throw Exception(kWriteError);
    }
    ShowMessage(UString::FormatS1(SFSettingsSavedSuccess, file), imNormal);
    return true;
  } catch (const Exception& e) {
    HandleException(e);
    return false;
  }
}

void TQVMaster::SaveSettingsToIni(TIniFile& ini) {
  MidiManager::instance()->saveToIniFile(ini);
  TMidiAliasManager::instance()->saveToIniFile(ini);
  NotifyListeners([&](QVMasterListener& each) { each.QVMaster_saveSettings(ini); });
  // Only the non-default value is written; a value already in the file stays.
  if (confirmProjectDocs_.load() != 1) {
    ini.WriteBool(kCurrentSection, kConfirmProjectDocsKey, confirmProjectDocs_.load() != 0);
  }
  NotifyListeners([](QVMasterListener& each) { each.QVMaster_settingsSaved(); });
}

void TQVMaster::ImportSettings(const std::string& file) {
  TIniFile ini(file);
  if (!ini.ReadFromFileNoException()) {
    ShowMessage(UString::FormatS1(SFSettingsLoadedError, file), imError);
    return;
  }
  LoadSettingsFromIni(ini);
  ShowMessage(UString::FormatS1(SFSettingsLoadedSuccess, file), imNormal);
}

void TQVMaster::ExportSettings(const std::string& file) {
  PrepareSettingsFolder(file);
  TIniFile ini(file);
  std::string cause;
  if (!readBeforeSaving(ini, file, cause)) {
    ShowMessage(cause, imError);
    ShowMessage(UString::FormatS1(SFSettingsSavedError, file), imError);
    return;
  }
  SaveSettingsToIni(ini);
  if (ini.WriteToFile(&cause)) {
    ShowMessage(UString::FormatS1(SFSettingsSavedSuccess, file), imNormal);
  } else {
    ShowMessage(cause, imError);
    ShowMessage(UString::FormatS1(SFSettingsSavedError, file), imError);
  }
}

void TQVMaster::PrepareSettingsFolder(const std::string& file) {
  if (ExtractFileDir(file) == getYeloSettingsBaseDir()) CreateYeloSettingsBaseDir();
}
