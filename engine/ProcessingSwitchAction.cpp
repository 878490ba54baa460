/*
 * Registers, stores and carries out the action that switches processing on and off. An instance
 * starts as a "disable" action from CreateProc and gets its real type from importFromStringImpl;
 * that type is the only state the class adds. As a trigger the object compares the type with the
 * event's value, and as an outgoing action it turns the type into the enabled flag of the shared
 * translate parameters. Import accepts all three types for both directions, so an outgoing action
 * of the third type is refused only when it executes.
 */
#include "engine/ProcessingSwitchAction.h"

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransActionRegistry.h"

namespace {

constexpr char kMagic[] = "EnDi";
constexpr int kMagicLength = 4;
constexpr int kTypeDigits = 2;
constexpr int kStoredLength = kMagicLength + kTypeDigits;

const std::string kCorrupt = UString::ResourceString("corrupt enable/disable action");
const std::string kDisableText = UString::ResourceString("Disable Processing");
const std::string kEnableText = UString::ResourceString("Enable Processing");
const std::string kProjectOpenedText = UString::ResourceString("Project Opened");
const std::string kEnabledLog = UString::ResourceString("enabled processing");
const std::string kDisabledLog = UString::ResourceString("disabled processing");
const char kWrongOutgoingType[] = "Wrong type for Outgoing TTransEnableAction";

// The initialiser runs during static initialisation for its side effect, the registration; the
// variable's value is not used.
const bool registered = [] {
  RegisterTransAction({TransActionDescriptorSize, kMagic, &TTransEnableAction::CreateProc,
                       ttSpecial, TransActionIncomingProperty | TransActionOutgoingProperty});
  return true;
}();

}  // namespace

TTransEnableAction::TTransEnableAction(int incoming, TTransEnableType type)
    : TTransAction(incoming), type_(type) {}

TTransAction* TTransEnableAction::CreateProc(int incoming) {
  return new TTransEnableAction(incoming, EnableTypeDisable);
}

void TTransEnableAction::assignImpl(const TTransAction& other) {
  // The pointer form of the cast gives null for another action class, where the reference form
  // would throw.
  const auto* enable = dynamic_cast<const TTransEnableAction*>(&other);
  if (enable != nullptr) type_ = enable->type_;
}

TTransAction* TTransEnableAction::cloneImpl() const {
  return new TTransEnableAction(isIncoming(), type_);
}

std::string TTransEnableAction::exportToStringImpl() const {
  return kMagic + IntToHexLen(type_, kTypeDigits, kTypeDigits);
}

int TTransEnableAction::importFromStringImpl(const std::string& text) {
  // At least six characters must be there: with five or fewer, the two digits would be incomplete.
  if (text.size() <= kMagicLength + 1 || !StrStartsWith(text, kMagic, true)) {
    throw Exception(kCorrupt);
  }
  // Positions count from 1, so in "EnDi01" the digits start at 5.
  const int type = HexToIntPos(text, kMagicLength + 1, kTypeDigits);
  if (type < EnableTypeDisable || type > EnableTypeProjectOpened) throw Exception(kCorrupt);
  type_ = static_cast<TTransEnableType>(type);
  return kStoredLength;
}

std::string TTransEnableAction::getDisplayTextImpl() const {
  switch (type_) {
    case EnableTypeDisable: return kDisableText;
    case EnableTypeEnable: return kEnableText;
    case EnableTypeProjectOpened: return kProjectOpenedText;
  }
  return std::string();
}

int TTransEnableAction::matches(TIncomingActionParams& params) {
  if (params.value != type_) return 0;
  if (params.globalParams != nullptr && params.globalParams->getLogIncoming()) {
    params.globalParams->LogIn(getDisplayTextImpl(), params);
  }
  return 1;
}

int TTransEnableAction::execute(_TOutgoingActionParams& params) {
  // Tested before the parameters, so a wrong type throws even when there are none.
  if (type_ != EnableTypeDisable && type_ != EnableTypeEnable) {
    throw Exception(kWrongOutgoingType);
  }
  TGlobalTranslateParams* global = params.globalParams;
  if (global == nullptr) return 0;
  global->setEnabled(type_ == EnableTypeEnable ? 1 : 0);
  if (global->getLogOutgoing()) {
    // The text follows the flag as read back, not type_.
    global->LogOut(global->isEnabled() ? kEnabledLog : kDisabledLog, ttSpecial, params);
  }
  return 1;
}
