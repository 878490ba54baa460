#include "engine/Variables.h"

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

size_t globalSlot(int index) { return static_cast<size_t>(index - FirstGlobalVariableIndex); }

}  // namespace

int32_t GetVariable(int index, const TLocalVars& locals, const TGlobalVars& globals) {
  return GetVariable(index, &locals, &globals);
}

void SetVariable(int index, int32_t value, TLocalVars& locals, TGlobalVars& globals) {
  SetVariable(index, value, &locals, &globals);
}

int32_t GetVariable(int index, const TLocalVars* locals, const TGlobalVars* globals) {
  if (isLocalVariableIndex(index)) return locals ? (*locals)[static_cast<size_t>(index)] : 0;
  if (isGlobalVariableIndex(index)) return globals ? (*globals)[globalSlot(index)].load(Relaxed) : 0;
  return 0;
}

void SetVariable(int index, int32_t value, TLocalVars* locals, TGlobalVars* globals) {
  if (isLocalVariableIndex(index)) {
    if (locals) (*locals)[static_cast<size_t>(index)] = value;
  } else if (isGlobalVariableIndex(index)) {
    if (globals) (*globals)[globalSlot(index)].store(value, Relaxed);
  }
}

void ClearLocalVars(TLocalVars& locals) { locals.fill(0); }

void ClearGlobalVars(TGlobalVars* globals) {
  if (!globals) return;
  for (auto& global : *globals) global.store(0, Relaxed);
}
