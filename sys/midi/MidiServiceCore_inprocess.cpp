/*
 * Plays a whole MIDI system inside the process: clients, ports, virtual endpoints and simulated
 * devices live in maps under one mutex, mu_. Sending and receiving copy the packets into a queue,
 * and one receive thread takes them in order, looks up the target at that moment and calls its
 * read proc or logs the packets. A second thread calls the clients' notify procs. Both threads
 * start with the first item for them. Removing an object purges its queued items, and the dispose
 * calls then wait for callbacks already running. Private helpers expect the caller to hold mu_.
 */
#include "sys/midi/MidiServiceCore_inprocess.h"

#include <algorithm>

#include "sys/MacRoman.h"

namespace sys::inprocess {
namespace {

// Stops the service's threads when the process ends.
class ShutdownAtExit {
 public:
  explicit ShutdownAtExit(MidiServiceCore& core) : core_(core) {}
  ~ShutdownAtExit() { core_.shutDown(); }

 private:
  MidiServiceCore& core_;
};

// Appends copies of the packets with their time stamps, so the log stays valid after the delivered
// list is freed.
void Record(std::vector<TimedPacket>& log, const MIDIPacketList& list) {
  const MIDIPacket* packet = list.first();
  for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
    log.push_back({packet->timeStamp, {packet->data(), packet->data() + packet->length}});
  }
}

std::shared_ptr<const MIDIPacketListBuffer> CopyOf(const MIDIPacketList& list) {
  return std::make_shared<const MIDIPacketListBuffer>(MIDIPacketListBuffer::CopyOf(list));
}

// The sysex data as one list of packets of at most 65,535 bytes; null for
// no data.
std::shared_ptr<const MIDIPacketListBuffer> SysexList(const uint8_t* data, uint32_t bytes) {
  // No data gives null instead of an empty list; sendSysex still queues such a request, so that it
  // gets completed.
  if (bytes == 0) return nullptr;
  // For example, 150,000 bytes give full = 2 (131,070 bytes) and rest = 18,930, thus three
  // packets. For an exact multiple rest is 0, and the loop below adds no packet for it.
  const std::size_t full = bytes / kMIDIPacketMaxLength;
  const std::size_t rest = bytes % kMIDIPacketMaxLength;
  auto buffer = std::make_shared<MIDIPacketListBuffer>(
      sizeof(MIDIPacketList) + full * MIDIPacketSpace(kMIDIPacketMaxLength) +
      MIDIPacketSpace(rest));
  // One time stamp serves all the pieces, since they belong to one message.
  const uint64_t now = AudioGetCurrentHostTime();
  MIDIPacket* packet = MIDIPacketListInit(buffer->list());
  for (uint32_t done = 0; done < bytes;) {
    const std::size_t length = std::min<std::size_t>(kMIDIPacketMaxLength, bytes - done);
    packet = MIDIPacketListAdd(buffer->list(), buffer->size(), packet, now, length, data + done);
    done += static_cast<uint32_t>(length);
  }
  return buffer;
}

}  // namespace

std::u32string FromMacRoman(std::string_view bytes) {
  std::u32string text;
  // The cast matters where char is signed: byte 0x8E would otherwise arrive as -114 instead of
  // 142. One byte gives one code point, so the length is unchanged.
  for (char byte : bytes) text.push_back(MacRomanToUnicode(static_cast<unsigned char>(byte)));
  return text;
}

MidiServiceCore& MidiServiceCore::instance() {
  // The core is allocated and never deleted, so objects destroyed at process exit can still call
  // it. The guard below therefore stops the threads in place of a destructor.
  static MidiServiceCore* const core = new MidiServiceCore;
  static ShutdownAtExit guard(*core);
  return *core;
}

// Hands out a failure set by failNext and forgets it, so it strikes one call. The next call for
// the same operation gets nullopt unless failNext runs again.
std::optional<MIDIStatus> MidiServiceCore::takeFailure(MidiOperation operation) {
  YMutexLock lock(mu_);
  auto it = failures_.find(operation);
  if (it == failures_.end()) return std::nullopt;
  const MIDIStatus status = it->second;
  failures_.erase(it);
  return status;
}

void MidiServiceCore::failNext(MidiOperation operation, MIDIStatus status) {
  YMutexLock lock(mu_);
  // One status is held per operation: setting it again before it is taken replaces the earlier
  // one, while other operations keep theirs.
  failures_[operation] = status;
}

