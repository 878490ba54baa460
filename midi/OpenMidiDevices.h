// The process-wide registry of the names of open MIDI devices: one list of
// open inputs and one of open outputs, created on first use, guarded by one
// registry lock (re-entrant). Device objects enter and leave it as they
// open and close. After FreeMidiDevListBuffer the registry is inert: every
// function does nothing and reports that nothing is open.
//
// Direction flags: 1 inputs, 0 outputs; other values name no list, so the
// functions then do nothing and report nothing open.
//
// Threads: every function may run on any thread and takes the registry lock
// for its own work. Nothing here throws.
#pragma once

#include <string>

#include "base/TStringList.h"

// Adds the name to the list of that direction unless it is there (ignoring
// case).
void AddOpenMidiDevice(int input, const std::string& name);
// Removes the first entry equal to the name ignoring case.
void RemoveOpenMidiDevice(int input, const std::string& name);
// Whether the name is listed for that direction (ignoring case).
bool IsMidiDeviceOpen(int input, const std::string& name);
// The list of that direction, created when create is set; null when it does
// not exist, for other direction values, and once freed. Read or change it
// only between midiShareMidiListLockEnter and midiShareMidiListLockLeave.
TStringList* getMidiDevList(int input, bool create);
// Take and release the registry lock. A Leave without a matching Enter on
// the calling thread does nothing; after the release Enter does nothing.
void midiShareMidiListLockEnter();
void midiShareMidiListLockLeave();
// Deletes both lists and makes the registry inert for the rest of the
// process.
void FreeMidiDevListBuffer();
