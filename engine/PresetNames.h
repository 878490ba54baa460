// Preset-name forms used by the preset-change action and the project reader.
// The stored and the displayed form of a preset name are the same text.
// Nothing throws; no state, any thread.
#pragma once

#include <string>

std::string GetRawPresetName(const std::string& name);
std::string GetDisplayPresetName(const std::string& name);
// The name is "(always active)" or "[always active]", letter case ignored.
bool IsAlwaysOnPresetName(const std::string& name);
