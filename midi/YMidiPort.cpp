/*
 * Carries MIDI data between other programs and this one through a pair of virtual endpoints.
 * Outgoing packet lists go straight to the source; incoming ones enter through the read procedure,
 * which reserves room, copies each packet and appends it to a bounded queue. Readers take that
 * queue apart message by message, sleeping on the wake-up event while it is empty. That event's
 * mutex guards the queue, its room counters and the reader bookkeeping, so a change of state and
 * its notification cannot slip between a reader's test and its wait. A reader has to be counted in
 * before it receives and counted out afterwards, because destruction waits for that count to reach
 * 0.
 */
#include "midi/YMidiPort.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "midi/MidiManager.h"
#include "midi/MidiMessage.h"
#include "midi/YMidiLib.h"

namespace ymidilib {

namespace {

// Holds the last serial given out; fetch_add returns the old value, so the first port computes 0 +
// 1 = 1, and ports made at the same moment still get different serials.
std::atomic<int32_t> g_lastSerial{0};

sys::SystemStringRef asciiString(const char* text) {
  sys::SystemStringRef string = sys::StringCreateWithBytes(text, sys::StringEncoding::ASCII);
  if (string == nullptr) throw std::bad_alloc();
  return string;
}

// Holds the wake-up event's mutex for a scope. A wait left by cancellation
// gives the mutex up itself (YLockedEvent), so the guard then leaves nothing.
class Y_SCOPED_CAPABILITY EventMutex {
 public:
  explicit EventMutex(YLockedEvent& event) Y_ACQUIRE(event) : event_(event) { event_.Enter(); }
  ~EventMutex() Y_RELEASE() {
    if (held_) event_.Leave();
  }
  EventMutex(const EventMutex&) = delete;
  EventMutex& operator=(const EventMutex&) = delete;

  void Wait() {
    // Cleared before the wait because cancellation unwinds from inside it; the destructor must
    // then already see false, or it would leave a mutex this thread no longer holds.
    held_ = false;
    event_.Wait();
    held_ = true;
  }

