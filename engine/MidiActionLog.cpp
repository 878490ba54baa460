/*
 * Turns the facts of matched and sent MIDI messages into log lines, in two steps that may run at
 * different times. Of and Fill copy bytes into fixed-size values while the message is at hand;
 * Text later builds the string from those values alone. MakeText joins the two: it rebuilds a
 * value from raw bytes, possibly fewer than the whole struct, and then calls Text. Size tells how
 * much of a match must be kept, so unfilled captures need no room.
 */
#include "engine/MidiActionLog.h"

#include <algorithm>
#include <cstring>

#include "base/UString.h"
#include "engine/VariableNames.h"

namespace {

const std::string kMidiBytesFormat = UString::ResourceString("MIDI %d bytes");
const std::string kPortClosedText = UString::ResourceString("[port closed]");
const std::string kIncompleteText = UString::ResourceString("[incomplete MIDI message, not sent]");
const std::string kNoStatusByteText = UString::ResourceString("[no MIDI status byte, not sent]");
const std::string kUnfitStatusByteText =
    UString::ResourceString("[MIDI status byte the bytes after it do not fit, not sent]");

// The facts as stored, whatever part of them was kept.
template <typename Facts>
Facts factsFrom(const uint8_t* bytes, std::size_t size) {
  // Zeroed first, so whatever a shorter record lacks reads as 0; copying also means the byte
  // buffer needs no particular alignment.
  Facts facts{};
  std::memcpy(&facts, bytes, std::min(size, sizeof facts));
  return facts;
}

}  // namespace

TMidiLogBytes TMidiLogBytes::Of(const uint8_t* bytes, int32_t count) {
  TMidiLogBytes log;
  log.count = std::max(count, 0);
  if (log.count <= kShownBytes) {
    std::copy(bytes, bytes + log.count, log.shown);
  } else {
    // For 21 bytes, indexes 0 to 18 fill the first 19 slots and index 20 the last. count stays 21,
    // which is how AppendText knows that bytes were left out.
    std::copy(bytes, bytes + kShownBytes - 1, log.shown);
    log.shown[kShownBytes - 1] = bytes[log.count - 1];
  }
  return log;
}

void TMidiLogBytes::AppendText(std::string& out) const {
  out += count < 4 ? std::string("MIDI ") : UString::FormatS1(kMidiBytesFormat, count) + " ";
  if (count <= kShownBytes) {
    out += formatMidiMessage(shown, count);
  } else {
    out += formatMidiMessage(shown, kShownBytes - 1);
    out += "...";
    out += IntToHexLen(shown[kShownBytes - 1], 2, 2);
  }
}

void TMidiMatchLog::Fill(TMidiMatchLog& log, const TMidiPattern& pattern, const uint8_t* matched) {
  log.message = TMidiLogBytes::Of(matched, pattern.getByteCount());
  log.captureCount = std::min<int32_t>(pattern.getOutMapCount(), MaxMidiPatternVariables);
  for (int32_t i = 0; i < log.captureCount; ++i) {
    const TMidiOutMapEntry& entry = pattern.getOutMapEntry(i);
    log.captures[i] = {entry.varIndex, matched[entry.position]};
  }
}

std::size_t TMidiMatchLog::Size() const {
  return offsetof(TMidiMatchLog, captures) +
         static_cast<std::size_t>(captureCount) * sizeof(Capture);
}

std::string TMidiMatchLog::Text() const {
  std::string text;
  message.AppendText(text);
  if (captureCount > 0) {
    text += ", ";
    for (int32_t i = 0; i < captureCount; ++i) {
      text += " " + getVariableFromIndex(captures[i].varIndex) + "=0x" +
              IntToHexLen(captures[i].value, 2, 2);
    }
  }
  return text;
}

void TMidiMatchLog::MakeText(const uint8_t* facts, std::size_t size, std::string& text) {
  TMidiMatchLog log = factsFrom<TMidiMatchLog>(facts, size);
  const std::size_t start = offsetof(TMidiMatchLog, captures);
  const std::size_t kept = std::min<std::size_t>(
      size > start ? (size - start) / sizeof(Capture) : 0, MaxMidiPatternVariables);
  // The stored count may exceed the captures kept. With captures starting at offset 28 and taking
  // 8 bytes each, a count of 2 in a 36-byte record is cut to 1, so Text prints no zeroed capture.
  log.captureCount = std::clamp<int32_t>(log.captureCount, 0, static_cast<int32_t>(kept));
  text = log.Text();
}

std::string TMidiSendLog::Text() const {
  std::string text;
  message.AppendText(text);
  switch (outcome) {
    case kSent: break;
    case kPortClosed: text += " " + kPortClosedText; break;
    case kIncomplete: text += " " + kIncompleteText; break;
    case kNoStatusByte: text += " " + kNoStatusByteText; break;
    case kUnfitStatusByte: text += " " + kUnfitStatusByteText; break;
  }
  return text;
}

void TMidiSendLog::MakeText(const uint8_t* facts, std::size_t size, std::string& text) {
  text = factsFrom<TMidiSendLog>(facts, size).Text();
}
