// The JACK back end's side of JACK's graph (sys/midi/MidiServiceJack.h): the
// client, the ports of ours, their connections, the port table of the
// process callback, and the service's view of other clients' ports.
#include <jack/uuid.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <utility>

#include "sys/Utf8.h"
#include "sys/midi/MidiServiceJack.h"

namespace sys::backend {
namespace {

// Mixed by XOR into the client's UUID for the entity, so that a device and its entity, both
// numbered from the same UUID, give uniqueIdFrom different seeds.
constexpr uint64_t kEntitySalt = 0x5EED0E17171E5ull;

void quiet(const char*) {}

void printJackError(const char* text) { std::fprintf(stderr, "JACK: %s\n", text); }

// The client's part of a full port name ("client:port").
std::string clientPart(const std::string& fullName) {
  // The first colon splits the name: "synth:out:1" gives "synth" here and "out:1" in portPart.
  // Without a colon, both give the whole text, because substr takes npos as "to the end".
  return fullName.substr(0, fullName.find(':'));
}

// The short part of a full port name ("client:port").
std::string portPart(const std::string& fullName) {
  const std::size_t colon = fullName.find(':');
  return colon == std::string::npos ? fullName : fullName.substr(colon + 1);
}

}  // namespace

void JackMidiService::closeLostClient() {
  // Null also once openClient has left the old client for libjack to close; closing it here as
  // well would free it twice.
  if (lostClient_ == nullptr) return;
  // JACK told of the loss from its notification thread, which has nothing
  // of ours left to run and holds no lock; the process callback waits for
  // a server that is gone. Closing cancels both. libjack says the server
  // does not run.
  jack_set_error_function(quiet);
  jack_client_close(std::exchange(lostClient_, nullptr));
  jack_set_error_function(printJackError);
}

jack_client_t* JackMidiService::openClient() {
  // Asking whether a server answers is not an error worth printing.
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  jack_status_t status{};
  // libjack closes a client of a server that went away when the process
  // opens its next one, whether a server answers or not.
  lostClient_ = nullptr;
  // JackUseExactName is not asked for, so the server may give the client another name than
  // kClientName when that one is taken. This is why freePortName measures the name the client
  // really got.
  jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
  jack_set_error_function(printJackError);
  if (client == nullptr) return nullptr;
  // Set before activation, because callbacks can run from jack_activate on. serverLost_ is cleared
  // before the shutdown callback is installed, so that a loss of the new server is not wiped out.
  rtClient_ = client;
  serverLost_.store(false);
  // All callbacks go in before jack_activate: JACK refuses to set them on an active client.
  jack_set_process_callback(client, &JackMidiService::processCallback, this);
  jack_set_thread_init_callback(client, &JackMidiService::threadStarts, this);
  jack_on_info_shutdown(client, &JackMidiService::serverShutDown, this);
  jack_set_port_registration_callback(client, &JackMidiService::portRegistered, this);
  jack_set_port_rename_callback(client, &JackMidiService::portRenamed, this);
  jack_set_client_registration_callback(client, &JackMidiService::clientRegistered, this);
  jack_set_port_connect_callback(client, &JackMidiService::portsConnected, this);
  // The callers store client_ only when this function succeeds, so no other method has seen the
  // client that is closed here.
  if (jack_activate(client) != 0) {
    jack_client_close(client);
    return nullptr;
  }
  return client;
}

bool JackMidiService::open() {
  {
    // The lock ends with the block because resync takes graphMutex_ itself. client_ must be stored
    // by then, since resync returns at once without a client.
    YMutexLock graph(graphMutex_);
    jack_client_t* client = openClient();
    if (client == nullptr) return false;
    client_.store(client);
    server_.store(Server::kConnected);
  }
  resync();
  return true;
}

bool JackMidiService::reconnect() {
  {
    YMutexLock graph(graphMutex_);
    // True means that there is nothing left to try, which holds also while stopping or when the
    // server is not gone. Only a server that does not answer gives false.
    if (stopping_.load() || server_.load() != Server::kGone) return true;
    jack_client_t* client = openClient();
    if (client == nullptr) return false;
    // Stored before the ports are registered: registerPort and connectPorts take the client from
    // client_ and fail while it is null. The port table is published after that, so that it holds
    // the new ports, and the notice is posted before resync posts those for the devices.
    client_.store(client);
    server_.store(Server::kConnected);
    registerOwnPortsAgain();
    publishPorts();
    YMutexLock lock(mutex_);
    postNotice(kMidiNoticeServerBack, 0, MidiObjectType::kNone, 0, MidiObjectType::kNone);
  }
  // The other clients' ports become devices again; the connections to them
  // come back as they are listed.
  resync();
  return true;
}

// Works in two passes, virtual endpoints first, because the connections of the second pass need
// the new names of the sources they connect to. Each pass copies what it needs under mutex_, calls
// JACK without it, then writes the result back by id.
void JackMidiService::registerOwnPortsAgain() {
  struct Again {
    ObjectId id;
    bool source;
    std::string name;
  };
  std::vector<Again> endpoints;
  {
    YMutexLock lock(mutex_);
    for (const auto& [id, endpoint] : endpoints_) {
      // Only the short part of the old name is kept, since registerPort puts the new client's name
      // in front. A suffix given earlier is part of it: "Keys (in)" is asked for as such, and
      // forgetServer has emptied ourPortNames_, so the old entry does not stand in its way.
      if (endpoint.entity == 0)
        endpoints.push_back({id, endpoint.source, portPart(endpoint.jackName)});
    }
  }
  // Removals wait for graphMutex_: every endpoint and connection listed stays.
  for (const Again& again : endpoints) {
    std::string fullName;
    jack_port_t* port =
        registerPort(again.name, !again.source, again.source ? " (out)" : " (in)", &fullName);
    YMutexLock lock(mutex_);
    Endpoint& endpoint = endpoints_.at(again.id);
    // What an earlier return had not connected again yet stays wanted.
    for (std::string& peer : endpoint.toRestore) {
      // Merges without duplicates: with peers {a, b} and toRestore {b, c}, b is skipped and c
      // added, so {a, b, c} is to be restored and peers starts empty.
      if (std::find(endpoint.peers.begin(), endpoint.peers.end(), peer) == endpoint.peers.end()) {
        endpoint.peers.push_back(std::move(peer));
      }
    }
    endpoint.toRestore = std::move(endpoint.peers);
    // From now on JACK tells what the new port is connected to.
    endpoint.peers.clear();
    // Without a port the endpoint keeps its old jackName and its list to restore, so the next
    // return of a server can try again. Until then jackPort is null, and publishPorts and
    // restorePeers pass over it.
    if (port == nullptr) continue;
    endpoint.jackPort = port;
    endpoint.jackName = fullName;
    if (endpoint.source) {
      // forgetServer moved the old outlet away to be abandoned. A source without an outlet would
      // be left out of the port table.
      endpoint.outlet = std::make_shared<JackMidiOutlet>(kOutletBytes, blocks_, droppedOut_);
    }
  }
  // The connections left are those to virtual sources of ours.
  struct Inlet {
    ObjectId id;
    std::string portName, sourceName;
  };
  std::vector<Inlet> inlets;
  {
    YMutexLock lock(mutex_);
    for (const auto& [id, connection] : connections_) {
      // Read only after the first pass, so that sourceName is the name the source has on the new
      // client.
      if (connection.jackPort != nullptr) continue;
      inlets.push_back(
          {id, ports_.at(connection.port).name, endpoints_.at(connection.source).jackName});
    }
  }
  for (const Inlet& inlet : inlets) {
    std::string fullName;
    // The name is built from the port's name with a fresh number, so it can differ from the one
    // before the loss: "In 3" may come back as "In 7".
    jack_port_t* port = registerPort(numberedName(inlet.portName), true, nullptr, &fullName);
    if (port == nullptr) continue;
    // On failure the connection stays in connections_ with a null jackPort. publishPorts leaves it
    // out, and the next reconnect takes it up again.
    if (!connectPorts(inlet.sourceName, fullName)) {
      unregisterPort(port);
      continue;
    }
    YMutexLock lock(mutex_);
    connections_.at(inlet.id).jackPort = port;
  }
}

void JackMidiService::notePeerChange(jack_port_id_t a, jack_port_id_t b, bool connected) {
  YMutexLock graph(graphMutex_);
  jack_client_t* client = client_.load();
  // After the server's loss client_ is null, so late news changes nothing: peers keeps what the
  // port was connected to, which is what registerOwnPortsAgain needs.
  if (client == nullptr) return;
  const jack_port_t* portA = jack_port_by_id(client, a);
  const jack_port_t* portB = jack_port_by_id(client, b);
  // A port that is gone by now has no name to look up, so the lists stay as they are.
  if (portA == nullptr || portB == nullptr) return;
  const std::string nameA = jack_port_name(portA), nameB = jack_port_name(portB);
  // Repeated news does no harm: a known peer is not added twice, and an unknown one is not erased.
  auto note = [connected](std::vector<std::string>& peers, const std::string& other) {
    const auto known = std::find(peers.begin(), peers.end(), other);
    if (connected && known == peers.end()) peers.push_back(other);
    if (!connected && known != peers.end()) peers.erase(known);
  };
  YMutexLock lock(mutex_);
  for (auto& [id, endpoint] : endpoints_) {
    if (endpoint.entity != 0 || endpoint.jackPort == nullptr) continue;
    // Both ends are tested, not one or the other: when a virtual source of ours is connected to a
    // virtual destination of ours, each notes the other.
    if (endpoint.jackName == nameA) note(endpoint.peers, nameB);
    if (endpoint.jackName == nameB) note(endpoint.peers, nameA);
  }
}

void JackMidiService::restorePeers() {
  jack_client_t* client = client_.load();
  if (client == nullptr) return;
  struct Wanted {
    ObjectId id;
    bool source;
    std::string ours;
    std::vector<std::string> others;
  };
  std::vector<Wanted> wanted;
  {
    YMutexLock lock(mutex_);
    for (const auto& [id, endpoint] : endpoints_) {
      // An endpoint whose port could not be registered keeps its list untouched.
      if (endpoint.jackPort != nullptr && !endpoint.toRestore.empty()) {
        wanted.push_back({id, endpoint.source, endpoint.jackName, endpoint.toRestore});
      }
    }
  }
  for (Wanted& each : wanted) {
    std::vector<std::string> left;
    for (std::string& other : each.others) {
      // Looking the port up first avoids asking JACK for a connection that must fail. jack_connect
      // wants the output port first, and a source's port is the output. With {"synth:in",
      // "rec:in"} to restore and only "rec:in" present, "synth:in" stays listed for the next
      // resync.
      const bool connected =
          jack_port_by_name(client, other.c_str()) != nullptr &&
          (each.source ? connectPorts(each.ours, other) : connectPorts(other, each.ours));
      if (!connected) left.push_back(std::move(other));
    }
    each.others = std::move(left);
  }
  YMutexLock lock(mutex_);
  // Replacing the whole list loses nothing: graphMutex_ has been held since the copy was taken,
  // and registerOwnPortsAgain, which also writes toRestore, needs it too.
  for (Wanted& each : wanted) endpoints_.at(each.id).toRestore = std::move(each.others);
}

// ---- ports of ours ---------------------------------------------------------

std::string JackMidiService::freePortName(const std::string& wanted,
                                          const char* collisionSuffix) const {
  // The client must not be null here; registerPort and renamePort check that before they call.
  jack_client_t* client = client_.load();
  const std::size_t clientLength = std::strlen(jack_get_client_name(client));
  // The full name "client:port" and its terminator must fit.
  const std::size_t limit = static_cast<std::size_t>(jack_port_name_size()) - clientLength - 2;
  const std::string base = wanted.empty() ? std::string("port") : wanted;
  // Shortens the base and never the tail, so that the suffix or number that makes a long name
  // unique survives.
  auto fitted = [&](const std::string& tail) {
    return Utf8Prefix(base, limit - tail.size()) + tail;
  };
  std::string name = fitted("");
  if (!ourPortNames_.contains(name)) return name;
  const std::string suffix = collisionSuffix != nullptr ? collisionSuffix : "";
  name = fitted(suffix);
  // With "Keys" taken and the suffix " (in)", the names tried are "Keys (in)", "Keys (in) 2",
  // "Keys (in) 3". Without a suffix, "Keys" is tried once more in vain, then "Keys 2".
  for (int n = 2; ourPortNames_.contains(name); ++n) {
    name = fitted(suffix + " " + std::to_string(n));
  }
  return name;
}

std::string JackMidiService::numberedName(const std::string& base) {
  // The counter only goes up, so a number is not used again after its port is gone. The result can
  // still equal a name chosen elsewhere, which freePortName settles in registerPort.
  return base + " " + std::to_string(nextPortNumber_++);
}

// Gives null, with fullName untouched, when there is no client or JACK refuses. The new port is
// not read by the process callback until publishPorts has run.
jack_port_t* JackMidiService::registerPort(const std::string& wanted, bool input,
                                           const char* collisionSuffix, std::string* fullName) {
  jack_client_t* client = client_.load();
  if (client == nullptr) return nullptr;
  const std::string name = freePortName(wanted, collisionSuffix);
  jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                         input ? JackPortIsInput : JackPortIsOutput, 0);
  if (port == nullptr) return nullptr;
  ourPortNames_.insert(name);
  *fullName = jack_port_name(port);
  return port;
}

