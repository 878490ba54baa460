// Registers the device factories' initializers with the MIDI manager while
// the library loads, in the order in which the manager must run them: the
// virtual ports first, then the MIDI service back end, so that the
// virtual-port factory is the manager's first factory. Registering both
// here keeps that order independent of the order in which the linker places
// the files' static initialisers.
#include "midi/MidiMacFactory.h"
#include "midi/MidiManager.h"
#include "midi/YMidiFactory.h"

namespace {

[[maybe_unused]] const bool g_initializersRegistered = [] {
  MidiManager::AddInitializer(new YMIDI_MMInit());
  MidiManager::AddInitializer(new MidiPortMac_MMInit());
  return true;
}();

}  // namespace
