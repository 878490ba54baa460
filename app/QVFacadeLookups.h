// The facade's lookups of presets and translators in the project, each
// failing with the facade's text for the operation (app/QVFacadeTexts.h).
//
// The caller holds the project lock (for reading or writing); the results
// are the project's and stay valid while it does.
#pragma once

#include <cstdint>
#include <string>

class TPresetHandler;
class TTransAction;
class TTransList;
class TTransMsg;

// The preset at the index; otherwise throws "internal error: preset with
// index '%d' not found [<operation>]".
TTransList& PresetAt(TPresetHandler& project, int32_t preset, const char* operation);
// The same, throwing "internal error: translator list in preset with index
// '%d' not found [<operation>]".
TTransList& PresetWithList(TPresetHandler& project, int32_t preset, const char* operation);
// The index of the first preset of exactly that name; otherwise throws
// "internal error: preset named '%s' not found [<operation>]".
int32_t PresetNamed(TPresetHandler& project, const std::string& name, const char* operation);
// The first translator of the preset of exactly that name, or null.
TTransMsg* FindTranslatorNamed(const TTransList& preset, const std::string& name);
// Throws "internal error: translator with index '%d' not found
// [<operation>]" unless the preset has a translator at the index.
void RequireTranslatorIndex(const TTransList& preset, int32_t translator, const char* operation);
// The project's translator at the address, or null.
TTransMsg* FindTranslatorByObject(const TPresetHandler& project, const void* object);
// The project's incoming trigger or outgoing action at the address, or null.
TTransAction* FindActionByObject(const TPresetHandler& project, const void* object);
