/*
 * Chooses the translator's side from the action's own incoming flag and gives up ownership through
 * release().
 */
#include "app/QVActionInstall.h"

#include "engine/TransAction.h"
#include "engine/TransMsg.h"

void InstallAction(TTransMsg& translator, std::unique_ptr<TTransAction> action) {
  if (action->isIncoming() != 0) {
    translator.SetInActionDirect(action.release(), 1);
    return;
  }
  // The delay is copied before the swap, because installing the new action frees the old one.
  if (const TTransAction* old = translator.GetOutAction()) {
    action->setDelayUnit(old->getDelayUnit());
    action->setDelay(old->getDelay());
  }
  translator.SetOutActionDirect(action.release(), 1);
}

TTransAction* ActionOn(const TTransMsg& translator, bool incoming) {
  return incoming ? translator.GetInAction() : translator.GetOutAction();
}
