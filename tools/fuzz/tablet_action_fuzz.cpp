// Fuzz driver: the tablet action's string form, "TAB:" and an XML document
// (actions/TabletAction.h).
//
// Must hold: reading any bytes ends without a crash; an action that reads
// writes a string that reads back whole and writes the same string again.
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
    fuzz::CheckEqual(written, again.exportToString(), "a tablet action read back writes the same");
  }
  return 0;
}
