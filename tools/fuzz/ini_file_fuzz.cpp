// Fuzz driver: INI text (base/TIniFile.h TMemIniFile::ParseStrings of the
// lines of TStringList) and the typed reads of its values.
//
// Must hold: the sections written back (GetStrings) parse to the same
// sections; every value read, written under a key (WriteString) and parsed
// again from the written lines reads back unchanged, under its own key too
// when that key is one the writer can spell; the length-prefixed INI texts
// (DecodeStringFromIniFile) fail only with Exception and read back as
// written.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"

namespace {

std::string sectionsText(const TIniFile& ini) {
  TStringList lines;
  ini.GetStrings(lines);
  return lines.GetText();
}

// A key of the kind the program writes, which key=value spells: not empty,
// no "=", no blank or tab at either end, not starting with ";", a double
// quote or "[" (a line "[key=value]" would be a section header).
bool isPlainKey(const std::string& key) {
  if (key.empty() || key.find('=') != std::string::npos) return false;
  const char first = key.front();
  const char last = key.back();
  return first != ';' && first != '"' && first != '[' && first != ' ' && first != '\t' &&
         last != ' ' && last != '\t';
}

void checkValueRoundTrip(const std::string& section, const std::string& key,
                         const std::string& value) {
  TMemIniFile written;
  written.WriteString("Sec", "K", value);
  if (isPlainKey(key)) written.WriteString(section, key, value);
  TStringList lines;
  written.GetStrings(lines);
  TMemIniFile reread;
  reread.ParseStrings(lines);
  fuzz::CheckEqual(value, reread.ReadString("Sec", "K", "\x01missing"),
                   "a written value reads back");
  if (isPlainKey(key)) {
    fuzz::CheckEqual(value, reread.ReadString(section, key, "\x01missing"),
                     "a value written under its key reads back");
  }
}

void checkIniTexts(const std::string& text) {
  for (int position = 0; position < 3 && static_cast<size_t>(position) < text.size(); ++position) {
    std::string decoded;
    int consumed = 0;
    try {
      consumed = DecodeStringFromIniFile(text, position, decoded);
    } catch (const Exception&) {
      continue;
    }
    fuzz::Check(consumed >= 4 && static_cast<size_t>(position + consumed) <= text.size(),
                "an INI text lies within the text");
    const std::string encoded = EncodeStringForIniFile(decoded);
    std::string again;
    fuzz::Check(DecodeStringFromIniFile(encoded, 0, again) == static_cast<int>(encoded.size()),
                "an encoded INI text is read to its end");
    fuzz::CheckEqual(decoded, again, "an INI text reads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  TMemIniFile ini;
  ini.ParseStrings(TStringList(text));

  TStringList lines;
  ini.GetStrings(lines);
  TMemIniFile again;
  again.ParseStrings(lines);
  fuzz::CheckEqual(sectionsText(ini), sectionsText(again),
                   "written sections parse to the same sections");

  for (const auto& [section, sectionLines] : ini.GetSections()) {
    fuzz::Check(ini.SectionExists(section), "a listed section exists");
    TStringList keys;
    ini.ReadSectionKeys(section, keys);
    for (int i = 0; i < keys.GetCount(); ++i) {
      const std::string& key = keys.GetString(i);
      if (!ini.ValueExists(section, key)) continue;
      const std::string value = ini.ReadString(section, key, std::string());
      (void)ini.ReadInteger(section, key, 0);
      (void)ini.ReadBool(section, key, false);
      checkValueRoundTrip(section, key, value);
    }
  }
  checkIniTexts(text);
  return 0;
}
