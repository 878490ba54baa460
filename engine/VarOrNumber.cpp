/*
 * Resolves operands that are either a literal or a variable index, and converts them to and from a
 * decimal and a fixed-width text form. Both readers try a variable name first and fall back to a
 * number. A variable operand stores only its index, so its value is looked up afresh at each read.
 */
#include "engine/VarOrNumber.h"

#include "base/Exception.h"
#include "base/UString.h"
#include "engine/EventRecords.h"
#include "engine/GlobalTranslateParams.h"

const TVarOrNumber TVarOrNumber::empty;

namespace {

constexpr int MaxHexDigits = 8;

// Shared by the encoder and the decoder so that both settle on the same width: 0 or 9 digits
// become 8.
int hexFieldWidth(int digits) {
  return digits >= 1 && digits <= MaxHexDigits ? digits : MaxHexDigits;
}

[[noreturn]] void throwWrongNumberFormat() { throw Exception("Wrong number format"); }

}  // namespace

void TVarOrNumber::init(bool isVariable, int32_t numberOrIndex) {
  kind_ = isVariable ? Variable : Number;
  value_ = numberOrIndex;
}

void TVarOrNumber::clear() { init(false, 0); }

int32_t TVarOrNumber::getValue(const TLocalVars& locals, const TGlobalVars& globals) const {
  return isVar() ? GetVariable(value_, locals, globals) : value_;
}

int32_t TVarOrNumber::getValue(const _TOutgoingActionParams& call) const {
  if (isNumber()) return value_;
  const TGlobalTranslateParams* params = call.globalParams;
  return GetVariable(value_, call.localVars, params ? &params->globalVars : nullptr);
}

std::string TVarOrNumber::toString(const _TOutgoingActionParams* call) const {
  if (isVar() && call) return UString::FromInt(getValue(*call));
  return varOrNumberToString(*this);
}

int32_t GetVariableOrNumber(const TVarOrNumber& value, const TLocalVars& locals,
                            const TGlobalVars& globals) {
  return value.getValue(locals, globals);
}

std::string varOrNumberToString(const TVarOrNumber& value) {
  if (value.isVar()) return getVariableFromIndex(value.getNumberOrVarIndex());
  return UString::FromInt(value.getNumberOrVarIndex());
}

int parseVarOrNumber(const std::string& text, int position, TVarOrNumber& result) {
  const int index = getVariableIndexStr(text, position);
  if (index >= 0) {
    result.init(true, index);
    return 2;
  }
  int number = 0;
  const int consumed = parseNumber(text, position, number);
  // The result is written only when something was read, so a caller's earlier value survives a
  // failed parse.
  if (consumed > 0) result.init(false, number);
  return consumed;
}

std::string EncodeVarOrNumber(const TVarOrNumber& value, int digits) {
  if (value.isVar()) return getVariableFromIndex(value.getNumberOrVarIndex());
  const int width = hexFieldWidth(digits);
  return IntToHexLen(value.getNumberOrVarIndex(), width, width);
}

int DecodeVarOrNumber(const std::string& text, int index, TVarOrNumber& result, int digits,
                      bool isSigned) {
  if (index < 0 || static_cast<size_t>(index) + 2 > text.size()) throwWrongNumberFormat();
  const size_t start = static_cast<size_t>(index);
  // This index counts from 0 while the variable lookup counts from 1, hence the added one.
  const int variable = getVariableIndexStr(text, index + 1);
  if (variable >= 0) {
    result.init(true, variable);
    return 2;
  }
  const int width = hexFieldWidth(digits);
  // The first check already proved that start lies inside the text, so this unsigned difference
  // cannot wrap.
  if (text.size() - start < static_cast<size_t>(width)) throwWrongNumberFormat();
  uint32_t number = 0;
  for (size_t i = start; i < start + static_cast<size_t>(width); ++i) {
    const int digit = HexToInt(text[i]);
    if (digit < 0) throwWrongNumberFormat();
    number = (number << 4) | static_cast<uint32_t>(digit);
  }
  const int bits = 4 * width;
  // Sign extension sets all bits above the field: FF with 2 digits is 255, at least 128, so
  // FFFFFF00 is added and the result is -1, while 7F stays 127. Eight digits already fill the
  // word, and shifting by 32 bits would be undefined.
  if (isSigned && width < MaxHexDigits && number >= (1u << (bits - 1))) {
    number |= ~((1u << bits) - 1);
  }
  result.init(false, static_cast<int32_t>(number));
  return width;
}
