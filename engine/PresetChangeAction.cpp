/*
 * Turns a kind, a name and a number into either a test against preset events or a request to the
 * preset-change callback. A new action starts with the last kind and empty fields; import, assign
 * or the constructor then set the three fields, and the kind decides which of them is used.
 * Matching compares an event with the field and logs a hit, while execute resolves the number and
 * hands everything to the callback. Stored text and display text are both derived from the same
 * fields, so a new kind must be added to each switch and to the range checked on import.
 */
#include "engine/PresetChangeAction.h"

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/PresetNames.h"
#include "engine/TransActionRegistry.h"
#include "engine/TransList.h"
#include "engine/TransStringField.h"

namespace {

constexpr char kMagic[] = "Pres";
constexpr int kMagicLength = 4;
constexpr int kTypeDigits = 2;
constexpr int kHeaderLength = kMagicLength + kTypeDigits;
// Upper end of the range that import accepts; a kind added after it is refused as corrupt until
// this constant moves along.
constexpr TPresetChangeType kLastType = PresetChangeThisDeactivated;

const std::string kCorrupt = UString::ResourceString("corrupt preset change action");
const std::string kOnlyNextText = UString::ResourceString("activate only next preset");
const std::string kOnlyPreviousText = UString::ResourceString("activate only previous preset");
const std::string kOnlyNamedFormat = UString::ResourceString("activate only preset \"%s\"");
const std::string kOnlyNumberedFormat = UString::ResourceString("activate only preset number %s");
const std::string kActivateNamedFormat = UString::ResourceString("activate preset \"%s\"");
const std::string kActivateNumberedFormat = UString::ResourceString("activate preset number %s");
const std::string kDeactivateNamedFormat = UString::ResourceString("deactivate preset \"%s\"");
const std::string kDeactivateNumberedFormat =
    UString::ResourceString("deactivate preset number %s");
const std::string kActivateThisText = UString::ResourceString("activate this preset");
const std::string kDeactivateThisText = UString::ResourceString("deactivate this preset");
const std::string kOnActivationText = UString::ResourceString("on activation of this preset");
const std::string kOnDeactivationText = UString::ResourceString("on deactivation this preset");

const bool registered = [] {
  RegisterTransAction({TransActionDescriptorSize, kMagic, &TTransPresetChangeAction::CreateProc,
                       ttPresetChange, TransActionIncomingProperty | TransActionOutgoingProperty});
  return true;
}();

// The number's current value with the event's locals and, when there are
// translate parameters, their globals (else the globals read as 0).
int32_t currentValue(const TVarOrNumber& number, const TIncomingActionParams& params) {
  // A plain number needs no lookup, as the same getter returns either the number or the variable's
  // index.
  if (number.isNumber()) return number.getNumberOrVarIndex();
  const TGlobalVars* globals =
      params.globalParams != nullptr ? &params.globalParams->globalVars : nullptr;
  return GetVariable(number.getNumberOrVarIndex(), &params.localVars, globals);
}

}  // namespace

bool IsNumberedPresetChangeType(TPresetChangeType type) {
  return type == PresetChangeActivateOnlyNumbered || type == PresetChangeActivateNumbered ||
         type == PresetChangeDeactivateNumbered;
}

TTransPresetChangeAction::TTransPresetChangeAction(int incoming, TPresetChangeType type,
                                                   const std::string& name,
                                                   const TVarOrNumber& number)
    : TTransAction(incoming), type_(type), name_(name), number_(number) {}

TTransAction* TTransPresetChangeAction::CreateProc(int incoming) {
  return new TTransPresetChangeAction(incoming, PresetChangeThisDeactivated, std::string(),
                                      TVarOrNumber());
}

bool TTransPresetChangeAction::numbered() const { return IsNumberedPresetChangeType(type_); }

// ---- TTransAction

void TTransPresetChangeAction::assignImpl(const TTransAction& other) {
  // The cast gives null for an action of another class, and then the fields keep their values.
  const auto* change = dynamic_cast<const TTransPresetChangeAction*>(&other);
  if (change == nullptr || change == this) return;
  type_ = change->type_;
  name_ = change->name_;
  number_ = change->number_;
}

TTransAction* TTransPresetChangeAction::cloneImpl() const {
  return new TTransPresetChangeAction(isIncoming(), type_, name_, number_);
}

std::string TTransPresetChangeAction::exportToStringImpl() const {
  // The kind takes two digits at least and at most, so the header is six characters long: kind 5
  // gives "Pres05". Import relies on this fixed width.
  std::string text = kMagic + IntToHexLen(type_, kTypeDigits, kTypeDigits);
  if (numbered()) return text + varOrNumberToString(number_);
  // The name goes out in its raw form; import turns it back with GetDisplayPresetName, so the two
  // calls have to stay a pair.
  return text + EncodeString(GetRawPresetName(name_));
}

