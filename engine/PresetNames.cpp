/*
 * Returns preset names unchanged in both directions and recognises the two spellings that mark a
 * preset as always active.
 */
#include "engine/PresetNames.h"

#include "base/UString.h"

std::string GetRawPresetName(const std::string& name) { return name; }

std::string GetDisplayPresetName(const std::string& name) { return name; }

bool IsAlwaysOnPresetName(const std::string& name) {
  return CompareText(name, "(always active)") == 0 || CompareText(name, "[always active]") == 0;
}
