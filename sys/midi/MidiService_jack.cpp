// The JACK back end's operations on its object tables (sys/midi/MidiServiceJack.h).
#include <algorithm>
#include <thread>

#include "sys/Utf8.h"
#include "sys/midi/MidiObjectProperties.h"
#include "sys/midi/MidiServiceJack.h"

namespace sys::backend {
namespace {

// Room for what arrives between two turns of the receive thread.
constexpr std::size_t kIncomingBytes = 256 * 1024;

// Spreads a JACK UUID over 32 bits (the SplitMix64 finaliser), so that the
// small neighbouring numbers JACK gives its clients and ports make unique ids
// far apart.
uint32_t mix(uint64_t value) {
  // Each xor-shift and each multiplication by an odd constant is reversible in 64 bits, so
  // different inputs stay different up to the last line. Only the final fold to 32 bits can make
  // two inputs meet, which is why uniqueIdFrom() still checks for ids in use. Zero maps to zero.
  value ^= value >> 30;
  value *= 0xBF58476D1CE4E5B9ull;
  value ^= value >> 27;
  value *= 0x94D049BB133111EBull;
  value ^= value >> 31;
  return static_cast<uint32_t>(value ^ (value >> 32));
}

MidiObjectType endpointType(bool source) {
  return source ? MidiObjectType::kSource : MidiObjectType::kDestination;
}

// Stops the back end's threads and closes its JACK client when the process ends.
class ShutdownAtExit {
 public:
  explicit ShutdownAtExit(JackMidiService& service) : service_(service) {}
  // Only shuts the service down and does not delete it, so references to the object held elsewhere
  // stay valid during process exit.
  ~ShutdownAtExit() { service_.shutDown(); }

 private:
  JackMidiService& service_;
};

}  // namespace

MidiServiceBackend* ConnectJackMidiService(bool required, bool* answered) {
  JackMidiService* service = JackMidiService::Connect(required, answered);
  if (service == nullptr) return nullptr;
  // Reached only once a service exists, so an optional connection that failed leaves nothing to
  // shut down at exit. Being a function static, the guard is built once and stays bound to the
  // first service.
  static ShutdownAtExit guard(*service);
  return service;
}

JackMidiService::JackMidiService()
    : incoming_(kIncomingBytes), samePeriod_(SamePeriodSwitchedOn()) {
  // The semaphore is private to the process and starts at zero, so a first wait on it blocks until
  // something has been posted.
  sem_init(&wake_, 0, 0);
}

// Tells the caller through answered whether the server was reached, and decides separately whether
// to keep the service. With required set, a failed open still yields a running service, whose
// operations then report the server's state through serverStatus(). Without it, the service is
// deleted before any thread starts and the result is null.
JackMidiService* JackMidiService::Connect(bool required, bool* answered) {
  auto* service = new JackMidiService;
  const bool opened = service->open();
  if (answered != nullptr) *answered = opened;
  if (!opened && !required) {
    delete service;
    return nullptr;
  }
  service->startThreads();
  return service;
}

JackMidiService::~JackMidiService() { sem_destroy(&wake_); }

// Turns the connection state into the status that operations needing JACK return: one error for a
// server never reached, another for one that was lost. The state is a single load without a lock
// and can change right after, so callers still have to handle a failing JACK call.
MIDIStatus JackMidiService::serverStatus() const {
  switch (server_.load()) {
    case Server::kConnected: return kMidiOk;
    case Server::kNever: return kMidiServerStart;
    case Server::kGone: break;
  }
  return kMidiServerCommunication;
}

bool JackMidiService::reachesJack() { return server_.load() == Server::kConnected; }

std::string JackMidiService::jackClientName() {
  // The client pointer is read and used under graphMutex_, and the name is copied into the result
  // before the lock is released. Without a client the answer is an empty string.
  YMutexLock graph(graphMutex_);
  jack_client_t* client = client_.load();
  return client != nullptr ? std::string(jack_get_client_name(client)) : std::string();
}

std::vector<MIDIOwnPort> JackMidiService::ownPorts() {
  std::vector<MIDIOwnPort> ports;
  YMutexLock lock(mutex_);
  // Ids grow with every object made: the map's order is the order of making.
  for (const auto& [id, endpoint] : endpoints_) {
    // Endpoints without a JACK port of their own are left out, so a virtual endpoint appears here
    // only while it has one.
    if (endpoint.jackPort != nullptr) {
      ports.push_back({endpoint.jackName, endpoint.source});
    }
  }
  return ports;
}

MIDIDropCounts JackMidiService::dropCounts() {
  // Relaxed loads are enough because the counters guard no other data. The three values are read
  // one after another, so they need not belong to the same instant.
  return {droppedIn_.load(std::memory_order_relaxed), droppedOut_.load(std::memory_order_relaxed),
          droppedLater_.load(std::memory_order_relaxed)};
}

MIDICycleCounts JackMidiService::cycleCounts() {
  return {taken_.load(std::memory_order_relaxed), handedOver_.load(std::memory_order_relaxed),
          periodsTaken_.load(std::memory_order_relaxed),
          periodsHandingOver_.load(std::memory_order_relaxed),
          overBudget_.load(std::memory_order_relaxed)};
}

// Queues one item per client that has a notify procedure instead of calling it here, because
// callers hold mutex_ and client code must not run under it. The item carries the client's id, by
// which disposeClient() finds and drops it.
void JackMidiService::postNotice(int32_t messageId, ObjectId parent, MidiObjectType parentType,
                                 ObjectId child, MidiObjectType childType) {
  const MIDINotification notice{messageId, parent, parentType, child, childType};
  for (const auto& [id, client] : clients_) {
    if (client.notify != nullptr) queueWork({WorkKind::kNotice, id, notice});
  }
}

// ---- clients ---------------------------------------------------------------

MIDIStatus JackMidiService::createClient(SystemStringRef /*name*/, MIDINotifyProc proc,
                                         void* refCon, MIDIClientRef* out) {
  // The name is not used, and a null notify procedure is allowed: postNotice() simply passes over
  // such a client.
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mutex_);
  const ObjectId id = newRef();
  clients_.emplace(id, Client{proc, refCon});
  *out = id;
  return kMidiOk;
}

