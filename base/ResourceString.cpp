#include "base/ResourceString.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kLanguageFile = "Language.ini";
constexpr const char* kStringsSection = "strings";

// The conversion letters of printf; length modifiers and flags are part of
// the conversion before them.
bool isConversionLetter(char c) { return c != 0 && std::strchr("diouxXeEfFgGaAcspn", c); }

std::vector<std::string> conversionSpecifications(const std::string& text) {
  std::vector<std::string> conversions;
  size_t i = 0;
  while ((i = text.find('%', i)) != std::string::npos) {
    size_t end = i + 1;
    if (end < text.size() && text[end] == '%') {
      ++end;
    } else {
      while (end < text.size() && !isConversionLetter(text[end])) ++end;
      if (end < text.size()) ++end;
    }
    conversions.push_back(text.substr(i, end - i));
    i = end;
  }
  return conversions;
}

// Loaded on first use, under the language's once-only guard of statics.
const TIniFile& languageStore() {
  static const TIniFile store = [] {
    TIniFile file(kLanguageFile);
    file.ReadFromFileNoException();
    // Build the value cache now, while only one thread runs, so that later
    // lookups only read.
    file.GetSection(kStringsSection).ParseValues();
    return file;
  }();
  return store;
}

}  // namespace

bool SameConversionSpecifications(const std::string& english, const std::string& translation) {
  return conversionSpecifications(english) == conversionSpecifications(translation);
}

std::string TranslateResourceString(const TIniFile& language, const std::string& english) {
  std::string translation = language.ReadString(kStringsSection, english, english);
  return SameConversionSpecifications(english, translation) ? translation : english;
}

std::string UString::ResourceString(const std::string& text) {
  return TranslateResourceString(languageStore(), text);
}
