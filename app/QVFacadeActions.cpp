// The facade's operations that install, edit and remove a translator's
// incoming trigger and outgoing action, and the delay edits of an action
// found by its address.
#include <memory>
#include <string>

#include "actions/ExecuteFileAction.h"
#include "actions/MouseAction.h"
#include "app/QVActionInstall.h"
#include "app/QVFacade.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "base/Exception.h"
#include "base/UString.h"
#include "engine/MidiAction.h"
#include "engine/NoneAction.h"
#include "engine/PresetChangeAction.h"
#include "engine/PresetHandler.h"
#include "engine/ProcessingSwitchAction.h"
#include "engine/TimerAction.h"
#include "engine/TransMsg.h"
#include "engine/VariableNames.h"

namespace {

// The action constructors called below take the side as an int flag: 1 for the incoming trigger, 0
// for the outgoing action.
int incomingFlag(bool incoming) { return incoming ? 1 : 0; }

// A timer action of the type, on the side the type belongs to, once its
// type and values are checked.
std::unique_ptr<TTransTimerAction> timerAction(const std::string& name, TTransTimerType type,
                                               const TVarOrNumber& delay,
                                               const TVarOrNumber& interval,
                                               const TVarOrNumber& repeats) {
  // An enum parameter can still carry a number cast from outside its range, so it goes back
  // through getTimerType here. A caller that starts from an int has already passed that check
  // once.
  const TTransTimerType checked = QVFacade::getTimerType(type);
  // The delay, interval and repeats share one rule: a variable index has to be valid, while a
  // plain number passes with any value. The loop finishes before the action is built, so a bad
  // index leaves nothing half made.
  for (const TVarOrNumber* value : {&delay, &interval, &repeats}) {
    if (value->isVar() && !isValidVariableIndex(value->getNumberOrVarIndex())) {
      throw VariableIndexOutOfRange(value->getNumberOrVarIndex(), "createTimerTranslation");
    }
  }
  // The side follows from the type, which is why the timer operations take no incoming flag:
  // TimerTypeOnTimer makes a trigger, and every other accepted type makes an outgoing action.
  const int incoming = checked == TimerTypeOnTimer ? 1 : 0;
  return std::make_unique<TTransTimerAction>(incoming, name, checked, delay, interval, repeats);
}

// A variable index or a number the interface gave, checked before it is
// stored: a variable index outside the variables would be written as an
// empty name that the project file cannot read back.
TVarOrNumber interfaceValue(bool isVar, int32_t value) {
  // The same number means two things: with isVar false, 500 is stored as the number 500; with
  // isVar true it is an index, and NoSuchVariable is thrown unless it is a valid one.
  if (isVar && !isValidVariableIndex(value)) throw NoSuchVariable(value);
  return TVarOrNumber(isVar, value);
}

// A kind or a button the stored form cannot hold would make a project whose
// mouse action does not load again.
void checkMouseValues(int32_t type, int32_t button) {
  if (type < matMovement || type > matWheelHorizontal) {
    throw TFacadeArgumentError(
        Format("Internal error: mouse action type %d is not 0 to %d", type, matWheelHorizontal));
  }
  // The button is checked just for the three types that use one. A movement or a wheel type passes
  // with any button number, -1 included.
  const bool usesButton = type == matClick || type == matButtonDown || type == matButtonUp;
  if (usesButton && (button < 0 || button > LastMouseButtonIndex)) {
    throw TFacadeArgumentError(Format("Internal error: mouse button index %d is not 0 to %d",
                                      button, LastMouseButtonIndex));
  }
}

}  // namespace

void QVFacade::createNoneTranslation(int32_t preset, int32_t translator, bool incoming) {
  // The edit object is created first and lives until the call returns, so that the lookup, the
  // checks and the install all happen inside it. Keep this order in the other operations that
  // change the project too.
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  InstallAction(found, std::make_unique<TTransNoneAction>(incomingFlag(incoming)));
}

