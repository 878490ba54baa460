/*
 * Maps translation types to show-event bits, names single bits for display, and sorts a word of
 * bits into incoming or outgoing activity. The two tests work by masks, so they accept or-ed
 * words, while the naming function matches one exact bit. Nothing here keeps state.
 */
#include "engine/EventShows.h"

namespace {

// esTranslating, esMidiTimeClock and esMidiActiveSensing belong to neither mask, so a word of just
// those bits is neither incoming nor outgoing.
constexpr int32_t kIncomingBits =
    esMidiInput | esTimerInput | esKeystrokeInput | esOtherIn | esCustomIn;
constexpr int32_t kOutgoingBits = esMidiOutput | esTimerOutput | esKeystrokeOutput | esMouseOutput |
                                  esMessageOutput | esMidiThru | esOtherOut | esCustomOut;

}  // namespace

std::string EventShows2String(int32_t bit) {
  switch (bit) {
    case esTranslating: return "Translating";
    case esMidiInput: return "MIDI Input";
    case esMidiOutput: return "MIDI Output";
    case esMidiTimeClock: return "MIDI Time Clock";
    case esMidiActiveSensing: return "MIDI Active Sensing";
    case esTimerInput: return "Timer Input";
    case esTimerOutput: return "Timer Output";
    case esKeystrokeInput: return "Keystroke Input";
    case esKeystrokeOutput: return "Keystroke Output";
    case esMouseInput: return "Mouse Input";
    case esMouseOutput: return "Mouse Output";
    case esMessageOutput: return "Message Output";
    case esMidiThru: return "MIDI Thru";
    case esOtherIn: return "Other In";
    case esOtherOut: return "Other Out";
    case esCustomIn: return "Custom In";
    case esCustomOut: return "Custom Out";
    default: return "";
  }
}

int32_t TransType2EventShows(TTransType type, int incoming) {
  const bool in = incoming != 0;
  switch (type) {
    case ttMidi: return in ? esMidiInput : esMidiOutput;
    case ttKeystroke: return in ? esKeystrokeInput : esKeystrokeOutput;
    case ttMouse: return in ? esMouseInput : esMouseOutput;
    case ttTimer: return in ? esTimerInput : esTimerOutput;
    // Messages have an outgoing bit only; the 0 for an incoming one adds nothing when or-ed into a
    // word.
    case ttWMMessage: return in ? 0 : esMessageOutput;
    case ttPresetChange:
    case ttSpecial:
    case ttNone:
    case ttImage:
    case ttExecute:
    case ttLegacy:
    case ttTablet:
    case ttScreen: return in ? esOtherIn : esOtherOut;
    default: return 0;
  }
}

// A word can pass both tests: 6 is MIDI input (2) plus MIDI output (4).
bool isIncomingState(int32_t bits) { return (bits & kIncomingBits) != 0; }

bool isOutgoingState(int32_t bits) { return (bits & kOutgoingBits) != 0; }