int TTransPresetChangeAction::importFromStringImpl(const std::string& text) {
  // At least one character must follow the six of the header: "Pres05" throws here, while
  // "Pres051" goes on to the kind.
  if (text.size() <= kHeaderLength || !StrStartsWith(text, kMagic, true)) {
    throw Exception(kCorrupt);
  }
  // Positions given to the parsing helpers count from 1, so the kind's first digit, right after
  // the four letters, is at 5 and the field after the header at 7.
  const int type = HexToIntPos(text, kMagicLength + 1, kTypeDigits);
  if (type < PresetChangeActivateOnlyNext || type > kLastType) throw Exception(kCorrupt);
  if (IsNumberedPresetChangeType(type)) {
    TVarOrNumber number;
    const int read = parseVarOrNumber(text, kHeaderLength + 1, number);
    // Nothing has been stored in the action yet, so text without a readable number leaves it as it
    // was.
    if (read == 0) throw Exception(kCorrupt);
    type_ = type;
    name_.clear();
    number_ = number;
    return kHeaderLength + read;
  }
  std::string name;
  // Decoding comes before the assignments for the same reason: a bad name field throws while the
  // old kind and name are still in place.
  const int read = DecodeString(text, kHeaderLength + 1, name);
  type_ = type;
  name_ = GetDisplayPresetName(name);
  return kHeaderLength + read;
}

std::string TTransPresetChangeAction::getDisplayTextImpl() const {
  const std::string number = varOrNumberToString(number_);
  switch (type_) {
    case PresetChangeActivateOnlyNext: return kOnlyNextText;
    case PresetChangeActivateOnlyPrevious: return kOnlyPreviousText;
    case PresetChangeActivateOnlyNamed: return UString::FormatS1(kOnlyNamedFormat, name_);
    case PresetChangeActivateOnlyNumbered: return UString::FormatS1(kOnlyNumberedFormat, number);
    case PresetChangeActivateNamed: return UString::FormatS1(kActivateNamedFormat, name_);
    case PresetChangeActivateNumbered: return UString::FormatS1(kActivateNumberedFormat, number);
    case PresetChangeDeactivateNamed: return UString::FormatS1(kDeactivateNamedFormat, name_);
    case PresetChangeDeactivateNumbered:
      return UString::FormatS1(kDeactivateNumberedFormat, number);
    // The two kinds about the own preset read as an event for a trigger and as a command for an
    // outgoing action.
    case PresetChangeThisActivated: return isIncoming() ? kOnActivationText : kActivateThisText;
    case PresetChangeThisDeactivated:
      return isIncoming() ? kOnDeactivationText : kDeactivateThisText;
    default: break;
  }
  return std::string();
}

int TTransPresetChangeAction::matches(TIncomingActionParams& params) {
  // The event value that the kind waits for: 1 for the activating kinds, 0 for the rest. For
  // "Pres05" with number 2, an event with value 1 and index 2 matches, and one with value 0 does
  // not.
  const int32_t wanted =
      (type_ == PresetChangeActivateNamed || type_ == PresetChangeActivateNumbered ||
       type_ == PresetChangeThisActivated)
          ? 1
          : 0;
  bool match = false;
  switch (type_) {
    case PresetChangeActivateNamed:
    case PresetChangeDeactivateNamed:
      // An event without text is compared as if its name were empty, so the null pointer never
      // reaches CompareText.
      match = params.value == wanted &&
              CompareText(params.text != nullptr ? params.text : "", name_) == 0;
      break;
    case PresetChangeActivateNumbered:
    case PresetChangeDeactivateNumbered:
      // The number is looked up at each event whose value fits, so a trigger on a variable follows
      // the variable's changes.
      match = params.value == wanted && params.index == currentValue(number_, params);
      break;
    case PresetChangeThisActivated:
    case PresetChangeThisDeactivated:
      // The event has to be about the very preset this translator is tested in, which is found by
      // position and not by name.
      match = params.value == wanted && params.index == params.presetIndex;
      break;
    // The next, previous and "only" kinds end here and stay unmatched.
    default: break;
  }
  if (!match) return 0;
  // Logged after the decision, so events that do not match leave no line in the log.
  if (params.globalParams != nullptr && params.globalParams->getLogIncoming()) {
    std::string text = getDisplayTextImpl();
    const bool thisPreset =
        type_ == PresetChangeThisActivated || type_ == PresetChangeThisDeactivated;
    // The text for these kinds says just "this preset", so the log line gets the preset's name in
    // brackets when it is known.
    if (thisPreset && params.preset != nullptr) {
      text += " (" + params.preset->GetDisplayName() + ")";
    }
    params.globalParams->LogIn(text, params);
  }
  return 1;
}

int TTransPresetChangeAction::execute(_TOutgoingActionParams& params) {
  // Kinds without a number pass 0 to the callback, whatever number_ holds.
  const int32_t number = numbered() ? number_.getValue(params) : 0;
  TGlobalTranslateParams* global = params.globalParams;
  TEngineEnabledCallback* callback =
      global != nullptr ? global->getPresetChangeCallback() : nullptr;
  // Tested before logging, so the log shows no request that had nobody to receive it.
  if (callback == nullptr) return 0;
  if (global->getLogOutgoing()) {
    global->LogOut(getDisplayTextImpl(), ttPresetChange, params);
  }
  // The callback gets the name and the number together and picks by kind; the log line is already
  // written when the presets change.
  callback->DoPresetActiveChange(this, type_, name_, number);
  return 1;
}
