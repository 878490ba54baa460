// Localised message texts. `UString::ResourceString` (declared with the other
// UString helpers in base/UString.h, defined in this unit) gives the
// translation of an English text from section "strings" of "Language.ini",
// keyed by the English text, or the English text itself.
//
// "Language.ini" is looked up in the process's working directory and read
// once, on first use, under a once-only guard; a missing file is not tried
// again. The library builds its message constants while it loads, so the
// file is read before any thread of the library exists; afterwards the store
// is only read and lookups may come from any thread.
//
// A translation is taken only when its printf conversion specifications are
// those of the English text, in the same order, so a translated format can
// never make a formatting call read arguments that are not there.
#pragma once

#include <string>

#include "base/TIniFile.h"
#include "base/UString.h"

// True when both texts hold the same conversion specifications in the same
// order: each "%" with what follows it up to and including its conversion
// letter, and "%%".
bool SameConversionSpecifications(const std::string& english, const std::string& translation);

// The value under the English text in section "strings" of the language
// store when its conversion specifications match, else the English text.
std::string TranslateResourceString(const TIniFile& language, const std::string& english);
