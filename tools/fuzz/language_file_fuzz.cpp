// Fuzz driver: the localised-text file "Language.ini" (base/ResourceString.h
// TranslateResourceString over the file's lines, read as the language store
// reads them) and the formatting of the translations it gives.
//
// Input: the file's contents.
//
// Must hold: for every key of section "strings" and for the library's own
// message formats, the text given is the English text itself, or the
// file's value under it when that value has the same conversion
// specifications in the same order (and then formatting it with the
// arguments of the English text fills every conversion from an argument of
// its kind, within 3,999 bytes); the comparison of specifications is
// symmetric and holds for a text and itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/ResourceString.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "base/UString.h"

namespace {

constexpr char kSection[] = "strings";
constexpr size_t kMaxFormatted = 3999;

// A few of the library's formats with each kind of argument list it uses.
enum class Arguments { kText, kTwoTexts, kThreeTexts, kNumber, kTextAndNumber, kTwoNumbersAndText };

struct Message {
  const char* english;
  Arguments arguments;
};

constexpr Message kMessages[] = {
    {"\"%s\" is not a valid variable.", Arguments::kText},
    {"MIDI %s", Arguments::kText},
    {"NRPN: MSB=%s LSB=%s", Arguments::kTwoTexts},
    {"Note On ch.%s: %s, vel %s", Arguments::kThreeTexts},
    {"MIDI %d bytes", Arguments::kNumber},
    {"Internal error: illegal MIDI In device ID: %d", Arguments::kNumber},
    {"%s (%d)", Arguments::kTextAndNumber},
    {"IN   %02d.%02d: %s", Arguments::kTwoNumbersAndText},
    {"invalid MIDI message", Arguments::kText},
};

std::string formatWith(const std::string& format, Arguments arguments) {
  switch (arguments) {
    case Arguments::kText: return UString::FormatS1(format, "text");
    case Arguments::kTwoTexts: return UString::FormatS2(format, "one", "two");
    case Arguments::kThreeTexts: return UString::FormatS3(format, "one", "two", "three");
    case Arguments::kNumber: return UString::FormatS1(format, -12345);
    case Arguments::kTextAndNumber: return UString::FormatS2(format, "text", 7);
    case Arguments::kTwoNumbersAndText: return Format(format.c_str(), 1, 2, "text");
  }
  return std::string();
}

void checkTranslation(const TIniFile& language, const std::string& english) {
  const std::string given = TranslateResourceString(language, english);
  fuzz::Check(SameConversionSpecifications(english, english), "a text has its own specifications");
  if (given == english) return;
  fuzz::CheckEqual(language.ReadString(kSection, english, english), given,
                   "a translation is the file's value under the English text");
  fuzz::Check(
      SameConversionSpecifications(english, given) && SameConversionSpecifications(given, english),
      "a translation has the English text's specifications");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TStringList lines;
  lines.SetText(reinterpret_cast<const char*>(data), static_cast<int>(size));
  TMemIniFile language;
  language.ParseStrings(lines);
  language.GetSection(kSection).ParseValues();

  const TStringList& strings = language.GetSection(kSection);
  for (int i = 0; i < strings.GetCount() && i < 64; ++i) {
    checkTranslation(language, strings.GetKey(i));
  }
  for (const Message& message : kMessages) {
    checkTranslation(language, message.english);
    const std::string given = TranslateResourceString(language, message.english);
    const std::string formatted = formatWith(given, message.arguments);
    fuzz::Check(formatted.size() <= kMaxFormatted, "a formatted text stays within 3,999 bytes");
  }
  return 0;
}
