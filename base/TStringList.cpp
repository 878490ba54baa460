#include "base/TStringList.h"

#include <algorithm>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/FileUtils.h"
#include "base/UString.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t skipBlanks(const std::string& line, size_t i) {
  while (i < line.size() && isBlank(line[i])) ++i;
  return i;
}

char unescape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'a': return 7;
    case 'b': return 8;
    default: return c;
  }
}

// Reads the quoted text that starts at the double quote at pos; pos is left
// after the closing quote. False when the quote is not closed.
bool readQuoted(const std::string& line, size_t& pos, std::string& out) {
  out.clear();
  size_t i = pos + 1;
  while (i < line.size()) {
    const char c = line[i++];
    if (c == '"') {
      pos = i;
      return true;
    }
    if (c == '\\') {
      if (i == line.size()) return false;
      out += unescape(line[i++]);
    } else {
      out += c;
    }
  }
  return false;
}

// One line as a key=value pair; false for lines that are not pairs.
bool parseLine(const std::string& line, std::string& key, std::string& value) {
  size_t i = skipBlanks(line, 0);
  if (i == line.size() || line[i] == ';') return false;
  size_t equals;
  if (line[i] == '"') {
    if (!readQuoted(line, i, key)) return false;
    equals = line.find('=', i);
    if (equals == std::string::npos) return false;
  } else {
    equals = line.find('=', i);
    if (equals == std::string::npos) return false;
    size_t end = equals;
    while (end > i && isBlank(line[end - 1])) --end;
    key.assign(line, i, end - i);
  }
  if (key.empty()) return false;
  i = skipBlanks(line, equals + 1);
  if (i < line.size() && line[i] == '"') return readQuoted(line, i, value);
  value.assign(line, i, std::string::npos);
  return true;
}

// True when parseLine would not give the value back as it is.
bool needsQuoting(const std::string& value) {
  if (value.empty()) return false;
  if (isBlank(value[0]) || value[0] == '"') return true;
  return value.find_first_of("\r\n") != std::string::npos;
}

std::string quote(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  for (const char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

TStringList::TStringList(const std::string& text) { SetText(text); }

TStringList& TStringList::operator=(const TStringList& other) {
  Assign(other);
  return *this;
}

void TStringList::Assign(const TStringList& other) {
  if (&other == this) return;
  Clear();
  Add(other);
}

void TStringList::Add(const std::string& text) { AddObject(text, nullptr); }

void TStringList::Add() { AddObject(std::string(), nullptr); }

void TStringList::AddObject(const std::string& text, void* object) {
  values_.clear();
  lines_.push_back({text, object});
}

void TStringList::Add(const TStringList& other) {
  values_.clear();
  const size_t count = other.lines_.size();
  lines_.reserve(lines_.size() + count);
  // By index: other may be this list.
  for (size_t i = 0; i < count; ++i) lines_.push_back(other.lines_[i]);
}

void TStringList::Insert(int index, const std::string& text) {
  values_.clear();
  lines_.insert(lines_.begin() + index, {text, nullptr});
}

void TStringList::Delete(int index) {
  values_.clear();
  lines_.erase(lines_.begin() + index);
}

void TStringList::SetString(int index, const std::string& text) {
  values_.clear();
  lines_[index].text = text;
}

void TStringList::Clear() {
  values_.clear();
  lines_.clear();
}

void TStringList::SetCapacity(int n) {
  if (n > GetCount()) lines_.reserve(static_cast<size_t>(n));
}

int TStringList::IndexOf(const std::string& text) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].text == text) return static_cast<int>(i);
  }
  return -1;
}

int TStringList::IndexOfIgnoreCase(const std::string& text) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (CompareText(lines_[i].text, text) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool TStringList::AddIfNotExists(const std::string& text, bool ignoreCase) {
  if ((ignoreCase ? IndexOfIgnoreCase(text) : IndexOf(text)) >= 0) return false;
  Add(text);
  return true;
}

void TStringList::Sort() {
  values_.clear();
  std::sort(lines_.begin(), lines_.end(),
            [](const TStringListElement& a, const TStringListElement& b) {
              return a.text < b.text;
            });
}

std::string TStringList::GetText() const {
  std::string text;
  size_t length = 0;
  for (const TStringListElement& line : lines_) length += line.text.size() + LineSeparator.size();
  text.reserve(length);
  for (const TStringListElement& line : lines_) {
    text += line.text;
    text += LineSeparator;
  }
  return text;
}

int TStringList::GetTextLen(int separatorLength) const {
  int length = 0;
  for (const TStringListElement& line : lines_) {
    length += static_cast<int>(line.text.size()) + separatorLength;
  }
  return length;
}

void TStringList::SetText(const std::string& text) {
  SplitLines(text.data(), strnlen(text.data(), text.size()));
}

void TStringList::SetText(const char* buffer, int length) {
  if (!buffer) {
    Clear();
    return;
  }
  SplitLines(buffer, length < 0 ? std::strlen(buffer) : strnlen(buffer, static_cast<size_t>(length)));
}

void TStringList::SplitLines(const char* text, size_t size) {
  Clear();
  size_t start = 0;
  size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      ++i;
      continue;
    }
    lines_.push_back({std::string(text + start, i - start), nullptr});
    ++i;
    if (c == '\r' && i < size && text[i] == '\n') ++i;
    start = i;
  }
  if (start < size) lines_.push_back({std::string(text + start, size - start), nullptr});
}

bool TStringList::LoadFromFile(const std::string& path) {
  int32_t size = 0;
  char* contents = getMemoryMappedFile(path.c_str(), &size);
  if (!contents) return false;
  SetText(contents, size);
  freeMemoryMappedFile(contents);
  return true;
}

bool TStringList::SaveToFile(const std::string& path) const {
  return WriteFileAtomically(path, GetText());
}

int TStringList::RebuildValues(const std::string* key) const {
  // A list without pairs is left unwritten, so that lists nobody changes
  // (the shared empty section, a loaded language store) stay safe to read
  // from several threads.
  if (!values_.empty()) values_.clear();
  int found = -1;
  std::string lineKey;
  std::string value;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!parseLine(lines_[i].text, lineKey, value)) continue;
    if (found < 0 && key && lineKey == *key) found = static_cast<int>(i);
    values_[lineKey] = value;
  }
  return found;
}

int TStringList::ParseValues(const std::string& key) const { return RebuildValues(&key); }

void TStringList::ParseValues() const { RebuildValues(nullptr); }

std::string TStringList::GetValue(const std::string& key) const {
  if (values_.empty()) ParseValues();
  const auto found = values_.find(key);
  return found == values_.end() ? std::string() : found->second;
}

bool TStringList::KeyExists(const std::string& key) const {
  if (values_.empty()) ParseValues();
  return values_.count(key) != 0;
}

std::string TStringList::GetKey(int index) const {
  const std::string& text = lines_[index].text;
  return Trim(text.substr(0, text.find('=')));
}

void TStringList::SetValue(const std::string& key, const std::string& value) {
  const int index = ParseValues(key);
  if (index >= 0) Delete(index);
  Add(key + "=" + (needsQuoting(value) ? quote(value) : value));
}

bool TStringList::DeleteKey(const std::string& key) {
  const int index = ParseValues(key);
  if (index < 0) return false;
  Delete(index);
  return true;
}
