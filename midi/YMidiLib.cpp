/*
 * Runs the virtual MIDI ports: one Manager owns the list of ports, finds them by ID text or
 * connection handle and passes sends and receives on to them. The YMIDI functions at the end
 * forward to it, the operations on ports through guarded, which turns exceptions into result
 * codes. Lookups, sends and receives hold the list lock shared, while adding, removing, connecting
 * and disconnecting hold it exclusively. A waiting receive registers with its port under the lock
 * but waits outside it, so a port can be removed meanwhile. Factory caches are cleared with the
 * list lock not held.
 */
#include "midi/YMidiLib.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "midi/MidiMac.h"
#include "midi/MidiManager.h"
#include "midi/MidiMessage.h"
#include "sys/midi/HostTime.h"
#include "sys/midi/MidiPacketList.h"

namespace ymidilib {

namespace {

// Size of the packet list of a short send, and the room a long send adds to
// its data.
constexpr std::size_t kPacketListSize = 272;

// A system string owned for a scope.
class OwnedString {
 public:
  OwnedString() = default;
  // Takes over the reference that a create call returned and releases it at the end of the scope.
  explicit OwnedString(sys::SystemStringRef string) : string_(string) {}
  ~OwnedString() { sys::StringRelease(string_); }
  // A copy would release the same string twice.
  OwnedString(const OwnedString&) = delete;
  OwnedString& operator=(const OwnedString&) = delete;
  sys::SystemStringRef get() const { return string_; }

 private:
  sys::SystemStringRef string_ = nullptr;
};

bool isValidRecord(const YMIDI_PORT_INFO* info) {
  // The version is compared before the ID is read, so a record of another layout is not
  // interpreted further. The two names may be null; the ID may be neither null nor empty.
  return info != nullptr && info->version == kYMIDIVersion && info->ID != nullptr &&
         info->ID[0] != 0;
}

// Runs one operation of the library: nothing leaves it but its result.
template <typename Operation>
int32_t guarded(Operation operation) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    return kYMIDINotEnoughResources;
  } catch (const std::exception&) {
    return kYMIDIUnknownIOError;
  }
}

// Wide copy of a string into the info block; returns the place after it.
wchar_t* copyWide(const std::u32string& text, wchar_t* target) {
  // Writes one wchar_t for each code point and then a zero, so the target needs room for the
  // text's size plus 1. An empty text still takes one place.
  for (char32_t c : text) *target++ = static_cast<wchar_t>(c);
  *target++ = 0;
  return target;
}

// Ends a reader's stay in Port::receive, also when the wait is cancelled.
class ReceiveScope {
 public:
  // Does not call beginReceive: the caller has done so already, under the list lock.
  explicit ReceiveScope(Port* port) : port_(port) {}
  ~ReceiveScope() { port_->endReceive(); }
  ReceiveScope(const ReceiveScope&) = delete;
  ReceiveScope& operator=(const ReceiveScope&) = delete;

 private:
  Port* port_;
};

}  // namespace

// ---- Manager

Manager& Manager::instance() {
  static Manager manager;
  return manager;
}

Manager::~Manager() {
  // Waits for the calls that still hold the list lock before the ports go.
  std::unique_lock lock(mutex_);
  ports_.clear();
}

// Makes the factories list the ports afresh. Call it without the list lock: a factory rebuilds its
// cache under its own lock and asks for the ports from there, so holding the list lock here could
// take the two locks in opposite order and deadlock.
void Manager::clearFactoryCaches() {
  try {
    if (MidiManager::IsInstanceAllocated()) MidiManager::instance()->ClearFactoryCaches();
  } catch (const std::exception&) {
    // The MIDI manager is gone already: there is no cache to clear.
  }
}

