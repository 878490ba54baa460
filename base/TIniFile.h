// TIniFile: a whole INI file in memory as named sections of raw lines, with
// typed reads and writes of key=value entries, written back with its
// sections in name order. The project file, the settings file, the signing
// code and the language file all go through it. TMemIniFile is the same store
// without a file.
//
// The dialect as read: lines end at LF, CR or CR LF, a zero byte is kept as
// a byte of its line and its value (values are the bytes of the file), and
// a UTF-8 byte-order mark at the start of a file is skipped. A
// header is a line of at least 4 bytes that begins with "[" and ends
// with "]"; the name lies between ("[a]" is an ordinary line). Lines before
// the first header are dropped; every other line, blank lines and comments
// included, belongs to the current section, and key=value reading follows
// `TStringList::ParseValues`. A section exists from its first line on; a
// header that repeats a name appends to that section. Names are
// case-sensitive.
//
// As written: sections in ascending byte order of their names, each as its
// header, its non-empty lines and one empty line, all ended by single line
// feeds.
//
// No lock: each object is used by one thread at a time. Reading and writing
// files returns false on failure; only `DecodeStringFromIniFile` throws.
#pragma once

#include <map>
#include <string>

#include "base/TStringList.h"

class TIniFile {
 public:
  // Nothing is read at construction.
  explicit TIniFile(std::string fileName);
  virtual ~TIniFile() = default;

  // Replaces the sections by those of the file. False, with no sections
  // left, when the file cannot be read (also when it is no regular file:
  // a directory, FIFO or device is refused without blocking), the reason
  // then in error when given.
  bool ReadFromFileNoException(std::string* error = nullptr);
  // Replaces the sections by those parsed from the lines.
  void ParseStrings(const TStringList& lines);
  // Creates the file's directory when missing and replaces the file in one
  // step (`AtomicFile`); false, with the old file intact, on any failure,
  // the cause (file name and system error text) then in error when given.
  bool WriteToFile(std::string* error = nullptr) const;
  // The text that WriteToFile writes.
  std::string GetFileText() const;

  // Appends every section's header and all of its lines, empty ones too.
  void GetStrings(TStringList& list) const;
  // The section's lines, or a shared empty list when it is absent; found
  // (when given) receives whether it exists.
  const TStringList& GetSection(const std::string& section, bool* found = nullptr) const;
  std::map<std::string, TStringList> GetSections() const { return sections_; }
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  // The value; the default only when the key is absent.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // atoi of the value; the default when it is absent or empty.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  // True when the value begins with 1, T, Y, t or y; the default when it is
  // absent or empty.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Removes the key's first line and appends key=value at the end of the
  // section (`TStringList::SetValue`), creating the section when absent.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  // "1" or "0".
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Removes the key's first line; false when the key or the section is absent.
  bool DeleteKey(const std::string& section, const std::string& key);
  // False when the section is absent.
  bool EraseSection(const std::string& section);
  // The list becomes a copy of the section's lines (empty when absent);
  // returns whether the section exists.
  bool ReadSectionEntries(const std::string& section, TStringList& list) const;
  // The list becomes the key (`TStringList::GetKey`) of every line of the
  // section, blank and comment lines included; returns whether it exists.
  bool ReadSectionKeys(const std::string& section, TStringList& list) const;

 private:
  const TStringList* FindSection(const std::string& section) const;

  std::string fileName_;
  std::map<std::string, TStringList> sections_;
};

// Removes a UTF-8 byte-order mark (EF BB BF) from the start of the first
// line, where editors put it; anything else stays as it is.
void SkipUtf8ByteOrderMark(TStringList& lines);

class TMemIniFile : public TIniFile {
 public:
  TMemIniFile() : TIniFile(std::string()) {}
};

// Length-prefixed INI text: four upper-case hexadecimal digits of the length,
// then the text; a text longer than 65,535 bytes is cut to that length.
std::string EncodeStringForIniFile(const std::string& text);

// Reads a length-prefixed INI text at the 0-based position into out and
// returns the bytes consumed (4 + length). Throws `Exception` "illegal ini
// format" when the prefix is short or not hexadecimal or the text is
// shorter than it says; out is then unchanged.
int DecodeStringFromIniFile(const std::string& text, int position, std::string& out);