// Works in three stages. The tables are emptied under mutex_, the collected JACK ports and outlets
// are finished off under graphMutex_ alone, and calls already running are waited for with
// graphMutex_ released. Locks are taken in the order graphMutex_, mutex_, workMutex_; taking them
// the other way round elsewhere could deadlock.
MIDIStatus JackMidiService::disposeClient(MIDIClientRef client) {
  {
    YMutexLock graph(graphMutex_);
    Detached detached;
    {
      YMutexLock lock(mutex_);
      // The client leaves the table first, so the removal notices posted further down for its own
      // endpoints are not queued for it.
      if (clients_.erase(client) == 0) return kMidiInvalidClient;
      {
        YMutexLock work(workMutex_);
        // Drops notices still waiting in the queue. Only one already being delivered can remain,
        // and the last wait of this method covers it.
        std::erase_if(work_, [&](const Work& w) {
          return w.kind == WorkKind::kNotice && w.client == client;
        });
      }
      // The ids are collected before anything is detached, because detachPort() and
      // detachEndpoint() erase from the very maps walked here.
      std::vector<ObjectId> ports, endpoints;
      for (const auto& [id, port] : ports_) {
        if (port.client == client) ports.push_back(id);
      }
      for (const auto& [id, endpoint] : endpoints_) {
        if (endpoint.client == client) endpoints.push_back(id);
      }
      for (ObjectId port : ports) detachPort(port, detached);
      for (ObjectId id : endpoints) {
        // Must be read before detachEndpoint(), which erases the entry; the notice still needs the
        // type.
        const bool source = endpoints_.at(id).source;
        detachEndpoint(id, detached);
        postNotice(kMidiNoticeObjectRemoved, 0, MidiObjectType::kNone, id, endpointType(source));
      }
    }
    finishDetach(std::move(detached));
  }
  YMutexLock lock(mutex_);
  // The entries are gone from the tables, so what is left are read and notify calls that began
  // earlier. Waiting for them is what lets the caller release the references it handed over once
  // this returns.
  reads_.waitUntilNone(mutex_, [&](const Running& r) { return r.client == client; });
  noticeCalls_.waitUntilNone(mutex_, [&](ObjectId running) { return running == client; });
  return kMidiOk;
}

