// How the facade puts a new incoming trigger or outgoing action on a
// translator: the action is built whole first, then takes the place of the
// one there in one step, so that a walk (under the project's read lock) or
// a queued run (without it) finds the old action or the new one.
//
// The caller holds the project's write lock (app/QVProjectEdit.h). Nothing
// here fails.
#pragma once

#include <memory>

#include "engine/TransAction.h"
#include "engine/TransType.h"

class TTransMsg;

// Installs the action on its side (its incoming flag) in place of the one
// there, which is freed, and sends the translator-action notice. The delay
// of an outgoing action is the translator's option: a new action takes it
// over from the one it replaces.
void InstallAction(TTransMsg& translator, std::unique_ptr<TTransAction> action);

// The incoming trigger (incoming set) or the outgoing action, or null.
TTransAction* ActionOn(const TTransMsg& translator, bool incoming);

// A copy (the caller's) of the action on that side when it is of the type,
// whose class Action is; null otherwise.
template <class Action>
std::unique_ptr<Action> CopyOfAction(const TTransMsg& translator, bool incoming, TTransType type) {
  const TTransAction* present = ActionOn(translator, incoming);
  if (present == nullptr || present->getActionType() != type) return nullptr;
  return std::unique_ptr<Action>(static_cast<Action*>(present->clone()));
}
