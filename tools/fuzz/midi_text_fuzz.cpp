// Fuzz driver: the texts shown for incoming MIDI bytes: the MIDI record of
// the event feed (engine/EventRingBuffer.h TGUICallbacks::enqueueMidi), the
// log text of a matched message (engine/MidiAction.h
// TTransMidiAction::getLogMidiMessageText) and the message names the
// interface shows for any MIDI text (midi/MidiMessageNames.h
// GetMidiStringName), for the bytes written as hexadecimal pairs and for
// the input taken as a MIDI text as it stands.
//
// Must hold: the record's text is the bytes (at most kMaxMidiBytes) as
// upper-case hexadecimal pairs separated by single blanks, the same as
// formatMidiMessage; the log text is "MIDI " (fewer than 4 bytes) or
// "MIDI <count> bytes " followed by all the pairs up to 20 bytes, else the
// first 19, "..." and the last; the names, with the fallback, are empty only
// for an empty text, and without it they are the fallback's result or
// empty; naming one message never uses more characters than remain, and
// always an even number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/UString.h"
#include "engine/EventRingBuffer.h"
#include "engine/MidiAction.h"
#include "midi/MidiMessageNames.h"

namespace {

std::string pairsOf(const uint8_t* bytes, size_t count, const char* separator) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += separator;
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

void checkFeedRecord(const uint8_t* bytes, size_t count) {
  static TGUICallbacks* feed = new TGUICallbacks();
  fuzz::Check(feed->enqueueMidi(9, bytes, static_cast<int32_t>(count), 3),
              "the MIDI record is queued");
  TGUIEventRecord record;
  fuzz::Check(feed->readAndRemoveMessage(record), "the MIDI record is read back");
  fuzz::Check(record.type == 9 && record.value1 == 3, "the record keeps its type and device");
  const size_t kept = std::min<size_t>(count, TGUICallbacks::kMaxMidiBytes);
  fuzz::CheckEqual(pairsOf(bytes, kept, " "), record.text, "the record shows the bytes as pairs");
  fuzz::CheckEqual(formatMidiMessage(bytes, static_cast<int>(kept)), record.text,
                   "the record shows what formatMidiMessage gives");
}

void checkLogText(const uint8_t* bytes, size_t count) {
  std::string log;
  TTransMidiAction::getLogMidiMessageText(log, bytes, static_cast<int>(count));
  std::string expected = count < 4 ? "MIDI " : "MIDI " + std::to_string(count) + " bytes ";
  if (count <= 20) {
    expected += pairsOf(bytes, count, " ");
  } else {
    expected += pairsOf(bytes, 19, " ") + "..." + pairsOf(bytes + count - 1, 1, "");
  }
  fuzz::CheckEqual(expected, log, "the log text of a message");
}

void checkNames(const std::string& text) {
  const std::string named = GetMidiStringName(text, true);
  fuzz::Check(named.empty() == text.empty(), "with the fallback, only an empty text has no name");
  const std::string plain = GetMidiStringName(text, false);
  fuzz::Check(plain.empty() || plain == named, "without the fallback, the same names or none");
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  for (size_t position = 1; position <= compact.size() && position <= 64; ++position) {
    int consumed = -1;
    const std::string one = GetMidiStringNameImpl(compact, static_cast<int>(position), consumed);
    fuzz::Check(consumed >= 0 && consumed % 2 == 0, "a message uses pairs of characters");
    fuzz::Check(static_cast<size_t>(consumed) <= compact.size() - position + 1,
                "a message uses no more than the characters that remain");
    fuzz::Check(one.empty() == (consumed == 0), "a named message uses characters, an unnamed none");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkFeedRecord(data, size);
  checkLogText(data, size);
  checkNames(pairsOf(data, size, " "));
  checkNames(pairsOf(data, size, ""));
  checkNames(fuzz::Text(data, size));
  return 0;
}