// ---- the object tree -------------------------------------------------------

uint32_t JackMidiService::endpointCount(bool sources) {
  YMutexLock lock(mutex_);
  return static_cast<uint32_t>((sources ? sources_ : destinations_).size());
}

MIDIEndpointRef JackMidiService::endpointAt(bool sources, uint32_t index) {
  YMutexLock lock(mutex_);
  const auto& list = sources ? sources_ : destinations_;
  // The list can shrink between endpointCount() and this call, so the index is checked under the
  // lock. With two sources, index 1 gives the second and index 2 gives 0.
  return index < list.size() ? list[index] : 0;
}

MIDIStatus JackMidiService::entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mutex_);
  auto it = endpoints_.find(endpoint);
  if (it == endpoints_.end()) return kMidiInvalidEndpoint;
  // Entity 0 marks an endpoint made by createVirtual(). It exists but belongs to no entity, hence
  // a different error from that for an unknown endpoint.
  if (it->second.entity == 0) return kMidiObjectNotFound;
  *out = it->second.entity;
  return kMidiOk;
}

MIDIStatus JackMidiService::deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mutex_);
  auto it = entities_.find(entity);
  if (it == entities_.end()) return kMidiObjectNotFound;
  *out = it->second.device;
  return kMidiOk;
}

// Hashes the seed and moves on to the next seed while the result is 0, -1 or already taken. Seed 0
// shows the loop: mix(0) is 0, so seed 1 is tried next. The caller must hold mutex_ until the id
// is stored in the tables, or two objects could be given the same one.
int32_t JackMidiService::uniqueIdFrom(uint64_t seed) {
  auto id = static_cast<int32_t>(mix(seed));
  while (id == 0 || id == -1 || tree().uniqueIdInUse(id, 0)) id = static_cast<int32_t>(mix(++seed));
  return id;
}

// ---- properties ------------------------------------------------------------

MIDIStatus JackMidiService::getString(MIDIObjectRef object, MidiProperty key,
                                      SystemStringRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  std::u32string value;
  {
    // The lock covers only the lookup into a local copy. The system string is created after it is
    // released, and *out is untouched when the lookup fails.
    YMutexLock lock(mutex_);
    if (const MIDIStatus status = tree().getString(object, key, &value); status != kMidiOk) {
      return status;
    }
  }
  *out = StringCreateWithUTF32(value.data(), value.size());
  return kMidiOk;
}

MIDIStatus JackMidiService::getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out) {
  YMutexLock lock(mutex_);
  return tree().getInteger(object, key, out);
}

MIDIStatus JackMidiService::setString(MIDIObjectRef object, MidiProperty key,
                                      SystemStringRef value) {
  // Refuses in a fixed order: null value, then a key that is not a string, then an unknown object.
  // The first two need no lock.
  if (value == nullptr) return kMidiBadParameter;
  if (!IsStringKey(key)) return kMidiWrongPropertyType;
  std::u32string text = StringGetUTF32(value);
  // Renaming a virtual endpoint renames its JACK port; removals wait for
  // graphMutex_, so the endpoint stays while it is renamed.
  YMutexLock graph(graphMutex_);
  jack_port_t* jackPort = nullptr;
  bool source = false;
  {
    YMutexLock lock(mutex_);
    if (tree().propertiesOf(object) == nullptr) return kMidiObjectNotFound;
    // jackPort stays null unless the name of an endpoint with its own JACK port is being set.
    // Other properties and objects thus skip the rename and change only the table.
    if (auto it = endpoints_.find(object); key == MidiProperty::kName && it != endpoints_.end()) {
      jackPort = it->second.jackPort;
      source = it->second.source;
    }
  }
  std::string fullName;
  // JACK is asked first and without mutex_. If it refuses, the method returns before the stored
  // name changes, so the property and the port name do not drift apart.
  if (jackPort != nullptr &&
      !renamePort(jackPort, Utf8From(text), source ? " (out)" : " (in)", &fullName)) {
    return kMidiServerCommunication;
  }
  YMutexLock lock(mutex_);
  // JACK's full name is stored apart from the name property, because connectSource() and routeTo()
  // need it to address the port.
  if (jackPort != nullptr) endpoints_.at(object).jackName = fullName;
  StringField(*tree().propertiesOf(object), key) = std::move(text);
  return kMidiOk;
}

