/*
 * Checks the expansion of %...% sections, which hold an optional printf-like format and a variable
 * name or number, against a set of local and global variables. The fixture fills both sets before
 * each test, and its format helper empties the shared warning list before each expansion, so
 * lines() reports on the latest text alone. Faulty sections do not stop the expansion: they add
 * warnings and the rest of the text is still produced.
 */
#include "engine/FormatVariables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// pp holds 10, qq 65, rr 0, ss 300, ga -1, gb 255.
class FormatVariablesTest : public ::testing::Test {
 protected:
  // Locals are used from index 1, so pp is locals[1], while globals start at 0, so ga is
  // (*globals)[0]. The globals are written through store().
  void SetUp() override {
    locals[1] = 10;
    locals[2] = 65;
    locals[3] = 0;
    locals[4] = 300;
    (*globals)[0].store(-1);
    (*globals)[1].store(255);
  }

  std::string format(const std::string& text) {
    warnings.Clear();
    return FormatVariables(text, &locals, globals.get(), &warnings);
  }

  // Copies the list into a vector so that one comparison covers the number, text and order of the
  // warnings.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (int i = 0; i < warnings.GetCount(); ++i) result.push_back(warnings.GetString(i));
    return result;
  }

  TLocalVars locals{};
  std::unique_ptr<TGlobalVars> globals = std::make_unique<TGlobalVars>();
  TStringList warnings;
};

struct FormatCase {
  const char* text;
  const char* result;
};

TEST_F(FormatVariablesTest, SectionsAreReplacedByTheirFormattedValues) {
  // A doubled percent outside a section is a literal one, but in "%X pp%%X qq%" the first of the
  // pair closes a section and the second opens the next: 10 gives A and 65 gives 41. Names ignore
  // case, and "%ppx%" still reads pp. A leading $ marks a hexadecimal number, so $1F is 31, and -1
  // in hex shows all 32 bits. A width pads but does not cut, as "%2d ss%" gives 300.
  const FormatCase cases[] = {
      {"%pp%", "10"},
      {"%PP%", "10"},
      {"%X pp%", "A"},
      {"%x pp%", "a"},
      {"%04x pp%", "000a"},
      {"%5d ga%", "   -1"},
      {"100%%", "100%"},
      {"%%pp%%", "%pp%"},
      {"%7%", "7"},
      {"%-7%", "-7"},
      {"%$1F%", "31"},
      {"%d pp%", "10"},
      {"% pp%", "10"},
      {"%x ga%", "ffffffff"},
      {"%X gb%", "FF"},
      {"%08X gb%", "000000FF"},
      {"%c qq%", "A"},
      {"%2d ss%", "300"},
      {"%3X ss%", "12C"},
      {"%d  pp%", "10"},
      {"%d\tpp%", "10"},
      {"file %pp%.txt and %X gb%!", "file 10.txt and FF!"},
      {"%X pp%%X qq%", "A41"},
      {"%ppx%", "10"},
      {"", ""},
      {"no sections", "no sections"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(format(c.text), c.result) << c.text;
    EXPECT_TRUE(lines().empty()) << c.text;
  }
}

struct WarningCase {
  const char* text;
  const char* result;
  std::vector<std::string> lines;
};

TEST_F(FormatVariablesTest, ProblemsAreReportedAndTheTextGoesOn) {
  // The fallback depends on which part is wrong. An unknown variable counts as 0 and is still
  // output, so "[%ab%]" gives "[0]", while an unknown format drops the whole section, so "[%q
  // pp%]" gives "[]". Extra specifiers lose the width but keep the conversion: "5lx" prints 10 as
  // an unpadded "a". For %c the values 0, 300 and -1 are out of range and become a question mark.
  const WarningCase cases[] = {
      // A name followed by a blank is taken as the format.
      {"a%pp %b", "ab", {"not a variable: ''", "Unknown format specifier: pp"}},
      // A third word is extra text; the value is still output.
      {"%d pp xx%", "10", {"syntax error: ''"}},
      {"%d pp x y%", "10", {"syntax error: ''"}},
      // Blanks right before the closing '%' leave the variable slot empty.
      {"%d pp %", "0", {"not a variable: ''"}},
      {"abc%", "abc", {"unterminated % section. Specify %% for a single percent character."}},
      {"abc%pp", "abc", {"unterminated % section. Specify %% for a single percent character."}},
      {"%c rr%", "?", {"ANSI value out of range: rr=0. Using ?."}},
      {"%c ss%", "?", {"ANSI value out of range: ss=300. Using ?."}},
      {"%c ga%", "?", {"ANSI value out of range: ga=-1. Using ?."}},
      {"[%ab%]", "[0]", {"not a variable: 'ab'"}},
      {"[%q pp%]", "[]", {"Unknown format specifier: q"}},
      {"[%0x pp%]", "[a]", {"Warning: malformed format: length 0 is ignored."}},
      {"[%00d pp%]", "[10]", {"Warning: malformed format: length 0 is ignored."}},
      {"[%5lx pp%]", "[a]", {"Unknown extra format specifiers: 5lx"}},
      {"[%0lx pp%]",
       "[a]",
       {"Warning: malformed format: length 0 is ignored.", "Unknown extra format specifiers: 0lx"}},
      {"[%5c qq%]", "[]", {"Unknown format specifier: 5c"}},
      {"[%d ab%] %c rr%",
       "[0] ?",
       {"not a variable: 'ab'", "ANSI value out of range: rr=0. Using ?."}},
  };
  for (const WarningCase& c : cases) {
    EXPECT_EQ(format(c.text), c.result) << c.text;
    EXPECT_EQ(lines(), c.lines) << c.text;
  }
}

TEST_F(FormatVariablesTest, WithoutAWarningListTheTextIsTheSame) {
  // Most of these texts cause warnings, so they take the reporting paths with a null list; the
  // output must match the run that has one.
  for (const char* text : {"a%pp %b", "%d pp xx%", "abc%", "%c rr%", "[%5lx pp%]", "%X gb%"}) {
    const std::string withList = format(text);
    EXPECT_EQ(FormatVariables(text, &locals, globals.get(), nullptr), withList) << text;
  }
}

TEST_F(FormatVariablesTest, NullVariablesReadAsZero) {
  // Calls the function directly because the format helper would pass the fixture's variables.
  // Missing variable sets are not a problem worth a warning.
  EXPECT_EQ(FormatVariables("%pp%/%ga%", nullptr, nullptr, &warnings), "0/0");
  EXPECT_EQ(warnings.GetCount(), 0);
}

TEST_F(FormatVariablesTest, AHugeWidthIsCutToTheFormattingLimit) {
  // The output is limited to 3999 characters: 3997 blanks plus the two digits of 10. The
  // twenty-digit width exceeds any 64-bit integer, so it has to be capped and not wrapped; widths
  // 4000 and 3999 give the same length.
  EXPECT_EQ(format("%99999999999999999999d pp%"), std::string(3997, ' ') + "10");
  EXPECT_EQ(format("%4000d pp%").size(), 3999u);
  EXPECT_EQ(format("%3999d pp%").size(), 3999u);
}

}  // namespace
