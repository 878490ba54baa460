/*
 * Opens a file with the desktop's opener when the action runs, and stores, copies and shows the
 * file name and parameter text behind it. The base class keeps the name and its stored field; the
 * derived class calls the base first and then handles the parameters, so reading and writing keep
 * the same order. Execution expands the name twice, with and without the event's values, compares
 * the two texts, makes the name absolute and calls the opener only if no warning was collected.
 */
#include "actions/ExecuteFileAction.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/FormatVariables.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransActionRegistry.h"

namespace {

constexpr size_t kMagicLength = 4;
constexpr size_t kShortestText = 6;
// DecodeString counts positions from 1, so the field after the four characters of the code starts
// at 5.
constexpr int kFileNamePosition = 5;

const std::string SExecuteFile = UString::ResourceString("Start/show %s");
const std::string SNoFile = UString::ResourceString("[no file set]");
const std::string kExecuted = UString::ResourceString("Executed %s %s");
const std::string kCannotExecute = UString::ResourceString("Error: Cannot execute %s %s");
const std::string kParseError = UString::ResourceString("Error parsing filename '%s'");
const std::string kParseErrorParameters = UString::ResourceString("%s and parameters '%s'");
const std::string kFolderFromVariables =
    UString::ResourceString("variables may not add \"/\" or \"..\" to the file name: %s");
const std::string kControlFromVariables =
    UString::ResourceString("variables may not add control characters to the file name");
const char kCorrupt[] = "corrupt action";

// The lambda runs while static objects are set up, so the type registers itself without a call
// from elsewhere; the flag only gives it a place to run.
const bool registered = [] {
  RegisterTransAction({TransActionDescriptorSize, ExecuteFileMagic,
                       &TTransExecuteFileAction::CreateProc, ttExecute,
                       TransActionOutgoingProperty});
  return true;
}();

// There is one part more than there are slashes, empty parts included: "/a/../b" gives "", "a",
// ".." and "b", and an empty name gives one empty part.
std::vector<std::string> folders(const std::string& name) {
  std::vector<std::string> parts(1);
  for (const char c : name) {
    if (c == '/')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

bool isControlCharacter(char c) {
  // Where char is signed, a UTF-8 byte from 0x80 up is negative and would count as below 0x20
  // without the cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// What the variables' values add to a file name, found by comparing it with
// the same text expanded with every variable 0 (`own`): that holds the
// stored name's own "/", ".." folders and control characters and nothing a
// value could add, as a section then gives only digits, blanks or "?".
bool variablesAddFolders(const std::string& own, const std::string& expanded) {
  const std::vector<std::string> ownFolders = folders(own);
  const std::vector<std::string> got = folders(expanded);
  // A different number of parts means a different number of slashes: against "/a/0" with three
  // parts, a value "x/y" gives "/a/x/y" with four.
  if (got.size() != ownFolders.size()) return true;
  for (size_t i = 0; i < got.size(); ++i) {
    // A value can complete a ".." without bringing a slash: "/m/.0" and "/m/.." have equally many
    // parts, but the last one differs. A ".." that the stored name holds itself passes.
    if (got[i] == ".." && ownFolders[i] != "..") return true;
  }
  return false;
}

bool variablesAddControlCharacters(const std::string& own, const std::string& expanded) {
  return std::count_if(expanded.begin(), expanded.end(), isControlCharacter) >
         std::count_if(own.begin(), own.end(), isControlCharacter);
}

// The folder relative names are taken from: the project file's, or the
// working directory while the project was never saved. Empty when no
// absolute folder can be had (the working directory cannot be read).
std::string baseFolder(const _TOutgoingActionParams& call) {
  const TPresetHandler* project =
      call.globalParams != nullptr ? call.globalParams->GetProject() : nullptr;
  return ExpandFileName(project != nullptr ? ExtractFileDir(project->GetFilename())
                                           : std::string());
}

}  // namespace

// ---- TTransFileOutActionBase

TTransFileOutActionBase::TTransFileOutActionBase(const std::string& fileName)
    : TTransFileOutActionBase(0, fileName) {}

TTransFileOutActionBase::TTransFileOutActionBase(int incoming, const std::string& fileName)
    : TTransAction(incoming), fileName_(fileName) {}

void TTransFileOutActionBase::assignImpl(const TTransAction& other) {
  const auto* file = dynamic_cast<const TTransFileOutActionBase*>(&other);
  if (file != nullptr && file != this) fileName_ = file->fileName_;
}

std::string TTransFileOutActionBase::exportToStringImpl() const {
  return GetMagic() + EncodeString(fileName_);
}

int TTransFileOutActionBase::importFromStringImpl(const std::string& text) {
  if (text.size() < kShortestText || text.compare(0, kMagicLength, GetMagic()) != 0)
    throw Exception(kCorrupt);
  // The field is decoded into a local, so a broken one throws before the member changes.
  std::string fileName;
  const int consumed = DecodeString(text, kFileNamePosition, fileName);
  fileName_ = fileName;
  // For "ExF10006/x.txt0000" the name's field takes 10 characters, so 14 is returned and the
  // parameters start at position 15.
  return static_cast<int>(kMagicLength) + consumed;
}

// ---- TTransExecuteFileAction

TTransExecuteFileAction::TTransExecuteFileAction() : TTransFileOutActionBase(std::string()) {}

TTransExecuteFileAction::TTransExecuteFileAction(const std::string& fileName,
                                                 const std::string& parameters)
    : TTransFileOutActionBase(fileName), parameters_(parameters) {}

void TTransExecuteFileAction::SetParams(const std::string& parameters) { parameters_ = parameters; }

TTransAction* TTransExecuteFileAction::CreateProc(int /*incoming*/) {
  return new TTransExecuteFileAction();
}

void TTransExecuteFileAction::assignImpl(const TTransAction& other) {
  TTransFileOutActionBase::assignImpl(other);
  const auto* execute = dynamic_cast<const TTransExecuteFileAction*>(&other);
  if (execute != nullptr && execute != this) parameters_ = execute->parameters_;
}

TTransAction* TTransExecuteFileAction::cloneImpl() const {
  // The smart pointer frees the copy if assigning throws; after release the caller owns it.
  auto copy = std::make_unique<TTransExecuteFileAction>();
  copy->assignImpl(*this);
  return copy.release();
}

std::string TTransExecuteFileAction::exportToStringImpl() const {
  return TTransFileOutActionBase::exportToStringImpl() + EncodeString(parameters_);
}

int TTransExecuteFileAction::importFromStringImpl(const std::string& text) {
  // The base import replaces the name before the parameters are read, so the old one is kept for
  // putting back.
  const std::string oldName = GetFilename();
  const int consumed = TTransFileOutActionBase::importFromStringImpl(text);
  std::string parameters;
  try {
    const int more = DecodeString(text, consumed + 1, parameters);
    parameters_ = parameters;
    return consumed + more;
  } catch (const Exception&) {
    // A failed read changes nothing.
    SetFilename(oldName);
    throw;
  }
}

std::string TTransExecuteFileAction::getDisplayTextImpl() const {
  const std::string name = ExtractFileName(GetFilename());
  if (name.empty()) return SNoFile;
  if (parameters_.empty()) return name;
  return UString::FormatS1(SExecuteFile, name + " " + parameters_);
}

int TTransExecuteFileAction::execute(_TOutgoingActionParams& params) {
  TGlobalTranslateParams* global = params.globalParams;
  const TGlobalVars* globals = global != nullptr ? &global->globalVars : nullptr;
  TStringList warnings;
  const std::string expanded = FormatVariables(GetFilename(), params.localVars, globals, &warnings);
  // This text serves only for the comparison, so it gets no variables and its warnings are not
  // collected.
  const std::string own = FormatVariables(GetFilename(), nullptr, nullptr, nullptr);
  // Both checks take the name before the base folder is put in front, so that folder's own slashes
  // do not count.
  if (variablesAddFolders(own, expanded))
    warnings.Add(UString::FormatS1(kFolderFromVariables, expanded));
  if (variablesAddControlCharacters(own, expanded)) warnings.Add(kControlFromVariables);
  const std::string folder = baseFolder(params);
  // Without a base folder the name stays as it is: an absolute one can still be opened, a relative
  // one fails the test below.
  const std::string file = folder.empty() ? expanded : MakeAbsoluteFilename(expanded, folder);
  // The parameters reach only the log, yet a problem in them joins the same list and so keeps the
  // file from being opened.
  const std::string parameters = FormatVariables(parameters_, params.localVars, globals, &warnings);
  const bool logging = global != nullptr && global->getLogOutgoing();

  if (warnings.GetCount() == 0) {
    // An empty name would open the project's folder; a name still relative
    // would be taken from wherever the opener runs.
    const bool started = !expanded.empty() && IsAbsoluteFilename(file) && StartExecuteFile(file);
    if (logging) {
      global->LogOut(UString::FormatS2(started ? kExecuted : kCannotExecute, file, parameters),
                     ttExecute, params);
    }
    return started ? 1 : 0;
  }
  if (logging) {
    // The log shows the stored texts with their variable sections unexpanded; the problems follow,
    // one to a line.
    std::string line = UString::FormatS1(kParseError, GetFilename());
    if (!parameters_.empty()) line = UString::FormatS2(kParseErrorParameters, line, parameters_);
    global->LogOut(line + ":", ttExecute, params);
    for (int i = 0; i < warnings.GetCount(); ++i)
      global->Log(UString::FormatS1(" %s", warnings.GetString(i)));
  }
  return 0;
}

void SetApplicationActiveExec(int /*active*/) {}

void SetApplicationMinimizedExec(int /*minimized*/) {}
