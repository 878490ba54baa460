/*
 * Receives MIDI from a service source through an input port and sends to a service destination
 * through an output port. Open finds the endpoint afresh and keeps it as the handle; an input also
 * needs Start, which creates and connects its port, while an output gets its port during Open.
 * Incoming packets arrive either in dispatchInCycle on the real-time thread or in dispatch on the
 * receive thread, and the two share the failure text and its flag. Outgoing long messages toward a
 * cable first book a span in nextFreeTime_, then go out in packet lists stamped within that span.
 */
#include "midi/MidiMacPort.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "base/UString.h"
#include "midi/EMidiError.h"
#include "midi/MidiFormat.h"
#include "midi/MidiMac.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiMacSysexBlock.h"
#include "midi/MidiMessage.h"
#include "primitives/OuterEdge.h"
#include "sys/midi/HostTime.h"
#include "sys/midi/MidiPacketList.h"

namespace {

const std::string kCannotOpenInputText =
    UString::ResourceString("Cannot open MIDI input device \"%s\":");
const std::string kCannotOpenOutputText =
    UString::ResourceString("Cannot open MIDI output device \"%s\":");

// Room for a packet list beyond the bytes of its packets.
constexpr std::size_t kListOverhead = 272;
// Long sends up to this size build their lists on the stack, so that short
// messages and small long ones allocate nothing.
constexpr std::size_t kStackListSize = 1024;

// A system string made for one call.
class ServiceName {
 public:
  explicit ServiceName(const char* text) : ref_(CFStringFrom(text)) {}
  // As a temporary argument the object lives until the whole call expression ends, so the string
  // is released only after the service has returned.
  ~ServiceName() { sys::StringRelease(ref_); }
  // A copy would release the same reference a second time.
  ServiceName(const ServiceName&) = delete;
  ServiceName& operator=(const ServiceName&) = delete;
  sys::SystemStringRef get() const { return ref_; }

 private:
  sys::SystemStringRef ref_;
};

}  // namespace

// ---- TMidiInputMac

TMidiInputMac::TMidiInputMac(const MidiDeviceDescriptor& descriptor) : TMidiInputBase(descriptor) {}

// Closing here, while this class is still whole, lets the virtual CloseImpl reach this class; from
// the base destructor it no longer would.
TMidiInputMac::~TMidiInputMac() { Close(); }

void TMidiInputMac::OpenImpl() {
  const sys::MIDIEndpointRef source = MidiMacFactory::ResolveEndpoint(*GetDescriptor());
  if (source == 0) {
    throw EMidiError(Format(kCannotOpenInputText, GetName()) + " " +
                     midiGetErrorText(sys::kMidiObjectNotFound));
  }
  SetHandle(source);
}

void TMidiInputMac::Start() {
  const sys::MIDIEndpointRef source = GetHandle();
  if (source == 0 || IsStarted()) return;
  sys::MIDIPortRef port = 0;
  // The port variable stays 0 when creation fails, which is how the cleanup below knows whether
  // there is a port to dispose of.
  sys::MIDIStatus status =
      sys::MIDIInputPortCreate(GetGlobalMidiClientRef(), ServiceName("Input port").get(),
                               &TMidiInputMac::_midiReadProc, this, &port);
  // Set before the source is connected, so that the first packet already finds both procedures in
  // place.
  if (status == sys::kMidiOk) status = sys::MIDIPortSetCycleReadProc(port, &_midiCycleReadProc);
  if (status == sys::kMidiOk) status = sys::MIDIPortConnectSource(port, source, this);
  if (status != sys::kMidiOk && port != 0) sys::MIDIPortDispose(port);
  if (status != sys::kMidiOk) throw EMidiError(midiGetErrorText(status));
  // Stored last: IsStarted turns true only once the source is connected, and a failed start leaves
  // the member at 0.
  inputPort_.store(port);
}

