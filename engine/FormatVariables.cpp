/*
 * Expands %...% sections in a text, in one pass from left to right. Outside a section characters
 * are copied to the result; inside one they go to a Section, which splits them into format and
 * variable. The closing '%' makes the Section look up the value, convert it and pad it, and the
 * outcome is appended. Problems become lines in an optional warning list, and the pass carries on.
 */
#include "engine/FormatVariables.h"

#include <algorithm>

#include "base/UString.h"

namespace {

constexpr size_t MaxFieldWidth = 3999;

// Lets the code below report without testing for a list: with a null list the lines are dropped.
// The list is borrowed and must outlive this object.
class WarningLines {
 public:
  explicit WarningLines(TStringList* list) : list_(list) {}
  void add(const std::string& line) const {
    if (list_) list_->Add(line);
  }

 private:
  TStringList* list_;
};

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// One section between '%' and '%': the words are gathered character by
// character; the first word becomes the format, the second the variable,
// anything after them is extra text.
class Section {
 public:
  void take(char c) {
    // Space and all control characters separate words. The cast keeps bytes from 128 up as text
    // where char is signed; they would otherwise be negative and count as blanks.
    const bool blank = static_cast<unsigned char>(c) < 33;
    if (extraText_ || !blank) {
      if (variableSlot_.empty()) {
        token_ += c;
      } else {
        extraText_ = true;
      }
    } else {
      if (!previousBlank_) {
        // A word is filed only when a blank follows it. In "d pp" the blank files "d" as the
        // format, and "pp" is still in token_ when the section closes.
        if (formatSlot_.empty()) {
          formatSlot_ = token_;
        } else if (variableSlot_.empty()) {
          variableSlot_ = token_;
        }
      }
      token_.clear();
    }
    previousBlank_ = blank;
  }

  // The output of the section at its closing '%'.
  std::string close(const TLocalVars* locals, const TGlobalVars* globals,
                    const WarningLines& warnings) {
    if (extraText_) {
      warnings.add(Format("syntax error: '%s'", token_.c_str()));
    } else {
      // The last word has no blank after it, so it is taken here. For "pp" alone the format slot
      // stays empty, which means decimal.
      variableSlot_ = token_;
    }
    const int32_t value = valueOf(locals, globals, warnings);
    std::string text;
    if (!formatValue(value, warnings, text)) return std::string();
    // A format of one character has no room for a width, so padding starts at two.
    if (formatSlot_.size() >= 2) pad(text, warnings);
    return text;
  }

 private:
  int32_t valueOf(const TLocalVars* locals, const TGlobalVars* globals,
                  const WarningLines& warnings) const {
    // Variable names are tried before numbers, so text that is both reads as the variable.
    const int index = getVariableIndex(variableSlot_);
    if (index >= 0) return GetVariable(index, locals, globals);
    int number = 0;
    if (parseNumber(variableSlot_, 1, number) > 0) return number;
    warnings.add(Format("not a variable: '%s'", variableSlot_.c_str()));
    return 0;
  }

  // False when the format is unknown: the section then outputs nothing.
  bool formatValue(int32_t value, const WarningLines& warnings, std::string& text) const {
    if (formatSlot_.empty() || formatSlot_ == "d") {
      text = UString::FromInt(value);
    } else if (formatSlot_ == "c") {
      if (value >= 1 && value <= 255) {
        text = std::string(1, static_cast<char>(value));
      } else {
        warnings.add(Format("ANSI value out of range: %s=%d. Using ?.", variableSlot_.c_str(),
                            static_cast<int>(value)));
        text = "?";
      }
    } else if (formatSlot_.back() == 'X') {
      // From here only the last character chooses the conversion; pad() judges what stands before
      // it.
      text = IntToHex(value);
    } else if (formatSlot_.back() == 'x') {
      text = LowerCase(IntToHex(value));
    } else if (formatSlot_.back() == 'd') {
      text = UString::FromInt(value);
    } else {
      warnings.add(Format("Unknown format specifier: %s", formatSlot_.c_str()));
      return false;
    }
    return true;
  }

  // Leading '0's choose zero padding, the digits after them the width; one
  // conversion character must follow.
  void pad(std::string& text, const WarningLines& warnings) const {
    // Example: "04x" with value 10 arrives as "a"; one zero is counted, the width becomes 4 and
    // the result is "000a". "5d" with 42 gives three blanks and "42".
    size_t zeros = 0;
    while (zeros < formatSlot_.size() && formatSlot_[zeros] == '0') ++zeros;
    size_t end = zeros;
    size_t width = 0;
    while (end < formatSlot_.size() && isDecimalDigit(formatSlot_[end])) {
      // Cutting at each digit, not at the end, keeps the product below 40,000, so a long row of
      // digits cannot overflow.
      width = std::min(width * 10 + static_cast<size_t>(formatSlot_[end] - '0'), MaxFieldWidth);
      ++end;
    }
    // Zeros with no width after them, as in "0d", leave the width at 0 and the text unpadded.
    if (end == zeros && zeros > 0) {
      warnings.add("Warning: malformed format: length 0 is ignored.");
    }
    // In "5ld" two characters follow the width, so the value is output without padding.
    if (formatSlot_.size() - end > 1) {
      warnings.add(Format("Unknown extra format specifiers: %s", formatSlot_.c_str()));
      return;
    }
    if (text.size() < width) text.insert(0, width - text.size(), zeros > 0 ? '0' : ' ');
  }

  std::string token_;
  std::string formatSlot_;
  std::string variableSlot_;
  bool extraText_ = false;
  // The section's first character counts as following no blank.
  bool previousBlank_ = false;
};

}  // namespace

std::string FormatVariables(const std::string& text, const TLocalVars* locals,
                            const TGlobalVars* globals, TStringList* warnings) {
  const WarningLines warningLines(warnings);
  std::string result;
  Section section;
  bool inSection = false;
  bool heldPercent = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inSection) {
      if (c == '%') {
        result += section.close(locals, globals, warningLines);
        inSection = false;
      } else {
        section.take(c);
      }
    } else if (c != '%') {
      result += c;
    } else if (i + 1 == text.size()) {
      heldPercent = true;
    } else if (text[i + 1] == '%') {
      result += '%';
      ++i;
    } else {
      // A fresh Section, so that no words or flags of the previous one carry over.
      section = Section();
      inSection = true;
    }
  }
  // The text gathered in an open section, or a single '%' at the very end, is missing from the
  // result; "100%" gives "100" and this warning.
  if (inSection || heldPercent) {
    warningLines.add("unterminated % section. Specify %% for a single percent character.");
  }
  return result;
}
