// The system's MIDI service: clients, devices with their entities and
// endpoints, input and output ports, virtual endpoints, sending and
// receiving packet lists, and device-change notices. This is the only road
// from the MIDI subsystem to MIDI.
//
// Two back ends serve it, one per process, chosen on the first call:
// - JACK: other programs' JACK MIDI ports are the sources and destinations
//   (one device with one entity per JACK client), virtual endpoints are
//   ports of this process's JACK client "Yelo's MIDI", and time stamps are
//   honoured: data goes out in the JACK cycle its time falls in, data
//   already due in the next cycle, at its start (data sent during a
//   same-period delivery, below: in the cycle under way);
// - in-process: simulated devices (driven by sys/testing/MidiServiceControl.h)
//   and the virtual endpoints of this process; time stamps are carried, not
//   waited for.
// The environment variable QV_MIDI_SERVICE chooses: "jack", "inprocess" or
// "auto" (the default: JACK when a JACK server answers, else in-process).
// JACK_DEFAULT_SERVER names the JACK server, as for every JACK program.
//
// References are 32-bit values, 0 = none; a reference is never reused while
// the process lives. Names and string properties are system strings
// (sys/SystemString.h): the service keeps its own copy of a string it is
// given (null counts as empty), and a string it hands out belongs to the
// caller, who releases it. Every operation returns a status (kMidiOk = 0 on
// success, a negative code otherwise) or, for the list queries, 0 for none;
// nothing throws except std::bad_alloc. A failed operation changes nothing
// and leaves its out parameters as they were.
//
// Sources and destinations are listed by index, in the order they appeared;
// removing one moves those behind it down by one. Device endpoints inherit
// the string properties and the maximum system-exclusive speed of their
// entity and device when they have none of their own; the unique id is each
// object's own.
//
// Threads: every operation may be called from any thread, including from
// inside the callbacks below. The service runs two threads of its own,
// started on first need and stopped when the process ends:
// - the receive thread calls read procedures and sysex completion
//   procedures, one at a time, in the order the data reached the service;
// - the notification thread calls notification procedures, in order.
// No callback is ever called while the service's lock is held. A back end
// that runs in periods also calls cycle read procedures, on its real-time
// thread (same-period delivery, below).
//
// Queues are bounded on the JACK back end: data that finds no room, on the
// way in or out, is dropped and counted (MIDIGetDropCounts); a send that
// finds no room fails with kMidiQueueFull.
//
// Disposing of a client, port or endpoint, and disconnecting a source, drop
// its deliveries not yet made and wait for one in progress, so that after
// the call returns none of its callbacks runs (called from inside that very
// callback, it does not wait).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/SystemString.h"
#include "sys/midi/HostTime.h"
#include "sys/midi/MidiPacketList.h"

