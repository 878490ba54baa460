// The project file (".yqvp") and the clipboard form of presets. A project
// (TPresetHandler) and its presets (TTransList) write themselves into an
// INI object (base/TIniFile.h) and read themselves back from one; the
// member functions are declared with their classes and defined in
// engine/ProjectFile.cpp. This header holds the names of the file and the
// section copier they share.
//
// Sections (the INI writer puts them in ascending name order):
//   "Project"      Version (always 2 when written), Author, AuthorContact,
//                  Comments (EscapeString), AuthorWWW, AuthorCopyright,
//                  DefaultInPorts, DefaultOutPorts ("MIDA" alias lists);
//   "Preset." + n  one preset per n = 0, 1, ... in project order: Name,
//                  Active, PresetSwitchIgnore, DefaultInPorts and
//                  DefaultOutPorts when set, then Name/Incoming/Outgoing/
//                  Options + i per translator written (i without gaps);
//                  files of version 0 or less may also hold OutputOriginal
//                  + i and Stop + i, which are read but never written;
//   "Security"     kept verbatim from the loaded file;
//   "MIDI.routes"  the route table (SECTION_MIDI_ROUTES, midi/MidiRouter.h);
//   "Signatures"   added by the project signing; its presence marks the
//                  loaded project as signed.
// Presets are read from "Preset.0" upward and the first missing number ends
// them. Flags read from the file are true when the value begins with 1, t,
// T, y or Y.
//
// The clipboard form of a preset is the lines of its section, exactly as in
// the file; that of a translator is TTransMsg::ExportToStrings.
//
// Errors: see the member functions. Loading throws Exception for an
// unreadable or empty file (engine/ProjectFileReader.h), one that is not a
// project, one without "Version" or one with a malformed port list, each
// before the open project is touched, and reports unreadable translators to
// the callback given, wrapped with the preset and translator names, keeping
// what they hold as unrecognised strings; it also reports lines it passes
// over (with file and line) and a file that gave no presets because nothing
// in it was recognised. Saving throws Exception "Error saving project to
// file." and leaves the old file as it was.
//
// Threads: loading holds the project lock for writing while it reads (the
// alias and route notices it causes go out after it is released);
// saving, the clipboard and the text export run on the interface's thread,
// which makes every structural edit, and read the project without the lock.
#pragma once

#include <string>

#include "base/TIniFile.h"

class ErrorMessageCallback;

inline constexpr char SECTION_PROJECT[] = "Project";
inline constexpr char SECTION_PRESET_PREFIX[] = "Preset.";
inline constexpr char SECTION_SIGNATURES[] = "Signatures";

// The version that the project file is written with.
inline constexpr int ProjectFileVersion = 2;

// Checks, changing nothing, that LoadFromIni can read the INI object to its
// end: it names a "Version" and the port lists of the project and of every
// preset are well-formed. Throws the Exception that LoadFromIni would throw
// part-way: "Not a project file: " + name + " (it has no [Project] section)"
// when it has neither a "Project" nor a "Preset.0" section, the
// not-compatible text when it lacks "Version", or the port list's error (for
// example "illegal ini format").
void CheckProjectIni(const TIniFile& ini, const std::string& fileName);
// Reads the project file into a new INI object and checks it
// (CheckProjectIni), changing no project. Throws Exception "Error reading
// file: " + the file name + the cause in brackets when it cannot be read,
// and "The project file is empty: " + the file name when it holds nothing
// (engine/ProjectFileReader.h). Once the file is known to be loadable,
// reports each line it passes over to the callback, when given (sender
// null, type 0), naming the file and the line.
TIniFile ReadProjectFile(const std::string& fileName, ErrorMessageCallback* callback = nullptr);

// Copies every line of the section that reads as a key=value pair, as key
// and value (WriteString), into the same section of the target; other lines
// (which the file's reader reports as ignored) are left out, so that what
// is copied writes back as it reads. 1 when the source section has at least
// one line, else 0.
int CopyIniSection(const TIniFile& source, TIniFile& target, const std::string& section);