MIDIStatus JackMidiService::setInteger(MIDIObjectRef object, MidiProperty key, int32_t value) {
  YMutexLock lock(mutex_);
  return tree().setInteger(object, key, value);
}

// ---- ports -----------------------------------------------------------------

MIDIStatus JackMidiService::createInputPort(MIDIClientRef client, SystemStringRef name,
                                            MIDIReadProc readProc, void* refCon, MIDIPortRef* out) {
  if (out == nullptr || readProc == nullptr) return kMidiBadParameter;
  YMutexLock lock(mutex_);
  if (!clients_.contains(client)) return kMidiInvalidClient;
  // Only a table entry is made here, so this works without a server. JACK ports come later, one
  // for each source joined by connectSource(), which derives their names from the name kept here.
  const ObjectId id = newRef();
  ports_.emplace(id, Port{client, true, Utf8From(StringGetUTF32(name)), readProc, refCon});
  *out = id;
  return kMidiOk;
}

MIDIStatus JackMidiService::createOutputPort(MIDIClientRef client, SystemStringRef name,
                                             MIDIPortRef* out) {
  if (out == nullptr) return kMidiBadParameter;
  YMutexLock lock(mutex_);
  if (!clients_.contains(client)) return kMidiInvalidClient;
  // Like an input port, this is only a table entry at first. routeTo() registers a JACK port for
  // each destination the port is used with.
  const ObjectId id = newRef();
  ports_.emplace(id, Port{client, false, Utf8From(StringGetUTF32(name)), nullptr, nullptr});
  *out = id;
  return kMidiOk;
}

MIDIStatus JackMidiService::connectSource(MIDIPortRef port, MIDIEndpointRef source,
                                          void* connectionRefCon) {
  // Run twice: once under mutex_ alone to refuse bad arguments early, and again once graphMutex_
  // is held, since the port or source may have been removed while waiting for it. After the second
  // run graphMutex_ keeps both in place, so the later at() lookups succeed.
  auto check = [&]() Y_REQUIRES(mutex_) -> MIDIStatus {
    auto p = ports_.find(port);
    if (p == ports_.end() || !p->second.input) return kMidiInvalidPort;
    auto e = endpoints_.find(source);
    if (e == endpoints_.end()) return kMidiInvalidEndpoint;
    return e->second.source ? kMidiOk : kMidiWrongEndpointType;
  };
  // Connecting again only replaces the reference, which the process
  // callback reads from the port table.
  auto reconnect = [&]() Y_REQUIRES(mutex_) {
    for (auto& [id, connection] : connections_) {
      if (connection.port == port && connection.source == source) {
        connection.refCon = connectionRefCon;
        return true;
      }
    }
    return false;
  };
  {
    YMutexLock lock(mutex_);
    if (const MIDIStatus status = check(); status != kMidiOk) return status;
  }
  YMutexLock graph(graphMutex_);
  std::string portName, sourceName;
  {
    YMutexLock lock(mutex_);
    if (const MIDIStatus status = check(); status != kMidiOk) return status;
    if (reconnect()) {
      // publishPorts() is called with graphMutex_ held but mutex_ released, here as in the other
      // methods, so the lock is given up early.
      lock.unlock();
      publishPorts();
      return kMidiOk;
    }
    // The names are copied out so that the JACK calls below can run without mutex_, which the
    // other operations need.
    portName = ports_.at(port).name;
    sourceName = endpoints_.at(source).jackName;
  }
  // Tested only after reconnect(), so replacing the reference of an existing connection succeeds
  // even when the server is not there.
  if (const MIDIStatus status = serverStatus(); status != kMidiOk) return status;
  std::string fullName;
  jack_port_t* jackPort = registerPort(numberedName(portName), true, nullptr, &fullName);
  if (jackPort == nullptr) return kMidiServerCommunication;
  // A connection counts only when both JACK steps succeed. If joining the ports fails, the port
  // just registered is taken back and no table has been touched.
  if (!connectPorts(sourceName, fullName)) {
    unregisterPort(jackPort);
    return kMidiServerCommunication;
  }
  {
    YMutexLock lock(mutex_);
    connections_.emplace(newRef(), Connection{port, source, connectionRefCon, jackPort,
                                              std::make_shared<HandOver>()});
  }
  // The process callback works from the published table, so until this call it knows nothing of
  // the new connection.
  publishPorts();
  return kMidiOk;
}

