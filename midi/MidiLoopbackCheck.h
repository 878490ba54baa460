// Recognising the loopback (virtual cable) drivers of other vendors, whose
// input and output are one cable, so that opening both sides of one would
// feed the program's output back into its input; and a loose comparison of
// device names. Nothing here throws; safe on every thread.
#pragma once

#include <string>

// Name prefixes of known loopback drivers, ended by a null entry.
extern const char* const VirtualMidiDevices[];

// Whether the name begins with one of the prefixes (case-sensitive).
bool IsMidiDeviceVirtualDriver(const std::string& name);
// For a loopback driver's name: direction 0 (about to open an output) asks
// whether an input of that name is open, direction 1 whether an output of
// that name is open (registry of open devices). False for other directions
// and other names.
bool WouldBecomeVirtualMidiLoop(int direction, const std::string& name);
// Both names lower-cased; from each, blanks are removed one at a time, always
// the first remaining one, until none is left or the first remaining blank
// is the name's first character; then the results are compared byte for
// byte.
bool EqualMidiDeviceName(const std::string& first, const std::string& second);
