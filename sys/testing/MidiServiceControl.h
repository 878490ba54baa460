// Test control of the in-process MIDI service (sys/midi/MidiService.h): the
// world outside this process. Adds, removes and renames simulated devices,
// plays a device's source sending to us and records what we sent to a
// device's destination, plays other programs that send to our virtual
// destinations or listen to our virtual sources, makes the next call of an
// operation fail, waits until the service is idle and resets it.
//
// These drive the in-process back end only: a program that uses them runs
// with QV_MIDI_SERVICE=inprocess (the tests' CTest environment sets it).
//
// Any thread may call these except the service's own receive and
// notification threads (WaitUntilMidiServiceIdle and ResetMidiService
// refuse there). They are not subject to FailNextCall.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sys/midi/MidiService.h"

namespace sys::testing {

// One packet: a host time and its bytes (which may hold several messages).
struct TimedPacket {
  uint64_t time = 0;
  std::vector<uint8_t> bytes{};

  bool operator==(const TimedPacket&) const = default;
};

// A simulated device. Texts are Mac Roman bytes. Empty texts are left unset (endpoints then inherit
// from their entity and device); a unique id of 0 is assigned by the service. The maximum
// system-exclusive speed is left unset when 0, as for a port of another program; a device that
// stands for hardware behind a MIDI cable has kMidiCableBytesPerSecond.
struct SimulatedEndpoint {
  std::string name{};
  int32_t uniqueId = 0;
};

struct SimulatedEntity {
  std::string name{};
  int32_t uniqueId = 0;
  std::vector<SimulatedEndpoint> sources{};
  std::vector<SimulatedEndpoint> destinations{};
};

struct SimulatedDevice {
  std::string name{};
  std::string model{};
  std::string manufacturer{};
  int32_t uniqueId = 0;
  int32_t maxSysExSpeed = 0;
  std::vector<SimulatedEntity> entities{};
};

// The references of an added device; sources and destinations in the order
// of its entities. `device` is 0 when adding failed.
struct AddedDevice {
  MIDIDeviceRef device = 0;
  std::vector<MIDIEntityRef> entities;
  std::vector<MIDIEndpointRef> sources;
  std::vector<MIDIEndpointRef> destinations;
};

// Adds a device; its endpoints are appended to the source and destination
// lists and notice 2 goes to every client. Fails (device 0) when a given
// unique id is held already or repeats.
AddedDevice AddDevice(const SimulatedDevice& device);

// Removes a device with its entities and endpoints (those behind them in the
// lists move down), its connections and its undelivered data; notice 3.
MIDIStatus RemoveDevice(MIDIDeviceRef device);

// Sets the name (Mac Roman bytes) of a device, entity or endpoint.
MIDIStatus RenameObject(MIDIObjectRef object, std::string_view name);

// A source sends the packets, as one packet list, to every port connected
// to it. Time stamps are passed on as given.
MIDIStatus InjectFromSource(MIDIEndpointRef source, const std::vector<TimedPacket>& packets);

// What a device destination has received so far, in order, packet by packet.
std::vector<TimedPacket> SentTo(MIDIEndpointRef destination);
// Forgets what a device destination has received so far: SentTo then holds
// only what comes after. A program that sends without end and never asks
// SentTo calls it, so that the record does not grow for ever.
void ForgetSentTo(MIDIEndpointRef destination);

// Another program sends the packets, as one packet list, to a destination.
MIDIStatus SendAsOtherProgram(MIDIEndpointRef destination, const std::vector<TimedPacket>& packets);

// Another program connects to a source and records what arrives.
using ListenerRef = uint32_t;
ListenerRef ListenAsOtherProgram(MIDIEndpointRef source);  // 0 when not a source
std::vector<TimedPacket> HeardBy(ListenerRef listener);
void StopListening(ListenerRef listener);

// Operations whose next call can be made to fail.
enum class MidiOperation {
  kClientCreate,
  kClientDispose,
  kEndpointGetEntity,
  kEntityGetDevice,
  kGetStringProperty,
  kGetIntegerProperty,
  kSetStringProperty,
  kSetIntegerProperty,
  kInputPortCreate,
  kOutputPortCreate,
  kPortConnectSource,
  kPortDisconnectSource,
  kPortDispose,
  kSend,
  kPortPrepareDestination,
  kSendSysex,
  kFlushOutput,
  kSourceCreate,
  kDestinationCreate,
  kReceived,
  kEndpointDispose,
};

// The next call of `operation` returns `status` and does nothing else.
void FailNextCall(MidiOperation operation, MIDIStatus status);

// Waits until every queued delivery and notice has been made and no
// callback runs. False on timeout or when called on a service thread.
bool WaitUntilMidiServiceIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Stops the service's threads and forgets every object, capture and pending
// failure. False (nothing done) on a service thread.
bool ResetMidiService();

}  // namespace sys::testing
