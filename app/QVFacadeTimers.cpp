// The facade's timers by hand: starting a translator's timer as a test, or
// stopping it.
#include <string>

#include "app/QVActionInstall.h"
#include "app/QVFacade.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/EventRecords.h"
#include "engine/PresetHandler.h"
#include "engine/TimerAction.h"
#include "engine/TransMsg.h"
#include "engine/Variables.h"

namespace {

// The timer action on that side, or null.
TTransTimerAction* timerOn(const TTransMsg& translator, bool incoming) {
  TTransAction* action = ActionOn(translator, incoming);
  if (action == nullptr || action->getActionType() != ttTimer) return nullptr;
  return static_cast<TTransTimerAction*>(action);
}

// Stops the timer, or starts it as a test: no translator, no translate
// parameters, the ten locals 0 (and so the globals too).
void runByHand(TTransTimerAction& timer, bool stop) {
  if (stop) {
    timer.Stop();
    return;
  }
  TLocalVars locals;
  ClearLocalVars(locals);
  _TOutgoingActionParams call;
  call.localVars = &locals;
  timer.ExecuteTest(call);
}

}  // namespace

// Neither edits the project: the read lock keeps the action alive while it
// runs, and the timer manager's lock comes after it.
void QVFacade::executeTimer(int32_t preset, int32_t translator, bool incoming, bool stop) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TTransTimerAction* timer = timerOn(*getTransMsgFromPreset(preset, translator), incoming);
  if (timer == nullptr) {
    throw Exception(Format(
        "internal error: Timer not found in preset with name '%d' in translator with index '%d'",
        preset, translator));
  }
  runByHand(*timer, stop);
}

void QVFacade::executeTimer(const std::string& presetName, const std::string& translatorName,
                            bool incoming, bool stop) {
  TProjectLockScope readLock(FacadeProject().getProjectLock(), 0);
  TTransTimerAction* timer = timerOn(*getTransMsgFromPreset(presetName, translatorName), incoming);
  if (timer == nullptr) {
    throw Exception("internal error: Timer not found in preset with name '" + presetName +
                    "' in translator with index '" + translatorName + "'");
  }
  runByHand(*timer, stop);
}
