// Fuzz driver: MIDI pattern set-up (engine/MidiPattern.h through
// TTransMidiAction::SetMidiString, engine/MidiAction.h) and matching of
// patterns gathered over several messages.
//
// Input: the MIDI text up to the first line feed, then a mode byte, then
// the incoming stream as pieces, each a length byte (0 read as 1) and that
// many bytes. With bit 0 of the mode byte clear each piece is one message;
// with it set the pieces are buffers an input receives, split into messages
// as an input splits them (midi/MidiStreamSplitter.h).
//
// Must hold: a text that sets up gives a pattern that its shown text
// (GetMidiString) sets up again identically; filled bytes match the
// pattern at once and capture the values they were filled from; over the
// stream, a match returns the pattern's length with bytes the pattern
// accepts, made of the messages gathered since the partial match began and
// the current one, whole; a message is gathered whole or not at all, and a
// partial match is only dropped by a match, by an abandoning short message
// or by a status byte that ends the open system-exclusive message it holds
// (which then begins anew); a real-time byte leaves an open system-exclusive
// message as it is, and a later part of one (led by a data byte, or its F7
// alone) continues only an open one; the action's own matching agrees with the pattern's.
// From messages an input split, every match is well-formed MIDI
// (tools/fuzz/MidiWellFormed.h): no status byte stands where a data byte of
// a gathered message belongs, and no real-time byte inside a gathered
// system-exclusive message. In every match, and in filled bytes that may be
// sent, a variable holds a data byte where the stream so far makes a data
// byte due and never makes a fault where a message begins (a data byte, an
// undefined status byte, a lone F7), as far as the pattern's fixed bytes
// are well formed, and the message a variable begins is whole (its data
// bytes and nothing more, a system-exclusive body ended by F7); filled
// bytes that may not be sent have a variable where a message begins whose
// value is no status byte, or a status byte that the bytes after it do not
// fit, as the report says.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "MidiWellFormed.h"
#include "base/Exception.h"
#include "engine/EventRecords.h"
#include "engine/MidiAction.h"
#include "engine/MidiPattern.h"
#include "engine/VariableNames.h"
#include "engine/Variables.h"
#include "midi/MidiStreamSplitter.h"