namespace sys {

using MIDIStatus = int32_t;
using MIDIObjectRef = uint32_t;
using MIDIClientRef = MIDIObjectRef;
using MIDIPortRef = MIDIObjectRef;
using MIDIDeviceRef = MIDIObjectRef;
using MIDIEntityRef = MIDIObjectRef;
using MIDIEndpointRef = MIDIObjectRef;

// Status codes.
inline constexpr MIDIStatus kMidiOk = 0;
inline constexpr MIDIStatus kMidiBadParameter = -50;  // null out pointer, missing procedure
inline constexpr MIDIStatus kMidiQueueFull = -108;    // no room for the data; nothing more sent
inline constexpr MIDIStatus kMidiInvalidClient = -10830;
inline constexpr MIDIStatus kMidiInvalidPort = -10831;
inline constexpr MIDIStatus kMidiWrongEndpointType = -10832;
inline constexpr MIDIStatus kMidiNoConnection = -10833;
inline constexpr MIDIStatus kMidiInvalidEndpoint = -10834;
inline constexpr MIDIStatus kMidiUnknownProperty = -10835;
inline constexpr MIDIStatus kMidiWrongPropertyType = -10836;
inline constexpr MIDIStatus kMidiNoCurrentSetup = -10837;
inline constexpr MIDIStatus kMidiServerCommunication = -10838;
inline constexpr MIDIStatus kMidiServerStart = -10839;
inline constexpr MIDIStatus kMidiSetupUnreadable = -10840;
inline constexpr MIDIStatus kMidiWrongThread = -10841;
inline constexpr MIDIStatus kMidiObjectNotFound = -10842;
inline constexpr MIDIStatus kMidiIdNotUnique = -10843;

// The text of a status code from -10830 to -10843, nullptr for any other.
const char* MIDIStatusText(MIDIStatus status);

// Object properties: name, model and manufacturer are strings; unique id
// and maximum system-exclusive speed (bytes per second) are integers.
enum class MidiProperty { kName, kModel, kManufacturer, kUniqueId, kMaxSysExSpeed };

// What a MIDI cable carries (31,250 baud, ten bits a byte), in bytes per
// second: the maximum system-exclusive speed of a destination that leads to
// one. On JACK, ports flagged physical have it; ports of other programs have
// no speed of their own and take data as fast as it comes.
inline constexpr int32_t kMidiCableBytesPerSecond = 3125;

enum class MidiObjectType { kNone, kDevice, kEntity, kSource, kDestination };

// Notice message ids.
inline constexpr int32_t kMidiNoticeSetupChanged = 1;
inline constexpr int32_t kMidiNoticeObjectAdded = 2;
inline constexpr int32_t kMidiNoticeObjectRemoved = 3;
inline constexpr int32_t kMidiNoticePropertyChanged = 4;
inline constexpr int32_t kMidiNoticeServerGone = 5;
inline constexpr int32_t kMidiNoticeServerBack = 6;

// A device-change notice:
// - 2 and 3: a device or a virtual endpoint (`child`, `parent` 0), or an
//   endpoint of a device that stays (`child`, with its entity as `parent`),
//   was added to or removed from the system;
// - 4: an endpoint (`child`) was renamed by its owner;
// - 1: connections between endpoints changed (`child` and `parent` 0);
// - 5: the back end lost its server (JACK): notices 3 of every device
//   follow; virtual endpoints stay, but reach no other program;
// - 6: the server answers again: the virtual endpoints are on it again,
//   under the names they had; devices follow as notices 2 as they appear.
// `child` and `parent` are 0 for 5 and 6. The in-process back end makes
// only 2 and 3.
struct MIDINotification {
  int32_t messageID;
  MIDIObjectRef parent;
  MidiObjectType parentType;
  MIDIObjectRef child;
  MidiObjectType childType;
};

// Called on the notification thread, no service lock held; the notice is
// valid during the call.
using MIDINotifyProc = void (*)(const MIDINotification& notice, void* refCon);

// Called on the receive thread, no service lock held, with one packet list
// that is valid during the call: `readRefCon` is the port's or virtual
// destination's reference, `connectionRefCon` the reference given when the
// source was connected (nullptr for a virtual destination).
using MIDIReadProc = void (*)(const MIDIPacketList* list, void* readRefCon, void* connectionRefCon);

struct MIDISysexSendRequest;

// Called on the receive thread, no service lock held, once the request's
// data has been sent.
using MIDICompletionProc = void (*)(MIDISysexSendRequest* request);

// An asynchronous system-exclusive send. The service copies the data and
// the completion procedure when MIDISendSysex accepts the request, clears
// `complete`, and later, on the receive thread, sets `complete`, calls the
// completion procedure (when set) and touches the request no more. The request must stay valid
// until the completion procedure has been called (or, without one, until `complete` is seen set).
struct MIDISysexSendRequest {
  MIDIEndpointRef destination = 0;
  const uint8_t* data = nullptr;
  uint32_t bytesToSend = 0;
  std::atomic<bool> complete{false};
  MIDICompletionProc completionProc = nullptr;
  void* completionRefCon = nullptr;
};

// Clients. A client with a notification procedure receives every notice
// made after its creation. Disposing of a client disposes of its ports and
// virtual endpoints.
MIDIStatus MIDIClientCreate(SystemStringRef name, MIDINotifyProc notifyProc, void* notifyRefCon,
                            MIDIClientRef* outClient);
MIDIStatus MIDIClientDispose(MIDIClientRef client);

// Sources and destinations by index; 0 out of range.
uint32_t MIDIGetNumberOfSources();
uint32_t MIDIGetNumberOfDestinations();
MIDIEndpointRef MIDIGetSource(uint32_t index);
MIDIEndpointRef MIDIGetDestination(uint32_t index);

// The entity of a device endpoint, the device of an entity. A virtual
// endpoint has no entity (kMidiObjectNotFound).
MIDIStatus MIDIEndpointGetEntity(MIDIEndpointRef endpoint, MIDIEntityRef* outEntity);
MIDIStatus MIDIEntityGetDevice(MIDIEntityRef entity, MIDIDeviceRef* outDevice);

// Properties of devices, entities and endpoints. A string read is a new
// string the caller releases. Reading a property that
// is not set gives kMidiUnknownProperty, a key of the other kind
// kMidiWrongPropertyType, setting a null string kMidiBadParameter. A unique id already held by
// another object is refused with kMidiIdNotUnique.
MIDIStatus MIDIObjectGetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef* out);
MIDIStatus MIDIObjectGetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t* out);
MIDIStatus MIDIObjectSetStringProperty(MIDIObjectRef object, MidiProperty key,
                                       SystemStringRef value);
