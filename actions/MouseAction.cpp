/*
 * Turns a stored mouse action into values and back, describes it as text and carries it out
 * through the HID service. Import reads either stored form into local values and hands them to
 * initAll, the one method that assigns the fields; requiresVersion2 later picks the form that
 * export writes. execute takes the pointer's location, resolves variables from the call's
 * parameters, posts the events and can log the display text with the resolved values. The kind
 * decides which of the other fields count.
 */
#include "actions/MouseAction.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransActionRegistry.h"
#include "sys/hid/HidService.h"

namespace {

constexpr char kMagic1[] = "Mse1";
constexpr char kMagic2[] = "Mse2";
constexpr size_t kMagicLength = 4;
// Four characters of magic, two of kind and at least one of a value: 4 + 2 + 1 = 7.
constexpr size_t kShortestText = 7;
// 1-based positions and lengths of the fields.
constexpr int kKindPosition = 5;
constexpr int kKindDigits = 2;
// The place after magic and kind, 1-based as HexToIntPos and parseVarOrNumber take it; the same
// character has index 6 in the string.
constexpr int kFieldPosition = 7;
constexpr int kCoordinateDigits = 4;
constexpr int kButtonDigits = 2;
// Lengths of the "Mse1" forms and the shortest "Mse2" forms.
constexpr size_t kMoveLength1 = 14;
// Six characters before the field and two button digits, 6 + 2 = 8, in both forms.
constexpr size_t kButtonLength = 8;
constexpr size_t kWheelLength1 = 10;
// The shortest pair is one character, the colon and one character: 6 + 3 = 9.
constexpr size_t kMoveLength2 = 9;
// The "Mse1" wheel field counts twelfths of a wheel step; only deltas of
// 10 and -10 are written that way.
constexpr int32_t kWheelFactor = 12;
// Stored as 10 * 12 = 120, "0078", and -10 as -120, "FF88"; dividing by 12 on import gives the
// same deltas back.
constexpr int32_t kVersion1WheelDelta = 10;
constexpr int32_t kLastVersion1Button = 2;
constexpr int32_t kFixedPointOne = 65536;
constexpr uint32_t kLow16Bits = 0xFFFF;

const std::string SFFMousePosition = UString::ResourceString("Mouse move to X=%s Y=%s");
const std::string SFFMouseMovement = UString::ResourceString("Mouse move %s %s");
const std::string SFMouseMoveLeft = UString::ResourceString("%d (left)");
const std::string SFMouseMoveRight = UString::ResourceString("%d (right)");
const std::string SFMouseMoveHorizontal = UString::ResourceString("%s horizontal");
const std::string SFMouseMoveUp = UString::ResourceString("%d (up)");
const std::string SFMouseMoveDown = UString::ResourceString("%d (down)");
const std::string SFMouseMoveVertical = UString::ResourceString("%s vertical");
const std::string SLeft = UString::ResourceString("Left");
const std::string SMiddle = UString::ResourceString("Middle");
const std::string SRight = UString::ResourceString("Right");
const std::string SFMouseButtonNumbered = UString::ResourceString("%d.");
const std::string SFMouseButton = UString::ResourceString("%s mouse button click");
const std::string SFMouseButtonUp = UString::ResourceString("%s mouse button up");
const std::string SFMouseButtonDown = UString::ResourceString("%s mouse button down");
const std::string SFMouseWheelForward = UString::ResourceString("mouse wheel %d (forward)");
const std::string SFMouseWheelBackward = UString::ResourceString("mouse wheel %d (backward)");
const std::string SFMouseWheel1 = UString::ResourceString("mouse wheel: %s");
const std::string SMouseWheel1NoMovement = UString::ResourceString("mouse wheel: no movement");
const std::string SFMouseWheelRight = UString::ResourceString("mouse wheel 2: %d (right)");
const std::string SFMouseWheelLeft = UString::ResourceString("mouse wheel 2: %d (left)");
const std::string SFMouseWheel2 = UString::ResourceString("mouse wheel 2: %s");
const std::string SMouseWheel2NoMovement = UString::ResourceString("mouse wheel 2: no movement");
const std::string S_WrongTransMouseEvent = UString::ResourceString("corrupt mouse event");

const char kErrorPrefix[] = "ERROR: ";

// Exists for its side effect: the initializer registers both magics during static initialization,
// after the strings above, which are initialized in the order they stand.
const bool registered = [] {
  for (const char* magic : {kMagic1, kMagic2}) {
    RegisterTransAction({TransActionDescriptorSize, magic, &TTransMouseAction::CreateProc, ttMouse,
                         TransActionOutgoingProperty});
  }
  return true;
}();

[[noreturn]] void corrupt() { throw Exception(S_WrongTransMouseEvent); }

bool startsWith(const std::string& text, const char* magic) {
  // compare takes at most the characters there are, so a text shorter than the magic simply does
  // not match.
  return text.compare(0, kMagicLength, magic) == 0;
}

bool fits16Bits(int32_t value) {
  return value >= std::numeric_limits<int16_t>::min() &&
         value <= std::numeric_limits<int16_t>::max();
}

// The test for a number comes first because getNumberOrVarIndex alone would confuse the variable
// with index 10 and the number 10.
bool isNumber(const TVarOrNumber& value, int32_t number) {
  return value.isNumber() && value.getNumberOrVarIndex() == number;
}

// A "Mse1" coordinate fits when it is a number of 16 bits.
bool fitsVersion1(const TVarOrNumber& value) {
  return value.isNumber() && fits16Bits(value.getNumberOrVarIndex());
}

// Clamps instead of cutting off the high bits: 40000 becomes 32767, where a plain cast would give
// -25536.
int16_t nearest16Bit(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Four hex digits read as a 16-bit two's-complement number.
int32_t readSigned16(const std::string& text, int position) {
  const int raw = HexToIntPos(text, position, kCoordinateDigits);
  // A valid field is at most FFFF, 65535, so a negative result can only mean a failed read.
  if (raw < 0) corrupt();
  // "FFFD" is 65533 in raw and becomes -3 through the two casts.
  return static_cast<int16_t>(static_cast<uint16_t>(raw));
}

// The inverse of readSigned16 for 16-bit values: -3 is masked to 65533 and gives "FFFD". A larger
// value loses its high bits here, so requiresVersion2 has to rule it out first.
std::string hex16(int32_t value) {
  return IntToHexLen(static_cast<int>(static_cast<uint32_t>(value) & kLow16Bits), kCoordinateDigits,
                     kCoordinateDigits);
}

// The "Mse1" button numbers count left, middle, right; the index counts
// left, right, middle. The exchange is its own inverse.
int32_t exchangeRightAndMiddle(int32_t button) {
  return button == 1 ? 2 : button == 2 ? 1 : button;
}

// Reads a value at the 1-based position; the characters it took.
int readValue(const std::string& text, int position, TVarOrNumber& value) {
  const int consumed = parseVarOrNumber(text, position, value);
  if (consumed == 0) corrupt();
  return consumed;
}

// Holds references only, so a set of formats is built inside the call that uses it and must not
// outlive its strings.
struct ValueFormats {
  const std::string& variable;  // %s: the variable's name
  const std::string& positive;  // %d
  const std::string& negative;  // %d
  const std::string& zero;
};

// Without a call record a variable gives its name; otherwise the sign of the number picks the
// text. The text for zero may be empty, which the movement text uses to leave an axis out.
std::string valueText(const TVarOrNumber& value, const _TOutgoingActionParams* call,
                      const ValueFormats& formats) {
  if (call == nullptr && value.isVar())
    return UString::FormatS1(formats.variable, value.toString());
  const int32_t number = call != nullptr ? value.getValue(*call) : value.getNumberOrVarIndex();
  if (number > 0) return UString::FormatS1(formats.positive, number);
  if (number < 0) return UString::FormatS1(formats.negative, number);
  return formats.zero;
}

std::string buttonName(int32_t index) {
  switch (index) {
    case 0: return SLeft;
    case 1: return SRight;
    case 2: return SMiddle;
  }
  // Further buttons are shown counted from 1: index 3 gives "4.".
  return UString::FormatS1(SFMouseButtonNumbered, index + 1);
}

bool postButton(int32_t index, bool down, sys::HidPoint location) {
  // Checked before the cast to uint8_t below, which would turn index 256 into 0, the left button.
  if (index < 0 || index > LastMouseButtonIndex) return false;
  sys::HidEvent event;
  event.location = location;
  event.buttonNumber = static_cast<uint8_t>(index);
  // Left and right have event types of their own; the middle and all further buttons share one
  // type and are told apart by buttonNumber.
  switch (index) {
    case 0: event.type = down ? sys::kHidLeftMouseDown : sys::kHidLeftMouseUp; break;
    case 1: event.type = down ? sys::kHidRightMouseDown : sys::kHidRightMouseUp; break;
    default: event.type = down ? sys::kHidOtherMouseDown : sys::kHidOtherMouseUp; break;
  }
  return sys::PostHidEvent(event);
}

bool postWheel(int32_t value, bool horizontal, sys::HidPoint location) {
  sys::HidEvent event;
  event.type = sys::kHidScrollWheel;
  event.location = location;
  // The negation is done in 64 bits because the lowest 32-bit value has no positive counterpart in
  // 32 bits. The result is then clamped: 40000 to the right becomes -32768.
  if (horizontal) {
    // The second axis counts to the left.
    const int16_t delta = nearest16Bit(-int64_t{value});
    event.deltaAxis2 = delta;
    // Stays within 32 bits for every 16-bit delta: -32768 * 65536 is exactly the lowest 32-bit
    // value.
    event.fixedDeltaAxis2 = delta * kFixedPointOne;
  } else {
    const int16_t delta = nearest16Bit(value);
    event.deltaAxis1 = delta;
    event.fixedDeltaAxis1 = delta * kFixedPointOne;
  }
  return sys::PostHidEvent(event);
}

}  // namespace

TTransMouseAction::TTransMouseAction(int incoming) : TTransAction(incoming) {}

TTransAction* TTransMouseAction::CreateProc(int incoming) {
  return new TTransMouseAction(incoming);
}

// Stores the values without a range check; import checks a button index before it calls this, and
// postButton refuses one outside 0 to 15 when the action runs.
void TTransMouseAction::initAll(TTransMouseActionType kind, const TVarOrNumber& x,
                                const TVarOrNumber& y, int32_t buttonIndex,
                                const TVarOrNumber& wheelDelta) {
  kind_ = kind;
  x_ = x;
  y_ = y;
  buttonIndex_ = buttonIndex;
  wheelDelta_ = wheelDelta;
}

void TTransMouseAction::initMovement(const TVarOrNumber& x, const TVarOrNumber& y) {
  initAll(matMovement, x, y, 0, TVarOrNumber::empty);
}

void TTransMouseAction::initPosition(const TVarOrNumber& x, const TVarOrNumber& y) {
  initAll(matPosition, x, y, 0, TVarOrNumber::empty);
}

void TTransMouseAction::initClick(int32_t buttonIndex) {
  initAll(matClick, TVarOrNumber::empty, TVarOrNumber::empty, buttonIndex, TVarOrNumber::empty);
}

void TTransMouseAction::initButton(int32_t buttonIndex, bool down) {
  initAll(down ? matButtonDown : matButtonUp, TVarOrNumber::empty, TVarOrNumber::empty, buttonIndex,
          TVarOrNumber::empty);
}

void TTransMouseAction::initWheel(const TVarOrNumber& delta, bool horizontal) {
  initAll(horizontal ? matWheelHorizontal : matWheel, TVarOrNumber::empty, TVarOrNumber::empty, 0,
          delta);
}

void TTransMouseAction::clear() {
  initAll(matMovement, TVarOrNumber::empty, TVarOrNumber::empty, 0, TVarOrNumber::empty);
}

// Decides by what "Mse1" can hold exactly. A coordinate given by a variable needs "Mse2", and so
// does the number 40000, while -32768 still fits "Mse1".
bool TTransMouseAction::requiresVersion2() const {
  switch (kind_) {
    case matMovement:
    case matPosition:
      // "Mse1" would cut a value beyond 16 bits.
      return !fitsVersion1(x_) || !fitsVersion1(y_);
    case matClick:
    case matButtonDown:
    case matButtonUp: return buttonIndex_ > kLastVersion1Button;
    case matWheel:
      // A delta of 0 or 20 also goes to "Mse2", though twelve times either would fit the field. A
      // variable fails both comparisons and goes the same way.
      return !isNumber(wheelDelta_, kVersion1WheelDelta) &&
             !isNumber(wheelDelta_, -kVersion1WheelDelta);
    case matWheelHorizontal: return true;
  }
  return false;
}

void TTransMouseAction::assignImpl(const TTransAction& other) {
  const auto* mouse = dynamic_cast<const TTransMouseAction*>(&other);
  if (mouse == nullptr || mouse == this) return;
  initAll(mouse->kind_, mouse->x_, mouse->y_, mouse->buttonIndex_, mouse->wheelDelta_);
}

TTransAction* TTransMouseAction::cloneImpl() const {
  // The unique_ptr frees the copy if the assignment throws; release then hands it to the caller,
  // who owns it.
  auto copy = std::make_unique<TTransMouseAction>(isIncoming());
  copy->assignImpl(*this);
  return copy.release();
}

std::string TTransMouseAction::exportToStringImpl() const {
  // Asked once, since the magic and the fields after it must follow the same form.
  const bool version2 = requiresVersion2();
  std::string text =
      std::string(version2 ? kMagic2 : kMagic1) + IntToHexLen(kind_, kKindDigits, kKindDigits);
  switch (kind_) {
    case matMovement:
    case matPosition:
      // The "Mse1" branch is reached only with two numbers of 16 bits, so getNumberOrVarIndex
      // gives no variable index here and hex16 loses nothing.
      if (version2)
        text += x_.toString() + ":" + y_.toString();
      else
        text += hex16(x_.getNumberOrVarIndex()) + hex16(y_.getNumberOrVarIndex());
      break;
    case matClick:
    case matButtonDown:
    case matButtonUp:
      // The forms count buttons differently: index 1, right, is "02" in "Mse1" and "01" in "Mse2".
      text += IntToHexLen(version2 ? buttonIndex_ : exchangeRightAndMiddle(buttonIndex_),
                          kButtonDigits, kButtonDigits);
      break;
    case matWheel:
    case matWheelHorizontal:
      // In the "Mse1" branch the delta is 10 or -10, so the product is 120 or -120 and cannot
      // overflow.
      if (version2)
        text += wheelDelta_.toString();
      else
        text += hex16(wheelDelta_.getNumberOrVarIndex() * kWheelFactor);
      break;
  }
  return text;
}

int TTransMouseAction::importFromStringImpl(const std::string& text) {
  // Cleared first and filled only by initAll at the end, so a throw in between leaves a cleared
  // action and not a half-read one.
  clear();
  const bool version1 = startsWith(text, kMagic1);
  if (text.size() < kShortestText || (!version1 && !startsWith(text, kMagic2))) corrupt();
  const int kind = HexToIntPos(text, kKindPosition, kKindDigits);
  TVarOrNumber x;
  TVarOrNumber y;
  TVarOrNumber delta;
  int32_t button = 0;
  int consumed = 0;
  switch (kind) {
    case matMovement:
    case matPosition:
      if (version1) {
        if (text.size() < kMoveLength1) corrupt();
        x.init(false, readSigned16(text, kFieldPosition));
        y.init(false, readSigned16(text, kFieldPosition + kCoordinateDigits));
        consumed = static_cast<int>(kMoveLength1);
      } else {
        if (text.size() < kMoveLength2) corrupt();
        // For "Mse2005:3" x takes one character, so n = 1. The colon is at index 7 + 1 - 1 = 7, y
        // starts at 1-based position 7 + 1 + 1 = 9, and 7 + 1 + 1 = 9 characters are consumed.
        const int n = readValue(text, kFieldPosition, x);
        const size_t colon = static_cast<size_t>(kFieldPosition + n - 1);
        if (colon >= text.size() || text[colon] != ':') corrupt();
        const int m = readValue(text, kFieldPosition + n + 1, y);
        consumed = kFieldPosition + n + m;
      }
      break;
    case matClick:
    case matButtonDown:
    case matButtonUp: {
      if (text.size() < kButtonLength) corrupt();
      const int stored = HexToIntPos(text, kFieldPosition, kButtonDigits);
      // The limit belongs to the form: "03" is corrupt in "Mse1" and the fourth button in "Mse2".
      const int last = version1 ? kLastVersion1Button : LastMouseButtonIndex;
      if (stored < 0 || stored > last) corrupt();
      button = version1 ? exchangeRightAndMiddle(stored) : stored;
      consumed = static_cast<int>(kButtonLength);
      break;
    }
    case matWheel:
      if (version1) {
        if (text.size() < kWheelLength1) corrupt();
        // Integer division drops the remainder: 120 gives 10, 125 also gives 10, and 11 gives 0.
        delta.init(false, readSigned16(text, kFieldPosition) / kWheelFactor);
        consumed = static_cast<int>(kWheelLength1);
        break;
      }
      // Only the "Mse2" form of the vertical wheel falls through, since it is read like the
      // horizontal one. The check below therefore rejects just a horizontal wheel in "Mse1".
      [[fallthrough]];
    case matWheelHorizontal:
      if (version1) corrupt();
      // Six characters stand before the value, so the total is 6 plus what the value took.
      consumed = kFieldPosition - 1 + readValue(text, kFieldPosition, delta);
      break;
    default: corrupt();
  }
  // The cast is valid because the switch has let through only kinds 0 to 6.
  initAll(static_cast<TTransMouseActionType>(kind), x, y, button, delta);
  return consumed;
}

std::string TTransMouseAction::getDisplayTextImpl(const _TOutgoingActionParams* call) const {
  switch (kind_) {
    case matMovement: {
      std::string horizontal = valueText(
          x_, call, {SFMouseMoveHorizontal, SFMouseMoveRight, SFMouseMoveLeft, std::string()});
      const std::string vertical =
          valueText(y_, call, {SFMouseMoveVertical, SFMouseMoveDown, SFMouseMoveUp, std::string()});
      // The comma is needed only between two parts. In the untranslated texts x = 5 and y = -3
      // give "5 (right)," and "-3 (up)"; with x = 0 the first part is empty and gets no comma.
      if (!horizontal.empty() && !vertical.empty()) horizontal += ",";
      return UString::FormatS2(SFFMouseMovement, horizontal, vertical);
    }
    case matPosition:
      return UString::FormatS2(SFFMousePosition, x_.toString(call), y_.toString(call));
    case matClick: return UString::FormatS1(SFMouseButton, buttonName(buttonIndex_));
    case matButtonDown: return UString::FormatS1(SFMouseButtonDown, buttonName(buttonIndex_));
    case matButtonUp: return UString::FormatS1(SFMouseButtonUp, buttonName(buttonIndex_));
    case matWheel:
      return valueText(
          wheelDelta_, call,
          {SFMouseWheel1, SFMouseWheelForward, SFMouseWheelBackward, SMouseWheel1NoMovement});
    case matWheelHorizontal:
      return valueText(
          wheelDelta_, call,
          {SFMouseWheel2, SFMouseWheelRight, SFMouseWheelLeft, SMouseWheel2NoMovement});
  }
  return std::string();
}

int TTransMouseAction::execute(_TOutgoingActionParams& params) {
  sys::HidPoint current;
  // Read for every kind because button and wheel events carry the location; only the relative
  // movement depends on its success.
  const bool located = sys::GetMouseLocation(&current);
  bool done = false;
  switch (kind_) {
    // The sum is formed in 64 bits, so a large amount cannot overflow before it is clamped.
    case matMovement:
      // Without the pointer's position there is nothing to move from.
      done = located &&
             sys::SetMouseLocation({nearest16Bit(int64_t{current.x} + x_.getValue(params)),
                                    nearest16Bit(int64_t{current.y} + y_.getValue(params))});
      break;
    case matPosition:
      done = sys::SetMouseLocation(
          {nearest16Bit(x_.getValue(params)), nearest16Bit(y_.getValue(params))});
      break;
    case matClick:
      // The release is posted only if the press succeeded, and both must succeed for a result of
      // 1.
      done = postButton(buttonIndex_, true, current) && postButton(buttonIndex_, false, current);
      break;
    case matButtonDown:
    case matButtonUp: done = postButton(buttonIndex_, kind_ == matButtonDown, current); break;
    case matWheel:
    case matWheelHorizontal:
      done = postWheel(wheelDelta_.getValue(params), kind_ == matWheelHorizontal, current);
      break;
  }
  TGlobalTranslateParams* global = params.globalParams;
  if (global != nullptr && global->getLogOutgoing()) {
    // Passing the call's parameters makes the log show the variables' values instead of their
    // names.
    const std::string text = getDisplayTextImpl(&params);
    global->LogOut(done ? text : kErrorPrefix + text, ttMouse, params);
  }
  return done ? 1 : 0;
}