void TMidiInputMac::Stop() {
  if (!IsStarted()) return;
  // Taking the port out in one step means that a later Stop or CloseImpl finds 0 and cannot
  // dispose of it twice.
  const sys::MIDIPortRef port = inputPort_.exchange(0);
  sys::MIDIPortDisconnectSource(port, GetHandle());
  sys::MIDIPortDispose(port);
}

bool TMidiInputMac::IsStarted() { return GetHandle() != 0 && inputPort_.load() != 0; }

void TMidiInputMac::CloseImpl(uint32_t handle) {
  const sys::MIDIPortRef port = inputPort_.exchange(0);
  if (port == 0) return;
  if (handle != 0) sys::MIDIPortDisconnectSource(port, handle);
  sys::MIDIPortDispose(port);
}

void TMidiInputMac::_midiReadProc(const sys::MIDIPacketList* list, void* /*readRefCon*/,
                                  void* connectionRefCon) {
  // The reference is the device that Start passed to MIDIPortConnectSource.
  if (list == nullptr || connectionRefCon == nullptr) return;
  static_cast<TMidiInputMac*>(connectionRefCon)->dispatch(*list);
}

sys::MIDICycleAnswer TMidiInputMac::_midiCycleReadProc(const sys::MIDIPacketList* list,
                                                       void* /*readRefCon*/,
                                                       void* connectionRefCon) {
  if (list == nullptr || connectionRefCon == nullptr) return sys::MIDICycleAnswer::kTaken;
  return static_cast<TMidiInputMac*>(connectionRefCon)->dispatchInCycle(*list);
}

sys::MIDICycleAnswer TMidiInputMac::dispatchInCycle(const sys::MIDIPacketList& list) {
  // The service hands over one packet a call.
  if (list.numPackets == 0) return sys::MIDICycleAnswer::kTaken;
  // While a failure waits to be told, packets take the receive thread's path, because dispatch is
  // what reports the failure and clears the flag.
  if (list.numPackets > 1 || cycleFailed_.load(std::memory_order_acquire)) {
    return sys::MIDICycleAnswer::kHandOver;
  }
  const sys::MIDIPacket& packet = *list.first();
  // Stays true when the listener throws, so the packet counts as taken and is not delivered a
  // second time by dispatch.
  bool taken = true;
  runAtOuterEdge([&] { taken = DispatchInCycle(packet.timeStamp, packet.data(), packet.length); },
                 [&](const char* text) {
                   std::size_t i = 0;
                   // Copies into the fixed member buffer, since this thread must not allocate. At
                   // most 255 characters are kept, which leaves room for the terminator.
                   for (; text[i] != '\0' && i + 1 < kFailureTextSize; ++i)
                     cycleFailure_[i] = text[i];
                   cycleFailure_[i] = '\0';
                   // The release store follows the text, so a thread that sees the flag with an
                   // acquire load also sees the complete text.
                   cycleFailed_.store(true, std::memory_order_release);
                 });
  return taken ? sys::MIDICycleAnswer::kTaken : sys::MIDICycleAnswer::kHandOver;
}

void TMidiInputMac::dispatch(const sys::MIDIPacketList& list) {
  if (cycleFailed_.load(std::memory_order_acquire)) {
    FireMidiErrorEvent(cycleFailure_);
    // Cleared only after the text has been used: until then dispatchInCycle hands packets over and
    // cannot overwrite the buffer.
    cycleFailed_.store(false, std::memory_order_release);
  }
  const sys::MIDIPacket* packet = list.first();
  for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
    // Nothing may unwind into the service's receive thread: a listener's
    // failure becomes the device's error report and the next packet goes on.
    runAtOuterEdge(
        [&] { SplitAndDispatchMidiMessage(packet->timeStamp, packet->data(), packet->length); },
        [&](const char* text) { FireMidiErrorEvent(text); });
  }
}

// ---- TMidiOutputMac

