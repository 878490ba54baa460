// Storage of and access to the engine's integer variables (names and indexes
// in engine/VariableNames.h). Every incoming event carries its ten locals
// (TLocalVars, index 0 to 9) in its event record; the engine holds the 360
// globals (TGlobalVars, index 10 to 369) in its translate parameters for as
// long as it lives. Values are 32-bit two's-complement integers; nothing
// saturates or checks overflow.
//
// Threads: the locals belong to the event being processed, one thread at a
// time. The globals are read and written without a lock by every thread that
// runs rules or actions (dispatcher, timer thread, MIDI input, keystroke
// capture, Java threads): each access is one relaxed atomic 32-bit word, and
// a read-modify-write over several rules is not atomic.
//
// Errors: nothing throws. An index outside 0 to 369 (it may come from a
// project file or the interface) reads as 0 and writes nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/VariableNames.h"

using TLocalVars = std::array<int32_t, LocalVariableCount>;
// Element i holds the global of variable index 10 + i.
using TGlobalVars = std::array<std::atomic<int32_t>, GlobalVariableCount>;

// The value of the variable: index 0 to 9 a local, 10 to 369 a global.
int32_t GetVariable(int index, const TLocalVars& locals, const TGlobalVars& globals);
void SetVariable(int index, int32_t value, TLocalVars& locals, TGlobalVars& globals);
// The same; a null array reads as 0 and is not written. Inline: rules and
// MIDI captures call them for every operand.
inline int32_t GetVariable(int index, const TLocalVars* locals, const TGlobalVars* globals) {
  if (static_cast<unsigned>(index) < static_cast<unsigned>(LocalVariableCount)) {
    return locals ? (*locals)[static_cast<size_t>(index)] : 0;
  }
  const unsigned slot =
      static_cast<unsigned>(index) - static_cast<unsigned>(FirstGlobalVariableIndex);
  if (slot < static_cast<unsigned>(GlobalVariableCount)) {
    return globals ? (*globals)[slot].load(std::memory_order_relaxed) : 0;
  }
  return 0;
}
inline void SetVariable(int index, int32_t value, TLocalVars* locals, TGlobalVars* globals) {
  if (static_cast<unsigned>(index) < static_cast<unsigned>(LocalVariableCount)) {
    if (locals) (*locals)[static_cast<size_t>(index)] = value;
    return;
  }
  const unsigned slot =
      static_cast<unsigned>(index) - static_cast<unsigned>(FirstGlobalVariableIndex);
  if (slot < static_cast<unsigned>(GlobalVariableCount) && globals) {
    (*globals)[slot].store(value, std::memory_order_relaxed);
  }
}

// Sets the ten locals to 0.
void ClearLocalVars(TLocalVars& locals);
// Sets the 360 globals to 0; a null pointer is ignored.
void ClearGlobalVars(TGlobalVars* globals);