void QVFacade::createSpecialTranslation(int32_t preset, int32_t translator, bool incoming,
                                        int32_t type) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // The cast below is reached only with a number inside the enum's range. A type outside it throws
  // before InstallAction runs, so the translator keeps the action it had.
  if (type < EnableTypeDisable || type > EnableTypeProjectOpened) {
    throw UnknownType("processing switch type", type, "createSpecialTranslation");
  }
  InstallAction(found, std::make_unique<TTransEnableAction>(incomingFlag(incoming),
                                                            static_cast<TTransEnableType>(type)));
}

void QVFacade::createChangePresetTranslation(int32_t preset, int32_t translator, bool incoming,
                                             TPresetChangeType type, const std::string& presetName,
                                             bool numberIsVar, int32_t number) {
  constexpr char kOperation[] = "createChangePresetTranslation";
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // The parameter is an enum already, but a value cast from an int can lie outside its
  // enumerators, hence the test of both ends.
  if (type < PresetChangeActivateOnlyNext || type > PresetChangeThisDeactivated) {
    throw UnknownType("preset change type", type, kOperation);
  }
  // number is a variable index when numberIsVar is set and a literal number otherwise. Only the
  // index has a range to check here.
  if (numberIsVar && !isValidVariableIndex(number)) {
    throw VariableIndexOutOfRange(number, kOperation);
  }
  InstallAction(found,
                std::make_unique<TTransPresetChangeAction>(incomingFlag(incoming), type, presetName,
                                                           TVarOrNumber(numberIsVar, number)));
}

void QVFacade::createMIDITranslation(int32_t preset, int32_t translator, bool incoming,
                                     const std::string& midiText, const std::string& description) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // Working on a copy of the MIDI action already on that side lets whatever the two setters below
  // leave alone carry over. When there is nothing to copy the result is null, and a fresh action
  // for that side is made instead.
  std::unique_ptr<TTransMidiAction> action =
      CopyOfAction<TTransMidiAction>(found, incoming, ttMidi);
  if (action == nullptr) action = std::make_unique<TTransMidiAction>(incomingFlag(incoming));
  // A text that does not parse leaves with its Exception; the copy goes and
  // the action in place stays as it was.
  action->SetMidiString(midiText);
  action->SetDescription(description);
  InstallAction(found, std::move(action));
}

void QVFacade::createExecuteFileTranslation(int32_t preset, int32_t translator,
                                            const std::string& file,
                                            const std::string& parameters) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // There is no side to choose here: the constructor gets just the file and its parameters, and
  // the operation has no incoming flag.
  InstallAction(found, std::make_unique<TTransExecuteFileAction>(file, parameters));
}

TTransTimerType QVFacade::getTimerType(int32_t type) {
  // Each number from TimerTypeStart to TimerTypeOnTimer counts as a timer type, so a new
  // enumerator has to lie between these two to be accepted.
  if (type < TimerTypeStart || type > TimerTypeOnTimer) {
    throw Exception("internal error: Unknown timer type [getTimerType]");
  }
  return static_cast<TTransTimerType>(type);
}

void QVFacade::createTimerTranslation(int32_t preset, int32_t translator,
                                      const std::string& timerName, TTransTimerType type,
                                      const TVarOrNumber& delay, const TVarOrNumber& interval,
                                      const TVarOrNumber& repeats) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // The argument is evaluated before InstallAction is entered. If timerAction rejects the type or
  // a variable index, its exception leaves while the translator still has its previous action.
  InstallAction(found, timerAction(timerName, type, delay, interval, repeats));
}

void QVFacade::createTimerTranslation(int32_t preset, int32_t translator,
                                      const std::string& timerName, int32_t type, bool delayIsVar,
                                      int32_t delay, bool intervalIsVar, int32_t interval,
                                      bool repeatsIsVar, int32_t repeats) {
  // getTimerType runs while the arguments are being prepared, before the called overload opens its
  // edit or looks up the translator. An unknown type is therefore reported ahead of a bad
  // position.
  createTimerTranslation(preset, translator, timerName, getTimerType(type),
                         TVarOrNumber(delayIsVar, delay), TVarOrNumber(intervalIsVar, interval),
                         TVarOrNumber(repeatsIsVar, repeats));
}

