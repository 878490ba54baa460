// The action type numbers of the translation engine. Every incoming trigger
// and outgoing action has one type; the engine's per-type tables (usage
// counts, statistics) are indexed 0 to TransTypeCount - 1. A TTransType may
// hold any 32-bit value: numbers outside the table are kept as they are and
// named "[invalid]".
//
// Threads: constants and pure functions only.
#pragma once

#include <cstdint>
#include <string>

enum TTransType : int32_t {
  ttUnknown = 0,
  ttMidi = 1,
  ttKeystroke = 2,
  ttMouse = 3,
  ttTimer = 4,
  ttPresetChange = 5,
  ttSpecial = 6,  // switching processing on or off, project opened
  ttNone = 7,
  ttWMMessage = 8,
  ttImage = 9,
  ttExecute = 10,
  ttLegacy = 11,
  ttTablet = 12,
  ttScreen = 13,
};

inline constexpr int TransTypeCount = 14;

// Property bits of an action class (TTransAction::getProperties and the
// registry's descriptors).
inline constexpr int32_t TransActionIncomingProperty = 1;  // usable as trigger
inline constexpr int32_t TransActionOutgoingProperty = 2;  // usable as action

// "Unknown", "MIDI", "Keystroke", ... for 0 to 13; "[invalid]" otherwise.
std::string getTransTypeName(TTransType type);
