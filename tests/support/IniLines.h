// An in-memory INI file parsed from the given lines, as a file of those
// lines would be read.
#pragma once

#include <string>
#include <vector>

#include "base/TIniFile.h"
#include "base/TStringList.h"

inline TMemIniFile iniFromLines(const std::vector<std::string>& lines) {
  TStringList text;
  for (const std::string& line : lines) text.Add(line);
  TMemIniFile ini;
  ini.ParseStrings(text);
  return ini;
}
