// Fuzz driver: the expansion of variables into free text
// (engine/FormatVariables.h) and into the file name and parameters of the
// execute-file action (actions/ExecuteFileAction.h), with values of every
// kind: negative, beyond a byte, the most negative, and characters such as
// "/", "." and control characters through %c sections.
//
// Input: the file name up to the first line feed, the parameters up to the
// second, then the values: four bytes each (low byte first) for the ten
// local variables and then the globals, as many as there are (the rest 0).
//
// Must hold: an expansion is the same with or without a warning list; a
// text without "%" comes back as it is, without warnings; the expanded text
// with each "%" written "%%" expands to itself without warnings; no
// expansion is longer than 3,999 bytes a section. The action logs one line:
// it opens nothing ("Error parsing filename") when the expansion warns or
// the values add a folder ("/" or a ".." folder) or a control character to
// the name, and otherwise tries the expanded name, taken from the working
// directory when it is relative and the stored name climbs out of no folder.
// Nothing is ever opened: the document opener is a program that does not
// exist.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "actions/ExecuteFileAction.h"
#include "base/FileUtils.h"
#include "base/TStringList.h"
#include "engine/EventRecords.h"
#include "engine/FormatVariables.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/LogListener.h"
#include "engine/TransType.h"
#include "sys/testing/DocumentOpenerControl.h"

namespace {

constexpr size_t kFormatLimit = 3999;

// The lines the action logs.
class Lines : public TLogListener {
 public:
  void OnLogMsg(const std::string& text) override { general.push_back(text); }
  void OnLogInAction(const std::string&, TTransType, TPresetHandler*, int, int) override {}
  void OnLogOutAction(const std::string& text, TTransType, TPresetHandler*, int, int) override {
    outgoing.push_back(text);
  }
  void OnLogRule(const std::string&, TPresetHandler*, int, int, int) override {}

  std::vector<std::string> general;
  std::vector<std::string> outgoing;
};

// The file name, the parameters and the locals of an input; its globals go
// into the translate parameters, which the run keeps.
struct Input {
  std::string file;
  std::string parameters;
  TLocalVars locals{};
  const TGlobalVars* globals = nullptr;
};

TGlobalTranslateParams& translateParams() {
  static TGlobalTranslateParams& params = *new TGlobalTranslateParams();
  return params;
}

Input inputOf(const uint8_t* data, size_t size) {
  Input input;
  TGlobalVars& globals = translateParams().globalVars;
  input.globals = &globals;
  const fuzz::LineAndRest first = fuzz::SplitFirstLine(data, size);
  input.file = first.line;
  const fuzz::LineAndRest second =
      fuzz::SplitFirstLine(reinterpret_cast<const uint8_t*>(first.rest.data()), first.rest.size());
  input.parameters = second.line;
  const std::string& values = second.rest;
  for (size_t i = 0; i < input.locals.size() + globals.size(); ++i) {
    uint32_t value = 0;
    if (4 * i + 4 <= values.size()) std::memcpy(&value, values.data() + 4 * i, 4);
    const auto signedValue = static_cast<int32_t>(value);
    if (i < input.locals.size())
      input.locals[i] = signedValue;
    else
      globals[i - input.locals.size()].store(signedValue, std::memory_order_relaxed);
  }
  return input;
}

std::string doubledPercents(const std::string& text) {
  std::string doubled;
  for (const char c : text) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  return doubled;
}

// The parts of a name between its slashes.
std::vector<std::string> folders(const std::string& name) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t slash; (slash = name.find('/', from)) != std::string::npos; from = slash + 1)
    parts.push_back(name.substr(from, slash - from));
  parts.push_back(name.substr(from));
  return parts;
}

size_t controlCharacters(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  }));
}

bool climbs(const std::string& name) {
  for (const std::string& folder : folders(name))
    if (folder == "..") return true;
  return false;
}