MIDIStatus JackMidiService::disconnectSource(MIDIPortRef port, MIDIEndpointRef source) {
  ObjectId inlet = 0;
  {
    YMutexLock graph(graphMutex_);
    Detached detached;
    {
      YMutexLock lock(mutex_);
      auto p = ports_.find(port);
      if (p == ports_.end() || !p->second.input) return kMidiInvalidPort;
      if (!endpoints_.contains(source)) return kMidiInvalidEndpoint;
      auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto& entry) {
        return entry.second.port == port && entry.second.source == source;
      });
      // At most one connection can match, because connectSource() updates an existing pair instead
      // of adding a second.
      if (it == connections_.end()) return kMidiNoConnection;
      inlet = it->first;
      detachConnection(it, detached);
    }
    finishDetach(std::move(detached));
  }
  YMutexLock lock(mutex_);
  // Waits only for reads belonging to this connection. Reads of the same port from other sources
  // may go on, unlike in disposePort(), which waits for the whole port.
  reads_.waitUntilNone(mutex_, [&](const Running& r) { return r.inlet == inlet; });
  return kMidiOk;
}

MIDIStatus JackMidiService::disposePort(MIDIPortRef port) {
  {
    YMutexLock graph(graphMutex_);
    Detached detached;
    {
      YMutexLock lock(mutex_);
      if (!ports_.contains(port)) return kMidiInvalidPort;
      detachPort(port, detached);
    }
    finishDetach(std::move(detached));
  }
  YMutexLock lock(mutex_);
  // Waits by port rather than by inlet, since detachPort() may have removed several connections at
  // once.
  reads_.waitUntilNone(mutex_, [&](const Running& r) { return r.port == port; });
  return kMidiOk;
}

MIDIStatus JackMidiService::setCycleReadProc(MIDIPortRef port, MIDICycleReadProc proc) {
  YMutexLock graph(graphMutex_);
  {
    YMutexLock lock(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end() || !it->second.input) return kMidiInvalidPort;
    // Stored as given, null included. It takes effect for the process callback through
    // publishPorts(), not by this assignment.
    it->second.cycleRead = proc;
  }
  publishPorts();
  return kMidiOk;
}

// Moves the JACK port into detached and erases the entry. The port is not unregistered here
// because the caller holds mutex_. The iterator is invalid afterwards, so loops over connections_
// fetch the next one first.
void JackMidiService::detachConnection(std::map<ObjectId, Connection>::iterator it,
                                       Detached& detached) {
  if (it->second.jackPort != nullptr) detached.ports.push_back(it->second.jackPort);
  connections_.erase(it);
}

// Zero stands for any port or any destination. With port 5 and destination 0 it removes the routes
// of port 5 to all destinations; with port 0 and destination 9 it removes all routes to 9, the
// system-exclusive one included.
void JackMidiService::detachRoutes(ObjectId port, ObjectId destination, Detached& detached) {
  std::erase_if(routes_, [&](Route& route) {
    if ((port != 0 && route.port != port) ||
        (destination != 0 && route.destination != destination)) {
      return false;
    }
    if (route.jackPort != nullptr) detached.ports.push_back(route.jackPort);
    // The outlet is handed over rather than dropped, so detached holds it until finishDetach(). A
    // sender that already took its own shared pointer can still finish with it.
    if (route.outlet) detached.outlets.push_back(std::move(route.outlet));
    return true;
  });
}

// Removes the port with its connections and routes under the caller's mutex_. An input port has
// connections and an output port has routes; both are searched, so the kind need not be known.
void JackMidiService::detachPort(ObjectId port, Detached& detached) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    auto next = std::next(it);
    if (it->second.port == port) detachConnection(it, detached);
    it = next;
  }
  detachRoutes(port, 0, detached);
  ports_.erase(port);
}

