/*
 * Walks the translators of a project from a given preset on and reports key actions whose sequence
 * holds a key number that names no key. One helper turns an action into a text of such numbers,
 * and a text that is not empty becomes one message. The preset and translator names are set on the
 * error handler before the actions are looked at, so that a message carries the right names.
 */
#include "actions/KeyNumberReport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "actions/KeyAction.h"
#include "engine/ErrorMessage.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "keys/KeyEvent.h"

namespace {

// The key numbers of the action's sequence that name no key, as stored,
// once per key (its first event), separated by blanks; empty when every one
// names a key or it is no key action.
std::string unnamedKeyNumbers(const TTransAction* action) {
  const auto* keys = dynamic_cast<const TTransKeyAction*>(action);
  // The cast of a null action also gives null, so a translator without an action yields an empty
  // text.
  if (keys == nullptr) return {};
  const TKeySequence& sequence = keys->GetKeySequence();
  // Points to events of the sequence itself, which must therefore stay unchanged during the loop.
  std::vector<const TKeyEvent*> told;
  std::string numbers;
  for (int i = 0; i < sequence.GetCount(); ++i) {
    const TKeyEvent* event = sequence.getEvent(i);
    if (event == nullptr || event->NamesAKey()) continue;
    if (std::any_of(told.begin(), told.end(),
                    [&](const TKeyEvent* other) { return other->Equals(event) != 0; })) {
      continue;
    }
    told.push_back(event);
    numbers += (numbers.empty() ? "" : " ") + event->EncodeToHex();
  }
  return numbers;
}

}  // namespace

void ReportKeyNumbersThatNameNoKey(const TPresetHandler& project, int32_t firstPreset,
                                   ErrorMessageCallback& errors) {
  TLoadingTransListErrorHandler loading(&errors);
  for (int32_t p = firstPreset; p < project.GetCount(); ++p) {
    const TTransList* preset = project.GetPreset(p);
    if (preset == nullptr) continue;
    loading.SetPresetName(preset->GetDisplayName());
    for (int32_t t = 0; t < preset->GetCount(); ++t) {
      const TTransMsg* translator = preset->GetTransMsg(t);
      if (translator == nullptr) continue;
      loading.SetTranslatorName(translator->GetName());
      const std::string in = unnamedKeyNumbers(translator->GetInAction());
      if (!in.empty()) {
        loading.OnErrorMessage(
            nullptr, 0,
            "Incoming Action: no key has the key number " + in + ", so no key pressed triggers it");
      }
      // The directions are checked separately, so one translator can give two messages.
      const std::string out = unnamedKeyNumbers(translator->GetOutAction());
      if (!out.empty()) {
        loading.OnErrorMessage(
            nullptr, 0,
            "Outgoing Action: no key has the key number " + out + ", so it types nothing for it");
      }
    }
  }
}
