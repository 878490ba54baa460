// The in-process back end of the MIDI service: each operation on the
// in-process core, after honouring a failure planted by the test control.
#include "sys/midi/MidiServiceBackend.h"
#include "sys/midi/MidiServiceCore_inprocess.h"

namespace sys::backend {
namespace {

using inprocess::MidiServiceCore;
using testing::MidiOperation;

// The service's copy of a name; null counts as empty.
std::u32string TextOf(SystemStringRef string) { return StringGetUTF32(string); }

// Operations sent through run() can be made to fail by a planted failure. The endpoint queries,
// setCycleReadProc and the fixed answers about JACK and the counters bypass it. The class holds no
// state of its own: what persists between calls lives in the core behind core().
class InProcessBackend final : public MidiServiceBackend {
 public:
  MIDIStatus createClient(SystemStringRef name, MIDINotifyProc proc, void* refCon,
                          MIDIClientRef* out) override {
    // The callable captures the parameters by reference. That works because run() calls it before
    // returning and keeps no copy, so a change that defers the call would leave the references
    // dangling.
    return run(MidiOperation::kClientCreate, [&](MidiServiceCore& core) {
      return core.createClient(TextOf(name), proc, refCon, out);
    });
  }

  MIDIStatus disposeClient(MIDIClientRef client) override {
    return run(MidiOperation::kClientDispose,
               [&](MidiServiceCore& core) { return core.disposeClient(client); });
  }

  // The return value is a plain count with no room for a status, so this goes straight to the core
  // and no planted failure applies to it.
  uint32_t endpointCount(bool sources) override { return core().endpointCount(sources); }

  MIDIEndpointRef endpointAt(bool sources, uint32_t index) override {
    return core().endpointAt(sources, index);
  }

  MIDIStatus entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out) override {
    return run(MidiOperation::kEndpointGetEntity,
               [&](MidiServiceCore& core) { return core.entityOf(endpoint, out); });
  }

  MIDIStatus deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out) override {
    return run(MidiOperation::kEntityGetDevice,
               [&](MidiServiceCore& core) { return core.deviceOf(entity, out); });
  }

  MIDIStatus getString(MIDIObjectRef object, MidiProperty key, SystemStringRef* out) override {
    return run(MidiOperation::kGetStringProperty, [&](MidiServiceCore& core) {
      // The null check sits inside the callable, so a planted failure takes precedence over
      // kMidiBadParameter, as it does for checks made in the core.
      if (out == nullptr) return kMidiBadParameter;
      std::u32string value;
      const MIDIStatus status = core.getString(object, key, &value);
      // The core fills a local UTF-32 string, and only a successful read turns it into a system
      // string. On failure *out keeps the value the caller gave it.
      if (status == kMidiOk) *out = StringCreateWithUTF32(value.data(), value.size());
      return status;
    });
  }

