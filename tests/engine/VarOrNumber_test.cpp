/*
 * Pins down a value that is either a plain number or the index of a variable, and how it is
 * resolved, printed and stored as text. getValue looks a variable up in the locals for indexes 0
 * to 9 and in the globals from 10 to 369. parseVarOrNumber reads free-form text at a one-based
 * position and returns 0 when nothing fits, while DecodeVarOrNumber reads a fixed-width
 * hexadecimal field at a zero-based index and throws instead. On failure both leave the result as
 * it was, which the tests check with a marker value.
 */
#include "engine/VarOrNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "base/Exception.h"
#include "engine/EventRecords.h"
#include "engine/GlobalTranslateParams.h"

namespace {

TEST(VarOrNumber, DefaultEmptyAndClearedValuesAreTheNumberZero) {
  const TVarOrNumber value;
  EXPECT_TRUE(value.isNumber());
  EXPECT_FALSE(value.isVar());
  EXPECT_EQ(value.getNumberOrVarIndex(), 0);
  EXPECT_TRUE(TVarOrNumber::empty.isNumber());
  EXPECT_EQ(TVarOrNumber::empty.getNumberOrVarIndex(), 0);

  // Starting from a variable shows that clear resets the kind as well as the value.
  TVarOrNumber changed(true, 12);
  EXPECT_TRUE(changed.isVar());
  EXPECT_EQ(changed.getNumberOrVarIndex(), 12);
  changed.clear();
  EXPECT_TRUE(changed.isNumber());
  EXPECT_EQ(changed.getNumberOrVarIndex(), 0);
  changed.init(false, -3);
  EXPECT_TRUE(changed.isNumber());
  EXPECT_EQ(changed.getNumberOrVarIndex(), -3);
}

// Gives each test known variables to resolve. The global array is indexed from 0 while global
// variables start at index 10, so variable 369 sits in slot 359. Slots that SetUp doesn't store to
// stay zero.
class VarOrNumberValues : public ::testing::Test {
 protected:
  void SetUp() override {
    locals[1] = 10;                  // pp
    (*globals)[0].store(-1);         // ga
    (*globals)[369 - 10].store(77);  // z9
  }

  TLocalVars locals{};
  std::unique_ptr<TGlobalVars> globals = std::make_unique<TGlobalVars>();
};

TEST_F(VarOrNumberValues, ANumberStandsForItselfAndAVariableForItsValue) {
  EXPECT_EQ(TVarOrNumber(false, 42).getValue(locals, *globals), 42);
  EXPECT_EQ(TVarOrNumber(false, 1).getValue(locals, *globals), 1);  // not the local pp
  EXPECT_EQ(TVarOrNumber(true, 1).getValue(locals, *globals), 10);
  EXPECT_EQ(TVarOrNumber(true, 10).getValue(locals, *globals), -1);
  EXPECT_EQ(GetVariableOrNumber(TVarOrNumber(true, 369), locals, *globals), 77);
  EXPECT_EQ(GetVariableOrNumber(TVarOrNumber(false, INT_MIN), locals, *globals), INT_MIN);
  // Indexes just outside 0 to 369 resolve to 0 rather than reading beyond either array.
  EXPECT_EQ(TVarOrNumber(true, 370).getValue(locals, *globals), 0);
  EXPECT_EQ(TVarOrNumber(true, -1).getValue(locals, *globals), 0);
}

TEST_F(VarOrNumberValues, CallRecordFormsReadItsLocalsAndItsGlobals) {
  auto params = std::make_unique<TGlobalTranslateParams>();
  // The fixture's own ga holds -1, so reading 5 here proves that the globals come from the
  // record's globalParams.
  params->globalVars[0].store(5);
  _TOutgoingActionParams call;
  call.globalParams = params.get();
  call.localVars = &locals;
  EXPECT_EQ(TVarOrNumber(true, 1).getValue(call), 10);
  EXPECT_EQ(TVarOrNumber(true, 10).getValue(call), 5);
  EXPECT_EQ(TVarOrNumber(false, 8).getValue(call), 8);
  EXPECT_EQ(TVarOrNumber(true, 10).toString(&call), "5");
  EXPECT_EQ(TVarOrNumber(true, 1).toString(&call), "10");
  EXPECT_EQ(TVarOrNumber(false, -4).toString(&call), "-4");
  // With a record toString prints the variable's current value; without one it has nothing to look
  // the value up in and falls back to the name.
  EXPECT_EQ(TVarOrNumber(true, 10).toString(nullptr), "ga");
  EXPECT_EQ(TVarOrNumber(true, 10).toString(), "ga");

  // A record whose pointers were not filled in gives 0 for variables, while plain numbers still
  // resolve.
  const _TOutgoingActionParams empty;
  EXPECT_EQ(TVarOrNumber(true, 1).getValue(empty), 0);
  EXPECT_EQ(TVarOrNumber(true, 10).getValue(empty), 0);
  EXPECT_EQ(TVarOrNumber(false, -2).getValue(empty), -2);
}

TEST(VarOrNumber, TextIsDecimalForNumbersAndTheNameForVariables) {
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(false, 0)), "0");
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(false, -15)), "-15");
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(false, INT_MIN)), "-2147483648");
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(true, 0)), "oo");
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(true, 12)), "gc");
  EXPECT_EQ(varOrNumberToString(TVarOrNumber(true, 370)), "");
  EXPECT_EQ(TVarOrNumber(true, 299).toString(), "yb");
  EXPECT_EQ(TVarOrNumber(false, 300).toString(), "300");
}