void JackMidiService::detachEndpoint(ObjectId id, Detached& detached) {
  Endpoint& endpoint = endpoints_.at(id);
  std::erase(endpoint.source ? sources_ : destinations_, id);
  // Connections refer only to sources and routes only to destinations, so one table is enough to
  // search. Leaving an entry behind would make later lookups by its endpoint id fail.
  if (endpoint.source) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      auto next = std::next(it);
      if (it->second.source == id) detachConnection(it, detached);
      it = next;
    }
  } else {
    detachRoutes(0, id, detached);
  }
  if (endpoint.jackPort != nullptr) detached.ports.push_back(endpoint.jackPort);
  if (endpoint.outlet) detached.outlets.push_back(std::move(endpoint.outlet));
  // Erased last, because the reference taken at the top points into this entry.
  endpoints_.erase(id);
}

// ---- sending ---------------------------------------------------------------

// The route from a port (0: system-exclusive requests) to a destination,
// made when missing: an output opened for a destination prepares it
// (prepareDestination); routes nobody prepared, system-exclusive requests
// and destinations an output port meets later, are made by their first send.
std::shared_ptr<JackMidiOutlet> JackMidiService::routeTo(ObjectId port, ObjectId destination,
                                                         MIDIStatus* status) {
  // Does not check that the port is an output: send() and prepareDestination() do that before they
  // call. Port 0 is not looked up, as it names no entry in ports_.
  auto check = [&]() Y_REQUIRES(mutex_) -> MIDIStatus {
    auto e = endpoints_.find(destination);
    if (e == endpoints_.end()) return kMidiInvalidEndpoint;
    if (e->second.source) return kMidiWrongEndpointType;
    if (port != 0 && !ports_.contains(port)) return kMidiInvalidPort;
    return kMidiOk;
  };
  auto existing = [&]() Y_REQUIRES(mutex_) -> std::shared_ptr<JackMidiOutlet> {
    for (const Route& route : routes_) {
      if (route.port == port && route.destination == destination) return route.outlet;
    }
    return nullptr;
  };
  {
    YMutexLock lock(mutex_);
    if ((*status = check()) != kMidiOk) return nullptr;
    // The usual case for repeated sends: the route exists, and only mutex_ is taken. graphMutex_,
    // which may be held during slow JACK calls, is needed only to make a new route.
    if (auto outlet = existing()) return outlet;
  }
  YMutexLock graph(graphMutex_);
  std::string baseName, destinationName;
  {
    YMutexLock lock(mutex_);
    if ((*status = check()) != kMidiOk) return nullptr;
    // Another thread may have made the same route while this one waited for graphMutex_. Without
    // this second look the pair would get two JACK ports, and packets could split between them.
    if (auto outlet = existing()) return outlet;
    baseName = port != 0 ? ports_.at(port).name : std::string("Sysex port");
    destinationName = endpoints_.at(destination).jackName;
  }
  if ((*status = serverStatus()) != kMidiOk) return nullptr;
  std::string fullName;
  jack_port_t* jackPort = registerPort(numberedName(baseName), false, nullptr, &fullName);
  // Covers both failures: a port that could not be registered, and one that could not be joined to
  // the destination. Only the second leaves a port to unregister.
  if (jackPort == nullptr || !connectPorts(fullName, destinationName)) {
    if (jackPort != nullptr) unregisterPort(jackPort);
    *status = kMidiServerCommunication;
    return nullptr;
  }
  auto outlet = std::make_shared<JackMidiOutlet>(kOutletBytes, blocks_, droppedOut_, true);
  {
    YMutexLock lock(mutex_);
    // The route keeps one reference to the outlet and the caller gets another, so the outlet
    // outlives a detach that happens while the caller is still queueing.
    routes_.push_back({port, destination, jackPort, outlet});
  }
  publishPorts();
  return outlet;
}

