// The MIDI service's operations on the in-process core; each first honours
// a failure planted by the test control.
#include "sys/MidiService.h"

#include "sys/MidiServiceCore_inprocess.h"

namespace sys {
namespace {

using inprocess::MidiServiceCore;
using testing::MidiOperation;

// Looks for a planted failure first and returns it without running call, so a planted failure
// leaves the core and the caller's out parameters as they were. Otherwise the status of call goes
// back unchanged. call runs before Run returns, which is why the lambdas below can capture their
// caller's arguments by reference.
template <class Call>
MIDIStatus Run(MidiOperation operation, Call call) {
  MidiServiceCore& core = MidiServiceCore::instance();
  if (const auto failure = core.takeFailure(operation)) return *failure;
  return call(core);
}

// The service's copy of a name; null counts as empty.
std::u32string TextOf(SystemStringRef string) { return StringGetUTF32(string); }

}  // namespace

// The text for a status, found by its distance below kMidiInvalidClient, or null for a status
// outside the table's range. The text is static, so the caller must not free it.
const char* MIDIStatusText(MIDIStatus status) {
  // The order is the lookup: entry 0 belongs to kMidiInvalidClient and each later entry to the
  // status one lower. A status of kMidiInvalidClient - 3 thus gives entry 3, the text about
  // closing a connection. Moving or leaving out an entry shifts the texts of all that follow.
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
  // The codes run downwards, so kMidiInvalidClient is the upper bound and kMidiIdNotUnique the
  // lower one. The check relies on these two constants and not on the table's size: a new status
  // at either end needs its bound and its text changed together.
  if (status > kMidiInvalidClient || status < kMidiIdNotUnique) return nullptr;
  return kTexts[kMidiInvalidClient - status];
}

MIDIStatus MIDIClientCreate(SystemStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                            MIDIClientRef* outClient) {
  return Run(MidiOperation::kClientCreate, [&](MidiServiceCore& core) {
    // The name is converted inside the lambda, so a planted failure returns before any conversion.
    // A null name reaches the core as empty text.
    return core.createClient(TextOf(name), notifyProc, notifyRefCon, outClient);
  });
}

MIDIStatus MIDIClientDispose(MIDIClientRef client) {
  return Run(MidiOperation::kClientDispose,
             [&](MidiServiceCore& core) { return core.disposeClient(client); });
}

// The counts and the two lookups by index go straight to the core and not through Run: they return
// no status, so there is no way to hand back a planted failure. The flag true picks sources, false
// destinations.
uint32_t MIDIGetNumberOfSources() { return MidiServiceCore::instance().endpointCount(true); }

uint32_t MIDIGetNumberOfDestinations() { return MidiServiceCore::instance().endpointCount(false); }

MIDIEndpointRef MIDIGetSource(uint32_t index) {
  return MidiServiceCore::instance().endpointAt(true, index);
}

MIDIEndpointRef MIDIGetDestination(uint32_t index) {
  return MidiServiceCore::instance().endpointAt(false, index);
}

MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity) {
  return Run(MidiOperation::kEndpointGetEntity,
             [&](MidiServiceCore& core) { return core.entityOf(endpoint, outEntity); });
}

MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice) {
  return Run(MidiOperation::kEntityGetDevice,
             [&](MidiServiceCore& core) { return core.deviceOf(entity, outDevice); });
}

MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef* out) {
  return Run(MidiOperation::kGetStringProperty, [&](MidiServiceCore& core) {
    // This check runs inside Run, so a planted failure wins over kMidiBadParameter. It also comes
    // before the core is asked, since the result is written through out here and not by the core.
    if (out == nullptr) return kMidiBadParameter;
    std::u32string value;
    const MIDIStatus status = core.getString(object, key, &value);
    // Written only on success; after an error *out keeps its old value. The new string carries one
    // reference, which the caller gives back with StringRelease.
    if (status == kMidiOk) *out = StringCreateWithUTF32(value.data(), value.size());
    return status;
  });
}

MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t* out) {
  return Run(MidiOperation::kGetIntegerProperty,
             [&](MidiServiceCore& core) { return core.getInteger(object, key, out); });
}

MIDIStatus MIDIObjectSetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef value) {
  return Run(MidiOperation::kSetStringProperty, [&](MidiServiceCore& core) {
    // Null has to be refused before TextOf, which would turn it into empty text and so set the
    // property to an empty string instead of reporting the mistake.
    if (value == nullptr) return kMidiBadParameter;
    return core.setString(object, key, TextOf(value));
  });
}

MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t value) {
  return Run(MidiOperation::kSetIntegerProperty,
             [&](MidiServiceCore& core) { return core.setInteger(object, key, value); });
}

MIDIStatus MIDIInputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIPortRef* outPort) {
  return Run(MidiOperation::kInputPortCreate, [&](MidiServiceCore& core) {
    // Input and output ports share createPort; true asks for an input port, the kind that comes
    // with a read procedure and its refCon.
    return core.createPort(client, TextOf(name), true, readProc, refCon, outPort);
  });
}

MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIPortRef* outPort) {
  return Run(MidiOperation::kOutputPortCreate, [&](MidiServiceCore& core) {
    return core.createPort(client, TextOf(name), false, nullptr, nullptr, outPort);
  });
}

MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connectionRefCon) {
  // connectionRefCon belongs to this one connection, apart from the refCon given when the port was
  // created.
  return Run(MidiOperation::kPortConnectSource,
             [&](MidiServiceCore& core) { return core.connect(port, source, connectionRefCon); });
}

MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
  return Run(MidiOperation::kPortDisconnectSource,
             [&](MidiServiceCore& core) { return core.disconnect(port, source); });
}

MIDIStatus MIDIPortDispose(MIDIPortRef port) {
  return Run(MidiOperation::kPortDispose,
             [&](MidiServiceCore& core) { return core.disposePort(port); });
}

MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list) {
  return Run(MidiOperation::kSend,
             [&](MidiServiceCore& core) { return core.send(port, destination, list); });
}

MIDIStatus MIDISendSysex(MIDISysexSendRequest* request) {
  return Run(MidiOperation::kSendSysex,
             [&](MidiServiceCore& core) { return core.sendSysex(request); });
}

MIDIStatus MIDIFlushOutput(MIDIEndpointRef endpoint) {
  return Run(MidiOperation::kFlushOutput,
             [&](MidiServiceCore& core) { return core.flush(endpoint); });
}

MIDIStatus MIDISourceCreate(MIDIClientRef client, SystemStringRef name,
                            MIDIEndpointRef* outSource) {
  return Run(MidiOperation::kSourceCreate, [&](MidiServiceCore& core) {
    // true makes a virtual source. It has no read procedure to pass on, as its owner supplies the
    // data through MIDIReceived.
    return core.createVirtual(client, TextOf(name), true, nullptr, nullptr, outSource);
  });
}

MIDIStatus MIDIDestinationCreate(MIDIClientRef client, SystemStringRef name,
                                 MIDIReadProc readProc, void* refCon,
                                 MIDIEndpointRef* outDestination) {
  return Run(MidiOperation::kDestinationCreate, [&](MidiServiceCore& core) {
    // false makes a virtual destination, which takes a read procedure for what is sent to it.
    return core.createVirtual(client, TextOf(name), false, readProc, refCon, outDestination);
  });
}

MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list) {
  return Run(MidiOperation::kReceived,
             [&](MidiServiceCore& core) { return core.received(source, list, true); });
}

MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint) {
  return Run(MidiOperation::kEndpointDispose,
             [&](MidiServiceCore& core) { return core.disposeEndpoint(endpoint); });
}

}  // namespace sys
