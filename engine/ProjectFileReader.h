// Reading a project file from disk for ReadProjectFile, with the
// messages a user needs when the file is not what it should be: why it
// could not be read, that it is empty, which lines were cut short, and what
// was passed over when nothing in it gave a preset. The INI reader itself
// (base/TIniFile.h) passes over such things silently.
//
// Plain functions on values owned by the caller; any thread, one file at a
// time per result object.
#pragma once

#include <string>
#include <vector>

#include "base/TStringList.h"

class TIniFile;

// A project file's lines as the INI reader takes them (a UTF-8 byte-order
// mark at the start skipped), and what the reader will pass over.
struct TProjectFileText {
  TStringList lines;
  // Messages naming the file and the 1-based line ("name, line 7: ..."):
  // one for each line of a known section that is not a key=value pair, and
  // one for text other than blanks and comments before the first section
  // header (which the reader drops).
  std::vector<std::string> passedOver;
};

// Reads the file. Throws Exception "Error reading file: " + name + " (" +
// cause + ")" when it cannot be read, with the system's text for a missing
// file or a directory ("No such file or directory", "Is a directory") and
// the file reader's text otherwise; throws "The project file is empty: " +
// name when it holds nothing but blanks and line breaks.
TProjectFileText ReadProjectFileText(const std::string& fileName);

// Whether a section of this name is read by the project loader.
bool IsProjectFileSection(const std::string& section);

// The message for a load that gave no presets although the file held
// sections the loader does not know: those left in the INI object once the
// loader has taken its own (it erases the preset sections it reads). Empty
// when there are none.
std::string NothingRecognisedMessage(const std::string& fileName, const TIniFile& loaded);
