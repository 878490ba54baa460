// The virtual-port library: publishes MIDI ports of this program to the
// system and moves data through them. A port (midi/YMidiPort.h) is a pair of
// virtual endpoints of the MIDI service: a source named with the port's IN
// name, which other programs receive from and this library writes to, and a
// destination named with its OUT name, which other programs send to and
// whose data this library queues and hands out. The interface is C-style:
// YMIDI_ functions on port-info records, connection handles and message
// records (midi/YMidiRecords.h); the virtual-port devices are its only user.
//
// Ownership: one process-wide Manager owns the ports; it is destroyed at
// unload, which deletes every port. Port-info records belong to the caller,
// who frees them with YMIDI_DestroyInfo (or through ref_PYMIDI_PORT_INFO).
//
// Ports and handles: a port's position in the Manager's list is its index,
// which moves down when a port before it is removed. A connection handle is
// kYMIDIHandleBase + the port's serial (Port::getHandle): it names that one
// port for the port's life; once the port is removed its handle is refused
// with kYMIDIInvalidHandle and never reaches another port. Connections are
// counts, not objects.
//
// Threads: every function may be called from any thread. The port list is
// guarded by the Manager's reader-writer lock: adding, removing, connecting
// and disconnecting take it exclusively; lookups, sends and the start of a
// receive share it. Data arriving at a destination is queued on the MIDI
// service's receive thread; YMIDI_Receive blocks its caller until a message
// is queued, the last reader disconnects or the port is removed (a reader
// waiting while its port is removed returns kYMIDIInvalidHandle; the port's
// deletion waits for it to leave). Adding and removing ports clear the MIDI
// manager's factory caches after the list lock is released.
//
// Errors: every function reports by its integer result: the library codes
// of midi/YMidiRecords.h or negative MIDI service codes; nothing throws (a
// failed allocation gives kYMIDINotEnoughResources).
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

#include "base/YList.h"
#include "midi/YMidiPort.h"
#include "midi/YMidiRecords.h"
#include "sys/midi/MidiService.h"

namespace ymidilib {

class Manager {
 public:
  Manager() = default;
  virtual ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The process-wide instance.
  static Manager& instance();

  // Clears the MIDI manager's factory caches, creates a port with the
  // defaults of Port and appends it; the port stays the Manager's.
  Port* addPort();
  // Removes and deletes the port at index, then clears the factory caches;
  // false for an index out of range.
  bool removePortAtIndex(int32_t index);
  // Fetches the MIDI manager's shared client when none is held; 0, or
  // kMidiNoCurrentSetup (-10837) when there is none.
  sys::MIDIStatus initMidiDevice();
  // Does nothing: the shared client stays the MIDI manager's.
  void deinitMidiDevice();

  // The client ports are made on; 0 until the first port is added.
  sys::MIDIClientRef getClient() const { return client_.load(); }

  // The work of the YMIDI_ functions of the same names.
  int32_t GetPortCount();
  int32_t GetPortInfo(int32_t index, YMIDI_PORT_INFO** info);
  int32_t AddPort(YMIDI_PORT_INFO* info);
  int32_t RemovePort(const YMIDI_PORT_INFO* info);
  int32_t Connect(const YMIDI_PORT_INFO* info, int32_t type, uint32_t* handle);
  int32_t Disconnect(uint32_t handle, int32_t type);
  int32_t SendShort(uint32_t handle, uint32_t shortMessage);
  int32_t SendLong(uint32_t handle, const uint8_t* data, int32_t length);
  int32_t Receive(uint32_t handle, YMIDI_MESSAGE* message, bool wait);
  int32_t GetDroppedData(uint32_t handle, uint64_t* packets, uint64_t* bytes);

 private:
  // Callers hold mutex_ (shared at least).
  Port* portByHandle(uint32_t handle) const;
  int32_t indexOfId(sys::SystemStringRef id) const;
  // Appends a new port; mutex_ held exclusively.
  Port* appendPort();
  // The MIDI manager's shared client, fetched and kept when none is held.
  sys::MIDIClientRef fetchClient();
  static void clearFactoryCaches();

  std::atomic<sys::MIDIClientRef> client_{0};
  YOwnedList<Port*> ports_;
  mutable std::shared_mutex mutex_;
};

// Holder of one port-info record, the element of the owned lists of
// port-info records (YOwnedList<ref_PYMIDI_PORT_INFO*>): deleting the holder
// releases the record with YMIDI_DestroyInfo. The list's default order
// compares the holder pointers.
struct ref_PYMIDI_PORT_INFO {
  explicit ref_PYMIDI_PORT_INFO(YMIDI_PORT_INFO* record) : info(record) {}
  ~ref_PYMIDI_PORT_INFO();
  ref_PYMIDI_PORT_INFO(const ref_PYMIDI_PORT_INFO&) = delete;
  ref_PYMIDI_PORT_INFO& operator=(const ref_PYMIDI_PORT_INFO&) = delete;

