// The two records the translation engine works on, and the execute contexts.
//
// TIncomingActionParams: one incoming event. Its producer (MIDI input,
// keystroke capture, timers, preset and processing changes) starts from a
// zeroed record (`TIncomingActionParams event{};`), fills the fields its
// kind uses and hands it to the engine, which walks the project with it on
// the producer's thread. The record owns nothing it points to: the MIDI bytes
// and the preset name belong to the producer for the duration of the walk.
// Rules and captures change its locals in place.
//
// _TOutgoingActionParams: the call record an outgoing action executes with.
// Its locals are the event's own array when the action runs at once, or the
// dispatcher's copy when it was queued.
//
// TExecuteContext: what the thread delivering an event may do. An outgoing
// action runs on the delivering thread only when the event's context is not
// lower than the context the action requires; otherwise it goes through the
// dispatcher. The named contexts below say which producers give each and
// which actions require it.
//
// Threads: a record belongs to the thread that fills or executes it.
#pragma once

#include <cstdint>

#include "engine/Variables.h"
#include "keys/KeyData.h"

class TGlobalTranslateParams;
class TTransList;
class TTransMsg;

using TExecuteContext = int32_t;

// Given by MIDI input, preset changes and direct timer events; required by
// the MIDI, processing-switch and none actions.
inline constexpr TExecuteContext ExecuteContextMidi = 0;
// Given by timer ticks, by the engine's own queued events (processing
// switch, project opened) and by raw MIDI byte assembly; required by
// keystroke, mouse and timer actions.
inline constexpr TExecuteContext ExecuteContextTimer = 1;
// Given by keystroke capture; required by unrecognised actions.
inline constexpr TExecuteContext ExecuteContextKeystroke = 2;
// Given by no producer: actions that require it (preset change, execute
// file) always run on the dispatcher.
inline constexpr TExecuteContext ExecuteContextDispatcher = 3;

struct TIncomingActionParams {
  // The TTransType of the event: 1 MIDI, 2 keystroke, 4 timer, 5 preset
  // activation or deactivation, 6 processing switch or project opened.
  int32_t type = 0;
  TExecuteContext context = ExecuteContextMidi;
  // Set by the engine at the start of every walk; producers leave it null.
  TGlobalTranslateParams* globalParams = nullptr;
  // MIDI: the input's device slot index (-1 from raw byte assembly); timer:
  // the timer id; processing switch: 0 off, 1 on, 2 project opened;
  // preset: 1 activated, 0 deactivated.
  int32_t value = 0;
  // Preset events: the preset's index in the project, -1 when not in it.
  int32_t index = 0;
  // Preset events: the preset's name; null otherwise.
  const char* text = nullptr;
  // Set by the walk: the preset and translator being tried.
  TTransList* preset = nullptr;
  int32_t presetIndex = 0;
  int32_t translatorIndex = 0;
  // MIDI events: the message.
  const unsigned char* midiData = nullptr;
  int32_t midiLength = 0;
  // MIDI events: 1 when the first byte is F8 (timing clock) or FE (active
  // sensing), else 0.
  int32_t realtime = 0;
  // MIDI events: 1 when the message goes on to the thru routes; each
  // matching translator overwrites it with its output-original option.
  int32_t outputOriginal = 0;
  // Keystroke events: the captured key.
  KeyData keyData;
  // The event's locals oo to xx.
  TLocalVars localVars{};
};

struct _TOutgoingActionParams {
  TGlobalTranslateParams* globalParams = nullptr;
  // The translator in its preset, and the preset in its project.
  int32_t translatorIndex = 0;
  TTransMsg* translator = nullptr;
  int32_t presetIndex = 0;
  TTransList* preset = nullptr;
  // The locals the action reads; never owned.
  TLocalVars* localVars = nullptr;
};

// Sets the whole record to zero.
void ClearIncomingActionParams(TIncomingActionParams& params);
