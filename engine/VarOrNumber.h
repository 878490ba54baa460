// TVarOrNumber: a value of a rule, trigger or action field that is either a
// literal 32-bit number or a reference to a variable (engine/Variables.h),
// and its text forms:
//   varOrNumberToString, toString   decimal text or the two-letter name;
//   parseVarOrNumber                the reader of that form (1-based);
//   EncodeVarOrNumber and
//   DecodeVarOrNumber               a fixed-width pair: a name takes two
//                                   characters, a number the given count of
//                                   hexadecimal digits (0-based index).
//
// Errors: only DecodeVarOrNumber throws (Exception "Wrong number format");
// parseVarOrNumber returns 0 characters consumed when nothing could be read;
// a variable index outside 0 to 369 reads as 0 and names as an empty text.
// Threads: a value belongs to its holder; the functions keep no state.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Variables.h"

struct _TOutgoingActionParams;

class TVarOrNumber {
 public:
  // The number 0, for the fields an action does not use.
  static const TVarOrNumber empty;

  constexpr TVarOrNumber() = default;
  constexpr TVarOrNumber(bool isVariable, int32_t numberOrIndex)
      : kind_(isVariable ? Variable : Number), value_(numberOrIndex) {}

  void init(bool isVariable, int32_t numberOrIndex);
  // Back to the number 0.
  void clear();

  bool isVar() const { return kind_ == Variable; }
  bool isNumber() const { return kind_ == Number; }
  // The number itself, or the variable index.
  int32_t getNumberOrVarIndex() const { return value_; }

  // The number, or the variable's current value.
  int32_t getValue(const TLocalVars& locals, const TGlobalVars& globals) const;
  // The same with the locals of an outgoing call record and the globals of
  // its translate parameters; a null pointer of the record reads as 0.
  int32_t getValue(const _TOutgoingActionParams& call) const;

  // Decimal text for a number; for a variable, with a call record its
  // current value as decimal text, without one (null) its name.
  std::string toString(const _TOutgoingActionParams* call = nullptr) const;

 private:
  static constexpr int32_t Number = 0;
  static constexpr int32_t Variable = 1;

  int32_t kind_ = Number;
  int32_t value_ = 0;
};

// The number, or the variable's current value.
int32_t GetVariableOrNumber(const TVarOrNumber& value, const TLocalVars& locals,
                            const TGlobalVars& globals);

// Decimal text (a minus sign for negatives) or the two-letter name.
std::string varOrNumberToString(const TVarOrNumber& value);

// A variable at the 1-based position (its two characters, letter case
// ignored) gives 2; otherwise a number as parseNumber reads it (optional
// sign, "$" or "0x" for hexadecimal, else decimal) gives the characters it
// consumed. Returns 0, result unchanged, when neither is there.
int parseVarOrNumber(const std::string& text, int position, TVarOrNumber& result);

// A variable's two-letter name, or exactly digits upper-case hexadecimal
// digits of a number's two's complement (digits outside 1 to 8 mean 8).
std::string EncodeVarOrNumber(const TVarOrNumber& value, int digits);

// Reads the form EncodeVarOrNumber writes at the 0-based index: a variable
// name returns 2; else exactly digits hexadecimal digits (either case;
// digits outside 1 to 8 mean 8) return digits, sign-extended from 4 x digits
// bits when isSigned ("FF" with 2 digits is -1). At least two characters
// must remain from the index. Throws Exception "Wrong number format" when the
// field is short, runs past the end or holds a non-hexadecimal byte.
int DecodeVarOrNumber(const std::string& text, int index, TVarOrNumber& result, int digits,
                      bool isSigned);
