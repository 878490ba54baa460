/*
 * Finds presets, translators and actions by index, by name or by object address. Lookups by index
 * and by preset name throw an error naming the operation, while the searches for a translator by
 * name and for objects by address return null and leave the failure to the caller. The address
 * searches share one walk over the project, preset by preset, and differ only in what they test at
 * each translator. Nothing here takes a lock, so the caller must hold the project's throughout.
 */
#include "app/QVFacadeLookups.h"

#include "app/QVFacadeTexts.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"

namespace {

// Calls visit(translator) for every translator of the project in order until
// it returns non-null; that result, or null.
template <typename Visit>
auto findInProject(const TPresetHandler& project, Visit&& visit) -> decltype(visit(nullptr)) {
  // The unsafe getters are given only indexes below the matching count. The counts must not change
  // during the walk, which is what the caller's lock is for.
  for (int32_t p = 0; p < project.GetCount(); ++p) {
    const TTransList& preset = *project.GetPresetUnsafe(p);
    for (int32_t t = 0; t < preset.GetCount(); ++t) {
      // The first non-null result ends both loops, so visit is not called for later translators.
      if (auto* found = visit(preset.GetTranslatorUnsafe(t))) return found;
    }
  }
  return nullptr;
}

}  // namespace

TTransList& PresetAt(TPresetHandler& project, int32_t preset, const char* operation) {
  TTransList* found = project.GetPreset(preset);
  if (found == nullptr) throw PresetNotFound(preset, operation);
  return *found;
}

TTransList& PresetWithList(TPresetHandler& project, int32_t preset, const char* operation) {
  TTransList* found = project.GetPreset(preset);
  if (found == nullptr) throw TranslatorListNotFound(preset, operation);
  return *found;
}

int32_t PresetNamed(TPresetHandler& project, const std::string& name, const char* operation) {
  // FindPreset reports a missing name as a negative index, which is turned into an exception here,
  // so callers receive an index of 0 or more.
  const int32_t index = project.FindPreset(name);
  if (index < 0) throw PresetNamedNotFound(name, operation);
  return index;
}

TTransMsg* FindTranslatorNamed(const TTransList& preset, const std::string& name) {
  for (int32_t i = 0; i < preset.GetCount(); ++i) {
    TTransMsg* translator = preset.GetTranslatorUnsafe(i);
    if (translator->GetName() == name) return translator;
  }
  return nullptr;
}

void RequireTranslatorIndex(const TTransList& preset, int32_t translator, const char* operation) {
  // With 3 translators, 0 to 2 pass, while -1 and 3 throw. An empty preset rejects every index.
  if (translator < 0 || translator >= preset.GetCount()) {
    throw TranslatorNotFound(translator, operation);
  }
}

TTransMsg* FindTranslatorByObject(const TPresetHandler& project, const void* object) {
  // A null handle is turned away before the walk, as it can name no object.
  if (object == nullptr) return nullptr;
  return findInProject(project, [object](TTransMsg* translator) -> TTransMsg* {
    return translator == object ? translator : nullptr;
  });
}

TTransAction* FindActionByObject(const TPresetHandler& project, const void* object) {
  if (object == nullptr) return nullptr;
  return findInProject(project, [object](TTransMsg* translator) -> TTransAction* {
    for (TTransAction* action : {translator->GetInAction(), translator->GetOutAction()}) {
      // The null test keeps an empty side from being taken for a match. Only addresses are
      // compared, so object may point to something already freed.
      if (action != nullptr && action == object) return action;
    }
    return nullptr;
  });
}