namespace {

bool samePattern(const TMidiPattern& a, const TMidiPattern& b) {
  if (a.getByteCount() != b.getByteCount() || a.getOutMapCount() != b.getOutMapCount())
    return false;
  for (int32_t i = 0; i < a.getByteCount(); ++i) {
    if (a.getByte(i) != b.getByte(i) || a.getVarIndex(i) != b.getVarIndex(i)) return false;
  }
  return true;
}

// Which messages the variables answer for: only the byte each holds (in a
// match, which may be the head of a system-exclusive message), or also the
// message each status byte they hold begins (in bytes to send).
enum class Answers { kOwnBytes, kTheirMessages };

// Whether the bytes at variable positions keep to their place in the
// stream, up to the first fault a fixed byte makes (outside a message that a
// variable answers for; from there on where a message begins is not
// known): the fault, or null. For a message a variable answers for, a
// fault among its bytes, or after them before the next message, or its end
// missing, is the variable's fault.
const char* variablePlaceFault(const TMidiPattern& pattern, const uint8_t* bytes, Answers answers) {
  fuzz::MidiStreamCheck stream({.realTimeInsideSysEx = true, .mayBeginInsideSysEx = false});
  bool variableLed = false;  // the message being read began with a variable
  for (int32_t i = 0; i < pattern.getByteCount(); ++i) {
    const bool variable = pattern.getVarIndex(i) >= 0;
    const uint8_t byte = bytes[i];
    if (variable && stream.DataDue() && byte >= 0x80)
      return "a variable at a data position holds a status byte";
    if (byte >= 0x80 && byte < 0xF8 && byte != 0xF7 && (!stream.DataDue() || stream.InSysEx()))
      variableLed = variable && answers == Answers::kTheirMessages;
    if (const char* fault = stream.Byte(byte)) {
      if (variable) return fault;
      // Malformed wherever it stands: the pattern's own.
      if (IsUndefinedMidiStatus(byte)) return nullptr;
      return variableLed ? fault : nullptr;
    }
    // The system-exclusive message it ends is whole.
    if (byte == 0xF7) variableLed = false;
  }
  if (variableLed && (stream.InSysEx() || !stream.BetweenMessages()))
    return "a message a variable began is left unfinished";
  return nullptr;
}

void checkVariablePlaces(const TMidiPattern& pattern, const uint8_t* bytes, Answers answers) {
  if (const char* fault = variablePlaceFault(pattern, bytes, answers))
    fuzz::Fail(fault, fuzz::Text(bytes, static_cast<size_t>(pattern.getByteCount())),
               std::string());
}

void checkFillAndCapture(const TMidiPattern& pattern, const TLocalVars& locals,
                         const TGlobalVars& globals) {
  const int32_t count = pattern.getByteCount();
  if (count == 0) return;
  uint8_t filled[MaxMidiPatternBytes];
  TMidiFillReport report;
  pattern.fill(filled, &locals, &globals, &report);
  if (!report.sendable()) {
    const int32_t value = report.notStatus.value;
    const bool status = value >= 0x80 && value <= 0xFF && value != 0xF7 && value != 0xF4 &&
                        value != 0xF5 && value != 0xF9 && value != 0xFD;
    fuzz::Check(report.notStatus.varIndex >= 0 && status == report.unfit,
                "bytes are held back only for a value that is no status byte, or for a status "
                "byte that the bytes after it do not fit, and say which");
    return;
  }
  if (report.limited.varIndex >= 0) {
    fuzz::Check(report.limited.value < 0 || report.limited.value > 0x7F,
                "only a value outside 0 to 127 is limited");
  }
  checkVariablePlaces(pattern, filled, Answers::kTheirMessages);
  TMidiPartialMatch partial;
  uint8_t matched[MaxMidiPatternBytes];
  fuzz::Check(partial.Match(pattern, filled, count, matched) == count,
              "filled bytes match at once");
  fuzz::Check(std::memcmp(filled, matched, static_cast<size_t>(count)) == 0,
              "a match copies the message");
  TLocalVars capturedLocals{};
  TGlobalVars capturedGlobals{};
  pattern.capture(matched, &capturedLocals, &capturedGlobals);
  // A variable that stands at a data position and where a message begins
  // got two bytes; capturing keeps one of them.
  std::array<int, VariableCount> byteOf;
  byteOf.fill(-1);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t variable = pattern.getVarIndex(i);
    if (variable < 0) continue;
    if (byteOf[static_cast<size_t>(variable)] >= 0 &&
        byteOf[static_cast<size_t>(variable)] != filled[i])
      return;
    byteOf[static_cast<size_t>(variable)] = filled[i];
  }
  uint8_t refilled[MaxMidiPatternBytes];
  pattern.fill(refilled, &capturedLocals, &capturedGlobals);
  fuzz::Check(std::memcmp(filled, refilled, static_cast<size_t>(count)) == 0,
              "captured values fill the same bytes");
}

bool abandons(const uint8_t* message, int32_t length) {
  return length >= 1 && length <= 3 && message[0] < 0xF0;
}

// The start or a later part of a system-exclusive message, without its F7.
bool leavesOpen(const std::string& message) {
  const auto first = static_cast<uint8_t>(message.front());
  const bool startOrPart = first < 0x80 || first == 0xF0;
  return startOrPart && static_cast<uint8_t>(message.back()) != 0xF7;
}

// Feeds messages to one trigger and checks each step against the driver's
// own account of what the partial match holds.
class MatchChecker {
 public:
  MatchChecker(TTransMidiAction& trigger, bool fromSplitter)
      : trigger_(trigger), fromSplitter_(fromSplitter) {}

  void Feed(const std::string& message);

 private:
  TTransMidiAction& trigger_;
  const bool fromSplitter_;
  TMidiPartialMatch partial_;
  std::string gathered_;  // the messages the partial match holds, by this driver's count
  bool open_ = false;     // they end inside an open system-exclusive message
};