// ---- clients ---------------------------------------------------------------

MIDIStatus MidiServiceCore::createClient(std::u32string name, MIDINotifyProc proc, void* refCon,
                                         MIDIClientRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mu_);
  const ObjectId id = newRef();
  clients_.emplace(id, Client{std::move(name), proc, refCon});
  *out = id;
  return kMidiOk;
}

MIDIStatus MidiServiceCore::disposeClient(MIDIClientRef client) {
  YMutexLock lock(mu_);
  // The client goes first, so the removal notices posted below for its endpoints reach the other
  // clients but not this one.
  if (clients_.erase(client) == 0) return kMidiInvalidClient;
  std::erase_if(notices_, [&](const Notice& n) { return n.client == client; });
  // The ids are collected before anything is removed, because removePort and removeEndpoint erase
  // from the very maps these loops walk.
  std::vector<ObjectId> ports, endpoints;
  for (const auto& [id, port] : ports_) {
    if (port.client == client) ports.push_back(id);
  }
  for (const auto& [id, endpoint] : endpoints_) {
    if (endpoint.client == client) endpoints.push_back(id);
  }
  for (ObjectId port : ports) removePort(port);
  for (ObjectId id : endpoints) {
    // Read before the removal, which erases the entry; the notice still needs the kind.
    const bool source = endpoints_.at(id).source;
    removeEndpoint(id);
    postNotice(kMidiNoticeObjectRemoved, id,
               source ? MidiObjectType::kSource : MidiObjectType::kDestination);
  }
  // Purging covers what is queued, but a callback may already be under way. Waiting for both kinds
  // of call lets the caller free what its refCons point to once this returns.
  reads_.waitUntilNone(mu_, [&](const Running& r) { return r.client == client; });
  noticeCalls_.waitUntilNone(mu_, [&](ObjectId running) { return running == client; });
  return kMidiOk;
}

// ---- the object tree -------------------------------------------------------

uint32_t MidiServiceCore::endpointCount(bool sources) {
  YMutexLock lock(mu_);
  return static_cast<uint32_t>((sources ? sources_ : destinations_).size());
}

MIDIEndpointRef MidiServiceCore::endpointAt(bool sources, uint32_t index) {
  YMutexLock lock(mu_);
  const auto& list = sources ? sources_ : destinations_;
  // The list can shrink between endpointCount and this call, since each takes the lock separately;
  // an index past the end gives 0.
  return index < list.size() ? list[index] : 0;
}

MIDIStatus MidiServiceCore::entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mu_);
  auto it = endpoints_.find(endpoint);
  if (it == endpoints_.end()) return kMidiInvalidEndpoint;
  // Entity 0 marks a virtual endpoint, which a client owns and which sits in no device.
  if (it->second.entity == 0) return kMidiObjectNotFound;
  *out = it->second.entity;
  return kMidiOk;
}

MIDIStatus MidiServiceCore::deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mu_);
  auto it = entities_.find(entity);
  if (it == entities_.end()) return kMidiObjectNotFound;
  *out = it->second.device;
  return kMidiOk;
}

// Finds the next free unique ID. 0 and -1 are never given out, and `reserved` holds IDs that a
// device being added has claimed but that are not in the tree yet. With the counter at 5, 5
// reserved and 6 in use, the result is 7 and the counter moves to 8. As the counter moves on, IDs
// picked for one device differ before any of them is stored.
int32_t MidiServiceCore::newUniqueId(const std::set<int32_t>& reserved) {
  for (;;) {
    const int32_t id = nextUniqueId_++;
    if (id != 0 && id != -1 && !reserved.contains(id) && !tree().uniqueIdInUse(id, 0)) return id;
  }
}

// ---- properties ------------------------------------------------------------

MIDIStatus MidiServiceCore::getString(MIDIObjectRef object, MidiProperty key, std::u32string* out) {
  YMutexLock lock(mu_);
  return tree().getString(object, key, out);
}

MIDIStatus MidiServiceCore::getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out) {
  YMutexLock lock(mu_);
  return tree().getInteger(object, key, out);
}

MIDIStatus MidiServiceCore::setString(MIDIObjectRef object, MidiProperty key,
                                      std::u32string value) {
  YMutexLock lock(mu_);
  return tree().setString(object, key, std::move(value));
}

