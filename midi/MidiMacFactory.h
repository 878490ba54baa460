// MidiMacFactory: the device factory of the MIDI service back end (type
// "MIDI"). It lists the service's sources as inputs and its destinations as
// outputs, by their index in the service's lists, and makes TMidiInputMac
// and TMidiOutputMac devices for them (midi/MidiMacPort.h). The library's
// own virtual endpoints are listed too; the MIDI manager skips them.
//
// Ownership: one process-wide factory (base/ProcessSingleton.h), created on
// first use and deleted by the shutdown registry; it cannot be created again
// after that. Its initializer MidiPortMac_MMInit, registered with the MIDI
// manager when the library loads, adds it to the manager; the factory's
// destructor removes it from the manager again (without notice).
//
// Threads: instance() may be called from any thread. The factory's queries
// follow MidiDeviceFactory (its lock guards the caches); GetNumDevs asks the
// service directly and takes no lock.
//
// Errors: instance() after the factory's destruction throws `Exception`
// "Cannot re-instanciate MidiMacFactory!". Listing throws nothing of its
// own: an index without an endpoint gives no descriptor, a property that
// cannot be read counts as empty.
#pragma once

#include <cstdint>
#include <string>

#include "midi/MidiDeviceFactory.h"
#include "midi/MidiManager.h"
#include "sys/midi/MidiService.h"

class MidiMacFactory : public MidiDeviceFactory {
 public:
  static MidiMacFactory* instance();
  static bool IsInstanceAllocated();

  ~MidiMacFactory() override;

  // The current number of service sources (input) or destinations (output).
  int32_t GetNumDevs(bool input) override;
  uint32_t GetType() const override;
  // "MIDI Input" or "MIDI Output".
  std::string GetTypeName(bool input) const override;
  // Null for null; otherwise a new TMidiInputMac or TMidiOutputMac on a copy
  // of the descriptor, by its direction. The caller owns it.
  TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;

  // The descriptor of source (input) or destination (output) number index,
  // null when there is none. The name shown is the endpoint's name, preceded
  // by its model and " : " and followed by " (" + manufacturer + ")", each
  // only when not empty and not contained in the name already (ignoring
  // case); serial id and interface id are the unique ids of the endpoint's
  // entity and device as 8 upper-case hexadecimal digits (empty for 0, -1 or
  // none). The caller owns it.
  MidiDeviceDescriptor* CreateDescriptor(bool input, int32_t index);

  // The service endpoint a descriptor of this factory was made for, found
  // afresh, since the service's lists move when endpoints come and go: with
  // serial or interface id, the endpoint of the same ids and name (a twin
  // of the cache, "name n", is the n-th endpoint of that name), else the
  // only endpoint of those ids (renamed since); without ids, the endpoint of
  // that name without ids (among equal names, the one of the cache's
  // duplicate counter). 0 when there is none: the device is gone.
  static sys::MIDIEndpointRef ResolveEndpoint(const MidiDeviceDescriptor& descriptor);

  // The suffix a name carries for the manufacturer: empty for an empty
  // manufacturer, else " (" + manufacturer + ")".
  static std::string GetNameManufacturerSuffix(const std::string& manufacturer);

 protected:
  // Deletes the list's descriptors, then appends one per current endpoint.
  void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) override;

 private:
  MidiMacFactory() = default;
};

// Adds the factory to the MIDI manager while the manager is set up.
class MidiPortMac_MMInit : public MidiManagerInitializer {
 public:
  // AddFactory (the factory, without a refresh).
  void OnMidiManagerInited() override;
};
