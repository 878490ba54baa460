/*
 * Forwards the reference overloads to the inline pointer versions, so the range checks exist once.
 */
#include "engine/Variables.h"

namespace {

constexpr auto Relaxed = std::memory_order_relaxed;

}  // namespace

int32_t GetVariable(int index, const TLocalVars& locals, const TGlobalVars& globals) {
  return GetVariable(index, &locals, &globals);
}

void SetVariable(int index, int32_t value, TLocalVars& locals, TGlobalVars& globals) {
  SetVariable(index, value, &locals, &globals);
}

void ClearLocalVars(TLocalVars& locals) { locals.fill(0); }

void ClearGlobalVars(TGlobalVars* globals) {
  if (!globals) return;
  // Each global gets its own store, so other threads can see a half-cleared set.
  for (auto& global : *globals) global.store(0, Relaxed);
}