  YMIDI_PORT_INFO* info;
};

// kYMIDIVersion.
int32_t YMIDI_GetVersion();
// 1; the bus needs no driver here.
int32_t YMIDI_IsBusInstalled();
// 0, doing nothing.
int32_t YMIDI_InstallBusDriver();
int32_t YMIDI_UninstallBusDriver();

// The number of ports.
int32_t YMIDI_GetPortCount();
// A new record of the port at index into *info: 0; kYMIDIInvalidParameter
// for a null info or an index out of range (*info untouched).
int32_t YMIDI_GetPortInfo(int32_t index, YMIDI_PORT_INFO** info);
// Frees a record of YMIDI_GetPortInfo: 0; kYMIDIInvalidParameter for null
// or a version other than kYMIDIVersion (nothing freed).
int32_t YMIDI_DestroyInfo(YMIDI_PORT_INFO* info);

// Adds a port with the record's ID (required, unique, compared exactly), its
// IN and OUT names when given, and its endpoints by type (1 the source,
// 2 the destination, 3 both, other types none); writes index and serial
// back. kYMIDIInvalidParameter for a null record, another version or no ID;
// kYMIDIAlreadyExists for an ID in use; kMidiNoCurrentSetup without a
// client; a service code when an endpoint could not be made (the port is
// then removed again).
int32_t YMIDI_AddPort(YMIDI_PORT_INFO* info);
// Removes the port with the record's ID, lowering its connection counts
// (waking a waiting reader) even when connections remain.
// kYMIDIInvalidParameter as for adding, kYMIDIPortDoesNotExist.
int32_t YMIDI_RemovePort(const YMIDI_PORT_INFO* info);

// Connects to the port with the record's ID as writer (type 1), reader (2)
// or both (3) and stores the handle: 0. A writer needs a source and a
// reader a destination (kYMIDIInvalidParameter for type 1 or 2 without
// them; type 3 counts the sides that exist). kYMIDIInvalidParameter also for
// a bad record, a null handle pointer or another type;
// kYMIDIPortDoesNotExist.
int32_t YMIDI_Connect(const YMIDI_PORT_INFO* info, int32_t type, uint32_t* handle);
// Lowers the counts of the sides that exist (not below 0); the last reader
// leaving wakes a waiting reader. kYMIDIInvalidHandle,
// kYMIDIInvalidParameter for another type.
int32_t YMIDI_Disconnect(uint32_t handle, int32_t type);

// Sends one short message (status in bits 0-7, then the data bytes) as one
// packet of ShortMidiMessageLength(status) bytes out of the port's source,
// stamped with the current host time: the service's status.
// kYMIDIInvalidHandle, kYMIDINotOpenForOutput without a writer,
// kYMIDIInvalidParameter for a status that starts no short message.
int32_t YMIDI_SendShort(uint32_t handle, uint32_t shortMessage);
// Sends the messages of data out of the source, split into packets and
// packet lists, all stamped with the current host time (no pacing): the
// status of the last list handed on (0 when none was). kYMIDIInvalidParameter
// for null data, a length of 0 or below, or data that cannot be placed in a
// packet (a message above 65,535 bytes): the lists before it have been
// sent. kYMIDIInvalidHandle, kYMIDINotOpenForOutput.
int32_t YMIDI_SendLong(uint32_t handle, const uint8_t* data, int32_t length);

// The next message of the port's queue (see Port::getMessage for its form;
// a short message cut by the end of its packet comes as a long message of
// the bytes that arrived).
// YMIDI_Receive waits while the queue is empty; YMIDI_Receive_NB does not
// (kYMIDINoMoreData). kYMIDIInvalidParameter for a null record, no buffer or
// a size of 0 or below; kYMIDIInvalidHandle (also when the wait ended
// because the last reader disconnected or the port was removed);
// kYMIDINotOpenForInput without a reader.
int32_t YMIDI_Receive(uint32_t handle, YMIDI_MESSAGE* message);
int32_t YMIDI_Receive_NB(uint32_t handle, YMIDI_MESSAGE* message);

// What the port of the handle dropped since it was made because its queue
// was full (Port::kMaxQueuedPackets, Port::kMaxQueuedBytes): packets and
// bytes, into the outs that are given. kYMIDIInvalidHandle.
int32_t YMIDI_GetDroppedData(uint32_t handle, uint64_t* packets, uint64_t* bytes);

// ShortMidiMessageLength of the status byte.
int32_t YMIDI_GetShortMessageLength(uint8_t status);

// Prints "YMIDI(<code>): <text>\n" to standard output, with the code's text
// or "unknown error".
void YMIDI_DebugOutWinMsg(int32_t code);
// The text of a library code (0 to 18) or of a MIDI service code (-10830 to
// -10843); null for any other code.
const char* errorDescription(int32_t code);

}  // namespace ymidilib
