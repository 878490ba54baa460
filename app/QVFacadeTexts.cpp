/*
 * Turns preset and translator state into the string-list lines the interface reads, and failed
 * lookups or bad arguments into exceptions with a uniform text. The list builders append to the
 * caller's list, so several translators can share one list. The exception functions only build and
 * return their exception; the caller throws it. All but NoSuchVariable pass their text through
 * failure, which adds the prefix and the operation.
 */
#include "app/QVFacadeTexts.h"

#include "base/TStringList.h"
#include "base/UString.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/VariableNames.h"

namespace {

// The bracketed operation name ends the text, so a long name cannot cut it.
std::string failure(const std::string& what, const char* operation) {
  // The operation must not be null, as it is appended as a C string. NotAKeyAction("x") gives
  // "internal error: Not a key action [x]".
  return "internal error: " + what + " [" + operation + "]";
}

}  // namespace

std::string FacadeFlagText(bool on) { return on ? "true" : "false"; }

void AddPresetInfo(TStringList& list, const TTransList& preset) {
  list.Add(FacadeFlagText(preset.IsActive() != 0));
  list.Add(preset.GetDisplayName());
}

void AddTranslatorDisplayStrings(TStringList& list, const TTransMsg& translator) {
  list.Add(FacadeFlagText(translator.IsActive() != 0));
  translator.GetAllDisplayStrings(list);
}

void AddTranslatorGeneralInfo(TStringList& list, const TTransMsg& translator) {
  list.Add(translator.GetName());
  list.Add(FacadeFlagText(translator.IsActive() != 0));
  list.Add(FacadeFlagText(translator.GetStop() != 0));
}

Exception PresetNotFound(int32_t preset, const char* operation) {
  return Exception(failure(Format("preset with index '%d' not found", preset), operation));
}

Exception TranslatorListNotFound(int32_t preset, const char* operation) {
  return Exception(
      failure(Format("translator list in preset with index '%d' not found", preset), operation));
}

Exception TranslatorNotFound(int32_t translator, const char* operation) {
  return Exception(failure(Format("translator with index '%d' not found", translator), operation));
}

Exception PresetNamedNotFound(const std::string& name, const char* operation) {
  return Exception(failure("preset named '" + name + "' not found", operation));
}

Exception TranslatorNamedNotFound(const std::string& name, const char* operation) {
  return Exception(failure("translator named '" + name + "' not found", operation));
}

Exception TranslatorNameEmpty(const char* operation) {
  return Exception(failure("a translator needs a name", operation));
}

Exception VariableIndexOutOfRange(int32_t index, const char* operation) {
  // The count itself is already out of range: with the 370 variables of the header's "0 to 369",
  // index 370 is the first one too high.
  return Exception(failure(
      Format("variable index '%d' is outside 0 to %d", index, VariableCount - 1), operation));
}

Exception UnknownType(const char* what, int32_t value, const char* operation) {
  return Exception(failure(Format("Unknown %s '%d'", what, value), operation));
}

Exception NotAKeyAction(const char* operation) {
  return Exception(failure("Not a key action", operation));
}

TFacadeArgumentError NoSuchVariable(int32_t index) {
  // Bypasses failure, so the text has a capital "I" and no operation name. The type derives from
  // Exception, so a handler for it must stand before one for Exception.
  return TFacadeArgumentError(
      Format("Internal error: variable index %d is not 0 to %d", index, VariableCount - 1));
}
