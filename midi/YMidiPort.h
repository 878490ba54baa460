// One port of the virtual-port library (midi/YMidiLib.h): a virtual source
// that other programs receive from (this library writes to it) and a virtual
// destination that other programs send to (this library queues what
// arrives and hands it out message by message).
//
// Ownership: the library's Manager owns its ports. A port owns its three
// names (system strings), its endpoints and its queued packets.
//
// Threads:
// - port_read_proc runs on the MIDI service's receive thread and appends to
//   the queue; readers take messages on their own threads, waiting in
//   receive between packets.
// - The queue is bounded (kMaxQueuedPackets, kMaxQueuedBytes): a packet
//   that does not fit is dropped and counted, what is queued stays.
// - The queue, the waiter and the count of readers inside receive are
//   guarded by the wake-up event's mutex; the input connection count is
//   changed under it too (and read without it by the read procedure). The
//   output connection count and the names are changed by the threads that
//   connect, add and remove, under the Manager's list lock.
// - The destructor disposes of the endpoints first (the service waits for
//   a delivery in flight, so no read procedure runs on a deleted port), then
//   wakes every reader still waiting and waits until none is inside
//   receive.
//
// Errors: endpoint creation and sending return MIDI service codes; taking a
// message returns the library's codes (midi/YMidiRecords.h). Nothing throws
// except std::bad_alloc from the constructor and the setters; a packet that
// cannot be copied is dropped and counted like one that does not fit.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "base/YEvent.h"
#include "midi/YMidiRecords.h"
#include "sys/midi/MidiService.h"

// Wakes a reader that waits on a port.
class TWakeUpMidiInThreadListener {
 public:
  virtual ~TWakeUpMidiInThreadListener() = default;
  // Called with the waited-on port's queue mutex held.
  virtual void OnWakeUpEvent() = 0;
};

namespace ymidilib {

class Manager;

class Port : public TWakeUpMidiInThreadListener {
 public:
  // Bounds of the queue: room for large system-exclusive dumps while a
  // reader lags, without letting other programs grow it without end.
  static constexpr int32_t kMaxQueuedPackets = 4096;
  static constexpr int64_t kMaxQueuedBytes = 1 << 20;

  // One queued packet: its byte count, the read position, then its bytes,
  // in one block.
  struct pkt_t {
    int32_t count;
    int32_t position;

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    // A packet holding a copy of count bytes, read position 0.
    static pkt_t* Create(const uint8_t* data, int32_t count);
    static void Destroy(pkt_t* packet);
  };

  // ID "noid", IN name "unnamed In", OUT name "unnamed Out", no endpoints,
  // the next serial of the process (the first port gets 1).
  explicit Port(Manager* manager);
  ~Port() override;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  // Notifies the wake-up event.
  void OnWakeUpEvent() override;

  // Creates the virtual source (initInputPort) or destination
  // (initOutputPort) on the Manager's client, named `name` or, when it is
  // null, the IN or OUT name, with the library's manufacturer and maximum
  // system-exclusive speed. A service code; 0 on success.
  sys::MIDIStatus initInputPort(sys::SystemStringRef name);
  sys::MIDIStatus initOutputPort(sys::SystemStringRef name);

  // Queues a copy of the packet's bytes (read position 0) and wakes a
  // waiting reader; a null or empty packet is ignored. A packet that would
  // take the queue beyond kMaxQueuedPackets or kMaxQueuedBytes, or that
  // cannot be copied, is dropped and counted; queued packets are kept.
  // Receive thread.
  void packetReceived(const sys::MIDIPacket* packet);
  // Packets (and their bytes) dropped by packetReceived since the port was
  // made.
  uint64_t getDroppedPackets() const { return droppedPackets_.load(); }
  uint64_t getDroppedBytes() const { return droppedBytes_.load(); }
  // Advances the oldest packet's read position by count bytes and frees it
  // once it is fully read; nothing when the queue is empty.
  void dequeuePacketBytes(int32_t count);

  // Replace a name or the ID with a copy of the string (null keeps it).
  void setInName(sys::SystemStringRef name);
  void setOutName(sys::SystemStringRef name);
  void setSid(sys::SystemStringRef id);

  // The destination's read procedure; refCon is the port.
  static void port_read_proc(const sys::MIDIPacketList* list, void* readRefCon,
                             void* connectionRefCon);
  // Sets a string property from Mac Roman text; the service's code.
  static sys::MIDIStatus SetMidiStringProperty(sys::MIDIObjectRef object, sys::MidiProperty key,
                                               const char* text);