MIDIStatus JackMidiService::send(MIDIPortRef port, MIDIEndpointRef destination,
                                 const MIDIPacketList* list) {
  // The process callback's thread must not wait for a lock, so it takes a separate path before any
  // mutex is touched.
  if (onProcessThread()) {
    if (list == nullptr) return kMidiBadParameter;
    return sendInPeriod(port, destination, *list);
  }
  {
    YMutexLock lock(mutex_);
    auto p = ports_.find(port);
    if (p == ports_.end() || p->second.input) return kMidiInvalidPort;
    if (list == nullptr) return kMidiBadParameter;
    // An empty list is validated but makes no route, so it succeeds without a server and registers
    // no JACK port.
    if (list->numPackets == 0) {
      auto e = endpoints_.find(destination);
      if (e == endpoints_.end()) return kMidiInvalidEndpoint;
      return e->second.source ? kMidiWrongEndpointType : kMidiOk;
    }
  }
  MIDIStatus status = kMidiOk;
  const std::shared_ptr<JackMidiOutlet> outlet = routeTo(port, destination, &status);
  // Queueing happens outside mutex_. A null outlet means routeTo() set the status, which is then
  // the result.
  return outlet ? outlet->queue(*list, replyFrameHere()) : status;
}

MIDIStatus JackMidiService::prepareDestination(MIDIPortRef port, MIDIEndpointRef destination) {
  {
    YMutexLock lock(mutex_);
    auto p = ports_.find(port);
    if (p == ports_.end() || p->second.input) return kMidiInvalidPort;
  }
  MIDIStatus status = kMidiOk;
  // The returned outlet is dropped on purpose: the route table keeps its own reference, and the
  // first send then finds the route ready.
  routeTo(port, destination, &status);
  return status;
}

MIDIStatus JackMidiService::sendSysex(MIDISysexSendRequest* request) {
  // Null data is accepted when there are no bytes to send. The destination is left to routeTo(),
  // which checks it.
  if (request == nullptr || (request->data == nullptr && request->bytesToSend > 0)) {
    return kMidiBadParameter;
  }
  MIDIStatus status = kMidiOk;
  // Port 0 gives system-exclusive requests a route of their own per destination, shared by all
  // such requests and apart from the output ports' routes.
  const std::shared_ptr<JackMidiOutlet> outlet = routeTo(0, request->destination, &status);
  return outlet ? outlet->queueSysex(request) : status;
}

MIDIStatus JackMidiService::flushOutput(MIDIEndpointRef endpoint) {
  YMutexLock lock(mutex_);
  auto it = endpoints_.find(endpoint);
  if (endpoint != 0 && it == endpoints_.end()) return kMidiInvalidEndpoint;
  for (const Route& route : routes_) {
    // Endpoint 0 means all destinations, while 7 means only the routes to 7. System-exclusive
    // routes, those with port 0, are skipped, so a flush does not cut into a request under way.
    if (route.port != 0 && (endpoint == 0 || route.destination == endpoint)) route.outlet->flush();
  }
  // A virtual source has no routes but an outlet of its own, which is flushed when the source is
  // named directly.
  if (it != endpoints_.end() && it->second.outlet) it->second.outlet->flush();
  return kMidiOk;
}

// ---- virtual endpoints -----------------------------------------------------

