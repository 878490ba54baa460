// Fuzz driver: MIDI pattern set-up (engine/MidiPattern.h through
// TTransMidiAction::SetMidiString, engine/MidiAction.h) and matching of
// patterns gathered over several messages.
//
// Input: the MIDI text up to the first line feed, then the incoming stream
// as messages, each a length byte (0 read as 1) and that many bytes.
//
// Must hold: a text that sets up gives a pattern that its shown text
// (GetMidiString) sets up again identically; filled bytes match the
// pattern at once and capture the values they were filled from; over the
// stream, a match returns the pattern's length with bytes the pattern
// accepts, made of the messages gathered since the partial match began and
// the current one, whole; a message is gathered whole or not at all, and a
// partial match is only dropped by a match or by an abandoning short
// message; the action's own matching agrees with the pattern's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "engine/EventRecords.h"
#include "engine/MidiAction.h"
#include "engine/MidiPattern.h"
#include "engine/Variables.h"

namespace {

bool SamePattern(const TMidiPattern& a, const TMidiPattern& b) {
  if (a.getByteCount() != b.getByteCount() || a.getOutMapCount() != b.getOutMapCount()) return false;
  for (int32_t i = 0; i < a.getByteCount(); ++i) {
    if (a.getByte(i) != b.getByte(i) || a.getVarIndex(i) != b.getVarIndex(i)) return false;
  }
  return true;
}

void CheckFillAndCapture(const TMidiPattern& pattern) {
  const int32_t count = pattern.getByteCount();
  if (count == 0) return;
  TLocalVars locals{};
  for (size_t i = 0; i < locals.size(); ++i) locals[i] = static_cast<int32_t>(i * 0x1357 + 0x100);
  TGlobalVars globals{};
  for (size_t i = 0; i < globals.size(); ++i) globals[i] = static_cast<int32_t>(i * 77 - 900);
  uint8_t filled[MaxMidiPatternBytes];
  pattern.fill(filled, &locals, &globals);
  TMidiPartialMatch partial;
  uint8_t matched[MaxMidiPatternBytes];
  fuzz::Check(partial.Match(pattern, filled, count, matched) == count, "filled bytes match at once");
  fuzz::Check(std::memcmp(filled, matched, static_cast<size_t>(count)) == 0, "a match copies the message");
  TLocalVars capturedLocals{};
  TGlobalVars capturedGlobals{};
  pattern.capture(matched, &capturedLocals, &capturedGlobals);
  uint8_t refilled[MaxMidiPatternBytes];
  pattern.fill(refilled, &capturedLocals, &capturedGlobals);
  fuzz::Check(std::memcmp(filled, refilled, static_cast<size_t>(count)) == 0,
              "captured values fill the same bytes");
}

bool Abandons(const uint8_t* message, int32_t length) {
  return length >= 1 && length <= 3 && message[0] < 0xF0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::LineAndRest input = fuzz::SplitFirstLine(data, size);
  TTransMidiAction trigger(1);
  bool setUp = true;
  try {
    trigger.SetMidiString(input.line);
  } catch (const Exception&) {
    setUp = false;
  }
  const TMidiPattern& pattern = trigger.GetPattern();
  if (!setUp) fuzz::Check(pattern.getByteCount() == 0, "a failed set-up leaves the pattern empty");

  if (setUp) {
    TTransMidiAction shown(1);
    try {
      shown.SetMidiString(trigger.GetMidiString());
    } catch (const Exception& e) {
      fuzz::Fail("the shown MIDI text sets up again", trigger.GetMidiString(), e.what());
    }
    fuzz::Check(SamePattern(pattern, shown.GetPattern()), "the shown MIDI text gives the same pattern");
    CheckFillAndCapture(pattern);
  }

  const int32_t total = pattern.getByteCount();
  TMidiPartialMatch partial;
  std::string gathered;  // the messages the partial match holds, by this driver's count
  const std::string& stream = input.rest;
  size_t at = 0;
  while (at < stream.size()) {
    const size_t wanted = std::max<size_t>(1, static_cast<uint8_t>(stream[at++]));
    const std::string message = stream.substr(at, wanted);
    at += message.size();
    if (message.empty()) break;
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
    const auto length = static_cast<int32_t>(message.size());

    const int32_t before = partial.getPartialCount();
    uint8_t matched[MaxMidiPatternBytes];
    const int32_t result = partial.Match(pattern, bytes, length, matched);
    const int32_t after = partial.getPartialCount();
    fuzz::Check(result == 0 || (result == total && total > 0), "a match returns the pattern's length");
    fuzz::Check(after >= 0 && (after < total || total == 0), "a partial match stays shorter than the pattern");
    if (result > 0) {
      fuzz::Check(after == 0, "a match ends the partial match");
      for (int32_t i = 0; i < total; ++i) fuzz::Check(pattern.accepts(i, matched[i]), "matched bytes fit the pattern");
      const std::string expected = (before > 0 ? gathered : std::string()) + message;
      fuzz::CheckEqual(expected, std::string(reinterpret_cast<const char*>(matched), static_cast<size_t>(total)),
                       "a match is the gathered messages and the current one");
      gathered.clear();
    } else if (after == before + length) {
      gathered += message;
    } else if (after == 0 && before > 0) {
      fuzz::Check(Abandons(bytes, length), "only an abandoning short message drops a partial match");
      gathered.clear();
    } else {
      fuzz::Check(after == before, "a message is gathered whole or not at all");
    }
    fuzz::Check(gathered.size() == static_cast<size_t>(after), "the partial match holds the gathered messages");

    TIncomingActionParams event{};
    event.type = 1;
    event.midiData = bytes;
    event.midiLength = length;
    fuzz::Check(trigger.matches(event) == (result > 0 ? 1 : 0), "the action matches as its pattern does");
    if (result > 0) {
      TLocalVars expected{};
      pattern.capture(matched, &expected, nullptr);
      fuzz::Check(expected == event.localVars, "the action captures the matched bytes");
    }
  }
  return 0;
}