bool JackMidiService::renamePort(jack_port_t* port, const std::string& wanted,
                                 const char* collisionSuffix, std::string* fullName) {
  jack_client_t* client = client_.load();
  if (client == nullptr) return false;
  const std::string old = jack_port_short_name(port);
  // The port's own name is released first; otherwise renaming "Keys" to "Keys" would find it taken
  // and add a suffix. It is put back if JACK refuses the new name.
  ourPortNames_.erase(old);
  const std::string name = freePortName(wanted, collisionSuffix);
  if (jack_port_rename(client, port, name.c_str()) != 0) {
    ourPortNames_.insert(old);
    return false;
  }
  ourPortNames_.insert(name);
  *fullName = jack_port_name(port);
  return true;
}

// The published table must no longer hold the port when this is called; finishDetach sees to that.
// The name is erased first, because the port cannot be asked for it once it is unregistered.
void JackMidiService::unregisterPort(jack_port_t* port) {
  jack_client_t* client = client_.load();
  if (client == nullptr) return;
  ourPortNames_.erase(jack_port_short_name(port));
  jack_port_unregister(client, port);
}

bool JackMidiService::connectPorts(const std::string& from, const std::string& to) {
  jack_client_t* client = client_.load();
  if (client == nullptr) return false;
  const int result = jack_connect(client, from.c_str(), to.c_str());
  // EEXIST means that the two ports are connected already, which is what the caller wants.
  return result == 0 || result == EEXIST;
}

