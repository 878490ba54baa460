// The test control of the in-process MIDI service, on its core.
#include "sys/testing/MidiServiceControl.h"

#include "sys/midi/MidiServiceCore_inprocess.h"

namespace sys::testing {
namespace {

using inprocess::MidiServiceCore;

MidiServiceCore& Core() { return MidiServiceCore::instance(); }

// The packets as one list; null when a packet is too long.
std::optional<MIDIPacketListBuffer> ListOf(const std::vector<TimedPacket>& packets) {
  // The buffer gets its full size before the first packet is added: the list header plus
  // MIDIPacketSpace for each packet. The results of the adds below are not checked for lack of
  // room, so this sum has to cover them. No packets gives a valid empty list.
  std::size_t size = sizeof(MIDIPacketList);
  for (const TimedPacket& p : packets) {
    if (p.bytes.size() > kMIDIPacketMaxLength) return std::nullopt;
    size += MIDIPacketSpace(p.bytes.size());
  }
  MIDIPacketListBuffer buffer(size);
  MIDIPacket* packet = MIDIPacketListInit(buffer.list());
  for (const TimedPacket& p : packets) {
    // Each add starts from the packet the previous one returned, so the packets keep the order of
    // the vector.
    packet = MIDIPacketListAdd(buffer.list(), buffer.size(), packet, p.time, p.bytes.size(),
                               p.bytes.data());
  }
  return buffer;
}

}  // namespace

AddedDevice AddDevice(const SimulatedDevice& device) { return Core().addDevice(device); }

MIDIStatus RemoveDevice(MIDIDeviceRef device) { return Core().removeDevice(device); }

MIDIStatus RenameObject(MIDIObjectRef object, std::string_view name) {
  // The name arrives as Mac Roman bytes, whereas the core keeps its strings as UTF-32.
  return Core().setString(object, MidiProperty::kName, inprocess::FromMacRoman(name));
}

MIDIStatus InjectFromSource(MIDIEndpointRef source, const std::vector<TimedPacket>& packets) {
  const auto list = ListOf(packets);
  if (!list) return kMidiBadParameter;
  // With `false` for `ours`, the core accepts the source of a simulated device, which it refuses
  // to the program's own calls, and a flush leaves these packets queued.
  return Core().received(source, list->list(), false);
}

std::vector<TimedPacket> SentTo(MIDIEndpointRef destination) { return Core().sentTo(destination); }

void ForgetSentTo(MIDIEndpointRef destination) { Core().forgetSentTo(destination); }

MIDIStatus SendAsOtherProgram(MIDIEndpointRef destination,
                              const std::vector<TimedPacket>& packets) {
  const auto list = ListOf(packets);
  if (!list) return kMidiBadParameter;
  // The core marks this delivery as not ours, so it arrives like a send of the program but a flush
  // does not remove it.
  return Core().sendAsOtherProgram(destination, list->list());
}

ListenerRef ListenAsOtherProgram(MIDIEndpointRef source) { return Core().listen(source); }

std::vector<TimedPacket> HeardBy(ListenerRef listener) { return Core().heardBy(listener); }

void StopListening(ListenerRef listener) { Core().stopListening(listener); }

void FailNextCall(MidiOperation operation, MIDIStatus status) {
  Core().failNext(operation, status);
}

bool WaitUntilMidiServiceIdle(std::chrono::milliseconds timeout) {
  return Core().waitUntilIdle(timeout);
}

bool ResetMidiService() { return Core().reset(); }

}  // namespace sys::testing