MIDIStatus JackMidiService::createVirtual(MIDIClientRef client, SystemStringRef name, bool source,
                                          MIDIReadProc readProc, void* refCon,
                                          MIDIEndpointRef* out) {
  // A destination without a read procedure would have nowhere to deliver, so it is refused; a
  // source needs none.
  if (out == nullptr || (!source && readProc == nullptr)) return kMidiBadParameter;
  std::u32string text = StringGetUTF32(name);
  YMutexLock graph(graphMutex_);
  {
    YMutexLock lock(mutex_);
    // The answer stays valid after mutex_ is released, because disposeClient() needs graphMutex_,
    // which is held until this method returns.
    if (!clients_.contains(client)) return kMidiInvalidClient;
  }
  if (const MIDIStatus status = serverStatus(); status != kMidiOk) return status;
  std::string fullName;
  jack_port_t* jackPort =
      registerPort(Utf8From(text), !source, source ? " (out)" : " (in)", &fullName);
  if (jackPort == nullptr) return kMidiServerCommunication;
  // The 0 is the entity. It marks the endpoint as virtual, and received() and disposeEndpoint()
  // accept only endpoints marked so.
  Endpoint endpoint{source, 0, client, {}, fullName};
  endpoint.properties.name = std::move(text);
  endpoint.jackPort = jackPort;
  if (source) {
    endpoint.outlet = std::make_shared<JackMidiOutlet>(kOutletBytes, blocks_, droppedOut_);
  } else {
    endpoint.read = readProc;
    endpoint.refCon = refCon;
  }
  const jack_uuid_t uuid = jack_port_uuid(jackPort);
  ObjectId id = 0;
  {
    YMutexLock lock(mutex_);
    // Choosing the unique id and inserting the endpoint share one locked section, so no other
    // object can take the id in between.
    endpoint.properties.uniqueId = uniqueIdFrom(uuid);
    id = newRef();
    endpoints_.emplace(id, std::move(endpoint));
    (source ? sources_ : destinations_).push_back(id);
    // Posted under the same lock that made the endpoint visible, so notices are queued in the
    // order of the changes they report. The creating client is notified too if it has a procedure.
    postNotice(kMidiNoticeObjectAdded, 0, MidiObjectType::kNone, id, endpointType(source));
  }
  publishPorts();
  *out = id;
  return kMidiOk;
}

MIDIStatus JackMidiService::createSource(MIDIClientRef client, SystemStringRef name,
                                         MIDIEndpointRef* out) {
  return createVirtual(client, name, true, nullptr, nullptr, out);
}

MIDIStatus JackMidiService::createDestination(MIDIClientRef client, SystemStringRef name,
                                              MIDIReadProc readProc, void* refCon,
                                              MIDIEndpointRef* out) {
  return createVirtual(client, name, false, readProc, refCon, out);
}

MIDIStatus JackMidiService::received(MIDIEndpointRef source, const MIDIPacketList* list) {
  if (list == nullptr) return kMidiBadParameter;
  // The process callback's thread takes no lock: only MIDISend serves it.
  if (onProcessThread()) return kMidiWrongThread;
  std::shared_ptr<JackMidiOutlet> outlet;
  {
    YMutexLock lock(mutex_);
    auto it = endpoints_.find(source);
    // Only virtual endpoints can be fed this way. One that belongs to an entity is reported as
    // invalid, just like an unknown id.
    if (it == endpoints_.end() || it->second.entity != 0) return kMidiInvalidEndpoint;
    if (!it->second.source) return kMidiWrongEndpointType;
    // As in send(), an empty list succeeds once the source is known to be valid, even if it has no
    // outlet at the moment.
    if (list->numPackets == 0) return kMidiOk;
    // Copying the shared pointer lets the packets be queued after mutex_ is released, even if the
    // source is disposed of meanwhile.
    outlet = it->second.outlet;
  }
  if (outlet) return outlet->queue(*list, replyFrameHere());
  // No port on the server: it is gone, or refused the port on its return.
  const MIDIStatus status = serverStatus();
  // A connected server with no outlet would otherwise give kMidiOk here and hide that the packets
  // went nowhere, so that case becomes a communication error.
  return status != kMidiOk ? status : kMidiServerCommunication;
}

MIDIStatus JackMidiService::disposeEndpoint(MIDIEndpointRef endpoint) {
  {
    YMutexLock graph(graphMutex_);
    Detached detached;
    {
      YMutexLock lock(mutex_);
      auto it = endpoints_.find(endpoint);
      if (it == endpoints_.end() || it->second.entity != 0) return kMidiInvalidEndpoint;
      // Read before detachEndpoint() erases the entry and invalidates the iterator.
      const bool source = it->second.source;
      detachEndpoint(endpoint, detached);
      postNotice(kMidiNoticeObjectRemoved, 0, MidiObjectType::kNone, endpoint,
                 endpointType(source));
    }
    finishDetach(std::move(detached));
  }
  YMutexLock lock(mutex_);
  // For a virtual destination the inlet is compared with the endpoint's own id, where
  // disconnectSource() compares it with a connection's id. Both come from newRef(), so the two
  // kinds cannot be confused.
  reads_.waitUntilNone(mutex_, [&](const Running& r) { return r.inlet == endpoint; });
  return kMidiOk;
}

}  // namespace sys::backend