const JackMidiService::RtRoute* JackMidiService::RtTable::findRoute(ObjectId port,
                                                                    ObjectId destination) const {
  // A binary search, which needs the routes in the very order publishPorts sorts them in. With
  // (5,9), (5,12), (7,3), the key (5,12) finds the second; (5,10) stops there too but does not
  // match, so it gives null.
  auto it = std::lower_bound(routes.begin(), routes.end(), std::make_pair(port, destination),
                             [](const RtRoute& route, const std::pair<ObjectId, ObjectId>& key) {
                               return route.port != key.first ? route.port < key.first
                                                              : route.destination < key.second;
                             });
  return it != routes.end() && it->port == port && it->destination == destination ? &*it : nullptr;
}

// Builds a whole new table from the object tables, swaps it in and frees the old one once no cycle
// can be reading it. A change to what the table copies, such as a port's cycle read procedure,
// reaches the process callback only through another call. Without a client the table becomes null.
void JackMidiService::publishPorts() {
  RtTable* next = nullptr;
  if (client_.load() != nullptr) {
    next = new RtTable;
    YMutexLock lock(mutex_);
    for (const auto& [id, endpoint] : endpoints_) {
      if (endpoint.jackPort == nullptr) continue;
      if (endpoint.source) {
        if (!endpoint.outlet) continue;
        next->ports.push_back({endpoint.jackPort, 0, endpoint.outlet.get()});
        // The table holds plain pointers to outlets; this share keeps the outlet alive as long as
        // the table, even if the endpoint is erased meanwhile.
        next->keep.push_back(endpoint.outlet);
      } else {
        next->ports.push_back({endpoint.jackPort, id, nullptr});
      }
    }
    for (const auto& [id, connection] : connections_) {
      if (connection.jackPort == nullptr) continue;
      const Port& port = ports_.at(connection.port);
      // The inlet is named by the connection's id, not the port's, because one input port can have
      // several sources, each with its own reference and count.
      next->ports.push_back({connection.jackPort, id, nullptr, port.cycleRead, port.refCon,
                             connection.refCon, connection.handOver.get()});
      next->handOvers.push_back(connection.handOver);
    }
    for (const Route& route : routes_) {
      // The index is that of the entry pushed next: with 3 ports in the table, the route gets 3.
      // System exclusive routes (port 0) are listed as outlets to drain, but findRoute cannot find
      // them.
      if (route.port != 0)
        next->routes.push_back({route.port, route.destination, next->ports.size()});
      next->ports.push_back({route.jackPort, 0, route.outlet.get()});
      next->keep.push_back(route.outlet);
    }
    // Only the routes are sorted; moving the ports would make the indices wrong.
    std::sort(next->routes.begin(), next->routes.end(), [](const RtRoute& a, const RtRoute& b) {
      return a.port != b.port ? a.port < b.port : a.destination < b.destination;
    });
    // Sized here because the process callback must not allocate.
    next->cycle.resize(next->ports.size());
  }
  RtTable* old = rtTable_.exchange(next, std::memory_order_seq_cst);
  // A cycle that started before the exchange may still read the old table;
  // cycles never block, so the wait is short.
  const uint64_t epoch = rtEpoch_.load(std::memory_order_seq_cst);
  // An odd count, such as 7, means that a cycle is running, and any other value shows that this
  // one has ended. An even count means that none was running after the exchange, and later ones
  // find the new table. Waiting for an even value instead could miss the gap between two cycles.
  if (epoch % 2 == 1) {
    while (rtEpoch_.load(std::memory_order_seq_cst) == epoch) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }
  delete old;
}

