// Readable names of MIDI messages: turns a MIDI text (hexadecimal byte
// pairs, where a byte may be written as a two-letter variable name) into a
// description, message by message ("Note On ch.1: C4 (#60), vel 127"), for
// the MIDI action's friendly display text and for the interface.
//
// The message formats and note names are localisable (UString::ResourceString)
// and built when the library loads; the controller names are fixed.
//
// Threads: pure functions over texts built at load; any thread. They
// allocate, so they are not for the MIDI receive path.
// Errors: nothing throws; what cannot be named comes back as written or empty.
#pragma once

#include <array>
#include <string>

// The 128 controller names indexed by controller number; "" where the
// controller has no name.
extern const char* const DefaultControllerNames[128];

// The description of every message in the text, joined by " - ". Blanks are
// removed first (unless the text begins with one). From the first message
// that has no name on, the rest of the text is shown as written, a blank
// after each pair. With fallback, an empty result is replaced by the text.
std::string GetMidiStringName(const std::string& midiText, bool fallback);

// The name of the one message at the 1-based position of a text without
// blanks; consumed gets the characters it used, 0 when it has no name (then
// the result is empty).
std::string GetMidiStringNameImpl(const std::string& text, int position, int& consumed);

// "C4" for 60, "C-1" for 0, "G9" for 127; "" outside 0 to 127.
std::string GetMidiNoteName(int number);

// The table name for 0 to 127; when it is empty and fallback is set,
// "Controller <number>"; otherwise, and outside 0 to 127, "".
std::string GetMidiControllerName(int number, bool fallback);

// The twelve note names of a list separated by vertical bars ("C|C#|...|B");
// any list that does not hold exactly twelve names gives the English names.
std::array<std::string, 12> MidiNoteNamesFromList(const std::string& list);
