/*
 * Matches device names against known loopback prefixes and consults the registry of open devices
 * to tell whether opening one side would close a loop.
 */
#include "midi/MidiLoopbackCheck.h"

#include <cstring>

#include "base/UString.h"
#include "midi/OpenMidiDevices.h"

// The search ends only at the null entry, so new prefixes must go before it.
const char* const VirtualMidiDevices[] = {
    "MIDI Yoke", "Out To MIDI Yoke", "In From MIDI Yoke", "LoopBe",        "loopMIDI",
    "Maple",     "Hubi's",           "VirMIDI",           "Virtual Cable", nullptr,
};

bool IsMidiDeviceVirtualDriver(const std::string& name) {
  for (const char* const* prefix = VirtualMidiDevices; *prefix != nullptr; ++prefix) {
    if (name.compare(0, std::strlen(*prefix), *prefix) == 0) return true;
  }
  return false;
}

bool WouldBecomeVirtualMidiLoop(int direction, const std::string& name) {
  if (!IsMidiDeviceVirtualDriver(name)) return false;
  if (direction == 0) return IsMidiDeviceOpen(1, name);
  if (direction == 1) return IsMidiDeviceOpen(0, name);
  return false;
}

namespace {

std::string withoutBlanks(const std::string& name) {
  std::string result = LowerCase(name);
  for (;;) {
    const std::string::size_type blank = result.find(' ');
    // "MIDI Yoke 1" becomes "midiyoke1", while " Keys 1" keeps both blanks because the first one
    // found is at position 0.
    if (blank == std::string::npos || blank == 0) return result;
    result.erase(blank, 1);
  }
}

}  // namespace

bool EqualMidiDeviceName(const std::string& first, const std::string& second) {
  return withoutBlanks(first) == withoutBlanks(second);
}
