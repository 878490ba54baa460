// The devices of the MIDI service back end: TMidiInputMac receives from a
// service source through an input port of the back end's client
// (GetGlobalMidiClientRef), TMidiOutputMac sends to a service destination
// through an output port. The factory (midi/MidiMacFactory.h) makes them for
// its descriptors; opening finds the descriptor's endpoint afresh
// (MidiMacFactory::ResolveEndpoint), so that an endpoint list that changed
// since the descriptor was made never opens another device.
//
// Ownership: a device owns its port; the endpoints belong to the service.
// Destroying a device closes it first.
//
// Threads: Open, Close, Start and Stop run on the caller's thread (the MIDI
// manager's, under the device lock for Open and Close). The input's read
// procedure runs on the service's receive thread and its cycle read
// procedure on the service's real-time thread (same-period delivery,
// TMidiInputBase::DispatchInCycle); both call the data listener without a
// lock held and allocate nothing; stopping or closing waits for a delivery
// in progress, so none runs after they return. Sends run on the caller's
// thread without a lock, inside a same-period delivery too (SendsInCycle);
// concurrent long sends on one output each reserve their own span of wire
// time.
//
// Wire time: an output whose destination leads to a MIDI cable (its maximum
// system-exclusive speed is at most kMidiCableBytesPerSecond: a JACK port
// flagged physical, a simulated device given that speed) spaces what it
// sends at the cable's rate, 320 us a byte, one message after the other,
// and keeps at most kWireBacklogNanos booked ahead: a send that would start
// later is refused, so that a flood cannot build a backlog of seconds. Any
// other destination (a port of another program) takes every message
// stamped with the time it is sent.
//
// Errors: OpenImpl and Start throw EMidiError (texts below); the three-byte
// SendShort throws EMidiError with the service's error text; SendLong, and
// with it the packed SendShort that the MIDI manager uses, reports a failure
// by its result 0 only, also when only a part could be sent.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/MidiDevice.h"
#include "sys/midi/MidiService.h"

class TMidiInputMac : public TMidiInputBase {
 public:
  explicit TMidiInputMac(const MidiDeviceDescriptor& descriptor);
  ~TMidiInputMac() override;

  // Returns at once when not open or already started. Creates the port
  // "Input port" with both read procedures and connects the source with
  // this device as the connection's reference; on a failure the port is
  // disposed again and EMidiError is thrown with the service's error text.
  void Start() override;
  // When started: disconnects the source and disposes of the port.
  void Stop() override;
  bool IsStarted() override;

 protected:
  // The handle becomes the descriptor's service source; when it is gone,
  // EMidiError "Cannot open MIDI input device \"<name>\":" followed by a
  // blank and the service's text of kMidiObjectNotFound.
  void OpenImpl() override;
  // Disconnects the source (given a handle) and disposes of the port.
  void CloseImpl(uint32_t handle) override;

 private:
  // The read procedure of the port, on the receive thread.
  static void _midiReadProc(const sys::MIDIPacketList* list, void* readRefCon,
                            void* connectionRefCon);
  // Its cycle read procedure, on the service's real-time thread.
  static sys::MIDICycleAnswer _midiCycleReadProc(const sys::MIDIPacketList* list, void* readRefCon,
                                                 void* connectionRefCon);
  void dispatch(const sys::MIDIPacketList& list);
  sys::MIDICycleAnswer dispatchInCycle(const sys::MIDIPacketList& list);

  std::atomic<sys::MIDIPortRef> inputPort_{0};
  // A listener's failure in a same-period delivery, told from the receive
  // thread: the next buffer is handed over, and its delivery tells it first.
  static constexpr std::size_t kFailureTextSize = 256;
  char cycleFailure_[kFailureTextSize] = {};
  std::atomic<bool> cycleFailed_{false};
};

class TMidiOutputMac : public TMidiOutputBase {
 public:
  // The most wire time an output that leads to a cable keeps booked ahead
  // of now.
  static constexpr uint64_t kWireBacklogNanos = 250'000'000;

  explicit TMidiOutputMac(const MidiDeviceDescriptor& descriptor);
  ~TMidiOutputMac() override;

  // One packet of ShortMidiMessageLength(byte1) bytes, stamped with the
  // current host time. 0 when not open or byte1 starts no short message;
  // EMidiError with the service's text when the send fails; 1 on success.
  int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) override;
  // SendLong of the value's bytes (low byte first), ShortMidiMessageLength
  // of the low byte long, so that short messages are paced like long ones.
  int SendShort(uint32_t packed) override;
  // Sends the messages of data, one packet each, in as many packet lists as
  // needed. Toward a cable they are scheduled on the wire: the first at the
  // later of now and the end of the previous long send, each further one
  // its predecessor's length x byte time later; otherwise each is stamped
  // now. 1 when every byte was sent; 0 when not open, length < 1, the wire
  // is booked more than kWireBacklogNanos ahead, a message fits no packet
  // or the service refused a list (what follows a refused list is not
  // sent). Wire time booked for what was not sent is given back unless a
  // later send has booked wire time behind it meanwhile.
  int SendLong(const uint8_t* data, int length) override;
  // Sends a copy of data as one system-exclusive request and waits until the
  // service has sent it (checking every millisecond). TMidiOutWaitCallback
  // declares no operation, so a callback cannot be asked whether to go on:
  // the wait is the same with or without one. Returns length; 0 when not
  // open, length < 1 or the service refuses the request.
  int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback* callback) override;

  // Whether the destination opened last leads to a cable (see above).
  bool LeadsToCable() const { return cable_.load(); }
  // The host time at which the last byte scheduled so far leaves the wire.
  uint64_t GetNextFreeTime() const { return nextFreeTime_.load(); }
  // The wire time of one byte, in host time.
  uint64_t GetByteTime() const { return byteTime_; }
  // Short sends and long ones up to the stack list's size neither lock nor
  // allocate.
  bool SendsInCycle() const override { return true; }

 protected:
  // Finds the descriptor's destination, creates the port "Output port" and
  // prepares it for the destination (on JACK: our port, connected).
  // EMidiError "Cannot open MIDI output device \"<name>\":", followed by a
  // blank and the service's text when the destination is gone
  // (kMidiObjectNotFound), the port fails or the destination cannot be
  // reached.
  void OpenImpl() override;
  // Disposes of the port.
  void CloseImpl(uint32_t handle) override;

 private:
  // Books the wire time of length bytes from the later of now and the next
  // free time; false, booking nothing, when that start lies more than the
  // backlog limit ahead of now.
  bool reserveWireTime(uint64_t now, int length, uint64_t* start);
  // Gives back the booking that ends at reservedEnd from usedEnd on, when
  // no later booking follows it.
  void releaseWireTime(uint64_t reservedEnd, uint64_t usedEnd);

  std::atomic<sys::MIDIPortRef> outputPort_{0};
  std::atomic<bool> cable_{false};
  std::atomic<uint64_t> nextFreeTime_{0};
  const uint64_t byteTime_;
  const uint64_t backlogLimit_;
};