// Returns the client shared with the MIDI manager, fetched once and then kept. A failure gives 0
// and is not stored, so the next call tries again.
sys::MIDIClientRef Manager::fetchClient() {
  const sys::MIDIClientRef held = client_.load();
  if (held != 0) return held;
  sys::MIDIClientRef shared = 0;
  try {
    shared = MidiManager::instance()->getSharedMIDIClientRef();
  } catch (const std::exception&) {
    return 0;
  }
  if (shared == 0) return 0;
  sys::MIDIClientRef expected = 0;
  // Two threads may get here together. The first value stored stays, and the thread whose exchange
  // fails returns that stored value instead of its own.
  client_.compare_exchange_strong(expected, shared);
  return client_.load();
}

sys::MIDIStatus Manager::initMidiDevice() {
  return fetchClient() != 0 ? sys::kMidiOk : sys::kMidiNoCurrentSetup;
}

// Nothing to release: the client belongs to the MIDI manager.
void Manager::deinitMidiDevice() {}

// The caller holds the list lock exclusively. Once added, the port belongs to the list; the
// returned pointer is for use under the lock.
Port* Manager::appendPort() {
  Port* port = new Port(this);
  try {
    ports_.add(port);
  } catch (...) {
    // The list did not take the port, so it is still owned here.
    delete port;
    throw;
  }
  return port;
}

Port* Manager::addPort() {
  clearFactoryCaches();
  std::unique_lock lock(mutex_);
  return appendPort();
}

bool Manager::removePortAtIndex(int32_t index) {
  Port* port = nullptr;
  {
    std::unique_lock lock(mutex_);
    // Takes the port out of the list without deleting it.
    port = ports_.steal(index);
  }
  if (port == nullptr) return false;
  // Deleted after the lock is released: the deletion can wait for readers still inside the port,
  // and under the lock that wait would hold up every other port too.
  delete port;
  clearFactoryCaches();
  return true;
}

// The caller holds the list lock, shared at least, and the pointer is good only as long as it
// does, unless beginReceive has been called on the port.
Port* Manager::portByHandle(uint32_t handle) const {
  for (int32_t i = 0; i < ports_.getCount(); ++i) {
    if (ports_[i]->getHandle() == handle) return ports_[i];
  }
  return nullptr;
}

// Gives -1 when no port has the ID. The caller holds the list lock until it has used the index,
// since a removal moves the later ports down.
int32_t Manager::indexOfId(sys::SystemStringRef id) const {
  for (int32_t i = 0; i < ports_.getCount(); ++i) {
    if (sys::StringEqual(ports_[i]->getSid(), id)) return i;
  }
  return -1;
}

int32_t Manager::GetPortCount() {
  std::shared_lock lock(mutex_);
  return ports_.getCount();
}

int32_t Manager::GetPortInfo(int32_t index, YMIDI_PORT_INFO** info) {
  if (info == nullptr) return kYMIDIInvalidParameter;
  std::shared_lock lock(mutex_);
  if (index < 0 || index >= ports_.getCount()) return kYMIDIInvalidParameter;
  const Port* port = ports_[index];
  const std::u32string id = sys::StringGetUTF32(port->getSid());
  const std::u32string inName = sys::StringGetUTF32(port->getInName());
  const std::u32string outName = sys::StringGetUTF32(port->getOutName());
  // Record and texts share one block, with 3 more places for the closing zeros. Texts of 2, 6 and
  // 4 characters need 12 + 3 = 15 wchar_t after the record, which is 60 bytes where wchar_t has 4.
  const std::size_t size =
      sizeof(YMIDI_PORT_INFO) + sizeof(wchar_t) * (id.size() + inName.size() + outName.size() + 3);
  void* block = std::calloc(1, size);
  if (block == nullptr) return kYMIDINotEnoughResources;
  YMIDI_PORT_INFO* record = static_cast<YMIDI_PORT_INFO*>(block);
  // The texts start right behind the record. Its size is a multiple of its pointer alignment, so
  // wchar_t is aligned there.
  wchar_t* idText = reinterpret_cast<wchar_t*>(record + 1);
  wchar_t* inText = copyWide(id, idText);
  wchar_t* outText = copyWide(inName, inText);
  copyWide(outName, outText);
  record->version = kYMIDIVersion;
  record->type = (port->getSource() != 0 ? kYMIDIPortSource : 0) |
                 (port->getDestination() != 0 ? kYMIDIPortDestination : 0);
  record->ID = idText;
  // Both names are copied into the block in any case, but a name is shown only when its endpoint
  // exists. A null name thus means that the port lacks that side.
  record->inName = port->getSource() != 0 ? inText : nullptr;
  record->outName = port->getDestination() != 0 ? outText : nullptr;
  record->index = index;
  record->serial = port->getSerial();
  *info = record;
  return kYMIDINoError;
}