void JackMidiService::finishDetach(Detached detached) {
  if (detached.ports.empty() && detached.outlets.empty()) return;
  // The order matters: once publishPorts returns, no cycle uses the detached ports and outlets, so
  // only then are they unregistered and abandoned. When nothing was detached, nothing is published
  // either, so a caller that added ports has to publish them itself.
  publishPorts();
  for (jack_port_t* port : detached.ports) unregisterPort(port);
  for (const auto& outlet : detached.outlets) outlet->abandon();
  if (!detached.outlets.empty()) sem_post(&wake_);
}

// ---- other clients' ports --------------------------------------------------

std::vector<JackMidiService::ForeignPort> JackMidiService::listForeignPorts() {
  std::vector<ForeignPort> ports;
  jack_client_t* client = client_.load();
  if (client == nullptr) return ports;
  const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, 0);
  for (const char** name = names; name != nullptr && *name != nullptr; ++name) {
    const jack_port_t* port = jack_port_by_name(client, *name);
    // The port can vanish between the listing and the lookup. Ports of ours are left out, or our
    // virtual endpoints would come back as devices.
    if (port == nullptr || jack_port_is_mine(client, port)) continue;
    const std::string fullName = *name;
    const int flags = jack_port_flags(port);
    // Directions turn round here: another client's output port is a source to the service, its
    // input port a destination.
    ports.push_back({fullName, clientPart(fullName), jack_port_short_name(port),
                     (flags & JackPortIsOutput) != 0, (flags & JackPortIsPhysical) != 0,
                     jack_port_uuid(port)});
  }
  jack_free(names);
  return ports;
}

