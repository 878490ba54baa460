// The texts the facade (app/QVFacade.h) hands to the interface: the line forms
// of its string lists and its failure texts. Every failure text begins
// "internal error: " and ends with the operation's name in brackets.
//
// Stateless; any thread. The list builders read the preset or translator
// they are given: the caller holds the project lock.
#pragma once

#include <cstdint>
#include <string>

#include "base/Exception.h"

class TStringList;
class TTransList;
class TTransMsg;

// A failure of the argument itself: it names nothing the operation can take.
class TFacadeArgumentError : public Exception {
 public:
  using Exception::Exception;
};

// "true" or "false".
std::string FacadeFlagText(bool on);

// Preset info: the active flag, then the display name.
void AddPresetInfo(TStringList& list, const TTransList& preset);
// Translator display strings: the active flag, then the name, the incoming,
// outgoing and options display texts.
void AddTranslatorDisplayStrings(TStringList& list, const TTransMsg& translator);
// Translator general info: the name, the active flag, the stop flag.
void AddTranslatorGeneralInfo(TStringList& list, const TTransMsg& translator);

// "internal error: preset with index '<preset>' not found [<operation>]"
Exception PresetNotFound(int32_t preset, const char* operation);
// "internal error: translator list in preset with index '<preset>' not
// found [<operation>]"
Exception TranslatorListNotFound(int32_t preset, const char* operation);
// "internal error: translator with index '<translator>' not found
// [<operation>]"
Exception TranslatorNotFound(int32_t translator, const char* operation);
// "internal error: preset named '<name>' not found [<operation>]"
Exception PresetNamedNotFound(const std::string& name, const char* operation);
// "internal error: translator named '<name>' not found [<operation>]"
Exception TranslatorNamedNotFound(const std::string& name, const char* operation);
// "internal error: a translator needs a name [<operation>]": a translator
// without a name would end the reading of its preset's translators when
// the project is loaded again.
Exception TranslatorNameEmpty(const char* operation);
// "internal error: variable index '<index>' is outside 0 to 369
// [<operation>]": such a reference would be written as an empty name, which
// the project file cannot read back.
Exception VariableIndexOutOfRange(int32_t index, const char* operation);
// "internal error: Unknown <what> '<value>' [<operation>]"
Exception UnknownType(const char* what, int32_t value, const char* operation);
// "internal error: Not a key action [<operation>]"
Exception NotAKeyAction(const char* operation);
// "Internal error: variable index <index> is not 0 to 369", for a value of
// the interface that names no variable.
TFacadeArgumentError NoSuchVariable(int32_t index);
