// Fuzz driver: the tablet action's string form, "TAB:" and an XML document
// (actions/TabletAction.h).
//
// Must hold: reading any bytes ends without a crash; an action that reads
// writes a string that reads back whole, and what that writes reads back to
// the same string. (The first string written may differ from the second: a
// text the input held in a CDATA section keeps the blanks and control bytes
// at its ends, and the written text, which is no CDATA section, does not,
// since the reader trims them.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "actions/TabletAction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  for (const int incoming : {0, 1}) {
    TTransTabletAction action(incoming);
    if (action.importFromString(text) == 0) continue;
    const std::string written = action.exportToString();
    TTransTabletAction again(incoming);
    if (again.importFromString(written) != static_cast<int>(written.size())) {
      fuzz::Fail("a written tablet action reads back", text, written);
    }
    const std::string rewritten = again.exportToString();
    TTransTabletAction third(incoming);
    if (third.importFromString(rewritten) != static_cast<int>(rewritten.size())) {
      fuzz::Fail("a rewritten tablet action reads back", written, rewritten);
    }
    fuzz::CheckEqual(rewritten, third.exportToString(),
                     "a tablet action read back writes the same");
  }
  return 0;
}
