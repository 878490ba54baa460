#include "app/QVFacadeLookups.h"

#include "app/QVFacadeTexts.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"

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
  if (translator < 0 || translator >= preset.GetCount()) {
    throw TranslatorNotFound(translator, operation);
  }
}
