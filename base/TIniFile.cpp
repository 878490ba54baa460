/*
 * Parses INI lines into a map from section name to raw lines, answers typed lookups from it and
 * turns it back into text. Loading goes through the byte-order-mark skip to ParseStrings; saving
 * goes through GetFileText to an atomic write. Typed reads and writes pass through ReadString and
 * WriteString, which leave key matching to TStringList. Reading never creates a section, whereas
 * writing a value does, and edits stay in memory until WriteToFile.
 */
#include "base/TIniFile.h"

#include <algorithm>
#include <exception>

#include "base/AtomicFile.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/UString.h"

namespace {

bool isHeader(const std::string& line) {
  // The size test runs first, so front() and back() are never called on an empty line.
  return line.size() >= 4 && line.front() == '[' && line.back() == ']';
}

// The largest length that four hexadecimal digits can hold.
constexpr size_t kMaxIniTextLength = 0xFFFF;

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

bool TIniFile::ReadFromFileNoException(std::string* error) {
  try {
    TStringList lines;
    if (lines.LoadFromFile(fileName_, error)) {
      // Must precede parsing: with the mark still in front, a header on the first line would not
      // begin with "[" and its section's lines would be lost.
      SkipUtf8ByteOrderMark(lines);
      ParseStrings(lines);
      return true;
    }
  } catch (const std::exception&) {
    // Out of memory on a huge file: reported like any unreadable file.
    if (error != nullptr) *error = "out of memory reading " + fileName_;
  }
  // Also discards sections half built when memory ran out during parsing.
  sections_.clear();
  return false;
}

void SkipUtf8ByteOrderMark(TStringList& lines) {
  static constexpr char kMark[] = "\xEF\xBB\xBF";
  // On a line shorter than three bytes compare sees fewer characters and reports a difference, so
  // substr(3) is not reached.
  if (lines.GetCount() == 0 || lines.GetString(0).compare(0, 3, kMark) != 0) return;
  lines.SetString(0, lines.GetString(0).substr(3));
}

void TIniFile::ParseStrings(const TStringList& lines) {
  sections_.clear();
  bool inSection = false;
  std::string name;
  for (int i = 0; i < lines.GetCount(); ++i) {
    const std::string& line = lines.GetString(i);
    if (isHeader(line)) {
      // The section itself comes into being with its first line.
      name.assign(line, 1, line.size() - 2);
      inSection = true;
    } else if (inSection) {
      // A header followed directly by another leaves no entry: after "[ab]", "[cd]", "x=1" only
      // "cd" exists.
      sections_[name].Add(line);
    }
  }
}

std::string TIniFile::GetFileText() const {
  std::string text;
  for (const auto& [name, lines] : sections_) {
    text += "[" + name + "]\n";
    for (int i = 0; i < lines.GetCount(); ++i) {
      // The separator written below is read back as a line of its section; without this skip each
      // load and save would add another blank line.
      if (lines.GetString(i).empty()) continue;
      text += lines.GetString(i);
      text += '\n';
    }
    text += '\n';
  }
  return text;
}

bool TIniFile::WriteToFile(std::string* error) const {
  // A directory that cannot be made shows up as the failure to create the file.
  ForceDirectories(ExtractFileDir(fileName_));
  return WriteFileAtomically(fileName_, GetFileText(), error);
}

void TIniFile::GetStrings(TStringList& list) const {
  // Starts from the entries already in the list, as this appends: 2 present plus sections of 3 and
  // 4 lines need 2 + 4 + 5 = 11.
  int needed = list.GetCount();
  for (const auto& [name, lines] : sections_) needed += 1 + lines.GetCount();
  list.SetCapacity(needed);
  for (const auto& [name, lines] : sections_) {
    list.Add("[" + name + "]");
    list.Add(lines);
  }
}

// The pointer leads into the map and stays valid while other sections come and go, until this one
// is erased or the sections are parsed anew.
const TStringList* TIniFile::FindSection(const std::string& section) const {
  const auto found = sections_.find(section);
  return found == sections_.end() ? nullptr : &found->second;
}

const TStringList& TIniFile::GetSection(const std::string& section, bool* found) const {
  static const TStringList empty;
  const TStringList* lines = FindSection(section);
  if (found) *found = lines != nullptr;
  return lines ? *lines : empty;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  const TStringList* lines = FindSection(section);
  return lines && lines->KeyExists(key);
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const TStringList* lines = FindSection(section);
  // Testing for the key first lets a key with an empty value return that empty value instead of
  // the default.
  if (!lines || !lines->KeyExists(key)) return defaultValue;
  return lines->GetValue(key);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
  const std::string value = ReadString(section, key, std::string());
  return value.empty() ? defaultValue : StrToInt(value);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key,
                        bool defaultValue) const {
  const std::string value = ReadString(section, key, std::string());
  if (value.empty()) return defaultValue;
  // Only the first byte counts: "yes" and "10" are true, "on" and "01" false.
  switch (value[0]) {
    case '1':
    case 'T':
    case 'Y':
    case 't':
    case 'y': return true;
    default: return false;
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  sections_[section].SetValue(key, value);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, UString::FromInt(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  const auto found = sections_.find(section);
  // The section stays in the map even when its last line goes, so SectionExists still finds it.
  return found != sections_.end() && found->second.DeleteKey(key);
}

bool TIniFile::EraseSection(const std::string& section) { return sections_.erase(section) != 0; }

bool TIniFile::ReadSectionEntries(const std::string& section, TStringList& list) const {
  const TStringList* lines = FindSection(section);
  list.Clear();
  if (lines) list.Add(*lines);
  return lines != nullptr;
}

bool TIniFile::ReadSectionKeys(const std::string& section, TStringList& list) const {
  const TStringList* lines = FindSection(section);
  list.Clear();
  if (!lines) return false;
  list.SetCapacity(lines->GetCount());
  for (int i = 0; i < lines->GetCount(); ++i) list.Add(lines->GetKey(i));
  return true;
}

std::string EncodeStringForIniFile(const std::string& text) {
  const size_t length = std::min(text.size(), kMaxIniTextLength);
  return IntToHexLen(static_cast<int>(length), 4, 4) + text.substr(0, length);
}

int DecodeStringFromIniFile(const std::string& text, int position, std::string& out) {
  const Exception illegal("illegal ini format");
  // The sign is tested before the cast, since -1 would become a huge unsigned value and wrap to 3
  // when 4 is added.
  if (position < 0 || text.size() < static_cast<size_t>(position) + 4) throw illegal;
  size_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexToInt(text[static_cast<size_t>(position + i)]);
    if (digit < 0) throw illegal;
    // Most significant digit first: "001A" gives 0, 0, 1, then 1 * 16 + 10 = 26.
    length = length * 16 + static_cast<size_t>(digit);
  }
  const size_t start = static_cast<size_t>(position) + 4;
  // The first check guarantees that start is within the text, so this subtraction cannot wrap.
  if (text.size() - start < length) throw illegal;
  out.assign(text, start, length);
  return static_cast<int>(4 + length);
}