MIDIStatus MidiServiceCore::setInteger(MIDIObjectRef object, MidiProperty key, int32_t value) {
  YMutexLock lock(mu_);
  return tree().setInteger(object, key, value);
}

// ---- ports -----------------------------------------------------------------

MIDIStatus MidiServiceCore::createPort(MIDIClientRef client, std::u32string name, bool input,
                                       MIDIReadProc readProc, void* refCon, MIDIPortRef* out) {
  // An input port needs a read proc to receive anything; an output port is created without that
  // check.
  if (out == nullptr || (input && readProc == nullptr)) return kMidiBadParameter;
  YMutexLock lock(mu_);
  if (!clients_.contains(client)) return kMidiInvalidClient;
  const ObjectId id = newRef();
  ports_.emplace(id, Port{client, input, false, std::move(name), readProc, refCon});
  *out = id;
  return kMidiOk;
}

// Finds the connection of a port and source, or null. The pointer leads into connections_, so use
// it before that list changes and while mu_ is held.
const MidiServiceCore::Connection* MidiServiceCore::findConnection(ObjectId port,
                                                                   ObjectId source) const {
  auto it = std::find_if(connections_.begin(), connections_.end(),
                         [&](const Connection& c) { return c.port == port && c.source == source; });
  return it == connections_.end() ? nullptr : &*it;
}

MIDIStatus MidiServiceCore::connect(MIDIPortRef port, MIDIEndpointRef source,
                                    void* connectionRefCon) {
  YMutexLock lock(mu_);
  auto p = ports_.find(port);
  if (p == ports_.end() || !p->second.input) return kMidiInvalidPort;
  auto e = endpoints_.find(source);
  if (e == endpoints_.end()) return kMidiInvalidEndpoint;
  if (!e->second.source) return kMidiWrongEndpointType;
  // A port and source are connected at most once. Connecting them again just replaces the refCon,
  // and packets already queued get the new one too, because resolve reads it at delivery.
  for (Connection& c : connections_) {
    if (c.port == port && c.source == source) {
      c.refCon = connectionRefCon;
      return kMidiOk;
    }
  }
  connections_.push_back({port, source, connectionRefCon});
  return kMidiOk;
}

MIDIStatus MidiServiceCore::disconnect(MIDIPortRef port, MIDIEndpointRef source) {
  YMutexLock lock(mu_);
  auto p = ports_.find(port);
  if (p == ports_.end() || !p->second.input) return kMidiInvalidPort;
  if (!endpoints_.contains(source)) return kMidiInvalidEndpoint;
  const auto removed = std::erase_if(
      connections_, [&](const Connection& c) { return c.port == port && c.source == source; });
  if (removed == 0) return kMidiNoConnection;
  // Without this purge, packets queued before the disconnect would reach the port if it were
  // connected to the same source again before their turn.
  purgeDeliveries([&](const Delivery& d) {
    return d.kind == DeliveryKind::kToPort && d.target == port && d.source == source;
  });
  reads_.waitUntilNone(mu_, [&](const Running& r) { return r.port == port && r.source == source; });
  return kMidiOk;
}

MIDIStatus MidiServiceCore::disposePort(MIDIPortRef port) {
  YMutexLock lock(mu_);
  if (!ports_.contains(port)) return kMidiInvalidPort;
  removePort(port);
  reads_.waitUntilNone(mu_, [&](const Running& r) { return r.port == port; });
  return kMidiOk;
}

MIDIStatus MidiServiceCore::checkInputPort(MIDIPortRef port) {
  YMutexLock lock(mu_);
  auto it = ports_.find(port);
  // A listener is stored as an input port but has no read proc and belongs to no client, so it
  // does not count as one here.
  return it != ports_.end() && it->second.input && !it->second.listener ? kMidiOk
                                                                        : kMidiInvalidPort;
}

// Takes the port out together with its connections and queued packets. It does not wait for a
// running read proc: disposePort and disposeClient do that afterwards.
void MidiServiceCore::removePort(ObjectId port) {
  std::erase_if(connections_, [&](const Connection& c) { return c.port == port; });
  purgeDeliveries(
      [&](const Delivery& d) { return d.kind == DeliveryKind::kToPort && d.target == port; });
  ports_.erase(port);
}

// ---- sending ---------------------------------------------------------------