// One parse call and its outcome. The position is one-based, and value holds the number itself or
// the variable index, depending on isVar.
struct ParseCase {
  const char* text;
  int position;
  int consumed;
  bool isVar;
  int value;
};

TEST(VarOrNumber, ParseReadsAVariableOrANumberAtAOneBasedPosition) {
  // Parsing stops at the first character that doesn't belong: "12ab" gives 12 and "ppq" takes just
  // two characters. Hexadecimal is accepted after $ or 0x, and the prefix counts as consumed, so
  // "$1F" gives 31 and 3.
  const ParseCase cases[] = {
      {"yb", 1, 2, true, 299},    {"YB", 1, 2, true, 299},   {"ppq", 1, 2, true, 1},
      {"12ab", 1, 2, false, 12},  {"-12", 1, 3, false, -12}, {"+7", 1, 2, false, 7},
      {"$1F", 1, 3, false, 31},   {"0x1f", 1, 4, false, 31}, {"x=ga", 3, 2, true, 10},
      {"x=-5:", 3, 2, false, -5}, {"ab12", 3, 2, false, 12}, {"ab12", 4, 1, false, 2},
      {"z9", 1, 2, true, 369},
  };
  for (const ParseCase& c : cases) {
    TVarOrNumber result(true, 111);
    EXPECT_EQ(parseVarOrNumber(c.text, c.position, result), c.consumed) << c.text;
    EXPECT_EQ(result.isVar(), c.isVar) << c.text;
    EXPECT_EQ(result.getNumberOrVarIndex(), c.value) << c.text;
  }
}

TEST(VarOrNumber, ParseConsumesNothingWithoutAValueAndKeepsTheResult) {
  // No value can start here: a lone letter, a pair that is no variable, a sign without digits, or
  // a position past the end.
  const ParseCase cases[] = {
      {"q", 1, 0, true, 111},  {"", 1, 0, true, 111},   {"ab", 1, 0, true, 111},
      {"ox", 1, 0, true, 111}, {"12", 3, 0, true, 111}, {"12", 99, 0, true, 111},
      {"-", 1, 0, true, 111},  {"p", 1, 0, true, 111},
  };
  for (const ParseCase& c : cases) {
    TVarOrNumber result(true, 111);
    EXPECT_EQ(parseVarOrNumber(c.text, c.position, result), 0) << c.text;
    EXPECT_TRUE(result.isVar()) << c.text;
    EXPECT_EQ(result.getNumberOrVarIndex(), 111) << c.text;
  }
}

TEST(VarOrNumber, EncodeWritesExactlyTheDigitCountOrTheName) {
  // Numbers are cut to their low hex digits in two's complement, so 0x12345 in two digits becomes
  // 45. Widths outside 1 to 8 are written as eight digits, and a variable's name takes two
  // characters whatever the width.
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, -1), 2), "FF");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 0x12345), 2), "45");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 10), 4), "000A");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 10), 1), "A");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, -2), 8), "FFFFFFFE");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 10), 0), "0000000A");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 10), 9), "0000000A");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(false, 10), -3), "0000000A");
  EXPECT_EQ(EncodeVarOrNumber(TVarOrNumber(true, 5), 4), "tt");
}

// One decode call and its outcome. The index is zero-based, unlike the position in ParseCase.
struct DecodeCase {
  const char* text;
  int index;
  int digits;
  bool isSigned;
  int consumed;
  bool isVar;
  int value;
};