// Whether the values put into the name a folder or a control character that
// the stored name itself (expanded with every value 0) does not hold.
bool valuesAddToTheName(const std::string& own, const std::string& expanded) {
  const std::vector<std::string> ownFolders = folders(own);
  const std::vector<std::string> got = folders(expanded);
  if (ownFolders.size() != got.size()) return true;
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] == ".." && ownFolders[i] != "..") return true;
  return controlCharacters(expanded) > controlCharacters(own);
}

// The expansion of a text: checked, and whether it warned.
std::string expand(const std::string& text, const Input& input, bool& warned) {
  TStringList warnings;
  const std::string expanded = FormatVariables(text, &input.locals, input.globals, &warnings);
  warned = warnings.GetCount() > 0;
  fuzz::CheckEqual(FormatVariables(text, &input.locals, input.globals, nullptr), expanded,
                   "an expansion does not depend on the warning list");
  if (text.find('%') == std::string::npos) {
    fuzz::CheckEqual(expanded, text, "a text without a section comes back as it is");
    fuzz::Check(!warned, "a text without a section gives no warning");
  }
  fuzz::Check(expanded.size() <= (text.size() + 1) * kFormatLimit,
              "a section expands to at most 3,999 bytes");
  TStringList again;
  fuzz::CheckEqual(FormatVariables(doubledPercents(expanded), nullptr, nullptr, &again), expanded,
                   "an expansion with its percent signs doubled reads back as itself");
  fuzz::Check(again.GetCount() == 0, "doubled percent signs give no warning");
  return expanded;
}

void checkAction(const Input& input, const std::string& file, const std::string& parameters,
                 bool refused) {
  TGlobalTranslateParams& params = translateParams();
  Lines lines;
  params.setLogListener(&lines);
  params.setLogOutgoing(1);
  params.setLogGeneral(1);
  TTransExecuteFileAction action(input.file, input.parameters);
  TLocalVars locals = input.locals;
  _TOutgoingActionParams call{};
  call.globalParams = &params;
  call.localVars = &locals;
  fuzz::Check(action.execute(call) == 0, "nothing is opened");
  params.setLogListener(nullptr);
  fuzz::Check(lines.outgoing.size() == 1, "the action logs one line");
  const std::string& line = lines.outgoing[0];
  const bool parseError = line.rfind("Error parsing filename '", 0) == 0;
  if (parseError != refused) fuzz::Fail("the action refuses only a name it may not open", line, "");
  if (refused) {
    fuzz::Check(!lines.general.empty(), "a refused name is told why");
    return;
  }
  const std::string prefix = "Error: Cannot execute ";
  fuzz::Check(line.rfind(prefix, 0) == 0, "a name it may open is tried");
  // A line cut at the formatting limit, or at a zero byte (a text is
  // formatted as a C string), does not show the whole name.
  const std::string suffix = " " + parameters;
  if (line.size() >= kFormatLimit || line.size() < prefix.size() + suffix.size() ||
      file.find('\0') != std::string::npos || parameters.find('\0') != std::string::npos) {
    return;
  }
  fuzz::CheckEqual(line.substr(line.size() - suffix.size()), suffix, "the parameters are logged");
  const std::string tried = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
  if (!file.empty() && file[0] == '/') return;
  const std::string folder = ExpandFileName(std::string());
  if (!climbs(FormatVariables(input.file, nullptr, nullptr, nullptr)) && !folder.empty()) {
    fuzz::CheckEqual(tried.substr(0, folder.size()), folder,
                     "a relative name is taken from the working directory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool openerSet = [] {
    sys::testing::SetDocumentOpenerProgram("/nonexistent/qv-fuzz-document-opener");
    return true;
  }();
  (void)openerSet;
  const Input input = inputOf(data, size);
  bool fileWarned = false;
  bool parametersWarned = false;
  const std::string file = expand(input.file, input, fileWarned);
  const std::string parameters = expand(input.parameters, input, parametersWarned);
  const std::string own = FormatVariables(input.file, nullptr, nullptr, nullptr);
  const bool refused = fileWarned || parametersWarned || valuesAddToTheName(own, file);
  checkAction(input, file, parameters, refused);
  return 0;
}
