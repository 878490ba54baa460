// The MIDI service's operations, each handed to the back end in use
// (sys/MidiServiceBackend.h), and the status texts both back ends share.
#include "sys/MidiService.h"

#include "sys/MidiServiceBackend.h"

namespace sys {
namespace {

// Asked for anew on each operation and not cached here, so every call goes to the back end in use
// at that moment.
backend::MidiServiceBackend& Service() { return backend::MidiServiceInUse(); }

}  // namespace

// Turns a status into an English text by its distance below kMidiInvalidClient, or null outside
// the table's range. The table relies on the codes running downwards without gaps to
// kMidiIdNotUnique, one entry per code in that order; an entry added, dropped or moved shifts the
// texts of those after it. The result points to static storage, so callers must not free it.
const char* MIDIStatusText(MIDIStatus status) {
  static const char* const kTexts[] = {
      "An invalid MIDIClientRef was passed.",
      "An invalid MIDIPortRef was passed.",
      "A source endpoint was passed to a function expecting a destination, or vice versa.",
      "Attempt to close a non-existant connection.",
      "An invalid MIDIEndpointRef was passed.",
      "Attempt to query a property not set on the object.",
      "Attempt to set a property with a value not of the correct type.",
      "Internal error; there is no current MIDI setup object.",
      "Communication with MIDIServer failed.",
      "Unable to start MIDIServer.",
      "Unable to read the saved state.",
      "A driver is calling a non-I/O function in the server from a thread other than the server's main thread.",
      "The requested object does not exist.",
      "Attempt to set a non-unique kMIDIPropertyUniqueID on an object.",
  };
  if (status > kMidiInvalidClient || status < kMidiIdNotUnique) return nullptr;
  // A status equal to kMidiInvalidClient gives index 0; one three lower gives index 3, the text
  // about closing a connection.
  return kTexts[kMidiInvalidClient - status];
}

MIDIStatus MIDIClientCreate(SystemStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                            MIDIClientRef* outClient) {
  // Nothing is checked here: the arguments, null or not, go on as given, and the back end's status
  // comes back unchanged. The other operations that return a status work the same way.
  return Service().createClient(name, notifyProc, notifyRefCon, outClient);
}

MIDIStatus MIDIClientDispose(MIDIClientRef client) { return Service().disposeClient(client); }

// The flag selects the list: true for sources, false for destinations. MIDIGetSource and
// MIDIGetDestination must pass the same flag as the count that bounds their index.
uint32_t MIDIGetNumberOfSources() { return Service().endpointCount(true); }

uint32_t MIDIGetNumberOfDestinations() { return Service().endpointCount(false); }

MIDIEndpointRef MIDIGetSource(uint32_t index) { return Service().endpointAt(true, index); }

MIDIEndpointRef MIDIGetDestination(uint32_t index) { return Service().endpointAt(false, index); }

// With MIDIEntityGetDevice this forms the way up from an endpoint to its device: first the entity,
// then the device, each a separate call with its own status to check.
MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity) {
  return Service().entityOf(endpoint, outEntity);
}

MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice) {
  return Service().deviceOf(entity, outDevice);
}

MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef* out) {
  // The key is not matched against the value's type here; a string call with an integer key such
  // as kUniqueId reaches the back end too.
  return Service().getString(object, key, out);
}

MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t* out) {
  return Service().getInteger(object, key, out);
}

MIDIStatus MIDIObjectSetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef value) {
  return Service().setString(object, key, value);
}

MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t value) {
  return Service().setInteger(object, key, value);
}

MIDIStatus MIDIInputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIPortRef* outPort) {
  return Service().createInputPort(client, name, readProc, refCon, outPort);
}

MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIPortRef* outPort) {
  return Service().createOutputPort(client, name, outPort);
}

MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connectionRefCon) {
  return Service().connectSource(port, source, connectionRefCon);
}

MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
  return Service().disconnectSource(port, source);
}

MIDIStatus MIDIPortDispose(MIDIPortRef port) { return Service().disposePort(port); }

MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) {
  return Service().send(port, destination, list);
}

MIDIStatus MIDISendSysex(MIDISysexSendRequest* request) { return Service().sendSysex(request); }

MIDIStatus MIDIFlushOutput(MIDIEndpointRef endpoint) { return Service().flushOutput(endpoint); }

MIDIStatus MIDISourceCreate(MIDIClientRef client, SystemStringRef name,
                            MIDIEndpointRef* outSource) {
  return Service().createSource(client, name, outSource);
}

MIDIStatus MIDIDestinationCreate(MIDIClientRef client, SystemStringRef name,
                                 MIDIReadProc readProc, void* refCon,
                                 MIDIEndpointRef* outDestination) {
  return Service().createDestination(client, name, readProc, refCon, outDestination);
}

// Takes the source itself, where MIDISend takes a port and a destination; the packet list is
// passed on by pointer and not copied here.
MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list) {
  return Service().received(source, list);
}

MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint) {
  return Service().disposeEndpoint(endpoint);
}

MIDIDropCounts MIDIGetDropCounts() { return Service().dropCounts(); }

}  // namespace sys
