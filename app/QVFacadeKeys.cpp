// The facade's key operations: Java key codes into key events, the edits of
// key actions and their key sequences, and the key actions' process-wide
// output switches and default repeat.
#include <memory>
#include <string>

#include "actions/KeyAction.h"
#include "app/JavaKeyCodes.h"
#include "app/QVActionInstall.h"
#include "app/QVFacade.h"
#include "app/QVFacadeTexts.h"
#include "app/QVProjectEdit.h"
#include "base/Exception.h"
#include "engine/PresetHandler.h"
#include "engine/TransMsg.h"
#include "keys/KeyEvent.h"
#include "keys/KeySequence.h"

namespace {

// The bits of createKeyTranslation's flags.
constexpr int32_t kReleaseFlag = 1 << 0;
constexpr int32_t kRightFlag = 1 << 1;
constexpr int32_t kKeypadFlag = 1 << 2;
// The Java key code that adds no key.
constexpr int32_t kNoKey = -1;

// The key sequence that types "hello", Shift held for the first letter.
constexpr char kHelloKeyAction[] = "KAM10100KSQ1000C01004824821004524504C24C04C24C04F24F";

// A copy of the key action on that side, for the caller to edit and put in
// place: a queued run may be playing the one there. Fails as getAction when
// that side is empty, and with "Not a key action" for another action.
std::unique_ptr<TTransKeyAction> copyOfKeyAction(QVFacade& facade, int32_t preset,
                                                 int32_t translator, bool incoming,
                                                 const char* operation) {
  const TTransAction& present = *facade.getAction(preset, translator, incoming);
  if (present.getActionType() != ttKeystroke) throw NotAKeyAction(operation);
  return std::unique_ptr<TTransKeyAction>(static_cast<TTransKeyAction*>(present.clone()));
}

}  // namespace

std::unique_ptr<TKeyEvent> QVFacade::javaVKToWinVK(int32_t javaKeyCode, bool release, bool right,
                                                   bool keypad) {
  return std::unique_ptr<TKeyEvent>(
      TKeyEvent::createFromVK(WinVKFromJavaKeyCode(javaKeyCode, right, keypad), release ? 1 : 0));
}

std::string QVFacade::createKeyTranslation(int32_t preset, int32_t translator, bool incoming,
                                           int32_t flags, int32_t javaKeyCode, int32_t type,
                                           bool repeat, int32_t repeatSpeed, int32_t repeatDelay) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(preset, translator);
  if (type < katKeystroke || type > katKeyUp) {
    throw UnknownType("key action type", type, "createKeyTranslation");
  }
  // Keys accumulate in the sequence of a key action already there.
  TKeySequence sequence;
  if (const std::unique_ptr<TTransKeyAction> present =
          CopyOfAction<TTransKeyAction>(found, incoming, ttKeystroke)) {
    sequence.Assign(&present->GetKeySequence());
  }
  // A trigger, a key down and a key up hold one key.
  sequence.setOnlyOneChar(incoming || type != katKeystroke ? 1 : 0);
  if (javaKeyCode != kNoKey) {
    sequence.AddKeyEvent(javaVKToWinVK(javaKeyCode, (flags & kReleaseFlag) != 0,
                                       (flags & kRightFlag) != 0, (flags & kKeypadFlag) != 0)
                             .release());
  }
  auto action = std::make_unique<TTransKeyAction>(incoming ? 1 : 0);
  action->setKeyActionType(static_cast<TTransKeyActionType>(type));
  action->setRepeat(repeat ? 1 : 0);
  action->setRepeatSpeed(repeatSpeed);
  action->setRepeatDelay(repeatDelay);
  action->SetKeySequence(&sequence);
  InstallAction(found, std::move(action));
  return sequence.DisplayText();
}

void QVFacade::createKeyTranslation(const std::string& presetName,
                                    const std::string& translatorName, bool incoming) {
  TQVProjectEdit edit(FacadeProject());
  TTransMsg& found = *getTransMsgFromPreset(presetName, translatorName);
  auto action = std::make_unique<TTransKeyAction>(incoming ? 1 : 0);
  action->importFromString(kHelloKeyAction);
  InstallAction(found, std::move(action));
}

std::string QVFacade::removeLastKeySequence(int32_t preset, int32_t translator, bool incoming) {
  TQVProjectEdit edit(FacadeProject());
  std::unique_ptr<TTransKeyAction> action =
      copyOfKeyAction(*this, preset, translator, incoming, "removeLastKeySequence");
  action->GetKeySequence().RemoveLast();
  std::string text = action->GetKeySequence().DisplayText();
  InstallAction(*getTransMsgFromPreset(preset, translator), std::move(action));
  return text;
}

void QVFacade::clearKeyTranslation(int32_t preset, int32_t translator, bool incoming) {
  TQVProjectEdit edit(FacadeProject());
  std::unique_ptr<TTransKeyAction> action =
      copyOfKeyAction(*this, preset, translator, incoming, "clearKeyTranslation");
  action->GetKeySequence().Clear();
  InstallAction(*getTransMsgFromPreset(preset, translator), std::move(action));
}

void QVFacade::setKeyOutEnabled(bool on) {
  SetSuppressKeyOutWhenActive(on ? 1 : 0);
  SetApplicationActiveKeys(on ? 1 : 0);
}

int32_t QVFacade::getDefaultKeyRepeatSpeed() { return DefaultKeyRepeatSpeed(); }

int32_t QVFacade::getDefaultKeyRepeatInitialDelay() { return DefaultKeyRepeatInitialDelay(); }