void JackMidiService::resync() {
  YMutexLock graph(graphMutex_);
  if (client_.load() == nullptr) return;
  // The list must stay unchanged to the end: removeGoneAndRenamed returns pointers to its
  // elements, and addNewPorts compares by address.
  const std::vector<ForeignPort> ports = listForeignPorts();
  DeviceOfClient deviceOfClient;
  {
    YMutexLock lock(mutex_);
    for (const auto& [id, device] : devices_) deviceOfClient[device.clientName] = id;
  }
  // Asked before mutex_ is taken for the changes, because it calls the server.
  const std::map<std::string, uint64_t> clientUuids =
      clientUuidsOfNewClients(ports, deviceOfClient);
  Detached detached;
  {
    YMutexLock lock(mutex_);
    const std::set<const ForeignPort*> known =
        removeGoneAndRenamed(ports, deviceOfClient, detached);
    addNewPorts(ports, known, deviceOfClient, clientUuids);
  }
  finishDetach(std::move(detached));
  // Comes last and on every pass, since a port that has just appeared may be one that a virtual
  // endpoint waits for.
  restorePeers();
}

std::map<std::string, uint64_t> JackMidiService::clientUuidsOfNewClients(
    const std::vector<ForeignPort>& ports, const DeviceOfClient& deviceOfClient) {
  // A round trip each.
  std::map<std::string, uint64_t> clientUuids;
  jack_client_t* client = client_.load();
  for (const ForeignPort& port : ports) {
    if (deviceOfClient.contains(port.clientName) || clientUuids.contains(port.clientName)) continue;
    jack_uuid_t uuid = 0;
    // A client that has left since the listing gives null and keeps the UUID 0.
    if (char* text = jack_get_uuid_for_client_name(client, port.clientName.c_str())) {
      jack_uuid_parse(text, &uuid);
      jack_free(text);
    }
    clientUuids[port.clientName] = uuid;
  }
  return clientUuids;
}