int32_t Manager::AddPort(YMIDI_PORT_INFO* info) {
  if (!isValidRecord(info)) return kYMIDIInvalidParameter;
  const OwnedString id(sys::StringCreateWithWide(info->ID));
  const OwnedString inName(info->inName != nullptr ? sys::StringCreateWithWide(info->inName)
                                                   : nullptr);
  const OwnedString outName(info->outName != nullptr ? sys::StringCreateWithWide(info->outName)
                                                     : nullptr);
  // A text that is no Unicode gives no string.
  if (id.get() == nullptr || (info->inName != nullptr && inName.get() == nullptr) ||
      (info->outName != nullptr && outName.get() == nullptr)) {
    return kYMIDIInvalidParameter;
  }
  // Outside the list lock: creating the MIDI manager may ask for the ports.
  if (fetchClient() == 0) return sys::kMidiNoCurrentSetup;
  int32_t result = kYMIDINoError;
  {
    std::unique_lock lock(mutex_);
    // Test and append happen under the same exclusive lock, so two threads cannot both add a port
    // with this ID.
    if (indexOfId(id.get()) >= 0) return kYMIDIAlreadyExists;
    // In the list before it is set up, but no other thread can see it until the lock is released.
    Port* port = appendPort();
    const int32_t index = ports_.getCount() - 1;
    port->setSid(id.get());
    port->setInName(inName.get());
    port->setOutName(outName.get());
    // The names run crosswise: a source is set up by initInputPort and a destination by
    // initOutputPort. With both, a failed source leaves the destination untried.
    switch (info->type) {
      case kYMIDIPortSource: result = port->initInputPort(nullptr); break;
      case kYMIDIPortDestination: result = port->initOutputPort(nullptr); break;
      case kYMIDIPortSource | kYMIDIPortDestination:
        result = port->initInputPort(nullptr);
        if (result == sys::kMidiOk) result = port->initOutputPort(nullptr);
        break;
      default: break;
    }
    if (result == sys::kMidiOk) {
      // The caller's record is filled in only on success.
      info->index = index;
      info->serial = port->getSerial();
    } else {
      // The lock has been held since the append, so the index still means the new port. A port
      // whose source was made but whose destination failed goes as a whole.
      ports_.remove(index);
    }
  }
  clearFactoryCaches();
  return result;
}

int32_t Manager::RemovePort(const YMIDI_PORT_INFO* info) {
  if (!isValidRecord(info)) return kYMIDIInvalidParameter;
  const OwnedString id(sys::StringCreateWithWide(info->ID));
  if (id.get() == nullptr) return kYMIDIInvalidParameter;
  Port* port = nullptr;
  {
    std::unique_lock lock(mutex_);
    const int32_t index = indexOfId(id.get());
    if (index < 0) return kYMIDIPortDoesNotExist;
    port = ports_[index];
    // A connected port is not refused: its connections are dropped and it goes. Later calls with
    // its handle find no port and get kYMIDIInvalidHandle.
    port->removeOutputConnection();
    port->removeInputConnection();
    ports_.steal(index);
  }
  // Out of the list, so no reader can enter it any more; the deletion waits
  // for those still inside.
  delete port;
  clearFactoryCaches();
  return kYMIDINoError;
}