TMidiOutputMac::TMidiOutputMac(const MidiDeviceDescriptor& descriptor)
    : TMidiOutputBase(descriptor),
      byteTime_(sys::AudioConvertNanosToHostTime(kMidiByteTimeNanos)),
      backlogLimit_(sys::AudioConvertNanosToHostTime(kWireBacklogNanos)) {}

TMidiOutputMac::~TMidiOutputMac() { Close(); }

void TMidiOutputMac::OpenImpl() {
  const sys::MIDIEndpointRef destination = MidiMacFactory::ResolveEndpoint(*GetDescriptor());
  const std::string failure = Format(kCannotOpenOutputText, GetName());
  if (destination == 0) {
    throw EMidiError(failure + " " + midiGetErrorText(sys::kMidiObjectNotFound));
  }
  sys::MIDIPortRef port = 0;
  const sys::MIDIStatus status =
      sys::MIDIOutputPortCreate(GetGlobalMidiClientRef(), ServiceName("Output port").get(), &port);
  if (status != sys::kMidiOk) throw EMidiError(failure + " " + midiGetErrorText(status));
  // Whatever reaching the destination needs is made now, not by the first
  // note: an output that cannot reach it fails to open.
  if (const sys::MIDIStatus prepared = sys::MIDIPortPrepareDestination(port, destination);
      prepared != sys::kMidiOk) {
    // The port is not in outputPort_ yet, so CloseImpl would not find it and it has to be disposed
    // of here.
    sys::MIDIPortDispose(port);
    throw EMidiError(failure + " " + midiGetErrorText(prepared));
  }
  const int32_t speed = GetMidiIntegerProperty(destination, sys::MidiProperty::kMaxSysExSpeed, 0);
  // An unreadable speed arrives as 0 and counts as no cable, so such a destination is not paced.
  cable_.store(speed > 0 && speed <= sys::kMidiCableBytesPerSecond);
  // Stored before the handle, because SendShort tests only the handle before it uses the port.
  outputPort_.store(port);
  SetHandle(destination);
}

void TMidiOutputMac::CloseImpl(uint32_t /*handle*/) {
  const sys::MIDIPortRef port = outputPort_.exchange(0);
  if (port != 0) sys::MIDIPortDispose(port);
}

// Books no wire time and ignores nextFreeTime_, unlike the packed overload, which goes through
// SendLong.
int TMidiOutputMac::SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  const sys::MIDIEndpointRef destination = GetHandle();
  const int length = ShortMidiMessageLength(byte1);
  if (destination == 0 || length == 0) return 0;
  const uint8_t bytes[3] = {byte1, byte2, byte3};
  alignas(sys::MIDIPacketList) uint8_t buffer[kListOverhead];
  auto* list = reinterpret_cast<sys::MIDIPacketList*>(buffer);
  sys::MIDIPacketListAdd(list, sizeof buffer, sys::MIDIPacketListInit(list),
                         sys::AudioGetCurrentHostTime(), static_cast<std::size_t>(length), bytes);
  const sys::MIDIStatus status = sys::MIDISend(outputPort_.load(), destination, list);
  if (status != sys::kMidiOk) throw EMidiError(midiGetErrorText(status));
  return 1;
}

// For example, 0x00643C90 becomes the bytes 90, 3C, 64. A low byte that starts no short message
// gives length 0, which SendLong answers with 0.
int TMidiOutputMac::SendShort(uint32_t packed) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(packed & 0xFF),
                            static_cast<uint8_t>((packed >> 8) & 0xFF),
                            static_cast<uint8_t>((packed >> 16) & 0xFF)};
  return SendLong(bytes, ShortMidiMessageLength(bytes[0]));
}