const std::string& JackMidiService::clientOf(const Endpoint& endpoint) {
  // For device endpoints only: a virtual endpoint has entity 0, which is in no table, and at()
  // would throw.
  return devices_.at(entities_.at(endpoint.entity).device).clientName;
}

const JackMidiService::ForeignPort* JackMidiService::listed(const std::vector<ForeignPort>& ports,
                                                            const Endpoint& endpoint) {
  for (const ForeignPort& port : ports) {
    // The port's name is not compared, so a renamed port is still recognised by its UUID. A port
    // whose client name has changed does not match and is treated as gone and new.
    if (port.uuid == endpoint.jackUuid && port.source == endpoint.source &&
        port.clientName == clientOf(endpoint)) {
      return &port;
    }
  }
  return nullptr;
}

std::set<const JackMidiService::ForeignPort*> JackMidiService::removeGoneAndRenamed(
    const std::vector<ForeignPort>& ports, DeviceOfClient& deviceOfClient, Detached& detached) {
  // Collected first and removed afterwards, so that endpoints_ does not change while it is being
  // walked.
  std::vector<ObjectId> gone;
  std::set<const ForeignPort*> known;
  for (auto& [id, endpoint] : endpoints_) {
    if (endpoint.entity == 0) continue;
    const ForeignPort* port = listed(ports, endpoint);
    if (port == nullptr) {
      gone.push_back(id);
      continue;
    }
    known.insert(port);
    if (port->fullName != endpoint.jackName) {
      endpoint.jackName = port->fullName;
      endpoint.properties.name = Utf32FromUtf8(port->shortName);
      postNotice(kMidiNoticePropertyChanged, 0, MidiObjectType::kNone, id,
                 endpoint.source ? MidiObjectType::kSource : MidiObjectType::kDestination);
    }
  }
  for (ObjectId id : gone) {
    const Endpoint& endpoint = endpoints_.at(id);
    const bool source = endpoint.source;
    const ObjectId entityId = endpoint.entity;
    Entity& entity = entities_.at(entityId);
    const ObjectId deviceId = entity.device;
    std::erase(entity.endpoints, id);
    detachEndpoint(id, detached);
    // When a client's two ports both go, the first gives a notice for the endpoint, and the
    // second, which leaves the entity empty, one for the device alone.
    if (!entity.endpoints.empty()) {
      postNotice(kMidiNoticeObjectRemoved, entityId, MidiObjectType::kEntity, id,
                 source ? MidiObjectType::kSource : MidiObjectType::kDestination);
      continue;
    }
    entities_.erase(entityId);
    // Erased while the device still exists to give its name. A new port of the same client in this
    // pass then gets a new device instead of the id of the removed one.
    deviceOfClient.erase(devices_.at(deviceId).clientName);
    devices_.erase(deviceId);
    postNotice(kMidiNoticeObjectRemoved, 0, MidiObjectType::kNone, deviceId,
               MidiObjectType::kDevice);
  }
  return known;
}