void MatchChecker::Feed(const std::string& message) {
  const TMidiPattern& pattern = trigger_.GetPattern();
  const int32_t total = pattern.getByteCount();
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  const auto length = static_cast<int32_t>(message.size());

  const int32_t before = partial_.getPartialCount();
  const bool inOpen = before > 0 && open_;
  const bool passedOver = inOpen && bytes[0] >= 0xF8;
  const bool beginsAnew = inOpen && bytes[0] >= 0x80 && bytes[0] < 0xF8 && bytes[0] != 0xF7;
  const std::string kept = before > 0 && !beginsAnew ? gathered_ : std::string();
  uint8_t matched[MaxMidiPatternBytes];
  const int32_t result = partial_.Match(pattern, bytes, length, matched);
  const int32_t after = partial_.getPartialCount();
  fuzz::Check(result == 0 || (result == total && total > 0),
              "a match returns the pattern's length");
  fuzz::Check(after >= 0 && (after < total || total == 0),
              "a partial match stays shorter than the pattern");
  if (passedOver) {
    fuzz::Check(result == 0 && after == before,
                "a real-time byte leaves an open system-exclusive message");
  }
  if (before > 0 && !open_ && (bytes[0] < 0x80 || bytes[0] == 0xF7)) {
    fuzz::Check(result == 0 && after <= before,
                "a later system-exclusive part continues only an open one");
  }
  if (result > 0) {
    fuzz::Check(after == 0, "a match ends the partial match");
    for (int32_t i = 0; i < total; ++i)
      fuzz::Check(pattern.accepts(i, matched[i]), "matched bytes fit the pattern");
    checkVariablePlaces(pattern, matched, Answers::kOwnBytes);
    const std::string got(reinterpret_cast<const char*>(matched), static_cast<size_t>(total));
    fuzz::CheckEqual(kept + message, got, "a match is the gathered messages and the current one");
    if (fromSplitter_) {
      fuzz::MidiStreamCheck stream({.realTimeInsideSysEx = false, .mayBeginInsideSysEx = true});
      const char* fault = stream.Bytes(matched, total);
      if (fault == nullptr && !stream.BetweenMessages()) fault = "a gathered message is cut short";
      if (fault != nullptr) fuzz::Fail(fault, got, std::string());
    }
    gathered_.clear();
    open_ = false;
  } else if (after == static_cast<int32_t>(kept.size()) + length && after > 0) {
    gathered_ = kept + message;
    open_ = leavesOpen(message);
  } else if (after == 0 && before > 0) {
    fuzz::Check(
        beginsAnew || abandons(bytes, length),
        "only an abandoning short message or a status ending an open message drops a partial match");
    gathered_.clear();
    open_ = false;
  } else {
    fuzz::Check(after == before && !beginsAnew, "a message is gathered whole or not at all");
  }
  fuzz::Check(gathered_.size() == static_cast<size_t>(after),
              "the partial match holds the gathered messages");

  TIncomingActionParams event{};
  event.type = 1;
  event.midiData = bytes;
  event.midiLength = length;
  fuzz::Check(trigger_.matches(event) == (result > 0 ? 1 : 0),
              "the action matches as its pattern does");
  if (result > 0) {
    TLocalVars expected{};
    pattern.capture(matched, &expected, nullptr);
    fuzz::Check(expected == event.localVars, "the action captures the matched bytes");
  }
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
    fuzz::Check(samePattern(pattern, shown.GetPattern()),
                "the shown MIDI text gives the same pattern");
    // Values of every kind: data bytes, status bytes, beyond a byte,
    // negative; and the same with every value a data byte.
    TLocalVars locals{};
    for (size_t i = 0; i < locals.size(); ++i) locals[i] = static_cast<int32_t>(i * 0x1357 + 0x100);
    TGlobalVars globals{};
    for (size_t i = 0; i < globals.size(); ++i) globals[i] = static_cast<int32_t>(i * 77 - 900);
    checkFillAndCapture(pattern, locals, globals);
    for (auto& value : locals) value = static_cast<uint8_t>(value) | 0x80;
    checkFillAndCapture(pattern, locals, globals);
    for (auto& value : locals) value &= 0x7F;
    for (auto& value : globals) value &= 0x7F;
    checkFillAndCapture(pattern, locals, globals);
  }

  const std::string& stream = input.rest;
  if (stream.empty()) return 0;
  const bool fromSplitter = (stream[0] & 1) != 0;
  MatchChecker checker(trigger, fromSplitter);
  TMidiStreamSplitter splitter;
  size_t at = 1;
  while (at < stream.size()) {
    const size_t wanted = std::max<size_t>(1, static_cast<uint8_t>(stream[at++]));
    const std::string piece = stream.substr(at, wanted);
    at += piece.size();
    if (piece.empty()) break;
    if (!fromSplitter) {
      checker.Feed(piece);
      continue;
    }
    splitter.Split(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()),
                   [&](const uint8_t* message, int length) {
                     checker.Feed(std::string(reinterpret_cast<const char*>(message),
                                              static_cast<size_t>(length)));
                     return true;
                   });
  }
  return 0;
}