MIDIStatus MidiServiceCore::checkDestination(ObjectId destination) const {
  auto it = endpoints_.find(destination);
  if (it == endpoints_.end()) return kMidiInvalidEndpoint;
  return it->second.source ? kMidiWrongEndpointType : kMidiOk;
}

MIDIStatus MidiServiceCore::send(MIDIPortRef port, MIDIEndpointRef destination,
                                 const MIDIPacketList* list) {
  {
    // The inner scope releases the lock before queueToDestination takes it itself. The delivery
    // does not name the port, so disposing of the port later leaves packets already sent in the
    // queue.
    YMutexLock lock(mu_);
    auto p = ports_.find(port);
    if (p == ports_.end() || p->second.input) return kMidiInvalidPort;
  }
  return queueToDestination(destination, list, true);
}

MIDIStatus MidiServiceCore::prepareDestination(MIDIPortRef port, MIDIEndpointRef destination) {
  YMutexLock lock(mu_);
  auto p = ports_.find(port);
  if (p == ports_.end() || p->second.input) return kMidiInvalidPort;
  // Makes the same checks as send, without queueing: this back end has nothing to set up for a
  // destination.
  return checkDestination(destination);
}

MIDIStatus MidiServiceCore::sendAsOtherProgram(MIDIEndpointRef destination,
                                               const MIDIPacketList* list) {
  return queueToDestination(destination, list, false);
}

MIDIStatus MidiServiceCore::queueToDestination(MIDIEndpointRef destination,
                                               const MIDIPacketList* list, bool ours) {
  if (list == nullptr) return kMidiBadParameter;
  // Copied before taking the lock: a list may be long.
  auto copy = list->numPackets > 0 ? CopyOf(*list) : nullptr;
  YMutexLock lock(mu_);
  if (const MIDIStatus status = checkDestination(destination); status != kMidiOk) return status;
  // An empty list has its destination checked like any other but puts nothing in the queue.
  if (copy) enqueue({DeliveryKind::kToDestination, destination, 0, std::move(copy), ours});
  return kMidiOk;
}

// Queues the data with its request, whose `complete` flag the receive thread sets when it is done.
// The request must stay alive until then, since the queue holds only a pointer to it. The data
// itself is copied here. When the call fails, the flag is left as it was.
MIDIStatus MidiServiceCore::sendSysex(MIDISysexSendRequest* request) {
  if (request == nullptr || (request->data == nullptr && request->bytesToSend > 0)) {
    return kMidiBadParameter;
  }
  auto data = SysexList(request->data, request->bytesToSend);
  YMutexLock lock(mu_);
  if (const MIDIStatus status = checkDestination(request->destination); status != kMidiOk) {
    return status;
  }
  // Cleared before the delivery is queued; afterwards it could wipe out the completion that the
  // receive thread reports.
  request->complete.store(false);
  // Not marked as ours, so flush passes over it; a purged request would never be completed.
  enqueue({DeliveryKind::kSysex, request->destination, 0, std::move(data), false, request,
           request->completionProc});
  return kMidiOk;
}

MIDIStatus MidiServiceCore::flush(MIDIEndpointRef endpoint) {
  YMutexLock lock(mu_);
  if (endpoint != 0 && !endpoints_.contains(endpoint)) return kMidiInvalidEndpoint;
  purgeDeliveries([&](const Delivery& d) {
    if (!d.ours) return false;
    // Endpoint 0 drops the program's sends to every destination but keeps packets its sources have
    // on the way to ports. A given endpoint matches as target of a send or as source of received
    // packets.
    if (endpoint == 0) return d.kind == DeliveryKind::kToDestination;
    return d.kind == DeliveryKind::kToDestination ? d.target == endpoint : d.source == endpoint;
  });
  return kMidiOk;
}

// ---- virtual endpoints -----------------------------------------------------