void JackMidiService::addNewPorts(const std::vector<ForeignPort>& ports,
                                  const std::set<const ForeignPort*>& known,
                                  DeviceOfClient& deviceOfClient,
                                  const std::map<std::string, uint64_t>& clientUuids) {
  // Grouped into a device per client.
  std::vector<ObjectId> newDevices;
  for (const ForeignPort& port : ports) {
    if (known.contains(&port)) continue;
    auto found = deviceOfClient.find(port.clientName);
    ObjectId deviceId = 0;
    if (found != deviceOfClient.end()) {
      deviceId = found->second;
    } else {
      // A client whose device went in this pass has no UUID asked for: 0.
      const auto asked = clientUuids.find(port.clientName);
      const uint64_t uuid = asked != clientUuids.end() ? asked->second : 0;
      const std::u32string name = Utf32FromUtf8(port.clientName);
      deviceId = newRef();
      const ObjectId entityId = newRef();
      Device device{port.clientName, {entityId}, {}};
      device.properties.name = name;
      device.properties.model = name;
      device.properties.uniqueId = uniqueIdFrom(uuid);
      devices_.emplace(deviceId, std::move(device));
      Entity entity{deviceId, {}, {}};
      entity.properties.name = name;
      entity.properties.uniqueId = uniqueIdFrom(uuid ^ kEntitySalt);
      entities_.emplace(entityId, std::move(entity));
      deviceOfClient[port.clientName] = deviceId;
      newDevices.push_back(deviceId);
    }
    // Always there: each device is made with exactly one entity, and the two are removed together.
    const ObjectId entityId = devices_.at(deviceId).entities.front();
    const ObjectId id = newRef();
    Endpoint endpoint{port.source, entityId, 0, {}, port.fullName, port.uuid};
    endpoint.properties.name = Utf32FromUtf8(port.shortName);
    endpoint.properties.uniqueId = uniqueIdFrom(port.uuid);
    if (port.physical) endpoint.properties.maxSysExSpeed = kMidiCableBytesPerSecond;
    endpoints_.emplace(id, std::move(endpoint));
    entities_.at(entityId).endpoints.push_back(id);
    (port.source ? sources_ : destinations_).push_back(id);
    // Endpoints of a new device get no notice of their own; the device's covers them and is posted
    // below, when all are in place. A new client with three ports gives one notice, a known client
    // gaining one port gives one for that endpoint.
    if (std::find(newDevices.begin(), newDevices.end(), deviceId) == newDevices.end()) {
      postNotice(kMidiNoticeObjectAdded, entityId, MidiObjectType::kEntity, id,
                 port.source ? MidiObjectType::kSource : MidiObjectType::kDestination);
    }
  }
  for (ObjectId deviceId : newDevices) {
    postNotice(kMidiNoticeObjectAdded, 0, MidiObjectType::kNone, deviceId, MidiObjectType::kDevice);
  }
}

void JackMidiService::forgetServer() {
  YMutexLock graph(graphMutex_);
  // The client is not closed here: libjack, which has marked its server
  // gone, closes it itself when the process next asks for a client
  // (reconnect), and only then gives its slot to a new one. Its ports went
  // with the server.
  jack_client_t* lost = client_.exchange(nullptr);
  // A second call finds null and returns, so a loss is announced once.
  if (lost == nullptr) return;
  lostClient_ = lost;
  server_.store(Server::kGone);
  // With client_ null this publishes a null table and waits for a running cycle to end, so the
  // objects below can be taken apart, and rtClient_ replaced later.
  publishPorts();
  ourPortNames_.clear();
  Detached detached;
  {
    YMutexLock lock(mutex_);
    postNotice(kMidiNoticeServerGone, 0, MidiObjectType::kNone, 0, MidiObjectType::kNone);
    // The ids are copied because the loop erases from devices_. The inner loops walk the entity's
    // own list, so detachEndpoint must leave that list alone.
    std::vector<ObjectId> devices;
    for (const auto& [id, device] : devices_) devices.push_back(id);
    for (ObjectId deviceId : devices) {
      for (ObjectId entityId : devices_.at(deviceId).entities) {
        for (ObjectId endpoint : entities_.at(entityId).endpoints) {
          detachEndpoint(endpoint, detached);
        }
        entities_.erase(entityId);
      }
      devices_.erase(deviceId);
      postNotice(kMidiNoticeObjectRemoved, 0, MidiObjectType::kNone, deviceId,
                 MidiObjectType::kDevice);
    }
    detachRoutes(0, 0, detached);
    for (auto& [id, connection] : connections_) connection.jackPort = nullptr;
    // The endpoints left are the virtual ones. They keep their names and peers, from which
    // registerOwnPortsAgain brings them back.
    for (auto& [id, endpoint] : endpoints_) {
      endpoint.jackPort = nullptr;
      if (endpoint.outlet) detached.outlets.push_back(std::move(endpoint.outlet));
    }
  }
  // The ports went with the server and must not be unregistered; the outlets stay listed, so that
  // finishDetach still abandons them and wakes the receive thread.
  detached.ports.clear();
  finishDetach(std::move(detached));
}

}  // namespace sys::backend
