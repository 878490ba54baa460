/*
 * Turns a project file on disk into text lines plus messages about lines that will be ignored, and
 * words the errors for unreadable, empty or unrecognised files. ReadProjectFileText maps the file,
 * copies its lines, releases the mapping and then scans the lines once. That scan uses
 * IsProjectFileSection to decide where an incomplete line is worth reporting.
 * NothingRecognisedMessage works later, on what the loader left in its INI object.
 */
#include "engine/ProjectFileReader.h"

#include <cstdint>
#include <string_view>

#include "base/Exception.h"
#include "base/FileUtils.h"
#include "base/TIniFile.h"
#include "base/UString.h"
#include "engine/ProjectFile.h"
#include "engine/TransAction.h"
#include "midi/MidiRouter.h"

namespace {

constexpr char kReadErrorText[] = "Error reading file: ";
constexpr char kEmptyFileText[] = "The project file is empty: ";
// Long lines are shown cut to this many bytes in a message.
constexpr size_t kShownLineLength = 60;
// Unknown sections named in a message, at most.
constexpr size_t kShownSections = 5;

// Nothing but blanks and line breaks, after a byte-order mark if any.
bool onlyBlanks(const char* bytes, int32_t size) {
  const std::string_view mark = "\xEF\xBB\xBF";
  const int32_t start =
      std::string_view(bytes, static_cast<size_t>(size)).starts_with(mark) ? 3 : 0;
  for (int32_t i = start; i < size; ++i) {
    switch (bytes[i]) {
      case ' ':
      case '\t':
      case '\r':
      case '\n': break;
      default: return false;
    }
  }
  return true;
}

bool isHeader(const std::string& line) {
  // Needs a name of at least two characters, so "[ab]" passes and "[a]" does not. The line is not
  // trimmed, so an indented "[Project]" is no header here either.
  return line.size() >= 4 && line.front() == '[' && line.back() == ']';
}

bool isBlankOrComment(const std::string& line) {
  const std::string trimmed = Trim(line);
  return trimmed.empty() || trimmed[0] == ';';
}

std::string lineMessage(const std::string& fileName, int line) {
  return fileName + ", line " + UString::FromInt(line) + ": ";
}

std::string shown(const std::string& line) {
  if (line.size() <= kShownLineLength) return line;
  return line.substr(0, kShownLineLength) + "...";
}

void findPassedOver(const std::string& fileName, TProjectFileText& text) {
  bool inSection = false;
  bool known = false;
  // A 1-based line number; 0 means no stray text has been found yet.
  int firstBeforeSection = 0;
  int moreBeforeSection = 0;
  for (int i = 0; i < text.lines.GetCount(); ++i) {
    const std::string& line = text.lines.GetString(i);
    if (isHeader(line)) {
      inSection = true;
      // Strips the brackets. Incomplete lines in a section that is not known go unreported.
      known = IsProjectFileSection(line.substr(1, line.size() - 2));
    } else if (!inSection) {
      if (isBlankOrComment(line)) continue;
      if (firstBeforeSection == 0) {
        firstBeforeSection = i + 1;
      } else {
        ++moreBeforeSection;
      }
    } else if (known && !isBlankOrComment(line) && !TStringList::IsKeyValueLine(line)) {
      text.passedOver.push_back(lineMessage(fileName, i + 1) +
                                "incomplete line ignored: " + shown(line));
    }
  }
  if (firstBeforeSection == 0) return;
  std::string message = lineMessage(fileName, firstBeforeSection) +
                        "text before the first section ignored: " +
                        shown(text.lines.GetString(firstBeforeSection - 1));
  if (moreBeforeSection > 0) {
    message += " (and " + UString::FromInt(moreBeforeSection) + " more lines)";
  }
  // Goes to the front because this text precedes the first header, which keeps the messages in
  // file order.
  text.passedOver.insert(text.passedOver.begin(), message);
}

}  // namespace

bool IsProjectFileSection(const std::string& section) {
  if (section == SECTION_PROJECT || section == SECTION_SECURITY || section == SECTION_MIDI_ROUTES ||
      section == SECTION_SIGNATURES) {
    return true;
  }
  const std::string prefix = SECTION_PRESET_PREFIX;
  // The size test rejects a bare "Preset."; the digit test below then accepts "Preset.12" and
  // rejects "Preset.1a".
  if (section.size() <= prefix.size() || section.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return section.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

TProjectFileText ReadProjectFileText(const std::string& fileName) {
  int32_t size = 0;
  std::string readerError;
  char* bytes = getMemoryMappedFile(fileName.c_str(), &size, &readerError);
  if (bytes == nullptr) {
    throw Exception(kReadErrorText + fileName + " (" + ReadFailureCause(fileName, readerError) +
                    ")");
  }
  const bool empty = onlyBlanks(bytes, size);
  TProjectFileText text;
  if (!empty) text.lines.SetText(bytes, size);
  // The lines are already copied, and releasing the mapping before the throw below keeps an empty
  // file from leaking it.
  freeMemoryMappedFile(bytes);
  if (empty) throw Exception(kEmptyFileText + fileName);
  // Must precede the scan: with the mark still in front, a header on the first line would not
  // begin with '['.
  SkipUtf8ByteOrderMark(text.lines);
  findPassedOver(fileName, text);
  return text;
}

std::string NothingRecognisedMessage(const std::string& fileName, const TIniFile& loaded) {
  std::string unknown;
  size_t count = 0;
  for (const auto& [name, lines] : loaded.GetSections()) {
    // Preset sections are not skipped here: one still present, such as "Preset.3" without a
    // "Preset.0", was not read and gets named.
    if (name == SECTION_PROJECT || name == SECTION_SECURITY || name == SECTION_MIDI_ROUTES ||
        name == SECTION_SIGNATURES) {
      continue;
    }
    // Counting goes on past the limit, so seven sections give five names and " and 2 more".
    if (count < kShownSections) unknown += (count == 0 ? "[" : ", [") + name + "]";
    ++count;
  }
  if (count == 0) return std::string();
  if (count > kShownSections) {
    unknown += " and " + UString::FromInt(static_cast<int>(count - kShownSections)) + " more";
  }
  return "No presets were loaded from " + fileName +
         ": nothing in it was recognised; sections not read: " + unknown + ".";
}
