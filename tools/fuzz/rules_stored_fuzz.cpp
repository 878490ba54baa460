// Fuzz driver: the stored form of a rule list, "StMa..."
// (engine/TransStepMath.h TTransStepMath::ImportFromString).
//
// Must hold: a text that reads (no Exception) is read within its length;
// what was read, written back and read again gives the same stored form,
// read to its end; copies (Clone) write the same; display texts are made
// without fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TStringList.h"
#include "engine/TransStepMath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  TTransStepMath rules;
  int consumed = 0;
  try {
    consumed = rules.ImportFromString(text);
  } catch (const Exception&) {
    return 0;  // a corrupt rule list: the documented answer
  }
  fuzz::Check(consumed > 0 && static_cast<size_t>(consumed) <= size,
              "consumed count lies within the text");

  const std::string stored = rules.ExportToString();
  TTransStepMath reread;
  int rereadConsumed = 0;
  try {
    rereadConsumed = reread.ImportFromString(stored);
  } catch (const Exception& e) {
    fuzz::Fail("written rules read back", stored, e.what());
  }
  fuzz::Check(rereadConsumed == static_cast<int>(stored.size()),
              "written rules are read to their end");
  fuzz::CheckEqual(stored, reread.ExportToString(), "rules read back the same");
  fuzz::Check(reread.GetCount() == rules.GetCount(), "rule count reads back the same");

  const std::unique_ptr<TTransStepMath> copy(rules.Clone());
  fuzz::CheckEqual(stored, copy->ExportToString(), "a clone writes the same");

  TStringList lines;
  rules.DisplayToStrings(lines, true, std::string());
  rules.DisplayToStrings(lines, false, "> ");
  (void)rules.GetDisplayText();
  return 0;
}