  // The port's strings, owned by the port.
  sys::SystemStringRef getSid() const { return id_; }
  sys::SystemStringRef getInName() const { return inName_; }
  sys::SystemStringRef getOutName() const { return outName_; }
  int32_t getSerial() const { return serial_; }
  // The connection handle of the port: kYMIDIHandleBase + serial, never
  // the handle of another port.
  uint32_t getHandle() const { return kYMIDIHandleBase + static_cast<uint32_t>(serial_); }
  sys::MIDIEndpointRef getSource() const { return source_; }
  sys::MIDIEndpointRef getDestination() const { return destination_; }

  // Connection counts. Lowering stops at 0; lowering the input count from 1
  // to 0 wakes a waiting reader.
  int32_t getOutputConnections() const { return outputConnections_.load(); }
  int32_t getInputConnections() const { return inputConnections_.load(); }
  void addOutputConnection();
  void removeOutputConnection();
  void addInputConnection();
  void removeInputConnection();

  // The listener registered while a reader waits in receive (the port
  // itself), else null.
  TWakeUpMidiInThreadListener* getWaiter();

  // Hands a packet list to the programs that receive from the source.
  sys::MIDIStatus sendToSource(const sys::MIDIPacketList* list);

  // Takes the next message of the oldest packet into the record
  // (_getMessageFromPort): kYMIDINoMoreData when the queue is empty, else 0.
  // A status with a short length of 1 to 3 gives a short message, packed
  // into shortMessage; one cut short by the end of its packet is handed out
  // as it came, as a long message of the bytes there are. Anything else
  // (system exclusive, a run of data bytes) is long: up to and including the next
  // 0xF7, or up to the next other byte of 0x80 or above, or to the end of
  // the packet, copied into the buffer; beyond the buffer size only that
  // much is taken and kYMIDIMessageTruncated is set, the rest following as
  // a run of data bytes. The record's buffer and size (above 0) are checked
  // by the caller.
  int32_t getMessage(YMIDI_MESSAGE& message);

  // A reader enters receive: the Manager calls beginReceive while its list
  // lock keeps the port alive, receive, then endReceive (also when receive
  // is left by cancellation), so that the destructor waits for it.
  void beginReceive();
  void endReceive();
  // Waits while the queue is empty, the input is connected and the port is
  // not being deleted; then kYMIDIInvalidHandle when the input connections
  // dropped to 0 or the port is being deleted, else takes a message
  // (getMessage). The wait is a cancellation point.
  int32_t receive(YMIDI_MESSAGE& message);

 private:
  int32_t getMessageLocked(YMIDI_MESSAGE& message) Y_REQUIRES(wakeUp_);
  // Takes room for a packet of count bytes in the queue; false (the packet
  // counted as dropped) when it does not fit.
  bool reserveLocked(int32_t count) Y_REQUIRES(wakeUp_);
  void releaseLocked(int32_t count) Y_REQUIRES(wakeUp_);
  void countDropped(int32_t count);
  void dequeueLocked(int32_t count) Y_REQUIRES(wakeUp_);
  sys::MIDIStatus setEndpointProperties(sys::MIDIEndpointRef endpoint);
  static void replace(sys::SystemStringRef& field, sys::SystemStringRef value);

  Manager* const manager_;
  sys::SystemStringRef id_;
  sys::SystemStringRef inName_;
  sys::SystemStringRef outName_;
  const int32_t serial_;
  sys::MIDIEndpointRef source_ = 0;
  sys::MIDIEndpointRef destination_ = 0;
  std::atomic<int32_t> outputConnections_{0};
  std::atomic<int32_t> inputConnections_{0};
  // When set, everything arriving at the destination also goes out of the
  // source; nothing sets it in this system.
  const uint8_t loopback_ = 0;

  YLockedEvent wakeUp_;
  std::deque<pkt_t*> queue_ Y_GUARDED_BY(wakeUp_);
  // Packets and bytes queued or about to be queued.
  int32_t queuedPackets_ Y_GUARDED_BY(wakeUp_) = 0;
  int64_t queuedBytes_ Y_GUARDED_BY(wakeUp_) = 0;
  TWakeUpMidiInThreadListener* waiter_ Y_GUARDED_BY(wakeUp_) = nullptr;
  int32_t waitingReaders_ Y_GUARDED_BY(wakeUp_) = 0;
  int32_t receivers_ Y_GUARDED_BY(wakeUp_) = 0;
  bool removed_ Y_GUARDED_BY(wakeUp_) = false;
  std::atomic<uint64_t> droppedPackets_{0};
  std::atomic<uint64_t> droppedBytes_{0};
};

}  // namespace ymidilib
