// The MIDI service's operations, each handed to the back end in use
// (sys/midi/MidiServiceBackend.h), and the status texts both back ends share.
#include "sys/midi/MidiService.h"

#include "sys/midi/MidiServiceBackend.h"

namespace sys {
namespace {

// Looked up again for each operation, so whichever call comes first brings the choice of back end
// about, and no setup call has to precede it.
backend::MidiServiceBackend& service() { return backend::MidiServiceInUse(); }

}  // namespace

const char* MIDIStatusText(MIDIStatus status) {
  // Indexed by distance from kMidiInvalidClient, so the texts must stay in the order of the codes,
  // from -10830 down to -10843, without gaps.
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
  // The codes are negative, so the first one is the upper bound. kMidiOk and kMidiBadParameter
  // (-50) lie above it and give nullptr. A code added at the end needs both a text and a new lower
  // bound here.
  if (status > kMidiInvalidClient || status < kMidiIdNotUnique) return nullptr;
  // kMidiInvalidEndpoint: -10830 - (-10834) = 4, the fifth text.
  return kTexts[kMidiInvalidClient - status];
}

// Arguments go on unchecked and the status comes back unchanged, here and in the operations below,
// so a rule about null or unknown references has to be kept by the back ends.
MIDIStatus MIDIClientCreate(SystemStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                            MIDIClientRef* outClient) {
  return service().createClient(name, notifyProc, notifyRefCon, outClient);
}

MIDIStatus MIDIClientDispose(MIDIClientRef client) { return service().disposeClient(client); }

// The flag picks the list: true for sources, false for destinations, in endpointAt as well.
uint32_t MIDIGetNumberOfSources() { return service().endpointCount(true); }

uint32_t MIDIGetNumberOfDestinations() { return service().endpointCount(false); }

// The count and the lookup are separate calls, and the list may shrink between them, so a loop
// over the indices has to expect 0 even below the count it read.
MIDIEndpointRef MIDIGetSource(uint32_t index) { return service().endpointAt(true, index); }

MIDIEndpointRef MIDIGetDestination(uint32_t index) { return service().endpointAt(false, index); }

// The first of two steps up the tree: the entity found here is what MIDIEntityGetDevice takes. A
// failure leaves outEntity as it was, so the status must be looked at before the second step.
MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity) {
  return service().entityOf(endpoint, outEntity);
}

MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice) {
  return service().deviceOf(entity, outDevice);
}

MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef* out) {
  return service().getString(object, key, out);
}

MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t* out) {
  return service().getInteger(object, key, out);
}

// A value set on a device also shows at its entities and endpoints that have none of their own;
// one set on an endpoint hides the inherited value for that endpoint alone.
MIDIStatus MIDIObjectSetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef value) {
  return service().setString(object, key, value);
}

// The test for a unique id already in use leaves out the object itself, so setting the id it
// already has succeeds.
MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t value) {
  return service().setInteger(object, key, value);
}

// `refCon` comes back as the read procedure's `readRefCon`, the same for all the port's sources;
// what tells them apart is the reference given to MIDIPortConnectSource.
MIDIStatus MIDIInputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIPortRef* outPort) {
  return service().createInputPort(client, name, readProc, refCon, outPort);
}

MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIPortRef* outPort) {
  return service().createOutputPort(client, name, outPort);
}

MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connectionRefCon) {
  return service().connectSource(port, source, connectionRefCon);
}

MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
  return service().disconnectSource(port, source);
}

MIDIStatus MIDIPortDispose(MIDIPortRef port) { return service().disposePort(port); }

MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) {
  return service().send(port, destination, list);
}

MIDIStatus MIDIPortPrepareDestination(MIDIPortRef port, MIDIEndpointRef destination) {
  return service().prepareDestination(port, destination);
}

MIDIStatus MIDISendSysex(MIDISysexSendRequest* request) { return service().sendSysex(request); }

MIDIStatus MIDIFlushOutput(MIDIEndpointRef endpoint) { return service().flushOutput(endpoint); }

MIDIStatus MIDISourceCreate(MIDIClientRef client, SystemStringRef name,
                            MIDIEndpointRef* outSource) {
  return service().createSource(client, name, outSource);
}

MIDIStatus MIDIDestinationCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                                 void* refCon, MIDIEndpointRef* outDestination) {
  return service().createDestination(client, name, readProc, refCon, outDestination);
}

// The opposite direction to MIDISend: the process plays the source itself, so no output port takes
// part and the connected input ports receive the list.
MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list) {
  return service().received(source, list);
}

MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint) {
  return service().disposeEndpoint(endpoint);
}

MIDIDropCounts MIDIGetDropCounts() { return service().dropCounts(); }

// The port's ordinary read procedure stays in use, since it gets the packets that the cycle read
// procedure hands over.
MIDIStatus MIDIPortSetCycleReadProc(MIDIPortRef port, MIDICycleReadProc proc) {
  return service().setCycleReadProc(port, proc);
}

// Asks the switch and not service(), so the question does not bring about the choice of a back
// end. The environment is read once, and a later change to the variable has no effect.
bool MIDISamePeriodEnabled() { return backend::SamePeriodSwitchedOn(); }

MIDICycleCounts MIDIGetCycleCounts() { return service().cycleCounts(); }

// Kept outside the back end, so it can be set before one is chosen and starts its threads. The
// exchange is atomic: of two callers at once, the later gets the earlier one's procedure back and
// can still chain to it.
MIDIRealTimeThreadInit MIDISetRealTimeThreadInit(MIDIRealTimeThreadInit init) {
  return backend::RealTimeThreadInit().exchange(init);
}

// Holds only for the moment of the call: the server may go before MIDIGetJackClientName is called,
// which then gives an empty name despite a true answer here.
bool MIDIServiceReachesJack() { return service().reachesJack(); }

std::string MIDIGetJackClientName() { return service().jackClientName(); }

std::vector<MIDIOwnPort> MIDIGetOwnPorts() { return service().ownPorts(); }

}  // namespace sys
