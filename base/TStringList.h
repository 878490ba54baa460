// TStringList: the ordered list of 8-bit text lines used throughout the
// library (command-line arguments, INI sections, clipboard and export forms,
// rule texts, message and device-name lists, string arrays to and from Java).
// Each line carries an object word that the list never owns or interprets.
//
// The list also reads its own lines as key=value pairs through a value cache.
// `Add`, `AddObject`, `SetValue` and `DeleteKey` keep a built cache up to
// date, so that writing a section key by key costs a logarithmic step per new
// key (replacing or deleting a key still scans for its first line and moves
// the lines after it); every other change of the lines empties the cache and
// the next lookup rebuilds it from all lines. An empty cache counts as not
// built.
// Key=value lines: blanks and tabs before the key are skipped; ";" starts a
// comment; keys and values may be double-quoted with backslash escapes
// (\n \t \r \a=7 \b=8, any other byte itself); for reading the last duplicate
// key wins, while `ParseValues`(key), `SetValue` and `DeleteKey` address the
// first line with the key.
//
// Not thread-safe, not even for reading: `GetValue` and `KeyExists` may
// rebuild the cache. A list shared between threads is guarded by its holder.
// Indexes are 0-based and not checked. Nothing here throws; file operations
// return false on failure.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct TStringListElement {
  std::string text;
  void* object = nullptr;
};

class TStringList {
 public:
  TStringList() = default;
  explicit TStringList(const std::string& text);
  TStringList(const TStringList& other) = default;
  TStringList(TStringList&& other) = default;
  // Keeps this list's own separator.
  TStringList& operator=(const TStringList& other);
  virtual ~TStringList() = default;

  // Written after every line by `GetText` and `SaveToFile`.
  std::string LineSeparator = "\n";

  int GetCount() const { return static_cast<int>(lines_.size()); }
  const std::string& GetString(int index) const { return lines_[index].text; }
  void* GetObject(int index) const { return lines_[index].object; }

  // Clear, then append every line of other; the separator stays this list's.
  void Assign(const TStringList& other);

  void Add(const std::string& text);
  void Add();
  void AddObject(const std::string& text, void* object);
  // Appends every line of other with its object word, in order.
  void Add(const TStringList& other);
  // Inserts before index; index = count appends.
  void Insert(int index, const std::string& text);
  void Delete(int index);
  // Replaces the text; the object word stays.
  void SetString(int index, const std::string& text);
  void Clear();

  // Reserves room for n lines; never shrinks.
  void SetCapacity(int n);
  int GetCapacity() const { return static_cast<int>(lines_.capacity()); }

  // Index of the first line equal to text (bytes / `CompareText`), -1 if none.
  int IndexOf(const std::string& text) const;
  int IndexOfIgnoreCase(const std::string& text) const;
  // Appends text and returns true unless an equal line exists.
  bool AddIfNotExists(const std::string& text, bool ignoreCase);

  // Ascending byte order; equal lines in no particular order.
  void Sort();

  // Every line followed by the separator; empty for an empty list.
  std::string GetText() const;
  // Sum of every line's length plus separatorLength.
  int GetTextLen(int separatorLength) const;
  // Clear, then split at LF, CR and CR LF; a final separator adds no line.
  // A zero byte is an ordinary byte of its line, so a file that holds one
  // loses nothing after it and is written back as it was read.
  void SetText(const std::string& text);
  // The same for the length bytes of a buffer; a negative length reads a
  // zero-terminated text, up to its zero byte.
  void SetText(const char* buffer, int length);

  // Replaces the lines by the file's; false, with the list unchanged, when
  // the file cannot be read (also when it is no regular file), the reason
  // (`getMemoryMappedFile`) then in error when given.
  bool LoadFromFile(const std::string& path, std::string* error = nullptr);
  // Writes every line followed by the separator, replacing the file in one
  // step (`AtomicFile`); false, with the old file intact, on any failure.
  bool SaveToFile(const std::string& path) const;

  // Rebuilds the value cache in full; the index of the first line whose
  // parsed key equals key, -1 when none.
  int ParseValues(const std::string& key) const;
  void ParseValues() const;
  // The cached value of key, or an empty text.
  std::string GetValue(const std::string& key) const;
  bool KeyExists(const std::string& key) const;
  // The line's text up to its first "=" (all of it without one), trimmed;
  // quotes are not interpreted.
  std::string GetKey(int index) const;
  // Whether the line reads as a key=value pair. A blank line or a comment is
  // not one, nor is a line without "=", with an empty key or with a quote
  // that is never closed (such as a line cut short).
  static bool IsKeyValueLine(const std::string& line);
  // Removes the first line with the key and appends key=value. A value the
  // reader would not give back unchanged (leading blank or tab, leading
  // double quote, CR or LF) is written quoted and escaped.
  void SetValue(const std::string& key, const std::string& value);
  // Removes the first line with the key; false when there is none.
  bool DeleteKey(const std::string& key);

 private:
  void SplitLines(const char* text, size_t size);
  int RebuildValues(const std::string* key) const;
  // Takes a line appended last into the built cache.
  void CacheLine(const std::string& text);
  // The first line whose parsed key is key, -1 when none; builds the cache
  // when it is not built.
  int FirstLineOfKey(const std::string& key) const;
  // Removes the line that FirstLineOfKey gave for key, cache included.
  void RemoveLineOfKey(int index, const std::string& key);

  struct CachedValue {
    std::string value;  // of the last line with the key
    int lines = 0;      // lines with the key
  };

  std::vector<TStringListElement> lines_;
  // Empty means "not built"; rebuilt by the reading operations.
  mutable std::map<std::string, CachedValue> values_;
};