// The limit applies to the start, not the end: on an idle wire 1000 bytes (320 ms) are accepted
// although they exceed 250 ms. With three-byte messages of 960 us sent at one instant, the one
// starting at 249.6 ms is still booked and the next, at 250.56 ms, is refused.
bool TMidiOutputMac::reserveWireTime(uint64_t now, int length, uint64_t* start) {
  const uint64_t duration = static_cast<uint64_t>(length) * byteTime_;
  uint64_t previous = nextFreeTime_.load();
  do {
    *start = std::max(now, previous);
    // The start is never before now, so the unsigned difference cannot wrap.
    if (*start - now > backlogLimit_) return false;
  } while (!nextFreeTime_.compare_exchange_weak(previous, *start + duration));
  return true;
}

void TMidiOutputMac::releaseWireTime(uint64_t reservedEnd, uint64_t usedEnd) {
  // Succeeds only while the booking is still the last one; otherwise a later send already relies
  // on its end time. The strong form is used because there is no retry after a spurious failure.
  nextFreeTime_.compare_exchange_strong(reservedEnd, usedEnd);
}

int TMidiOutputMac::SendLong(const uint8_t* data, int length) {
  const uint64_t now = sys::AudioGetCurrentHostTime();
  const sys::MIDIEndpointRef destination = GetHandle();
  const sys::MIDIPortRef port = outputPort_.load();
  if (destination == 0 || port == 0 || length < 1 || data == nullptr) return 0;
  const bool paced = cable_.load();
  // With a byte time of 0 every packet gets the same stamp, now.
  const uint64_t byteTime = paced ? byteTime_ : 0;
  uint64_t start = now;
  if (paced && !reserveWireTime(now, length, &start)) return 0;

  const std::size_t listSize = static_cast<std::size_t>(length) + kListOverhead;
  alignas(sys::MIDIPacketList) uint8_t stackBuffer[kStackListSize];
  std::optional<sys::MIDIPacketListBuffer> heapBuffer;
  sys::MIDIPacketList* list = reinterpret_cast<sys::MIDIPacketList*>(stackBuffer);
  // Up to 752 bytes of data fit the stack list (752 + 272 = 1024); from 753 on the list is on the
  // heap, owned by heapBuffer until the function returns.
  if (listSize > sizeof stackBuffer) list = heapBuffer.emplace(listSize).list();

  const uint8_t* next = data;
  int remaining = length;
  while (remaining > 0) {
    // Packet times run on across lists: each byte before a packet delays it.
    const uint64_t sentBytes = static_cast<uint64_t>(length - remaining);
    // If a first list took 3 of 6 bytes, the second starts 960 us after the first on a cable.
    const uint64_t time = start + sentBytes * byteTime;
    // False only when a packet does not fit even into an empty list. The
    // rest is not sent after a part that failed: it would arrive torn.
    if (!SplitMessageIntoMIDIPacketList(list, listSize, next, remaining, time, byteTime) ||
        sys::MIDISend(port, destination, list) != sys::kMidiOk) {
      // The first argument recomputes the end that reserveWireTime stored. Lists already sent keep
      // their time; only the span from the failed list on is given back.
      if (paced) releaseWireTime(start + static_cast<uint64_t>(length) * byteTime_, time);
      return 0;
    }
  }
  return 1;
}

int TMidiOutputMac::SendLongWait(const uint8_t* data, int length,
                                 TMidiOutWaitCallback* /*callback*/) {
  const sys::MIDIEndpointRef destination = GetHandle();
  if (destination == 0 || length < 1 || data == nullptr) return 0;
  // The block holds its own copy of the data and is shared by this thread and the completion
  // procedure. This path neither uses outputPort_ nor books wire time.
  MidiMacSysexBlock* block =
      MidiMacSysexBlock::Create(destination, data, static_cast<uint32_t>(length));
  if (block->Start() != sys::kMidiOk) {
    // A refused request gets no completion call, so the block is deleted outright instead of
    // waiting for a second holder to let go.
    block->Discard();
    return 0;
  }
  while (!block->IsComplete()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Whichever of this call and the completion procedure comes second frees the block, so it must
  // not be touched afterwards.
  block->ReleaseBySender();
  return length;
}
