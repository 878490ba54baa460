/*
 * Wraps the virtual Impl methods of an action with the work common to its classes: carrying the
 * delay, adding it to the display text and calling the owner hooks. A copy takes its content
 * through assignImpl or cloneImpl and its delay separately, since the delay is a member of the
 * base. The unknown action fits into this by treating its whole string as content.
 */
#include "engine/TransAction.h"

#include <memory>

#include "base/UString.h"

std::atomic<int> TTransAction::hasFriendlyDisplayText{0};

TTransAction::TTransAction(int incoming) : incoming_(incoming) {}

void TTransAction::assign(const TTransAction& other) {
  assignImpl(other);
  // Needed even though the default assignImpl copies the delay: an override such as the unknown
  // action's copies only its own content.
  delayUnit_ = other.delayUnit_;
  delay_ = other.delay_;
}

TTransAction* TTransAction::clone() const {
  TTransAction* copy = cloneImpl();
  if (copy != nullptr) {
    copy->delayUnit_ = delayUnit_;
    copy->delay_ = delay_;
  }
  return copy;
}

std::string TTransAction::getDisplayText() const {
  std::string text = getDisplayTextImpl();
  if (incoming_ == 0) {
    if (delayUnit_ == DelayUnitMilliseconds) {
      text += ", delay:" + varOrNumberToString(delay_) + " millisec";
    } else if (delayUnit_ == DelayUnitSeconds) {
      text += ", delay:" + varOrNumberToString(delay_) + " seconds";
    }
  }
  return text;
}

void TTransAction::setOwner(TTransMsg* owner) {
  if (owner == owner_) return;
  // The hook runs while owner_ still points at the old owner; addedToTranslator likewise already
  // sees the new one.
  if (owner_ != nullptr) removedFromTranslator();
  owner_ = owner;
  if (owner_ != nullptr) addedToTranslator();
}

void TTransAction::assignImpl(const TTransAction& other) {
  importFromStringImpl(other.exportToStringImpl());
  delayUnit_ = other.delayUnit_;
  delay_ = other.delay_;
}

void TTransAction::addedToTranslator() {}

void TTransAction::removedFromTranslator() {}

int TTransAction::matches(TIncomingActionParams& /*params*/) { return 0; }

int TTransAction::execute(_TOutgoingActionParams& /*params*/) { return 0; }

void TTransUnknownAction::assignImpl(const TTransAction& other) {
  if (const auto* unknown = dynamic_cast<const TTransUnknownAction*>(&other)) {
    actionString_ = unknown->actionString_;
  }
}

TTransAction* TTransUnknownAction::cloneImpl() const {
  // The unique_ptr frees the copy if assign throws.
  auto copy = std::make_unique<TTransUnknownAction>(isIncoming());
  copy->assign(*this);
  return copy.release();
}

int TTransUnknownAction::importFromStringImpl(const std::string& text) {
  actionString_ = text;
  return static_cast<int>(text.size());
}

std::string TTransUnknownAction::getDisplayTextImpl() const {
  if (actionString_.empty()) return "unknown empty action";
  return Format("Unknown Action: %s", actionString_.c_str());
}
