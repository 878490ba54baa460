// Waiting for the MIDI manager to list a device of a server the test runs
// (after the device-change notice and its delayed refresh).
#pragma once

#include <string>

#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "tests/support/WaitUntil.h"

namespace qvtest {

// The device's slot once the manager lists it as present; -1 when it does
// not within the tests' patience.
inline int WaitForManagedDevice(MidiManager& manager, const std::string& name, bool input) {
  int index = -1;
  waitUntil([&] {
    index = manager.GetDevIndex(name, input);
    MidiManagerDev* slot = index >= 0 ? manager.GetDevDescriptor(index, input) : nullptr;
    return slot != nullptr && slot->Exists();
  });
  return index;
}

}  // namespace qvtest
