// Fuzz driver: the key-sequence forms "KSQ1" and "Key " (keys/KeySequence.h
// TKeySequence::ImportFromString and ImportFromStringOld).
//
// Must hold: reading fails only with Exception; the consumed count stays
// within the text; what was read and written back (ExportToString, "KSQ1")
// reads back to the same text, read to its end; a clone writes the same;
// display texts are made without fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "keys/KeySequence.h"

namespace {

void checkRoundTrip(const TKeySequence& sequence) {
  const std::string written = sequence.ExportToString();
  TKeySequence reread;
  int consumed = 0;
  try {
    consumed = reread.ImportFromString(written);
  } catch (const Exception& e) {
    fuzz::Fail("a written key sequence reads back", written, e.what());
  }
  fuzz::Check(consumed == static_cast<int>(written.size()),
              "a written key sequence is read to its end");
  fuzz::Check(reread.GetCount() == sequence.GetCount(),
              "a written key sequence reads back all events");
  fuzz::CheckEqual(written, reread.ExportToString(), "a written key sequence reads back the same");
  const std::unique_ptr<TKeySequence> copy(sequence.Clone());
  fuzz::CheckEqual(written, copy->ExportToString(), "a clone writes the same");
  (void)sequence.DisplayText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  TKeySequence sequence;
  try {
    const int consumed = sequence.ImportFromString(text);
    fuzz::Check(consumed >= 0 && static_cast<size_t>(consumed) <= size,
                "consumed count lies within the text");
  } catch (const Exception&) {
  }
  checkRoundTrip(sequence);

  TKeySequence old;
  try {
    old.ImportFromStringOld(text);
  } catch (const Exception&) {
  }
  checkRoundTrip(old);
  return 0;
}