MIDIStatus MidiServiceCore::createVirtual(MIDIClientRef client, std::u32string name, bool source,
                                          MIDIReadProc readProc, void* refCon,
                                          MIDIEndpointRef* out) {
  // A destination needs a read proc, because that is where its packets go. A source has no use for
  // one, and any given is not stored.
  if (out == nullptr || (!source && readProc == nullptr)) return kMidiBadParameter;
  YMutexLock lock(mu_);
  if (!clients_.contains(client)) return kMidiInvalidClient;
  const ObjectId id = newRef();
  Properties properties;
  properties.name = std::move(name);
  properties.uniqueId = newUniqueId({});
  endpoints_.emplace(id, Endpoint{source, 0, client, source ? nullptr : readProc,
                                  source ? nullptr : refCon, std::move(properties)});
  (source ? sources_ : destinations_).push_back(id);
  // The notice cannot overtake the result: the notice thread needs mu_ to take it, and `out` is
  // filled before the lock is released.
  postNotice(kMidiNoticeObjectAdded, id,
             source ? MidiObjectType::kSource : MidiObjectType::kDestination);
  *out = id;
  return kMidiOk;
}

MIDIStatus MidiServiceCore::received(MIDIEndpointRef source, const MIDIPacketList* list,
                                     bool ours) {
  if (list == nullptr) return kMidiBadParameter;
  auto copy = list->numPackets > 0 ? CopyOf(*list) : nullptr;
  YMutexLock lock(mu_);
  auto it = endpoints_.find(source);
  // The program may send only from virtual sources; those of devices are open to the test control,
  // which passes false for `ours`.
  if (it == endpoints_.end() || (ours && it->second.entity != 0)) {
    return kMidiInvalidEndpoint;
  }
  if (!it->second.source) return kMidiWrongEndpointType;
  if (!copy) return kMidiOk;
  // Each connection gets its own delivery, but they share one copy of the packets. A source
  // without connections drops them.
  for (const Connection& c : connections_) {
    if (c.source == source) enqueue({DeliveryKind::kToPort, c.port, source, copy, ours});
  }
  return kMidiOk;
}

MIDIStatus MidiServiceCore::disposeEndpoint(MIDIEndpointRef endpoint) {
  YMutexLock lock(mu_);
  auto it = endpoints_.find(endpoint);
  // Endpoints of a device go with removeDevice, not one by one.
  if (it == endpoints_.end() || it->second.entity != 0) return kMidiInvalidEndpoint;
  const bool source = it->second.source;
  removeEndpoint(endpoint);
  postNotice(kMidiNoticeObjectRemoved, endpoint,
             source ? MidiObjectType::kSource : MidiObjectType::kDestination);
  reads_.waitUntilNone(mu_, [&](const Running& r) { return r.destination == endpoint; });
  return kMidiOk;
}

// Takes an endpoint out of its list, connections, queue and map. It must exist, and the caller
// posts the notice: one per virtual endpoint, but a single one for a whole device. Later endpoints
// move down one index. The log of packets sent to it stays readable through sentTo.
void MidiServiceCore::removeEndpoint(ObjectId endpoint) {
  const bool source = endpoints_.at(endpoint).source;
  std::erase(source ? sources_ : destinations_, endpoint);
  if (source)
    std::erase_if(connections_, [&](const Connection& c) { return c.source == endpoint; });
  purgeDeliveries([&](const Delivery& d) {
    // Queued sysex stays: deliver then finds no target, yet still completes the request its sender
    // may be waiting for.
    return d.kind != DeliveryKind::kSysex && (d.target == endpoint || d.source == endpoint);
  });
  endpoints_.erase(endpoint);
}

// ---- simulated devices -----------------------------------------------------