  MIDIStatus getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out) override {
    return run(MidiOperation::kGetIntegerProperty,
               [&](MidiServiceCore& core) { return core.getInteger(object, key, out); });
  }

  MIDIStatus setString(MIDIObjectRef object, MidiProperty key, SystemStringRef value) override {
    return run(MidiOperation::kSetStringProperty, [&](MidiServiceCore& core) {
      // Null has to be refused before TextOf sees it, because TextOf reads null as empty text and
      // the property would be overwritten with an empty string instead of the call failing.
      if (value == nullptr) return kMidiBadParameter;
      return core.setString(object, key, TextOf(value));
    });
  }

  MIDIStatus setInteger(MIDIObjectRef object, MidiProperty key, int32_t value) override {
    return run(MidiOperation::kSetIntegerProperty,
               [&](MidiServiceCore& core) { return core.setInteger(object, key, value); });
  }

  MIDIStatus createInputPort(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                             void* refCon, MIDIPortRef* out) override {
    return run(MidiOperation::kInputPortCreate, [&](MidiServiceCore& core) {
      // Input and output ports share createPort, and the flag tells them apart: true here, with
      // the read procedure and its reference. A null name becomes an empty one through TextOf.
      return core.createPort(client, TextOf(name), true, readProc, refCon, out);
    });
  }

  MIDIStatus createOutputPort(MIDIClientRef client, SystemStringRef name,
                              MIDIPortRef* out) override {
    return run(MidiOperation::kOutputPortCreate, [&](MidiServiceCore& core) {
      // An output port receives nothing, so both the read procedure and its reference are passed
      // as null.
      return core.createPort(client, TextOf(name), false, nullptr, nullptr, out);
    });
  }

  MIDIStatus connectSource(MIDIPortRef port, MIDIEndpointRef source,
                           void* connectionRefCon) override {
    return run(MidiOperation::kPortConnectSource,
               [&](MidiServiceCore& core) { return core.connect(port, source, connectionRefCon); });
  }

  MIDIStatus disconnectSource(MIDIPortRef port, MIDIEndpointRef source) override {
    return run(MidiOperation::kPortDisconnectSource,
               [&](MidiServiceCore& core) { return core.disconnect(port, source); });
  }

  MIDIStatus disposePort(MIDIPortRef port) override {
    return run(MidiOperation::kPortDispose,
               [&](MidiServiceCore& core) { return core.disposePort(port); });
  }

  MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination,
                  const MIDIPacketList* list) override {
    return run(MidiOperation::kSend,
               [&](MidiServiceCore& core) { return core.send(port, destination, list); });
  }

  MIDIStatus prepareDestination(MIDIPortRef port, MIDIEndpointRef destination) override {
    return run(MidiOperation::kPortPrepareDestination,
               [&](MidiServiceCore& core) { return core.prepareDestination(port, destination); });
  }

  MIDIStatus sendSysex(MIDISysexSendRequest* request) override {
    return run(MidiOperation::kSendSysex,
               [&](MidiServiceCore& core) { return core.sendSysex(request); });
  }

  MIDIStatus flushOutput(MIDIEndpointRef endpoint) override {
    return run(MidiOperation::kFlushOutput,
               [&](MidiServiceCore& core) { return core.flush(endpoint); });
  }

  MIDIStatus createSource(MIDIClientRef client, SystemStringRef name,
                          MIDIEndpointRef* out) override {
    return run(MidiOperation::kSourceCreate, [&](MidiServiceCore& core) {
      // True selects a source. It has no read procedure because the client feeds it through
      // received().
      return core.createVirtual(client, TextOf(name), true, nullptr, nullptr, out);
    });
  }

  MIDIStatus createDestination(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIEndpointRef* out) override {
    return run(MidiOperation::kDestinationCreate, [&](MidiServiceCore& core) {
      // False selects a destination, which takes the procedure that is to get the packets sent to
      // it.
      return core.createVirtual(client, TextOf(name), false, readProc, refCon, out);
    });
  }

  MIDIStatus received(MIDIEndpointRef source, const MIDIPacketList* list) override {
    return run(MidiOperation::kReceived,
               [&](MidiServiceCore& core) { return core.received(source, list, true); });
  }

  MIDIStatus disposeEndpoint(MIDIEndpointRef endpoint) override {
    return run(MidiOperation::kEndpointDispose,
               [&](MidiServiceCore& core) { return core.disposeEndpoint(endpoint); });
  }

  // No drop counters are kept here, so the answer is a value-initialised struct whatever has been
  // sent before.
  MIDIDropCounts dropCounts() override { return {}; }

  // Deliveries run on the receive thread only: a cycle read procedure is
  // kept by nobody and never called.
  MIDIStatus setCycleReadProc(MIDIPortRef port, MIDICycleReadProc /*proc*/) override {
    // The procedure is ignored but the port is still checked, so a caller passing a wrong port
    // gets the core's status rather than a success. No planted failure applies, since run() is not
    // involved.
    return core().checkInputPort(port);
  }
  MIDICycleCounts cycleCounts() override { return {}; }

  // Nothing of it is seen outside the process.
  bool reachesJack() override { return false; }
  std::string jackClientName() override { return {}; }
  std::vector<MIDIOwnPort> ownPorts() override { return {}; }

 private:
  // The core is looked up on each use instead of being cached in a member, which leaves this back
  // end free of any construction order with it.
  static MidiServiceCore& core() { return MidiServiceCore::instance(); }

  // Asks the core for a planted failure before doing anything else. If there is one, its status is
  // the result and the callable never runs, so the core's operation has no effect and output
  // parameters stay unwritten. For example, a failure planted for kSend makes send() return that
  // status without the packet list reaching core.send().
  template <class Call>
  static MIDIStatus run(MidiOperation operation, Call call) {
    MidiServiceCore& service = core();
    if (const auto failure = service.takeFailure(operation)) return *failure;
    return call(service);
  }
};

}  // namespace

// The object is made on the first call, once even when threads race for it, and is never deleted.
// Code that still uses the MIDI service while other statics are being destroyed therefore finds it
// alive.
MidiServiceBackend& InProcessMidiService() {
  static InProcessBackend* const backend = new InProcessBackend;
  return *backend;
}

}  // namespace sys::backend