void QVFacade::createTimerTranslation(int32_t preset, int32_t translator,
                                      const std::string& timerName, int32_t type, int32_t delay,
                                      int32_t interval, int32_t repeats) {
  // Each false marks the number after it as literal. A delay of 500, an interval of 100 and 3
  // repeats arrive in the final overload as three TVarOrNumber values, none of them a variable.
  createTimerTranslation(preset, translator, timerName, type, false, delay, false, interval, false,
                         repeats);
}

void QVFacade::createTimerTranslation(const std::string& presetName,
                                      const std::string& translatorName,
                                      const std::string& timerName, TTransTimerType type,
                                      const TVarOrNumber& delay, const TVarOrNumber& interval,
                                      const TVarOrNumber& repeats) {
  TQVProjectEdit edit(FacadeProject());
  // Only the lookup differs from the overload by position: the preset and translator are found by
  // name, then the same timerAction checks apply.
  TTransMsg& found = *getTransMsgFromPreset(presetName, translatorName);
  InstallAction(found, timerAction(timerName, type, delay, interval, repeats));
}

void QVFacade::removeAction(int32_t preset, int32_t translator, bool incoming) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // An empty side is left alone without an error, so removing the same action twice is allowed.
  if (ActionOn(found, incoming) == nullptr) return;
  if (incoming) {
    found.FreeInAction(1);
  } else {
    found.FreeOutAction(1);
  }
}

const TTransAction* QVFacade::createMouseTranslation(int32_t preset, int32_t translator,
                                                     bool incoming, int32_t type, bool xIsVar,
                                                     int32_t x, bool yIsVar, int32_t y,
                                                     int32_t button, bool wheelIsVar,
                                                     int32_t wheel) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  // The kind and button are checked first, then x, y and the wheel value in turn, all before the
  // action exists. The first bad value throws and the translator is unchanged. A variable index is
  // checked even where the kind may not need it, such as the wheel value of a movement.
  checkMouseValues(type, button);
  const TVarOrNumber xValue = interfaceValue(xIsVar, x);
  const TVarOrNumber yValue = interfaceValue(yIsVar, y);
  const TVarOrNumber wheelValue = interfaceValue(wheelIsVar, wheel);
  auto action = std::make_unique<TTransMouseAction>(incomingFlag(incoming));
  action->initAll(static_cast<TTransMouseActionType>(type), xValue, yValue, button, wheelValue);
  // The address is read before the move, because afterwards the unique_ptr is null. The caller
  // gets it as a handle of the kind setActionDelay and setActionDelayUnit take.
  const TTransAction* created = action.get();
  InstallAction(found, std::move(action));
  return created;
}

void QVFacade::setActionDelayUnit(const void* action, int32_t unit) {
  TQVProjectEdit edit(FacadeProject());
  // The caller's pointer is not dereferenced: LiveAction compares it with the addresses of the
  // project's present actions and throws when none matches. kAnyActionType accepts an action of
  // whatever type.
  TTransAction& found = LiveAction(action, kAnyActionType);
  if (unit < DelayUnitNone || unit > DelayUnitMilliseconds) {
    throw TFacadeArgumentError(Format("Internal error: delay unit %d is not 0, 1 or 2", unit));
  }
  // The delay settings are changed on the action in place instead of through a copy and
  // InstallAction, so the handle keeps naming the same object for later calls.
  found.setDelayUnit(unit);
}

void QVFacade::setActionDelay(const void* action, bool isVar, int32_t value) {
  TQVProjectEdit edit(FacadeProject());
  TTransAction& found = LiveAction(action, kAnyActionType);
  // interfaceValue throws before setDelay is entered, so an invalid variable index leaves the old
  // delay standing.
  found.setDelay(interfaceValue(isVar, value));
}