testing::AddedDevice MidiServiceCore::addDevice(const testing::SimulatedDevice& wanted) {
  YMutexLock lock(mu_);
  std::set<int32_t> given;
  // Accepts 0, which asks for a generated ID, or an ID that is new both in this device and in the
  // tree. If device and source both ask for 7, the second insert fails and the whole device is
  // refused.
  auto give = [&](int32_t id) Y_REQUIRES(mu_) {
    return id == 0 || (given.insert(id).second && !tree().uniqueIdInUse(id, 0));
  };
  bool valid = give(wanted.uniqueId);
  for (const auto& entity : wanted.entities) {
    valid = give(entity.uniqueId) && valid;
    for (const auto& e : entity.sources) valid = give(e.uniqueId) && valid;
    for (const auto& e : entity.destinations) valid = give(e.uniqueId) && valid;
  }
  // Everything is checked before the first object is made, so a refused device leaves no trace;
  // the result is then empty.
  if (!valid) return {};

  auto properties = [&](const std::string& name, int32_t uniqueId) Y_REQUIRES(mu_) {
    Properties p;
    if (!name.empty()) p.name = FromMacRoman(name);
    // Passing `given` keeps a generated ID off one that a later part of the device asks for.
    p.uniqueId = uniqueId != 0 ? uniqueId : newUniqueId(given);
    return p;
  };
  testing::AddedDevice added;
  added.device = newRef();
  Device device{{}, properties(wanted.name, wanted.uniqueId)};
  if (!wanted.model.empty()) device.properties.model = FromMacRoman(wanted.model);
  if (!wanted.manufacturer.empty()) {
    device.properties.manufacturer = FromMacRoman(wanted.manufacturer);
  }
  // Zero or less leaves the default speed in place.
  if (wanted.maxSysExSpeed > 0) device.properties.maxSysExSpeed = wanted.maxSysExSpeed;
  for (const auto& entitySpec : wanted.entities) {
    const ObjectId entityId = newRef();
    Entity entity{added.device, {}, properties(entitySpec.name, entitySpec.uniqueId)};
    auto addEndpoints = [&](const std::vector<testing::SimulatedEndpoint>& endpoints,
                            bool source) Y_REQUIRES(mu_) {
      for (const auto& endpointSpec : endpoints) {
        const ObjectId id = newRef();
        // Client 0 and a null read proc mark a device endpoint: packets sent to it are logged in
        // sentTo_ instead of calling anyone.
        endpoints_.emplace(id, Endpoint{source, entityId, 0, nullptr, nullptr,
                                        properties(endpointSpec.name, endpointSpec.uniqueId)});
        entity.endpoints.push_back(id);
        (source ? sources_ : destinations_).push_back(id);
        (source ? added.sources : added.destinations).push_back(id);
      }
    };
    addEndpoints(entitySpec.sources, true);
    addEndpoints(entitySpec.destinations, false);
    entities_.emplace(entityId, std::move(entity));
    device.entities.push_back(entityId);
    added.entities.push_back(entityId);
  }
  devices_.emplace(added.device, std::move(device));
  // One notice covers the device with its entities and endpoints. The lock has been held
  // throughout, so nobody sees the device half built.
  postNotice(kMidiNoticeObjectAdded, added.device, MidiObjectType::kDevice);
  return added;
}

