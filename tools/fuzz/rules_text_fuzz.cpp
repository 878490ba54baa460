// Fuzz driver: the rule text parser (engine/RulesParser.h) through
// TTransStepMath::SetCode, which splits the input into lines.
//
// Must hold: a line that parses gives a rule whose display text (what the
// rule editor shows and parses again) parses back to the same rule; every
// parsed rule has a stored form, and the list's stored form reads back to
// the same stored form; the error list has one entry per failing line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TStringList.h"
#include "engine/TransStepMath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string code = fuzz::Text(data, size);
  TTransStepMath rules;
  TStringList errors;
  const bool allParsed = rules.SetCode(code, &errors);
  fuzz::Check(allParsed == (errors.GetCount() == 0), "SetCode result matches its error list");

  for (int32_t i = 0; i < rules.GetCount(); ++i) {
    const TTransStepMathEntry* rule = rules.GetEntry(i);
    const std::string stored = rule->ExportToString();
    fuzz::Check(!stored.empty(), "a parsed rule has a stored form");
    const std::string display = rule->GetDisplayText();
    TTransStepMathEntry again;
    if (!again.ParseText(display))
      fuzz::Fail("display text of a parsed rule parses", display, again.GetParseError());
    fuzz::CheckEqual(stored, again.ExportToString(), "display text parses back to the same rule");
  }

  const std::string stored = rules.ExportToString();
  TTransStepMath reread;
  int consumed = 0;
  try {
    consumed = reread.ImportFromString(stored);
  } catch (const Exception& e) {
    fuzz::Fail("stored form of parsed rules reads back", stored, e.what());
  }
  fuzz::Check(consumed == static_cast<int>(stored.size()), "stored form is read to its end");
  fuzz::CheckEqual(stored, reread.ExportToString(), "stored form reads back the same");

  TStringList lines;
  rules.DisplayToStrings(lines, true, std::string());
  return 0;
}