TEST(VarOrNumber, DecodeReadsTheFixedWidthFormAtAZeroBasedIndex) {
  // With isSigned the top bit of the field is the sign: "80" is 128 - 256 = -128, and the single
  // digit A is 10 - 16 = -6. Eight digits fill the whole int, so FFFFFFFF is -1 even when
  // unsigned. A name consumes two characters although the width says four.
  const DecodeCase cases[] = {
      {"FF", 0, 2, false, 2, false, 255},      {"FF", 0, 2, true, 2, false, -1},
      {"7F", 0, 2, true, 2, false, 127},       {"80", 0, 2, true, 2, false, -128},
      {"ff", 0, 2, false, 2, false, 255},      {"90FFxx", 2, 2, false, 2, false, 255},
      {"90ppxx", 2, 2, false, 2, true, 1},     {"90PP", 2, 4, false, 2, true, 1},
      {"F000", 0, 4, true, 4, false, -4096},   {"8000000", 0, 7, true, 7, false, -134217728},
      {"FFFFFFFF", 0, 8, false, 8, false, -1}, {"7FFFFFFF", 0, 8, true, 8, false, INT_MAX},
      {"A5", 0, 1, true, 1, false, -6},        {"0000000A", 0, 0, false, 8, false, 10},
  };
  for (const DecodeCase& c : cases) {
    TVarOrNumber result;
    EXPECT_EQ(DecodeVarOrNumber(c.text, c.index, result, c.digits, c.isSigned), c.consumed)
        << c.text;
    EXPECT_EQ(result.isVar(), c.isVar) << c.text;
    EXPECT_EQ(result.getNumberOrVarIndex(), c.value) << c.text;
  }
}

TEST(VarOrNumber, DecodeOfABadOrShortFieldThrowsWrongNumberFormat) {
  // Two characters must be left even for a one-digit field, since "FFF" at index 2 with width 1 is
  // refused.
  const DecodeCase cases[] = {
      {"FF", 1, 2, false, 0, false, 0},  {"FFF", 2, 1, false, 0, false, 0},
      {"FF", 2, 2, false, 0, false, 0},  {"FF", 5, 2, false, 0, false, 0},
      {"FF", -1, 2, false, 0, false, 0}, {"FFF", 0, 4, false, 0, false, 0},
      {"FG", 0, 2, false, 0, false, 0},  {"ox", 0, 2, false, 0, false, 0},
      {"", 0, 2, false, 0, false, 0},    {"-1", 0, 2, true, 0, false, 0},
  };
  for (const DecodeCase& c : cases) {
    TVarOrNumber result(true, 5);
    try {
      DecodeVarOrNumber(c.text, c.index, result, c.digits, c.isSigned);
      ADD_FAILURE() << "no exception for " << c.text << " at " << c.index;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Wrong number format") << c.text;
    }
    EXPECT_TRUE(result.isVar()) << c.text;
    EXPECT_EQ(result.getNumberOrVarIndex(), 5) << c.text;
  }
}

TEST(VarOrNumber, EncodeAndDecodeRoundTripEveryWidth) {
  for (int digits = 1; digits <= 8; ++digits) {
    for (int value : {0, 1, -1, 7, -8, 100, -100, INT_MAX, INT_MIN}) {
      const int bits = 4 * digits;
      // Shifting the low bits to the top and back extends their sign. For INT_MAX in one digit the
      // low four bits are F, which gives -1.
      const int32_t expected =
          digits == 8
              ? value
              : static_cast<int32_t>(static_cast<uint32_t>(value) << (32 - bits)) >> (32 - bits);
      TVarOrNumber decoded;
      // The extra x supplies the second character that decoding needs when the field is one digit
      // wide.
      const std::string text = EncodeVarOrNumber(TVarOrNumber(false, value), digits) + "x";
      EXPECT_EQ(DecodeVarOrNumber(text, 0, decoded, digits, true), digits);
      EXPECT_EQ(decoded.getNumberOrVarIndex(), expected) << value << " in " << digits;
    }
  }
  for (int index = 0; index < VariableCount; ++index) {
    TVarOrNumber decoded;
    EXPECT_EQ(
        DecodeVarOrNumber(EncodeVarOrNumber(TVarOrNumber(true, index), 2), 0, decoded, 2, false),
        2);
    EXPECT_TRUE(decoded.isVar());
    EXPECT_EQ(decoded.getNumberOrVarIndex(), index);
  }
}

}  // namespace
