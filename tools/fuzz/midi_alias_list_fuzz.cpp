// Fuzz driver: the "MIDA" alias-list form (midi/MidiAlias.h
// TMidiAliasList::ImportFromString), for input and for output aliases, at
// the start of the text and behind other text.
//
// Must hold: reading fails only with Exception; it consumes 0 without
// "MIDA" at the position and otherwise stays within the text; the same form
// behind a prefix reads the same; what was read and written back
// (ExportToString) reads back to the same aliases and the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "midi/MidiAlias.h"

namespace {

bool sameAliases(const TMidiAliasList& a, const TMidiAliasList& b) {
  if (a.getCount() != b.getCount()) return false;
  for (int32_t i = 0; i < a.getCount(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void checkType(const std::string& text, TAliasType type) {
  TMidiAliasList list;
  int consumed = 0;
  try {
    consumed = list.ImportFromString(text, 0, type);
  } catch (const Exception&) {
    return;
  }
  // The count field counts as read even where the text ends inside it.
  fuzz::Check(consumed >= 0 && static_cast<size_t>(consumed) <= std::max<size_t>(text.size(), 8),
              "consumed count lies within the text");
  if (text.compare(0, 4, "MIDA") != 0) {
    fuzz::Check(consumed == 0 && list.getCount() == 0, "a text without the code reads nothing");
    return;
  }

  const std::string prefixed = "ab\nc" + text;
  TMidiAliasList behind;
  int behindConsumed = 0;
  try {
    behindConsumed = behind.ImportFromString(prefixed, 4, type);
  } catch (const Exception& e) {
    fuzz::Fail("the form behind a prefix reads as at the start", prefixed, e.what());
  }
  fuzz::Check(behindConsumed == consumed && sameAliases(list, behind),
              "the form behind a prefix reads as at the start");

  const std::string written = list.ExportToString(type);
  TMidiAliasList reread;
  int rereadConsumed = 0;
  try {
    rereadConsumed = reread.ImportFromString(written, 0, type);
  } catch (const Exception& e) {
    fuzz::Fail("a written alias list reads back", written, e.what());
  }
  fuzz::Check(rereadConsumed == static_cast<int>(written.size()),
              "a written alias list is read to its end");
  fuzz::Check(sameAliases(list, reread), "a written alias list reads back the same aliases");
  fuzz::CheckEqual(written, reread.ExportToString(type),
                   "a written alias list reads back the same");
  (void)list.getCommaSeparatedString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  checkType(text, aliasMidiIn);
  checkType(text, aliasMidiOut);
  return 0;
}