int32_t Manager::Connect(const YMIDI_PORT_INFO* info, int32_t type, uint32_t* handle) {
  if (!isValidRecord(info) || handle == nullptr || type < kYMIDIConnectOutput ||
      type > kYMIDIConnectBoth) {
    return kYMIDIInvalidParameter;
  }
  const OwnedString id(sys::StringCreateWithWide(info->ID));
  if (id.get() == nullptr) return kYMIDIInvalidParameter;
  std::unique_lock lock(mutex_);
  const int32_t index = indexOfId(id.get());
  if (index < 0) return kYMIDIPortDoesNotExist;
  Port* port = ports_[index];
  const bool hasSource = port->getSource() != 0;
  const bool hasDestination = port->getDestination() != 0;
  // One direction alone is refused when the port lacks it. kYMIDIConnectBoth on a port with one
  // side passes, and the lines below connect just the side that exists.
  if ((type == kYMIDIConnectOutput && !hasSource) ||
      (type == kYMIDIConnectInput && !hasDestination)) {
    return kYMIDIInvalidParameter;
  }
  if ((type & kYMIDIConnectOutput) != 0 && hasSource) port->addOutputConnection();
  if ((type & kYMIDIConnectInput) != 0 && hasDestination) port->addInputConnection();
  *handle = port->getHandle();
  // Both existing endpoints are flushed whatever the type, so a reader that connects also flushes
  // the source.
  if (hasSource) sys::MIDIFlushOutput(port->getSource());
  if (hasDestination) sys::MIDIFlushOutput(port->getDestination());
  return kYMIDINoError;
}

int32_t Manager::Disconnect(uint32_t handle, int32_t type) {
  std::unique_lock lock(mutex_);
  Port* port = portByHandle(handle);
  // Tested before the type, so an unknown handle is reported as such even when the type is wrong
  // too.
  if (port == nullptr) return kYMIDIInvalidHandle;
  if (type < kYMIDIConnectOutput || type > kYMIDIConnectBoth) return kYMIDIInvalidParameter;
  // A side that the port lacks is passed over without an error, which lets kYMIDIConnectBoth undo
  // a connect that reached one side only.
  if ((type & kYMIDIConnectOutput) != 0 && port->getSource() != 0) {
    port->removeOutputConnection();
  }
  if ((type & kYMIDIConnectInput) != 0 && port->getDestination() != 0) {
    port->removeInputConnection();
  }
  return kYMIDINoError;
}

int32_t Manager::SendShort(uint32_t handle, uint32_t shortMessage) {
  // Held until the send is done, so the port cannot be removed under it. Shared, so other sends
  // and lookups are not shut out.
  std::shared_lock lock(mutex_);
  Port* port = portByHandle(handle);
  if (port == nullptr) return kYMIDIInvalidHandle;
  if (port->getOutputConnections() <= 0) return kYMIDINotOpenForOutput;
  // The status byte is the lowest: 0x00643C90 gives 90 3C 64, a note-on of 3 bytes. A program
  // change such as 0x000005C0 has 2, and the third byte is not sent.
  const uint8_t bytes[3] = {static_cast<uint8_t>(shortMessage),
                            static_cast<uint8_t>(shortMessage >> 8),
                            static_cast<uint8_t>(shortMessage >> 16)};
  const int length = ShortMidiMessageLength(bytes[0]);
  if (length == 0) return kYMIDIInvalidParameter;
  // Aligned because a packet list is laid over these plain bytes.
  alignas(sys::MIDIPacketList) uint8_t storage[kPacketListSize];
  sys::MIDIPacketList* list = reinterpret_cast<sys::MIDIPacketList*>(storage);
  sys::MIDIPacket* packet = sys::MIDIPacketListInit(list);
  sys::MIDIPacketListAdd(list, sizeof(storage), packet, sys::AudioGetCurrentHostTime(),
                         static_cast<std::size_t>(length), bytes);
  return port->sendToSource(list);
}