MIDIStatus MIDIObjectSetIntegerProperty(MIDIObjectRef object, MidiProperty key, int32_t value);

// Ports. An input port receives from every source connected to it; a source
// is connected to a port at most once (connecting again replaces the
// connection reference). An output port sends to any destination.
MIDIStatus MIDIInputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIPortRef* outPort);
MIDIStatus MIDIOutputPortCreate(MIDIClientRef client, SystemStringRef name, MIDIPortRef* outPort);
MIDIStatus MIDIPortConnectSource(MIDIPortRef port, MIDIEndpointRef source, void* connectionRefCon);
MIDIStatus MIDIPortDisconnectSource(MIDIPortRef port, MIDIEndpointRef source);
MIDIStatus MIDIPortDispose(MIDIPortRef port);

// Sends a copy of the list through an output port to a destination: a
// device destination transmits it, a virtual destination's read procedure
// receives it. kMidiQueueFull when a packet finds no room: the packets
// before it are sent, it and those after it are dropped. On JACK the first
// send from a port to a destination nobody prepared (below) connects the
// two (a round trip to the server); later sends only queue.
MIDIStatus MIDISend(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list);

// Makes ready what sending from the output port to the destination needs,
// so that the first send only queues: on JACK, the output port of ours
// connected to the destination. A send without it prepares itself. Fails as
// MIDISend would (kMidiInvalidPort, kMidiInvalidEndpoint,
// kMidiWrongEndpointType) and, on JACK, with kMidiServerCommunication when
// the connection cannot be made. Not from a cycle read procedure.
MIDIStatus MIDIPortPrepareDestination(MIDIPortRef port, MIDIEndpointRef destination);

// Starts an asynchronous system-exclusive send (see MIDISysexSendRequest).
// A destination that disappears before the send still completes the request.
MIDIStatus MIDISendSysex(MIDISysexSendRequest* request);

// Drops what this process sent to a destination (MIDISend), or handed to
// a virtual source (MIDIReceived), that has not been delivered yet;
// 0 = to every destination. Sysex requests are not dropped.
MIDIStatus MIDIFlushOutput(MIDIEndpointRef endpoint);

// Virtual endpoints, listed among the sources and destinations; creating and
// disposing of one makes notices 2 and 3.
MIDIStatus MIDISourceCreate(MIDIClientRef client, SystemStringRef name, MIDIEndpointRef* outSource);
MIDIStatus MIDIDestinationCreate(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                                 void* refCon, MIDIEndpointRef* outDestination);
// Hands a copy of the list to every port connected to a virtual source;
// kMidiQueueFull as for MIDISend.
MIDIStatus MIDIReceived(MIDIEndpointRef source, const MIDIPacketList* list);
// Disposes of a virtual endpoint (device endpoints: kMidiInvalidEndpoint).
MIDIStatus MIDIEndpointDispose(MIDIEndpointRef endpoint);

// Messages dropped so far because a bounded queue had no room: on their way
// in (to read procedures) and on their way out (sent, handed to a virtual
// source). The in-process back end drops nothing.
struct MIDIDropCounts {
  uint64_t incoming = 0;
  uint64_t outgoing = 0;
  // Of the messages sent from a cycle read procedure that had to wait for a
  // later period (see below), those their destination then refused; the
  // sender was told kMidiOk and counted nothing.
  uint64_t outgoingLater = 0;
};
MIDIDropCounts MIDIGetDropCounts();

