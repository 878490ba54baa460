// Fuzz driver: the project file (engine/ProjectFile.h, TPresetHandler::
// LoadFromIni of fuzzed INI text) and the clipboard form of a preset
// (TTransList::ImportFromStrings).
//
// Must hold: loading fails only with Exception; a project that loaded,
// written back (SaveToIni), loads again without an exception and writes
// the same text; a preset read from its clipboard lines writes lines that
// paste again (unless they hold nothing to paste) and write the same lines.
// A translator whose trigger writes nothing (a key action without keys) is
// written with an empty "Incoming" line and reads back without a trigger;
// such a text is compared after one more round, where it has settled.
//
// The route table and the alias manager keep every route and alias they
// ever made, for the life of the process, and every load appends the file's
// routes; once they hold kSingletonCap entries the driver drops the routes
// section and the port lists from its inputs, so that a long run does not
// slow down to the cost of what earlier inputs made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectFile.h"
#include "engine/TransList.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"

namespace {

constexpr int32_t kSingletonCap = 500;

// Drops what would grow the MIDI singletons further once they are large.
void limitSingletonGrowth(TIniFile& ini) {
  if (TMidiRouter::instance()->GetRoutes().GetCount() < kSingletonCap &&
      TMidiAliasManager::instance()->GetCount() < kSingletonCap) {
    return;
  }
  ini.EraseSection(SECTION_MIDI_ROUTES);
  for (const auto& [section, lines] : ini.GetSections()) {
    ini.DeleteKey(section, "DefaultInPorts");
    ini.DeleteKey(section, "DefaultOutPorts");
  }
}

class IgnoredErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string&) override {}
};

std::string writtenText(TPresetHandler& project) {
  TMemIniFile ini;
  IgnoredErrors errors;
  project.SaveToIni(ini, "fuzz.yqvp", &errors, 1);
  TStringList lines;
  ini.GetStrings(lines);
  return lines.GetText();
}

TMemIniFile parsed(const std::string& text) {
  TMemIniFile ini;
  ini.ParseStrings(TStringList(text));
  return ini;
}

// Whether the lines hold an "Incoming<n>=" line without a value.
bool holdsATriggerThatWroteNothing(const TStringList& lines) {
  constexpr std::string_view kIncoming = "Incoming";
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string& line = lines.GetString(i);
    if (line.size() <= kIncoming.size() + 1 || line.compare(0, kIncoming.size(), kIncoming) != 0 ||
        line.back() != '=')
      continue;
    const std::string digits = line.substr(kIncoming.size(), line.size() - kIncoming.size() - 1);
    if (digits.find_first_not_of("0123456789") == std::string::npos) return true;
  }
  return false;
}

// The project loaded from the text, written again.
std::string reloadedText(const std::string& text, TPresetHandler& project) {
  IgnoredErrors errors;
  TMemIniFile ini = parsed(text);
  try {
    project.LoadFromIni(ini, "fuzz.yqvp", &errors, 0, 0);
  } catch (const Exception& e) {
    fuzz::Fail("a written project loads again", text, e.what());
  }
  const std::string written = writtenText(project);
  project.Close();
  return written;
}

void checkProject(const std::string& text) {
  // Made once and kept to the end of the process, past the MIDI singletons.
  static TGlobalTranslateParams* params = new TGlobalTranslateParams();
  static TPresetHandler& loaded = *new TPresetHandler(params, nullptr);
  static TPresetHandler& reloaded = *new TPresetHandler(params, nullptr);
  IgnoredErrors errors;
  TMemIniFile ini = parsed(text);
  limitSingletonGrowth(ini);
  try {
    loaded.LoadFromIni(ini, "fuzz.yqvp", &errors, 0, 0);
  } catch (const Exception&) {
    return;
  }
  std::string first = writtenText(loaded);
  if (holdsATriggerThatWroteNothing(TStringList(first))) first = reloadedText(first, reloaded);
  fuzz::CheckEqual(first, reloadedText(first, reloaded), "a written project loads back the same");
  loaded.Close();
}

// Empty translators are not written; a preset without a name and without
// anything else written gives lines that paste nothing.
bool pastesNothing(const TStringList& lines) {
  return lines.GetValue("Name").empty() && !lines.KeyExists("Name0");
}

// The preset pasted from the lines, copied again.
TStringList repasted(const TStringList& lines, TPresetHandler& project) {
  IgnoredErrors errors;
  try {
    fuzz::Check(project.InsertPresetFromExportedStrings(0, lines, &errors) == 1,
                "a copied preset pastes again");
  } catch (const Exception& e) {
    fuzz::Fail("a copied preset pastes again", lines.GetText(), e.what());
  }
  TStringList copied;
  project.GetPreset(0)->ExportToStrings(copied);
  project.Close();
  return copied;
}

void checkPresetClipboard(const std::string& text) {
  static TGlobalTranslateParams* params = new TGlobalTranslateParams();
  static TPresetHandler& project = *new TPresetHandler(params, nullptr);
  IgnoredErrors errors;
  const TStringList lines(text);
  TStringList first;
  try {
    if (project.InsertPresetFromExportedStrings(0, lines, &errors) == 0) return;
  } catch (const Exception&) {
    return;
  }
  project.GetPreset(0)->ExportToStrings(first);
  project.Close();
  if (pastesNothing(first)) return;
  if (holdsATriggerThatWroteNothing(first)) {
    first = repasted(first, project);
    if (pastesNothing(first)) return;
  }
  fuzz::CheckEqual(first.GetText(), repasted(first, project).GetText(),
                   "a copied preset pastes back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  checkProject(text);
  checkPresetClipboard(text);
  return 0;
}
