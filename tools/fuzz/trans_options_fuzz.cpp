// Fuzz driver: the options string of a translator (engine/TransMsg.h
// TTransMsg::ImportOptions), read into a translator that has an outgoing
// action so that the delay option applies; and the same input as the lines
// of a translator's clipboard form (TTransMsg::ImportFromStrings).
//
// Must hold: reading never throws; an options string that reports no error
// leaves no unrecognised tail; what was read and written back
// (GetOptionsExportString) reads back to the same string, flags, delay and
// rules (a list without rules is not written), without an error; clipboard
// lines that were read write lines that read back to the same lines.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/TStringList.h"
#include "engine/ErrorMessage.h"
#include "engine/TransAction.h"
#include "engine/TransMsg.h"
#include "engine/TransStepMath.h"

namespace {

class CountingErrors : public ErrorMessageCallback {
 public:
  void OnErrorMessage(void*, ErrorMessageType, const std::string& text) override {
    ++count;
    last = text;
  }
  int count = 0;
  std::string last;
};

std::string delayText(const TTransMsg& translator) {
  const TTransAction* action = translator.GetOutAction();
  if (action == nullptr) return "no action";
  return std::to_string(action->getDelayUnit()) + ":" + action->getDelay().toString();
}

std::string rulesText(const TTransMsg& translator) {
  const TTransStepMath* rules = translator.GetStepMath();
  return rules == nullptr || rules->GetCount() == 0 ? std::string() : rules->ExportToString();
}

void checkClipboardLines(const std::string& text) {
  const TStringList lines(text);
  TTransMsg translator;
  int index = 0;
  if (translator.ImportFromStrings(lines, index, nullptr) == 0) return;
  fuzz::Check(index == 4, "the clipboard reader moves on by four lines");
  TStringList written;
  translator.ExportToStrings(written);
  TTransMsg again;
  index = 0;
  fuzz::Check(again.ImportFromStrings(written, index, nullptr) == 1,
              "written clipboard lines read back");
  TStringList rewritten;
  again.ExportToStrings(rewritten);
  fuzz::CheckEqual(written.GetText(), rewritten.GetText(), "clipboard lines read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string options = fuzz::Text(data, size);
  TTransMsg translator;
  translator.Create(std::string(), "None");
  CountingErrors errors;
  translator.ImportOptions(options, &errors);
  if (errors.count == 0) {
    fuzz::CheckEqual(std::string(), translator.GetUnrecognizedOptions(),
                     "options read without error leave no unrecognised tail");
  }

  const std::string written = translator.GetOptionsExportString();
  TTransMsg again;
  again.Create(std::string(), "None");
  CountingErrors againErrors;
  again.ImportOptions(written, &againErrors);
  fuzz::CheckEqual(written, again.GetOptionsExportString(), "options read back the same");
  fuzz::Check(again.IsActive() == translator.IsActive() &&
                  again.GetStop() == translator.GetStop() &&
                  again.GetOutputOriginal() == translator.GetOutputOriginal(),
              "flags read back the same");
  fuzz::CheckEqual(delayText(translator), delayText(again), "delay reads back the same");
  fuzz::CheckEqual(rulesText(translator), rulesText(again), "rules read back the same");
  fuzz::CheckEqual(translator.GetUnrecognizedOptions(), again.GetUnrecognizedOptions(),
                   "unrecognised options are kept verbatim");
  if (translator.GetUnrecognizedOptions().empty()) {
    fuzz::Check(againErrors.count == 0, "written options read back without error");
  }
  (void)translator.GetOptionsDisplayString(1, 1);
  checkClipboardLines(options);
  return 0;
}