MIDIStatus MidiServiceCore::removeDevice(MIDIDeviceRef device) {
  YMutexLock lock(mu_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return kMidiObjectNotFound;
  for (ObjectId entity : it->second.entities) {
    for (ObjectId endpoint : entities_.at(entity).endpoints) removeEndpoint(endpoint);
    entities_.erase(entity);
  }
  devices_.erase(it);
  postNotice(kMidiNoticeObjectRemoved, device, MidiObjectType::kDevice);
  return kMidiOk;
}

std::vector<TimedPacket> MidiServiceCore::sentTo(MIDIEndpointRef destination) {
  YMutexLock lock(mu_);
  auto it = sentTo_.find(destination);
  // Returns a copy, as the receive thread may append to the log at any time. Packets still queued
  // are missing from it; waitUntilIdle first makes it complete.
  return it == sentTo_.end() ? std::vector<TimedPacket>{} : it->second;
}

void MidiServiceCore::forgetSentTo(MIDIEndpointRef destination) {
  YMutexLock lock(mu_);
  sentTo_.erase(destination);
}

testing::ListenerRef MidiServiceCore::listen(MIDIEndpointRef source) {
  YMutexLock lock(mu_);
  auto it = endpoints_.find(source);
  if (it == endpoints_.end() || !it->second.source) return 0;
  const ObjectId port = newRef();
  // A listener is an input port of client 0 without a read proc. Being connected like any other
  // port, it gets its packets through received, and resolve logs them in heard_.
  ports_.emplace(port, Port{0, true, true, U"listener", nullptr, nullptr});
  connections_.push_back({port, source, nullptr});
  heard_.try_emplace(port);
  return port;
}

std::vector<TimedPacket> MidiServiceCore::heardBy(testing::ListenerRef listener) {
  YMutexLock lock(mu_);
  auto it = heard_.find(listener);
  return it == heard_.end() ? std::vector<TimedPacket>{} : it->second;
}

void MidiServiceCore::stopListening(testing::ListenerRef listener) {
  YMutexLock lock(mu_);
  auto it = ports_.find(listener);
  // The reference of an ordinary port is ignored, so this cannot remove a client's port.
  if (it == ports_.end() || !it->second.listener) return;
  removePort(listener);
  heard_.erase(listener);
}

// ---- queues, waiting and the two threads -----------------------------------

template <class Pred>
void MidiServiceCore::purgeDeliveries(Pred pred) {
  // Emptying the queue here can make the service idle without the receive thread finishing
  // anything, so waiters have to be woken from here or they would sleep until their timeout.
  if (std::erase_if(deliveries_, pred) > 0 && idle()) doneCv_.notify_all();
}

bool MidiServiceCore::onServiceThread() const {
  const auto self = std::this_thread::get_id();
  return self == receiveThreadId_ || self == noticeThreadId_;
}

bool MidiServiceCore::idle() const {
  // The busy flags are needed because an item leaves its queue before its callback runs: empty
  // queues alone do not mean the work is done.
  return deliveries_.empty() && !receiveBusy_ && notices_.empty() && !noticeBusy_;
}

void MidiServiceCore::postNotice(int32_t messageId, ObjectId child, MidiObjectType childType) {
  const MIDINotification notification{messageId, 0, MidiObjectType::kNone, child, childType};
  bool posted = false;
  for (const auto& [id, client] : clients_) {
    // A client without a notify proc gets no entry, and if nobody listens the notice thread is not
    // even started.
    if (client.notify == nullptr) continue;
    notices_.push_back({id, notification});
    posted = true;
  }
  if (!posted) return;
  if (!noticeThread_.joinable() && !stopping_ && !shutDown_) {
    noticeThread_ = std::thread([this] { noticeLoop(); });
    noticeThreadId_ = noticeThread_.get_id();
  }
  noticeCv_.notify_one();
}

// Adds to the single queue that ports, destinations and sysex share, so deliveries run in the
// order they were queued. The first one starts the thread, as does the first after a reset. While
// the threads are stopping, or after shutDown, items just stay in the queue.
void MidiServiceCore::enqueue(Delivery delivery) {
  deliveries_.push_back(std::move(delivery));
  if (!receiveThread_.joinable() && !stopping_ && !shutDown_) {
    receiveThread_ = std::thread([this] { receiveLoop(); });
    receiveThreadId_ = receiveThread_.get_id();
  }
  receiveCv_.notify_one();
}

void MidiServiceCore::receiveLoop() {
  YMutexLock lock(mu_);
  for (;;) {
    while (!stopping_ && deliveries_.empty()) receiveCv_.wait(lock);
    // Stopping wins over remaining work: what is still queued stays there for reset to deal with.
    if (stopping_) return;
    const Delivery delivery = std::move(deliveries_.front());
    deliveries_.pop_front();
    // Set before deliver, which gives up the lock for completion procs, so that waitUntilIdle does
    // not take the emptied queue for the end. Time stamps are passed along but do not delay the
    // delivery.
    receiveBusy_ = true;
    deliver(delivery);
    receiveBusy_ = false;
    doneCv_.notify_all();
  }
}

// Decides at delivery time who gets the packets, so objects removed since queueing are simply
// missed. Logging for listeners and device destinations happens here; an empty Target then means
// there is nobody to call. The procs and refCons are returned as copies, so the call does not
// depend on the map entries.
MidiServiceCore::Target MidiServiceCore::resolve(const Delivery& delivery) {
  if (!delivery.list) return {};
  const MIDIPacketList& list = *delivery.list->list();
  if (delivery.kind == DeliveryKind::kToPort) {
    auto port = ports_.find(delivery.target);
    const Connection* connection = findConnection(delivery.target, delivery.source);
    if (port == ports_.end() || connection == nullptr) return {};
    if (port->second.listener) {
      Record(heard_[delivery.target], list);
      return {};
    }
    return {port->second.read,
            port->second.refCon,
            connection->refCon,
            {port->second.client, delivery.target, 0, delivery.source}};
  }
  auto endpoint = endpoints_.find(delivery.target);
  if (endpoint == endpoints_.end() || endpoint->second.source) return {};
  if (endpoint->second.read != nullptr) {
    return {endpoint->second.read,
            endpoint->second.refCon,
            nullptr,
            {endpoint->second.client, 0, delivery.target, 0}};
  }
  Record(sentTo_[delivery.target], list);  // a device destination transmits it
  return {};
}

void MidiServiceCore::deliver(const Delivery& delivery) {
  const Target target = resolve(delivery);
  if (target.read != nullptr) {
    // Running the proc through reads_ records its client, port, destination and source while it
    // runs, which is what the dispose and disconnect calls wait on.
    reads_.run(mu_, target.running,
               [&] { target.read(delivery.list->list(), target.refCon, target.connectionRefCon); });
  }
  if (delivery.request != nullptr) {
    // A completion proc may call the service again, so it runs without the lock. The flag is set
    // first, so the proc finds the request complete. This also happens when the destination is
    // gone or there was no data.
    mu_.unlock();
    delivery.request->complete.store(true);
    if (delivery.completion != nullptr) delivery.completion(delivery.request);
    mu_.lock();
  }
}

void MidiServiceCore::noticeLoop() {
  YMutexLock lock(mu_);
  for (;;) {
    while (!stopping_ && notices_.empty()) noticeCv_.wait(lock);
    if (stopping_) return;
    const Notice notice = notices_.front();
    notices_.pop_front();
    auto client = clients_.find(notice.client);
    if (client != clients_.end() && client->second.notify != nullptr) {
      // Copied while the lock is held, because the client's entry may be erased during the call.
      const MIDINotifyProc proc = client->second.notify;
      void* const refCon = client->second.refCon;
      noticeBusy_ = true;
      noticeCalls_.run(mu_, notice.client, [&] { proc(notice.notification, refCon); });
      noticeBusy_ = false;
    }
    doneCv_.notify_all();
  }
}

// Ends both threads and leaves the core able to start new ones, unless shutDown_ is set. Callbacks
// under way are finished first, except one that this is called from.
void MidiServiceCore::stopThreads() {
  std::thread receive, notice;
  {
    YMutexLock lock(mu_);
    stopping_ = true;
    // Moving the threads out lets the joins below run without mu_, which the loops need in order
    // to see stopping_ and return. It also leaves the members not joinable, so a later item starts
    // a fresh thread.
    receive = std::move(receiveThread_);
    notice = std::move(noticeThread_);
  }
  receiveCv_.notify_all();
  noticeCv_.notify_all();
  for (std::thread* thread : {&receive, &notice}) {
    if (!thread->joinable()) continue;
    // The process may end from inside a callback: that thread cannot join itself.
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
  YMutexLock lock(mu_);
  stopping_ = false;
  receiveThreadId_ = {};
  noticeThreadId_ = {};
}

bool MidiServiceCore::waitUntilIdle(std::chrono::milliseconds timeout) {
  YMutexLock lock(mu_);
  // A callback that waited here would wait for its own end, so it gets false at once.
  if (onServiceThread()) return false;
  // The deadline is fixed once, so wake-ups for single items do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!idle()) {
    if (doneCv_.wait_until(lock, deadline) == std::cv_status::timeout) return idle();
  }
  return true;
}

bool MidiServiceCore::reset() {
  {
    YMutexLock lock(mu_);
    // reset has to join both threads, which a callback running on one of them cannot do; nothing
    // is changed in that case.
    if (onServiceThread()) return false;
  }
  stopThreads();
  YMutexLock lock(mu_);
  // Sysex senders may be waiting for their requests: complete them.
  std::vector<Delivery> sysex;
  for (Delivery& d : deliveries_) {
    if (d.kind == DeliveryKind::kSysex) sysex.push_back(std::move(d));
  }
  // Clients are dropped without removal notices. nextUniqueId_ is not set back, so generated
  // unique IDs continue from where they were.
  clients_.clear();
  ports_.clear();
  endpoints_.clear();
  entities_.clear();
  devices_.clear();
  sources_.clear();
  destinations_.clear();
  connections_.clear();
  deliveries_.clear();
  notices_.clear();
  sentTo_.clear();
  heard_.clear();
  failures_.clear();
  // The completion procs may call the service, which by now is empty and can be used again.
  lock.unlock();
  for (const Delivery& d : sysex) {
    d.request->complete.store(true);
    if (d.completion != nullptr) d.completion(d.request);
  }
  return true;
}

void MidiServiceCore::shutDown() {
  {
    YMutexLock lock(mu_);
    // Set before the threads stop and never cleared, so a call made later during process exit can
    // still queue items but starts no new thread.
    shutDown_ = true;
  }
  stopThreads();
}

}  // namespace sys::inprocess
