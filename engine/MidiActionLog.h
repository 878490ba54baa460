// The log lines of the MIDI action (engine/MidiAction.h) as facts kept by
// value, so that a same-period delivery, which makes no text, can log: the
// line is made from the facts alone, later and on another thread, as the
// action makes it at once everywhere else.
//   incoming: the message the trigger matched ("MIDI 90 3C 40") and, after
//             ", ", " pp=0x40" for each variable position of the pattern
//   outgoing: the message, then " [port closed]", " [incomplete MIDI
//             message, not sent]" or " [no MIDI status byte, not sent]"
//             unless it was sent
// A message reads "MIDI 90 3C 7F", or from 4 bytes on "MIDI <count> bytes
// F0 ..."; beyond 20 bytes the first 19, "..." and the last byte.
//
// Plain, trivially copyable values: filling them neither locks nor
// allocates; the texts are made on the caller's thread. MakeText has the
// form of a TLogTextMaker (engine/LogListener.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/MidiPattern.h"

// The bytes of a message as its log line shows them.
struct TMidiLogBytes {
  static constexpr int32_t kShownBytes = 20;

  int32_t count = 0;
  // All of up to kShownBytes bytes, else the first kShownBytes - 1 and the
  // last.
  uint8_t shown[kShownBytes] = {};

  static TMidiLogBytes Of(const uint8_t* bytes, int32_t count);
  void AppendText(std::string& out) const;
};

// What a trigger matched.
struct TMidiMatchLog {
  struct Capture {
    int32_t varIndex;
    uint8_t value;
  };

  TMidiLogBytes message;
  int32_t captureCount = 0;
  Capture captures[MaxMidiPatternVariables];

  // The pattern's bytes as matched (pattern.getByteCount() of them) and the
  // bytes at its variable positions.
  static void Fill(TMidiMatchLog& log, const TMidiPattern& pattern, const uint8_t* matched);
  // The bytes of the facts in use, from the start: what is kept of them.
  std::size_t Size() const;
  std::string Text() const;
  static void MakeText(const uint8_t* facts, std::size_t size, std::string& text);
};

// What an action sent, and what became of it.
struct TMidiSendLog {
  enum Outcome : uint8_t { kSent, kPortClosed, kIncomplete, kNoStatusByte, kUnfitStatusByte };

  TMidiLogBytes message;
  Outcome outcome = kSent;

  std::string Text() const;
  static void MakeText(const uint8_t* facts, std::size_t size, std::string& text);
};
