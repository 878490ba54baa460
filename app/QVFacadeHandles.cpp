// The facade's way from a position to the address of a translator or an
// action, and back from an address to the live object.
#include <cstdint>

#include "app/QVFacade.h"
#include "app/QVFacadeLookups.h"
#include "app/QVFacadeTexts.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransMsg.h"

namespace {

void requirePosition(int32_t preset, int32_t translator) {
  // Only negative positions are caught here; a position past the end is left to the lookup that
  // follows. The message names the translator before the preset, the reverse of the parameter
  // order.
  if (preset < 0 || translator < 0) {
    throw Exception(Format("Internal error: index out of bounds (translator=%d, preset=%d)",
                           translator, preset));
  }
}

}  // namespace

TTransMsg* QVFacade::translatorAt(int32_t preset, int32_t translator) {
  requirePosition(preset, translator);
  return getTransMsgFromPreset(preset, translator);
}

TTransAction* QVFacade::actionAt(int32_t preset, int32_t translator, bool incoming,
                                 int32_t requiredType) {
  requirePosition(preset, translator);
  // The action's type is read before an edit on another thread can free it.
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TTransAction* action =
      incoming ? getInAction(preset, translator) : getOutAction(preset, translator);
  // An empty side is an ordinary result and gives null, whereas an action of the wrong type
  // throws. Callers have to handle both.
  if (action == nullptr) return nullptr;
  const TTransType actual = action->getActionType();
  if (requiredType == kAnyActionType || requiredType == actual) return action;
  throw Exception(
      Format("Internal Error: %d.%d: TransAction of type %d requested, but got type %d!", preset,
             translator, requiredType, actual));
}

TTransMsg& QVFacade::LiveTranslator(const void* translator) const {
  // The address is only compared with those of the project's translators, so a stale pointer is
  // never followed. Null matches nothing and throws as well.
  TTransMsg* found = FindTranslatorByObject(FacadeProject(), translator);
  if (found == nullptr) {
    throw TFacadeArgumentError("Internal error: the handle names no translator of the project");
  }
  return *found;
}

TTransAction& QVFacade::LiveAction(const void* action, int32_t requiredType) const {
  TTransAction* found = FindActionByObject(FacadeProject(), action);
  if (found == nullptr) {
    throw TFacadeArgumentError("Internal error: the handle names no action of the project");
  }
  const TTransType actual = found->getActionType();
  // The type is checked once the address is known to belong to a live action, because reading it
  // needs the object. Asking for ttKeystroke with the handle of a MIDI action throws, and the
  // message gives the actual type first, then the required one. Unlike actionAt, this never
  // returns an empty result.
  if (requiredType != kAnyActionType && requiredType != actual) {
    throw TFacadeArgumentError(
        Format("Internal error: the handle names an action of type %d, not of type %d", actual,
               requiredType));
  }
  return *found;
}
