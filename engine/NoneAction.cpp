/*
 * Registers, while static objects are initialized, an action whose only state is its direction, so
 * that CreateProc and cloneImpl need to pass on nothing but the incoming flag.
 */
#include "engine/NoneAction.h"

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/TransActionRegistry.h"

namespace {

constexpr char kMagic[] = "None";
constexpr int kMagicLength = 4;

const std::string kCorrupt = UString::ResourceString("corrupt none action");
const std::string kDisplayText = UString::ResourceString("(none)");

const bool registered = [] {
  RegisterTransAction({TransActionDescriptorSize, kMagic, &TTransNoneAction::CreateProc, ttNone,
                       TransActionIncomingProperty | TransActionOutgoingProperty});
  return true;
}();

}  // namespace

TTransAction* TTransNoneAction::CreateProc(int incoming) { return new TTransNoneAction(incoming); }

TTransAction* TTransNoneAction::cloneImpl() const { return new TTransNoneAction(isIncoming()); }

std::string TTransNoneAction::exportToStringImpl() const { return kMagic; }

int TTransNoneAction::importFromStringImpl(const std::string& text) {
  // Four characters are the minimum, so "None" alone passes and "Non" throws. Text after the code
  // is accepted and left to the caller, since the result counts just the code.
  if (text.size() <= 3 || !StrStartsWith(text, kMagic, true)) throw Exception(kCorrupt);
  return kMagicLength;
}

std::string TTransNoneAction::getDisplayTextImpl() const { return kDisplayText; }