int32_t Manager::SendLong(uint32_t handle, const uint8_t* data, int32_t length) {
  if (data == nullptr || length <= 0) return kYMIDIInvalidParameter;
  std::shared_lock lock(mutex_);
  Port* port = portByHandle(handle);
  if (port == nullptr) return kYMIDIInvalidHandle;
  if (port->getOutputConnections() <= 0) return kYMIDINotOpenForOutput;
  // Room for all the data plus 272 bytes for the list's own headers.
  sys::MIDIPacketListBuffer buffer(static_cast<std::size_t>(length) + kPacketListSize);
  // Read once, so all packet lists of one message carry the same time.
  const uint64_t now = sys::AudioGetCurrentHostTime();
  int32_t status = kYMIDINoError;
  int remaining = length;
  // The split's result also reads true for a list that was filled before
  // the data ran out, so the bytes left decide whether to go on.
  while (remaining > 0) {
    // Lowers remaining by what it has put into the list; the next round goes on from there.
    SplitMessageIntoMIDIPacketList(buffer.list(), buffer.size(), data, remaining, now, 0);
    // An empty list means that nothing could be placed. Without this exit the loop would never
    // end, because remaining no longer falls.
    if (buffer.list()->numPackets == 0) break;
    status = port->sendToSource(buffer.list());
    // Lists sent before the failure have gone out already; the rest is not tried.
    if (status != sys::kMidiOk) break;
  }
  // Bytes that fit no packet list are not silently dropped.
  if (status == sys::kMidiOk && remaining > 0) return kYMIDIInvalidParameter;
  return status;
}

// Needs a known handle but no open direction. Either target may be null when just one count is
// wanted.
int32_t Manager::GetDroppedData(uint32_t handle, uint64_t* packets, uint64_t* bytes) {
  std::shared_lock lock(mutex_);
  const Port* port = portByHandle(handle);
  if (port == nullptr) return kYMIDIInvalidHandle;
  if (packets != nullptr) *packets = port->getDroppedPackets();
  if (bytes != nullptr) *bytes = port->getDroppedBytes();
  return kYMIDINoError;
}

int32_t Manager::Receive(uint32_t handle, YMIDI_MESSAGE* message, bool wait) {
  if (message == nullptr || message->buffer == nullptr || message->bufferSize <= 0) {
    return kYMIDIInvalidParameter;
  }
  Port* port = nullptr;
  {
    std::shared_lock lock(mutex_);
    port = portByHandle(handle);
    if (port == nullptr) return kYMIDIInvalidHandle;
    if (port->getInputConnections() <= 0) return kYMIDINotOpenForInput;
    // Does not wait, so it can finish under the list lock.
    if (!wait) return port->getMessage(*message);
    // Registers the reader while the lock still keeps the port in the list. If this came after the
    // unlock, another thread could delete the port before receive was entered.
    port->beginReceive();
  }
  // Signs the reader off on every way out, exceptions included. A reader left registered would
  // keep the port's deletion waiting.
  const ReceiveScope scope(port);
  return port->receive(*message);
}

// ---- Port-info holder

ref_PYMIDI_PORT_INFO::~ref_PYMIDI_PORT_INFO() { YMIDI_DestroyInfo(info); }

// ---- Functions

int32_t YMIDI_GetVersion() { return kYMIDIVersion; }
// There is no driver to install, as the ports are made through the MIDI client; this and the next
// two functions just report success.
int32_t YMIDI_IsBusInstalled() { return 1; }
int32_t YMIDI_InstallBusDriver() { return kYMIDINoError; }
int32_t YMIDI_UninstallBusDriver() { return kYMIDINoError; }

