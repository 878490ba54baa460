// Fuzz driver: action strings (engine/TransActionRegistry.h
// CreateTransAction, then TTransAction::importFromString), as trigger and
// as action, for every registered code ("MID1", "MID2", "EnDi", "Pres",
// "None", "Tim0", "KAM1", "KAM2", "KSQ1", "Key ", "Mse1", "Mse2", "ExF1") and
// for unrecognised ones; and the same strings through a
// translator (TTransMsg::SetupFromExportedStrings), which keeps what no
// class reads as an unknown action.
//
// Must hold: reading fails only with Exception; what was read and written
// back (exportToString) reads back, with a class of the same code, to the
// same string; a clone and an assigned copy write the same; a translator
// writes an unread string back unchanged, and a read one as the action
// writes it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "engine/TransAction.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransMsg.h"

namespace {

// The action read from the string, or null when no class reads it.
std::unique_ptr<TTransAction> readAction(const std::string& text, int incoming) {
  std::unique_ptr<TTransAction> action;
  try {
    action.reset(CreateTransAction(text, incoming));
    if (action != nullptr) action->importFromString(text);
  } catch (const Exception&) {
    return nullptr;
  }
  return action;
}

void checkActionRoundTrip(const std::string& text, int incoming) {
  const std::unique_ptr<TTransAction> action = readAction(text, incoming);
  if (action == nullptr) return;
  const std::string written = action->exportToString();
  // An action with nothing to store writes nothing: a key action without
  // keys.
  if (written.empty() && action->getActionType() == ttKeystroke) return;
  fuzz::Check(getTransActionTypeFromMagic(written) == action->getActionType(),
              "an action writes a code of its own type");
  const std::unique_ptr<TTransAction> reread = readAction(written, incoming);
  if (reread == nullptr) fuzz::Fail("a written action reads back", text, written);
  fuzz::CheckEqual(written, reread->exportToString(), "an action reads back the same");
  fuzz::Check(reread->getActionType() == action->getActionType(), "the type reads back the same");

  const std::unique_ptr<TTransAction> copy(action->clone());
  if (copy != nullptr) fuzz::CheckEqual(written, copy->exportToString(), "a clone writes the same");
  std::unique_ptr<TTransAction> assigned;
  try {
    assigned.reset(CreateTransAction(written, incoming));
    if (assigned != nullptr) assigned->assign(*action);
  } catch (const Exception& e) {
    fuzz::Fail("assigning a readable action succeeds", written, e.what());
  }
  if (assigned != nullptr)
    fuzz::CheckEqual(written, assigned->exportToString(), "an assigned copy writes the same");
  (void)action->getDisplayText();
}

void checkTranslatorKeepsStrings(const std::string& text) {
  TTransMsg translator;
  translator.Create(text, text);
  for (int incoming : {1, 0}) {
    const std::string kept =
        incoming ? translator.GetInExportString() : translator.GetOutExportString();
    const std::unique_ptr<TTransAction> action = readAction(text, incoming);
    const bool serves = action != nullptr &&
                        (action->getProperties() & (incoming ? TransActionIncomingProperty
                                                             : TransActionOutgoingProperty)) != 0;
    if (serves && action->getActionType() != ttUnknown) {
      fuzz::CheckEqual(action->exportToString(), kept,
                       "a translator writes a read action as the action does");
    } else {
      fuzz::CheckEqual(text, kept, "a translator writes an unread action string back unchanged");
    }
  }
  (void)translator.GetInDisplayString();
  (void)translator.GetOutDisplayString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  checkActionRoundTrip(text, 1);
  checkActionRoundTrip(text, 0);
  checkTranslatorKeepsStrings(text);

  TTransUnknownAction unknown(1, text);
  fuzz::CheckEqual(text, unknown.exportToString(), "an unknown action keeps its string");
  const std::unique_ptr<TTransAction> copy(unknown.clone());
  fuzz::Check(copy != nullptr, "an unknown action clones");
  fuzz::CheckEqual(text, copy->exportToString(), "a clone of an unknown action keeps its string");
  (void)getTransActionTypeFromMagic(text);
  return 0;
}
