// Fuzz driver: reading a project file from disk (engine/ProjectFileReader.h
// ReadProjectFileText, ReadProjectFile and NothingRecognisedMessage), with
// the messages it gives about what it passes over, and the project saved
// from what loaded (TPresetHandler::Save).
//
// Must hold: a file of nothing but blanks and line breaks (after a UTF-8
// byte-order mark) is refused as empty; any other file reads as the lines
// the same bytes give in memory, the mark skipped; each message names the
// file and a line that exists, quotes that line (cut after 60 bytes) and
// says why it was passed over, at most one message a line, the text before
// the first section first and the others in line order; the message on a
// load that gave no presets is empty exactly when the file held no section
// the loader does not know; a project saved from what loaded reads without
// a message.
//
// The route table and the alias manager keep every route and alias they
// ever made, for the life of the process; once they hold kSingletonCap
// entries the driver drops the routes section and the port lists from its
// inputs, as the project-file driver does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/ProjectFile.h"
#include "engine/ProjectFileReader.h"
#include "engine/TransAction.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"

namespace {

constexpr int32_t kSingletonCap = 500;
constexpr size_t kShownLineLength = 60;

class IgnoredErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string&) override {}
};

bool onlyBlanks(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string shown(const std::string& line) {
  return line.size() <= kShownLineLength ? line : line.substr(0, kShownLineLength) + "...";
}

// The line number a message names, checked against the file's lines.
int checkMessage(const std::string& fileName, const TStringList& lines,
                 const std::string& message) {
  const std::string start = fileName + ", line ";
  if (!message.starts_with(start)) fuzz::Fail("a message names the file", fileName, message);
  size_t at = start.size();
  int number = 0;
  while (at < message.size() && message[at] >= '0' && message[at] <= '9' && number < 1000000)
    number = number * 10 + (message[at++] - '0');
  if (number < 1 || number > lines.GetCount())
    fuzz::Fail("a message names a line of the file", fileName, message);
  const std::string line = shown(lines.GetString(number - 1));
  const std::string rest = message.substr(at);
  const std::string incomplete = ": incomplete line ignored: " + line;
  const std::string before = ": text before the first section ignored: " + line;
  if (rest != incomplete && !(rest.starts_with(before) &&
                              (rest.size() == before.size() ||
                               std::string_view(rest).substr(before.size()).starts_with(" (and "))))
    fuzz::Fail("a message quotes its line and says why", lines.GetString(number - 1), message);
  return rest == incomplete ? number : -number;
}

void checkMessages(const std::string& fileName, const TProjectFileText& text) {
  int last = 0;
  for (size_t i = 0; i < text.passedOver.size(); ++i) {
    const int number = checkMessage(fileName, text.lines, text.passedOver[i]);
    if (number < 0) {
      fuzz::Check(i == 0, "the text before the first section comes first");
    } else {
      fuzz::Check(number > last, "messages come in line order, one a line");
      last = number;
    }
  }
}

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

void checkNothingRecognised(const std::string& fileName, const TIniFile& ini) {
  bool unknown = false;
  for (const auto& [name, lines] : ini.GetSections()) {
    unknown = unknown || (name != SECTION_PROJECT && name != SECTION_SECURITY &&
                          name != SECTION_MIDI_ROUTES && name != SECTION_SIGNATURES);
  }
  const std::string message = NothingRecognisedMessage(fileName, ini);
  fuzz::Check(message.empty() == !unknown,
              "the message on nothing loaded is there exactly for unknown sections");
  if (unknown) {
    fuzz::Check(message.starts_with("No presets were loaded from " + fileName +
                                    ": nothing in it was recognised; sections not read: ["),
                "the message on nothing loaded names the file");
  }
}

void checkSavedProject(TPresetHandler& project) {
  const std::string savedName = fuzz::TempFolder() + "/saved.yqvp";
  IgnoredErrors errors;
  try {
    project.Save(savedName, &errors);
  } catch (const Exception& e) {
    fuzz::Fail("a project that loaded saves", std::string(), e.what());
  }
  TProjectFileText saved;
  try {
    saved = ReadProjectFileText(savedName);
  } catch (const Exception& e) {
    fuzz::Fail("a saved project reads", std::string(), e.what());
  }
  if (!saved.passedOver.empty())
    fuzz::Fail("a saved project reads without a message", saved.lines.GetText(),
               saved.passedOver.front());
}

void checkFile(const std::string& bytes) {
  static TGlobalTranslateParams* params = new TGlobalTranslateParams();
  static TPresetHandler& project = *new TPresetHandler(params, nullptr);
  const std::string fileName = fuzz::TempFolder() + "/input.yqvp";
  fuzz::WriteFile(fileName, bytes);

  TProjectFileText text;
  try {
    text = ReadProjectFileText(fileName);
  } catch (const Exception& e) {
    fuzz::Check(onlyBlanks(bytes), "only a file of blanks is refused");
    fuzz::CheckEqual("The project file is empty: " + fileName, e.what(),
                     "a file of blanks is refused as empty");
    return;
  }
  fuzz::Check(!onlyBlanks(bytes), "a file of blanks is refused");
  TStringList inMemory;
  inMemory.SetText(bytes);
  SkipUtf8ByteOrderMark(inMemory);
  fuzz::CheckEqual(inMemory.GetText(), text.lines.GetText(),
                   "a file reads as its bytes do in memory");
  checkMessages(fileName, text);

  IgnoredErrors errors;
  try {
    TIniFile ini = ReadProjectFile(fileName, &errors);
    limitSingletonGrowth(ini);
    project.LoadFromIni(ini, fileName, &errors, 0, 0);
    checkNothingRecognised(fileName, ini);
  } catch (const Exception&) {
    return;
  }
  checkSavedProject(project);
  project.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkFile(fuzz::Text(data, size));
  return 0;
}