int32_t YMIDI_GetPortCount() { return Manager::instance().GetPortCount(); }

int32_t YMIDI_GetPortInfo(int32_t index, YMIDI_PORT_INFO** info) {
  return guarded([&] { return Manager::instance().GetPortInfo(index, info); });
}

int32_t YMIDI_DestroyInfo(YMIDI_PORT_INFO* info) {
  if (info == nullptr || info->version != kYMIDIVersion) return kYMIDIInvalidParameter;
  // One call frees the texts too, as they lie in the record's block. Pass only records from
  // YMIDI_GetPortInfo: one that a caller filled in for YMIDI_AddPort can have the right version
  // and still not be a block from calloc.
  std::free(info);
  return kYMIDINoError;
}

int32_t YMIDI_AddPort(YMIDI_PORT_INFO* info) {
  return guarded([&] { return Manager::instance().AddPort(info); });
}

int32_t YMIDI_RemovePort(const YMIDI_PORT_INFO* info) {
  return guarded([&] { return Manager::instance().RemovePort(info); });
}

int32_t YMIDI_Connect(const YMIDI_PORT_INFO* info, int32_t type, uint32_t* handle) {
  return guarded([&] { return Manager::instance().Connect(info, type, handle); });
}

int32_t YMIDI_Disconnect(uint32_t handle, int32_t type) {
  return guarded([&] { return Manager::instance().Disconnect(handle, type); });
}

int32_t YMIDI_SendShort(uint32_t handle, uint32_t shortMessage) {
  return guarded([&] { return Manager::instance().SendShort(handle, shortMessage); });
}

int32_t YMIDI_SendLong(uint32_t handle, const uint8_t* data, int32_t length) {
  return guarded([&] { return Manager::instance().SendLong(handle, data, length); });
}

// Blocks until the port's receive returns; YMIDI_Receive_NB is the form that does not wait.
int32_t YMIDI_Receive(uint32_t handle, YMIDI_MESSAGE* message) {
  return guarded([&] { return Manager::instance().Receive(handle, message, true); });
}

int32_t YMIDI_Receive_NB(uint32_t handle, YMIDI_MESSAGE* message) {
  return guarded([&] { return Manager::instance().Receive(handle, message, false); });
}

int32_t YMIDI_GetDroppedData(uint32_t handle, uint64_t* packets, uint64_t* bytes) {
  return guarded([&] { return Manager::instance().GetDroppedData(handle, packets, bytes); });
}

int32_t YMIDI_GetShortMessageLength(uint8_t status) { return ShortMidiMessageLength(status); }

const char* errorDescription(int32_t code) {
  // Indexed by the result code, so the order must follow the codes' values, and the null entry at
  // 17 keeps the text for 18 in its place.
  static const char* const kTexts[] = {
      "No error",
      "invalid parameter",
      "already exists",
      "port does not exist",
      "still connected",
      "invalid handle",
      "not open for output",
      "not open for input",
      "not enough system resources",
      "unknown IO error",
      "no more data",
      "already connected",
      "not connected",
      "error connecting to virtual MIDI bus",
      "error installing virtual MIDI bus",
      "error removing virtual MIDI bus",
      "internal error connecting to virtual MIDI port: input buffer too small",
      nullptr,
      "virtual MIDI driver version mismatch",
  };
  // Results can be the library's own codes or statuses of the MIDI service. Negative codes and
  // those from 19 up are looked up as the latter; 17 gives null, so callers must test the result.
  if (code >= 0 && code < static_cast<int32_t>(std::size(kTexts))) return kTexts[code];
  return sys::MIDIStatusText(code);
}

void YMIDI_DebugOutWinMsg(int32_t code) {
  const char* text = errorDescription(code);
  // Printing a null text with %s is undefined, hence the substitute.
  std::printf("YMIDI(%d): %s\n", code, text != nullptr ? text : "unknown error");
}

}  // namespace ymidilib