// ---- Same-period delivery
//
// A back end that moves MIDI in periods (JACK) hands what arrives at a
// connection of an input port with a cycle read procedure to that
// procedure first, on its real-time thread, inside the period the data
// arrived in; the in-process back end never calls one. Each call carries
// one packet. Sending (MIDISend) during the call writes into the period
// under way, at the frame of the packet being delivered or at the later
// frame its time stamp names, when the destination's route exists and has
// nothing queued before it; otherwise the message goes to the receive
// thread, which sends it in order, a period later.
//
// The deliveries of one period share a budget, a quarter of the period of
// the real-time thread's own processor time, looked at before each packet:
// once it is spent, the period's remaining packets are handed over, as a
// procedure's kHandOver hands them over. What a read procedure sends on
// the receive thread while it is given such a packet (of a connection of a
// port with a cycle read procedure, handed over for whatever reason, also
// with the delivery switched off) is due one period after the packet's own
// time, or now when that has passed: it leaves at the frame the packet
// arrived at, one period later.
//
// The procedure must not block, allocate, log, or call any operation of
// this service but MIDISend. It answers kTaken when it handled the packet,
// or kHandOver, having done nothing with it: the read procedure gets the
// packet on the receive thread, as without a cycle read procedure, and so
// do the connection's later packets until the receive thread has delivered
// every packet handed over before them, so that the packets of one
// connection are never reordered.
//
// QV_MIDI_SAME_PERIOD switches the delivery: "on" (the default, also when
// unset or empty) or "off", in any letter case; another value is reported
// once on standard error and counts as on.
enum class MIDICycleAnswer { kTaken, kHandOver };
using MIDICycleReadProc = MIDICycleAnswer (*)(const MIDIPacketList* list, void* readRefCon,
                                              void* connectionRefCon);

// Sets (null: removes) the port's cycle read procedure; it applies to the
// packets that arrive after the call returns. kMidiInvalidPort for an
// output port or an unknown one. Disposing of the port, or disconnecting a
// source, waits for a call in progress.
MIDIStatus MIDIPortSetCycleReadProc(MIDIPortRef port, MIDICycleReadProc proc);

// Whether QV_MIDI_SAME_PERIOD lets the back end make same-period deliveries.
bool MIDISamePeriodEnabled();

// What became of the packets that reached a cycle read procedure's
// connections: taken in their own period or handed over to the receive
// thread, and the periods with packets in which all were taken and in
// which at least one was handed over.
struct MIDICycleCounts {
  uint64_t taken = 0;
  uint64_t handedOver = 0;
  uint64_t periodsTaken = 0;
  uint64_t periodsHandingOver = 0;
  // Of those handed over, the packets that found their period's budget
  // spent.
  uint64_t overBudget = 0;
};
MIDICycleCounts MIDIGetCycleCounts();

// Prepares a thread that a back end starts to run its periods on (JACK's
// thread-init callback), before that thread runs real-time: a layer above
// that uses thread-local variables in its cycle read procedure touches them
// here, since the first use of a thread-local of a library loaded with
// dlopen (as a Java VM loads this one) may allocate. Sets the procedure
// (null: none) for threads started from now on and returns the one set
// before, which the new one may call in turn. Any thread.
using MIDIRealTimeThreadInit = void (*)();
MIDIRealTimeThreadInit MIDISetRealTimeThreadInit(MIDIRealTimeThreadInit init);

// What the start of the service found that the user should hear of, in the
// user's words; an empty text when there is nothing to tell. An error when
// the service asked for cannot serve (QV_MIDI_SERVICE=jack and no JACK
// server answered: no device and no virtual endpoint can be made), a notice
// when another serves in its place (auto and no JACK server answered). The
// text names JACK_DEFAULT_SERVER when it is set. The same for every call;
// the first call of the service (this one too) makes the choice.
struct MIDIServiceReport {
  bool isError = false;
  std::string text;
};
using MIDIServiceStartReport = MIDIServiceReport;
MIDIServiceStartReport MIDIGetServiceStartReport();

// What a notice 5 or 6 tells the user, in the user's words: the server's
// loss as an error, its return as a notice, each naming JACK_DEFAULT_SERVER
// as the start of the service found it; an empty text for any other notice.
MIDIServiceReport MIDIGetServerNoticeReport(const MIDINotification& notice);

// ---- What the process reaches, for a program that tells its user; the
// library's own code never asks which back end runs.

// Whether MIDI goes through a JACK server that answers now.
bool MIDIServiceReachesJack();

// The name of this process's JACK client on the server: kMIDIJackClientName,
// or the name JACK gave in its place when another client held that one;
// empty when no JACK server answers.
inline constexpr char kMIDIJackClientName[] = "Yelo's MIDI";
std::string MIDIGetJackClientName();

// A virtual endpoint of this process as other programs see it.
struct MIDIOwnPort {
  std::string systemName;  // JACK's full port name, "client:port"
  bool source = false;     // other programs read from it; else they send to it
};
// This process's virtual endpoints on the JACK server, in the order they
// were made; none on the in-process back end.
std::vector<MIDIOwnPort> MIDIGetOwnPorts();

}  // namespace sys