 private:
  YLockedEvent& event_;
  bool held_ = true;
};

}  // namespace

// ---- Packets

Port::pkt_t* Port::pkt_t::Create(const uint8_t* data, int32_t count) {
  // Header and bytes share one block, so a single free releases both: a 3-byte packet takes 8 + 3
  // bytes, with the data starting right after the header.
  void* block = std::malloc(sizeof(pkt_t) + static_cast<std::size_t>(count));
  if (block == nullptr) throw std::bad_alloc();
  pkt_t* packet = new (block) pkt_t{count, 0};
  if (count > 0) std::memcpy(packet->bytes(), data, static_cast<std::size_t>(count));
  return packet;
}

void Port::pkt_t::Destroy(pkt_t* packet) { std::free(packet); }

// ---- Life

Port::Port(Manager* manager)
    : manager_(manager),
      id_(asciiString("noid")),
      inName_(asciiString("unnamed In")),
      outName_(asciiString("unnamed Out")),
      serial_(g_lastSerial.fetch_add(1) + 1) {}

Port::~Port() {
  // The destination first: its read procedure may still pass data on to the
  // source. Each dispose waits for a delivery in flight.
  if (destination_ != 0) sys::MIDIEndpointDispose(destination_);
  if (source_ != 0) sys::MIDIEndpointDispose(source_);
  {
    EventMutex lock(wakeUp_);
    // Set under the mutex, so a reader either sees it before it starts to wait or is already
    // waiting when the notification comes. The wait below gives up the mutex, which readers need
    // in order to leave through endReceive.
    removed_ = true;
    wakeUp_.Notify();
    while (receivers_ > 0) lock.Wait();
  }
  // Needs no lock: the endpoints are disposed of and no counted reader is left, so nothing else
  // reaches the queue.
  for (pkt_t* packet : queue_) pkt_t::Destroy(packet);
  sys::StringRelease(id_);
  sys::StringRelease(inName_);
  sys::StringRelease(outName_);
}

void Port::OnWakeUpEvent() { wakeUp_.Notify(); }

// ---- Endpoints

sys::MIDIStatus Port::SetMidiStringProperty(sys::MIDIObjectRef object, sys::MidiProperty key,
                                            const char* text) {
  sys::SystemStringRef value = sys::StringCreateWithBytes(text, sys::StringEncoding::MacRoman);
  const sys::MIDIStatus status = sys::MIDIObjectSetStringProperty(object, key, value);
  sys::StringRelease(value);
  return status;
}

sys::MIDIStatus Port::setEndpointProperties(sys::MIDIEndpointRef endpoint) {
  const sys::MIDIStatus status = SetMidiStringProperty(endpoint, sys::MidiProperty::kManufacturer,
                                                       kMidiVirtualPortManufacturer);
  if (status != sys::kMidiOk) return status;
  return sys::MIDIObjectSetIntegerProperty(endpoint, sys::MidiProperty::kMaxSysExSpeed,
                                           kYMIDIMaxSysExSpeed);
}

sys::MIDIStatus Port::initInputPort(sys::SystemStringRef name) {
  sys::MIDIEndpointRef source = 0;
  sys::MIDIStatus status =
      sys::MIDISourceCreate(manager_->getClient(), name != nullptr ? name : inName_, &source);
  if (status != sys::kMidiOk) return status;
  // Stored before the properties are set, so that when one of them fails the destructor still
  // disposes of the endpoint.
  source_ = source;
  return setEndpointProperties(source);
}

sys::MIDIStatus Port::initOutputPort(sys::SystemStringRef name) {
  sys::MIDIEndpointRef destination = 0;
  sys::MIDIStatus status =
      sys::MIDIDestinationCreate(manager_->getClient(), name != nullptr ? name : outName_,
                                 &Port::port_read_proc, this, &destination);
  if (status != sys::kMidiOk) return status;
  destination_ = destination;
  return setEndpointProperties(destination);
}

void Port::replace(sys::SystemStringRef& field, sys::SystemStringRef value) {
  if (value == nullptr) return;
  // Copied before the old string is released: a failed copy throws with the field unchanged, and
  // passing the field's own string works too.
  sys::SystemStringRef copy = sys::StringCreateCopy(value);
  if (copy == nullptr) throw std::bad_alloc();
  sys::StringRelease(field);
  field = copy;
}

void Port::setInName(sys::SystemStringRef name) { replace(inName_, name); }
void Port::setOutName(sys::SystemStringRef name) { replace(outName_, name); }
void Port::setSid(sys::SystemStringRef id) { replace(id_, id); }

// ---- Connections

void Port::addOutputConnection() { outputConnections_.fetch_add(1); }

void Port::removeOutputConnection() {
  int32_t count = outputConnections_.load();
  // A failed exchange reloads count, so the test against 0 is repeated. If two threads both see 1,
  // one stores 0 and the other reloads 0 and stops, instead of reaching -1.
  while (count > 0 && !outputConnections_.compare_exchange_weak(count, count - 1)) {
  }
}

void Port::addInputConnection() {
  EventMutex lock(wakeUp_);
  inputConnections_.fetch_add(1);
}

void Port::removeInputConnection() {
  EventMutex lock(wakeUp_);
  // A separate load and store are enough here, since the input count is changed only under this
  // mutex.
  const int32_t count = inputConnections_.load();
  if (count <= 0) return;
  inputConnections_.store(count - 1);
  if (count == 1 && waiter_ != nullptr) waiter_->OnWakeUpEvent();
}

// ---- Sending

sys::MIDIStatus Port::sendToSource(const sys::MIDIPacketList* list) {
  return sys::MIDIReceived(source_, list);
}

// ---- Receiving

void Port::port_read_proc(const sys::MIDIPacketList* list, void* readRefCon,
                          void* /*connectionRefCon*/) {
  Port* port = static_cast<Port*>(readRefCon);
  if (list == nullptr || port == nullptr) return;
  if (port->loopback_ != 0 && port->source_ != 0) sys::MIDIReceived(port->source_, list);
  // Without a reader the packets are discarded before they reach the queue, and they do not count
  // as dropped.
  if (port->inputConnections_.load() == 0) return;
  const sys::MIDIPacket* packet = list->first();
  for (uint32_t i = 0; i < list->numPackets; ++i, packet = packet->next()) {
    port->packetReceived(packet);
  }
}

bool Port::reserveLocked(int32_t count) {
  // Room is refused only beyond the byte limit of 1,048,576: with 1,048,000 bytes queued, a packet
  // of 576 still fits and one of 577 is dropped.
  if (queuedPackets_ >= kMaxQueuedPackets || queuedBytes_ + count > kMaxQueuedBytes) {
    countDropped(count);
    return false;
  }
  ++queuedPackets_;
  queuedBytes_ += count;
  return true;
}

// Takes the packet's full count, not what is left unread: a partly read packet keeps all its room
// until it leaves the queue.
void Port::releaseLocked(int32_t count) {
  --queuedPackets_;
  queuedBytes_ -= count;
}

void Port::countDropped(int32_t count) {
  droppedPackets_.fetch_add(1);
  droppedBytes_.fetch_add(static_cast<uint64_t>(count));
}

void Port::packetReceived(const sys::MIDIPacket* packet) {
  if (packet == nullptr || packet->length == 0) return;
  const int32_t count = packet->length;
  {
    EventMutex lock(wakeUp_);
    // The reservation counts at once, so packets being copied outside the lock cannot together
    // overrun the limits.
    if (!reserveLocked(count)) return;
  }
  // Copied outside the lock, so that a reader is not held up by it; the
  // room is reserved already.
  pkt_t* copy = nullptr;
  try {
    copy = pkt_t::Create(packet->data(), count);
  } catch (const std::bad_alloc&) {
    EventMutex lock(wakeUp_);
    releaseLocked(count);
    countDropped(count);
    return;
  }
  EventMutex lock(wakeUp_);
  try {
    queue_.push_back(copy);
  } catch (const std::bad_alloc&) {
    // The queue did not take the copy, so it is freed here and its reserved room given back.
    pkt_t::Destroy(copy);
    releaseLocked(count);
    countDropped(count);
    return;
  }
  if (waiter_ != nullptr) waiter_->OnWakeUpEvent();
}

void Port::dequeuePacketBytes(int32_t count) {
  EventMutex lock(wakeUp_);
  dequeueLocked(count);
}

void Port::dequeueLocked(int32_t count) {
  if (queue_.empty() || count <= 0) return;
  pkt_t* oldest = queue_.front();
  // The advance is clamped to the packet: at position 8 of 10, a count of 5 moves it by 2 and the
  // packet is then freed. The next packet is not touched.
  oldest->position +=
      count < oldest->count - oldest->position ? count : oldest->count - oldest->position;
  if (oldest->position >= oldest->count) {
    queue_.pop_front();
    // Comes before Destroy because it still reads the packet's count.
    releaseLocked(oldest->count);
    pkt_t::Destroy(oldest);
  }
}

int32_t Port::getMessage(YMIDI_MESSAGE& message) {
  EventMutex lock(wakeUp_);
  return getMessageLocked(message);
}

int32_t Port::getMessageLocked(YMIDI_MESSAGE& message) {
  if (queue_.empty()) return kYMIDINoMoreData;
  const pkt_t* oldest = queue_.front();
  const uint8_t* bytes = oldest->bytes() + oldest->position;
  const int32_t remaining = oldest->count - oldest->position;
  // There is always a byte to read here: empty packets are never queued, and a fully read one is
  // removed at once.
  const int shortLength = ShortMidiMessageLength(bytes[0]);
  message.flags = 0;
  // A short message cut by the end of its packet falls through to the long
  // form below, which hands out only the bytes that came.
  if (shortLength >= 1 && shortLength <= remaining) {
    uint32_t packed = 0;
    for (int i = 0; i < shortLength; ++i) {
      // The first byte lands in the lowest bits: 0x90 0x3C 0x40 becomes 0x00403C90.
      packed |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    message.type = kYMIDIShortMessage;
    message.shortMessage = packed;
    message.length = 0;
    dequeueLocked(shortLength);
    return kYMIDINoError;
  }
  int32_t length = MidiMessageLengthAt(bytes, remaining);
  // With a 256-byte buffer, a 300-byte system-exclusive message comes out as 256 bytes with the
  // truncated flag, then as 44 bytes without it on the next call.
  if (length > message.bufferSize) {
    length = message.bufferSize;
    message.flags |= kYMIDIMessageTruncated;
  }
  std::memcpy(message.buffer, bytes, static_cast<std::size_t>(length));
  message.type = kYMIDILongMessage;
  message.shortMessage = 0;
  message.length = length;
  // Must follow the copy, since it may free the packet that bytes points into.
  dequeueLocked(length);
  return kYMIDINoError;
}

TWakeUpMidiInThreadListener* Port::getWaiter() {
  EventMutex lock(wakeUp_);
  return waiter_;
}

void Port::beginReceive() {
  EventMutex lock(wakeUp_);
  ++receivers_;
}

void Port::endReceive() {
  EventMutex lock(wakeUp_);
  --receivers_;
  // Only the destructor waits for the count to fall, so a notification is needed only once removal
  // has begun.
  if (removed_) wakeUp_.Notify();
}

int32_t Port::receive(YMIDI_MESSAGE& message) {
  EventMutex lock(wakeUp_);
  if (queue_.empty() && inputConnections_.load() > 0 && !removed_) {
    // A reader cancelled in the wait leaves the waiter set; that costs only
    // a needless notification later.
    if (waitingReaders_++ == 0) waiter_ = this;
    while (queue_.empty() && inputConnections_.load() > 0 && !removed_) lock.Wait();
    // Several readers may wait at once; the waiter stays registered until the last of them is
    // done, so arriving packets keep notifying.
    if (--waitingReaders_ == 0) waiter_ = nullptr;
  }
  // Tested before the queue, so a disconnected or removed port refuses its reader even if packets
  // are still queued. Past this line the queue cannot be empty, as the mutex has been held since
  // the wait ended.
  if (inputConnections_.load() == 0 || removed_) return kYMIDIInvalidHandle;
  return getMessageLocked(message);
}

}  // namespace ymidilib
