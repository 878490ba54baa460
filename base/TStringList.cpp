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

constexpr size_t npos = std::string::npos;

// The double quote that closes the one at open, npos when the line ends
// first (a backslash at the very end leaves the quote open).
size_t closingQuote(const std::string& line, size_t open) {
  for (size_t i = open + 1; i < line.size(); ++i) {
    if (line[i] == '"') return i;
    if (line[i] == '\\' && ++i == line.size()) return npos;
  }
  return npos;
}

// Where the key and the value of a key=value line lie. A quoted part is given
// without its quotes and with its escapes still in place.
struct PairLayout {
  size_t keyBegin = 0;
  size_t keyEnd = 0;
  bool keyQuoted = false;
  size_t valueBegin = 0;
  size_t valueEnd = 0;
  bool valueQuoted = false;
};

// Finds the parts of one line without copying anything; false for lines
// that are not pairs.
bool layoutPair(const std::string& line, PairLayout& pair) {
  size_t i = skipBlanks(line, 0);
  if (i == line.size() || line[i] == ';') return false;
  size_t equals;
  pair.keyQuoted = line[i] == '"';
  if (pair.keyQuoted) {
    const size_t close = closingQuote(line, i);
    if (close == npos) return false;
    pair.keyBegin = i + 1;
    pair.keyEnd = close;
    equals = line.find('=', close + 1);
    if (equals == npos) return false;
  } else {
    equals = line.find('=', i);
    if (equals == npos) return false;
    size_t end = equals;
    while (end > i && isBlank(line[end - 1])) --end;
    pair.keyBegin = i;
    pair.keyEnd = end;
  }
  // Every escape stands for one byte, so only "" gives an empty quoted key.
  if (pair.keyBegin == pair.keyEnd) return false;
  i = skipBlanks(line, equals + 1);
  pair.valueQuoted = i < line.size() && line[i] == '"';
  if (pair.valueQuoted) {
    const size_t close = closingQuote(line, i);
    if (close == npos) return false;
    pair.valueBegin = i + 1;
    pair.valueEnd = close;
  } else {
    pair.valueBegin = i;
    pair.valueEnd = line.size();
  }
  return true;
}

void readPart(const std::string& line, size_t begin, size_t end, bool quoted, std::string& out) {
  if (!quoted) {
    out.assign(line, begin, end - begin);
    return;
  }
  out.clear();
  for (size_t i = begin; i < end; ++i) {
    out += line[i] == '\\' ? unescape(line[++i]) : line[i];
  }
}

// One line as a key=value pair; false for lines that are not pairs.
bool parseLine(const std::string& line, std::string& key, std::string& value) {
  PairLayout pair;
  if (!layoutPair(line, pair)) return false;
  readPart(line, pair.keyBegin, pair.keyEnd, pair.keyQuoted, key);
  readPart(line, pair.valueBegin, pair.valueEnd, pair.valueQuoted, value);
  return true;
}

// Whether the line is a pair whose key is key, without copying the key.
bool lineHasKey(const std::string& line, const std::string& key) {
  // An unquoted key is the text at the first non-blank, so a line that does
  // not begin with key there can be passed over at once.
  const size_t start = skipBlanks(line, 0);
  if (start < line.size() && line[start] != '"' && line.compare(start, key.size(), key) != 0) {
    return false;
  }
  PairLayout pair;
  if (!layoutPair(line, pair)) return false;
  if (!pair.keyQuoted) return line.compare(pair.keyBegin, pair.keyEnd - pair.keyBegin, key) == 0;
  size_t k = 0;
  for (size_t i = pair.keyBegin; i < pair.keyEnd; ++i, ++k) {
    const char c = line[i] == '\\' ? unescape(line[++i]) : line[i];
    if (k == key.size() || key[k] != c) return false;
  }
  return k == key.size();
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
  lines_.push_back({text, object});
  // A built cache takes the new line in; an unbuilt one stays unbuilt.
  if (!values_.empty()) CacheLine(lines_.back().text);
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
  std::sort(
      lines_.begin(), lines_.end(),
      [](const TStringListElement& a, const TStringListElement& b) { return a.text < b.text; });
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

void TStringList::SetText(const std::string& text) { SplitLines(text.data(), text.size()); }

void TStringList::SetText(const char* buffer, int length) {
  if (!buffer) {
    Clear();
    return;
  }
  SplitLines(buffer, length < 0 ? std::strlen(buffer) : static_cast<size_t>(length));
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

bool TStringList::LoadFromFile(const std::string& path, std::string* error) {
  int32_t size = 0;
  char* contents = getMemoryMappedFile(path.c_str(), &size, error);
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
  try {
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!parseLine(lines_[i].text, lineKey, value)) continue;
      if (found < 0 && key && lineKey == *key) found = static_cast<int>(i);
      CachedValue& entry = values_[lineKey];
      entry.value = value;
      ++entry.lines;
    }
  } catch (...) {
    values_.clear();
    throw;
  }
  return found;
}

void TStringList::CacheLine(const std::string& text) {
  PairLayout pair;
  if (!layoutPair(text, pair)) return;
  try {
    std::string key;
    readPart(text, pair.keyBegin, pair.keyEnd, pair.keyQuoted, key);
    CachedValue& entry = values_[key];
    // The line is the last one with its key, so its value is the one read.
    readPart(text, pair.valueBegin, pair.valueEnd, pair.valueQuoted, entry.value);
    ++entry.lines;
  } catch (...) {
    // Unbuilt is always correct: the next lookup parses all lines again.
    values_.clear();
    throw;
  }
}

int TStringList::FirstLineOfKey(const std::string& key) const {
  if (values_.empty()) return RebuildValues(&key);
  if (values_.find(key) == values_.end()) return -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lineHasKey(lines_[i].text, key)) return static_cast<int>(i);
  }
  return -1;
}

void TStringList::RemoveLineOfKey(int index, const std::string& key) {
  lines_.erase(lines_.begin() + index);
  const auto entry = values_.find(key);
  // The line removed is the first with its key; when others remain, the
  // last of them still gives the value.
  if (entry != values_.end() && --entry->second.lines == 0) values_.erase(entry);
}

int TStringList::ParseValues(const std::string& key) const { return RebuildValues(&key); }

void TStringList::ParseValues() const { RebuildValues(nullptr); }

std::string TStringList::GetValue(const std::string& key) const {
  if (values_.empty()) ParseValues();
  const auto found = values_.find(key);
  return found == values_.end() ? std::string() : found->second.value;
}

bool TStringList::KeyExists(const std::string& key) const {
  if (values_.empty()) ParseValues();
  return values_.count(key) != 0;
}

bool TStringList::IsKeyValueLine(const std::string& line) {
  PairLayout pair;
  return layoutPair(line, pair);
}

std::string TStringList::GetKey(int index) const {
  const std::string& text = lines_[index].text;
  return Trim(text.substr(0, text.find('=')));
}

void TStringList::SetValue(const std::string& key, const std::string& value) {
  std::string line = key + "=" + (needsQuoting(value) ? quote(value) : value);
  const int first = FirstLineOfKey(key);
  // Appended before the old line goes, so that a failure to grow loses
  // nothing; the old line lies before the end, its index stays valid.
  lines_.push_back({std::move(line), nullptr});
  if (first >= 0) RemoveLineOfKey(first, key);
  CacheLine(lines_.back().text);
}

bool TStringList::DeleteKey(const std::string& key) {
  const int index = FirstLineOfKey(key);
  if (index < 0) return false;
  RemoveLineOfKey(index, key);
  return true;
}
