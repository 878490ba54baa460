// Private to the MIDI service: the JACK back end (sys/midi/MidiServiceBackend.h).
// One JACK client per process ("Yelo's MIDI"); its ports carry all MIDI:
// - other clients' JACK MIDI ports are the service's device sources and
//   destinations, one device with one entity per JACK client (device name
//   and model: the client's name; endpoint names: the ports' short names;
//   unique ids from the clients' and ports' JACK UUIDs; a port flagged
//   physical has a cable's maximum speed, kMidiCableBytesPerSecond);
// - a virtual source is an output port of ours, a virtual destination an
//   input port of ours (a name that another port of ours holds gets " (in)"
//   or " (out)", then a number);
// - connecting a source to an input port makes an input port of ours
//   ("<port name> <n>") connected to it; preparing an output port for a
//   destination (or else the first send from it there) makes an output port
//   of ours connected to it; system exclusive requests to a destination
//   share one output port of ours.
// Ports appearing, leaving or renamed become notices 2, 3 and 4, connections
// made or broken notice 1. When the server goes away (notice 5), its
// clients' devices are removed (notices 3); our objects stay, and what needs
// the server fails with kMidiServerCommunication until it answers again
// (kMidiServerStart when no server answered at all). The notification
// thread then asks for the server every kReconnectInterval, never starting
// one; when one answers under the same name, a new client of ours registers
// the virtual endpoints' ports again under their names, remakes the
// connections of our input ports to them, and connects them again to the
// other programs' ports they were connected to as those ports appear
// (notice 6); the other clients' devices come back as notices 2.
//
// Threads and locks:
// - the process callback (JACK's real-time thread) reads the port table
//   published last (rtTable_), drains the outlets, then takes what arrived,
//   in frame order over all inlets: an inlet with a cycle read procedure
//   gets it delivered there and then (same-period delivery) while the
//   cycle's budget lasts (sys/midi/JackCycleBudget.h), everything else is
//   copied into the incoming ring for the receive thread. It never locks,
//   allocates or calls the server. A table is freed only after the
//   callback that may still read it has ended (publishPorts); JACK's
//   thread-init callback prepares its thread (MIDISetRealTimeThreadInit);
// - sends made during a same-period delivery (on the process callback's
//   thread) are written straight into the buffer of their route's port
//   when the route exists and its outlet has nothing queued; otherwise they
//   join the incoming ring as sends for the receive thread to make, in
//   order (sendInPeriod);
// - the receive thread takes the incoming ring and the handed-back blocks,
//   calls read and completion procedures and makes the sends that waited;
//   a packet that a cycle read procedure could have taken goes to its read
//   procedure alone, and what that sends meanwhile is due one period after
//   the packet, at its frame of JACK's count (replyFrame_); with a
//   real-time server the thread runs real-time, just below JACK's thread;
// - the process callback calls sys/testing/JackCycleProbe.h's probe, when
//   a test set one, at the start and the end of each cycle;
// - JACK's own notification thread only queues work (workMutex_) for the
//   notification thread, which follows JACK's port list (resync) and the
//   connections of our virtual endpoints, turns what changed into notices,
//   calls notification procedures, and reaches the server again after its
//   loss (reconnect);
// - graphMutex_ serialises every call that changes JACK's graph (ports,
//   connections, names) and the publication of port tables; mutex_ guards
//   the object tables and is never held across a call to JACK or to a
//   callback. Order: graphMutex_, then mutex_, then workMutex_. What each
//   lock guards is marked Y_GUARDED_BY, what needs it held Y_REQUIRES.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "primitives/ByteRing.h"
#include "primitives/YMutex.h"
#include "sys/midi/JackCycleBudget.h"
#include "sys/midi/JackCycleClock.h"
#include "sys/midi/JackMidiBlocks.h"
#include "sys/midi/JackMidiOutlet.h"
#include "sys/midi/MidiCallInFlight.h"
#include "sys/midi/MidiObjectProperties.h"
#include "sys/midi/MidiServiceBackend.h"

namespace sys::backend {

class JackMidiService final : public MidiServiceBackend {
 public:
  // The JACK client's name.
  static constexpr const char* kClientName = kMIDIJackClientName;
  // How long the notification thread waits between two questions for a
  // server that went away.
  static constexpr std::chrono::milliseconds kReconnectInterval{1000};

  // Opens the JACK client and starts the threads; with no server answering,
  // nullptr unless `required` (see ConnectJackMidiService, also for
  // `answered`).
  static JackMidiService* Connect(bool required, bool* answered);

  MIDIStatus createClient(SystemStringRef name, MIDINotifyProc proc, void* refCon,
                          MIDIClientRef* out) override;
  MIDIStatus disposeClient(MIDIClientRef client) override;
  uint32_t endpointCount(bool sources) override;
  MIDIEndpointRef endpointAt(bool sources, uint32_t index) override;
  MIDIStatus entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out) override;
  MIDIStatus deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out) override;
  MIDIStatus getString(MIDIObjectRef object, MidiProperty key, SystemStringRef* out) override;
  MIDIStatus getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out) override;
  MIDIStatus setString(MIDIObjectRef object, MidiProperty key, SystemStringRef value) override;
  MIDIStatus setInteger(MIDIObjectRef object, MidiProperty key, int32_t value) override;
  MIDIStatus createInputPort(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                             void* refCon, MIDIPortRef* out) override;
  MIDIStatus createOutputPort(MIDIClientRef client, SystemStringRef name,
                              MIDIPortRef* out) override;
  MIDIStatus connectSource(MIDIPortRef port, MIDIEndpointRef source,
                           void* connectionRefCon) override;
  MIDIStatus disconnectSource(MIDIPortRef port, MIDIEndpointRef source) override;
  MIDIStatus disposePort(MIDIPortRef port) override;
  MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination,
                  const MIDIPacketList* list) override;
  MIDIStatus prepareDestination(MIDIPortRef port, MIDIEndpointRef destination) override;
  MIDIStatus sendSysex(MIDISysexSendRequest* request) override;
  MIDIStatus flushOutput(MIDIEndpointRef endpoint) override;
  MIDIStatus createSource(MIDIClientRef client, SystemStringRef name,
                          MIDIEndpointRef* out) override;
  MIDIStatus createDestination(MIDIClientRef client, SystemStringRef name, MIDIReadProc readProc,
                               void* refCon, MIDIEndpointRef* out) override;
  MIDIStatus received(MIDIEndpointRef source, const MIDIPacketList* list) override;
  MIDIStatus disposeEndpoint(MIDIEndpointRef endpoint) override;
  MIDIDropCounts dropCounts() override;
  MIDIStatus setCycleReadProc(MIDIPortRef port, MIDICycleReadProc proc) override;
  MIDICycleCounts cycleCounts() override;
  bool reachesJack() override;
  std::string jackClientName() override;
  std::vector<MIDIOwnPort> ownPorts() override;

  // Closes the JACK client and stops the threads for good (process exit).
  void shutDown();

 private:
  using ObjectId = uint32_t;

  // Room for what waits to go out through one port of ours.
  static constexpr std::size_t kOutletBytes = 64 * 1024;

  enum class Server { kNever, kConnected, kGone };

  using Properties = MidiObjectProperties;
  struct Client {
    MIDINotifyProc notify;
    void* refCon;
  };
  struct Port {
    ObjectId client;
    bool input;
    std::string name;  // UTF-8, for the names of the JACK ports it makes
    MIDIReadProc read;
    void* refCon;
    MIDICycleReadProc cycleRead = nullptr;
  };
  struct Endpoint {
    bool source;
    ObjectId entity;  // 0 for a virtual endpoint
    ObjectId client;  // owner of a virtual endpoint, else 0
    Properties properties;
    std::string jackName;         // full JACK port name, for connecting
    uint64_t jackUuid = 0;        // another client's port: its UUID
    MIDIReadProc read = nullptr;  // virtual destination
    void* refCon = nullptr;
    jack_port_t* jackPort = nullptr;           // virtual endpoint: our port
    std::shared_ptr<JackMidiOutlet> outlet{};  // virtual source
    // Virtual endpoint: the ports its port is connected to, as JACK told of
    // each connection and disconnection, and, since the server's return,
    // those not connected again yet.
    std::vector<std::string> peers{};
    std::vector<std::string> toRestore{};
  };
  struct Entity {
    ObjectId device;
    std::vector<ObjectId> endpoints;
    Properties properties;
  };
  struct Device {
    std::string clientName;
    std::vector<ObjectId> entities;
    Properties properties;
  };
  // How far the receive thread has come with the packets the process
  // callback handed it for one inlet: the callback delivers in the period
  // only once every packet handed over has been delivered.
  struct HandOver {
    std::atomic<uint64_t> queued{0};     // the process callback's count
    std::atomic<uint64_t> delivered{0};  // the receive thread's count
  };
  // A source connected to an input port; its id names the inlet.
  struct Connection {
    ObjectId port;
    ObjectId source;
    void* refCon;
    jack_port_t* jackPort;
    std::shared_ptr<HandOver> handOver;
  };
  // Where a port (0: system-exclusive requests) sends to a destination.
  struct Route {
    ObjectId port;
    ObjectId destination;
    jack_port_t* jackPort;
    std::shared_ptr<JackMidiOutlet> outlet;
  };

  // What the process callback reads: each port of ours, either an inlet
  // (input) or an outlet (output). An inlet with a cycle read procedure
  // names it with the references to call it with.
  struct RtPort {
    jack_port_t* port;
    ObjectId inlet;
    JackMidiOutlet* outlet;
    MIDICycleReadProc cycleRead = nullptr;
    void* readRefCon = nullptr;
    void* connectionRefCon = nullptr;
    HandOver* handOver = nullptr;
  };
  // The port of ours through which a port sends to a destination.
  struct RtRoute {
    ObjectId port;
    ObjectId destination;
    std::size_t index;  // into RtTable::ports
  };
  // A port's buffer in the cycle under way: an outlet's and the frame of
  // its last event, an inlet's and the next of its events to take.
  struct RtCycle {
    void* buffer = nullptr;
    uint32_t lastFrame = 0;
    uint32_t count = 0;
    uint32_t next = 0;
  };
  struct RtTable {
    std::vector<RtPort> ports;
    std::vector<RtRoute> routes;                        // by port, then destination
    std::vector<RtCycle> cycle;                         // one per port, the process callback's own
    std::vector<std::shared_ptr<JackMidiOutlet>> keep;  // the outlets stay while read
    std::vector<std::shared_ptr<HandOver>> handOvers;   // and the inlets' counts

    const RtRoute* findRoute(ObjectId port, ObjectId destination) const;
  };
  // The same-period delivery under way, on the process callback's thread.
  struct Delivery {
    RtTable* table = nullptr;  // null outside a delivery
    const JackCycleClock* clock = nullptr;
    uint32_t frame = 0;  // of the packet being delivered
  };
  // Sends made during deliveries that wait for the receive thread, counted
  // by slots that the route's port and destination pick: a route sends
  // straight from its period only while its slot has none waiting.
  static constexpr std::size_t kLaterSlots = 64;
  static std::size_t laterSlot(ObjectId port, ObjectId destination) {
    return (port * 31u + destination) % kLaterSlots;
  }

  // JACK ports and outlets taken out of the tables, to let go of once the
  // process callback no longer reads them (finishDetach).
  struct Detached {
    std::vector<jack_port_t*> ports;
    std::vector<std::shared_ptr<JackMidiOutlet>> outlets;
  };

  // Work for the notification thread.
  enum class WorkKind { kPortsChanged, kConnectionsChanged, kServerGone, kNotice };
  struct Work {
    WorkKind kind = WorkKind::kNotice;
    ObjectId client = 0;  // kNotice: the client to tell
    MIDINotification notice{};
    // kConnectionsChanged: the two ports JACK told of, and whether they were
    // connected or disconnected.
    jack_port_id_t portA = 0, portB = 0;
    bool connected = false;
  };

  // Whose read procedure runs, for disposers that must wait for it.
  struct Running {
    ObjectId client = 0, port = 0, inlet = 0;
  };

  // Another client's MIDI port as JACK lists it.
  struct ForeignPort {
    std::string fullName;
    std::string clientName;
    std::string shortName;
    bool source;
    bool physical;
    uint64_t uuid;
  };

  JackMidiService();
  ~JackMidiService() override;

  // ---- objects (MidiService_jack.cpp) ----
  ObjectId newRef() Y_REQUIRES(mutex_) { return nextRef_++; }
  int32_t uniqueIdFrom(uint64_t seed) Y_REQUIRES(mutex_);
  using Tree = MidiObjectTree<std::map<ObjectId, Device>, std::map<ObjectId, Entity>,
                              std::map<ObjectId, Endpoint>>;
  // The property side of the object tables.
  Tree tree() Y_REQUIRES(mutex_) { return Tree(devices_, entities_, endpoints_); }
  MIDIStatus serverStatus() const;
  void postNotice(int32_t messageId, ObjectId parent, MidiObjectType parentType, ObjectId child,
                  MidiObjectType childType) Y_REQUIRES(mutex_);
  MIDIStatus createVirtual(MIDIClientRef client, SystemStringRef name, bool source,
                           MIDIReadProc readProc, void* refCon, MIDIEndpointRef* out);
  std::shared_ptr<JackMidiOutlet> routeTo(ObjectId port, ObjectId destination, MIDIStatus* status);
  void detachConnection(std::map<ObjectId, Connection>::iterator it, Detached& detached)
      Y_REQUIRES(mutex_);
  void detachPort(ObjectId port, Detached& detached) Y_REQUIRES(mutex_);
  void detachRoutes(ObjectId port, ObjectId destination, Detached& detached) Y_REQUIRES(mutex_);
  void detachEndpoint(ObjectId endpoint, Detached& detached) Y_REQUIRES(mutex_);

  // ---- JACK's graph (MidiServiceJackGraph.cpp) ----
  bool open();
  // A new client of ours, active, with our callbacks; null when no server
  // answers.
  jack_client_t* openClient() Y_REQUIRES(graphMutex_);
  // Closes the client of a server that went away that libjack has not
  // closed yet (at shutDown).
  void closeLostClient() Y_REQUIRES(graphMutex_);
  // After the server's loss: a client on the server again, when one answers
  // (true), with our ports and their connections back.
  bool reconnect() Y_EXCLUDES(graphMutex_, mutex_);
  // The ports of the virtual endpoints and of the connections to them,
  // registered on the new client.
  void registerOwnPortsAgain() Y_REQUIRES(graphMutex_) Y_EXCLUDES(mutex_);
  // Notes a connection or disconnection of a virtual endpoint's port. JACK
  // tells each one, in order, while its graph shows a change only from a
  // later cycle on: what the port is connected to is kept from the news,
  // not read back from the graph, which may not show the latest yet.
  void notePeerChange(jack_port_id_t a, jack_port_id_t b, bool connected)
      Y_EXCLUDES(graphMutex_, mutex_);
  // Connects the virtual endpoints again to the ports listed to restore
  // that exist now.
  void restorePeers() Y_REQUIRES(graphMutex_) Y_EXCLUDES(mutex_);
  std::string freePortName(const std::string& wanted, const char* collisionSuffix) const
      Y_REQUIRES(graphMutex_);
  std::string numberedName(const std::string& base) Y_REQUIRES(graphMutex_);
  jack_port_t* registerPort(const std::string& wanted, bool input, const char* collisionSuffix,
                            std::string* fullName) Y_REQUIRES(graphMutex_);
  bool renamePort(jack_port_t* port, const std::string& wanted, const char* collisionSuffix,
                  std::string* fullName) Y_REQUIRES(graphMutex_);
  void unregisterPort(jack_port_t* port) Y_REQUIRES(graphMutex_);
  bool connectPorts(const std::string& from, const std::string& to) Y_REQUIRES(graphMutex_);
  void publishPorts() Y_REQUIRES(graphMutex_) Y_EXCLUDES(mutex_);
  void finishDetach(Detached detached) Y_REQUIRES(graphMutex_) Y_EXCLUDES(mutex_);
  std::vector<ForeignPort> listForeignPorts() Y_REQUIRES(graphMutex_);
  // Follows JACK's port list: endpoints for other clients' new ports (a
  // device per client), renamed ones renamed, gone ones removed.
  void resync() Y_EXCLUDES(graphMutex_, mutex_);
  using DeviceOfClient = std::map<std::string, ObjectId>;  // by JACK client name
  // The UUIDs of the clients that are no device yet.
  std::map<std::string, uint64_t> clientUuidsOfNewClients(const std::vector<ForeignPort>& ports,
                                                          const DeviceOfClient& deviceOfClient)
      Y_REQUIRES(graphMutex_);
  const std::string& clientOf(const Endpoint& endpoint) Y_REQUIRES(mutex_);
  // The listed port a device endpoint stands for, or null.
  const ForeignPort* listed(const std::vector<ForeignPort>& ports, const Endpoint& endpoint)
      Y_REQUIRES(mutex_);
  // Removes the device endpoints whose ports are gone (and the devices left
  // empty), renames those renamed; gives the ports that are known.
  std::set<const ForeignPort*> removeGoneAndRenamed(const std::vector<ForeignPort>& ports,
                                                    DeviceOfClient& deviceOfClient,
                                                    Detached& detached) Y_REQUIRES(mutex_);
  void addNewPorts(const std::vector<ForeignPort>& ports, const std::set<const ForeignPort*>& known,
                   DeviceOfClient& deviceOfClient,
                   const std::map<std::string, uint64_t>& clientUuids) Y_REQUIRES(mutex_);
  void forgetServer() Y_EXCLUDES(graphMutex_, mutex_);

  // ---- threads (MidiServiceJackThreads.cpp) ----
  static int processCallback(jack_nframes_t frames, void* arg);
  static void threadStarts(void* arg);
  static void portRegistered(jack_port_id_t port, int registered, void* arg);
  static void clientRegistered(const char* name, int registered, void* arg);
  static void portRenamed(jack_port_id_t port, const char* oldName, const char* newName, void* arg);
  static void portsConnected(jack_port_id_t a, jack_port_id_t b, int connect, void* arg);
  static void serverShutDown(jack_status_t code, const char* reason, void* arg);
  void process(jack_nframes_t frames);
  JackCycleClock cycleClock(jack_nframes_t frames) const;
  void drainOutlets(RtTable& table, jack_nframes_t frames, const JackCycleClock& clock);
  bool takeInput(RtTable& table, const JackCycleClock& clock, JackCycleBudget& budget);
  bool deliverInPeriod(RtTable& table, const RtPort& port, const jack_midi_event_t& event,
                       const JackCycleClock& clock);
  bool handOver(const RtPort& port, const jack_midi_event_t& event, const JackCycleClock& clock);
  bool onProcessThread() const;
  // On the receive thread while it gives a read procedure a packet handed
  // over from its period: the frame what is sent is due at (none: as
  // stamped).
  std::optional<uint32_t> replyFrameHere() const;
  MIDIStatus sendInPeriod(ObjectId port, ObjectId destination, const MIDIPacketList& list);
  bool writeInPeriod(ObjectId port, ObjectId destination, uint64_t time, const uint8_t* bytes,
                     std::size_t length);
  bool sendLater(ObjectId port, ObjectId destination, uint64_t time, const uint8_t* bytes,
                 std::size_t length);
  void queueWork(Work work) Y_EXCLUDES(workMutex_);
  void startThreads();
  void receiveLoop();
  void deliverIncoming(MIDIPacketListBuffer& list, std::vector<uint8_t>& scratch);
  // The packets a ring record of `length` bytes needs, their space in a list.
  static std::size_t packetsSpace(std::size_t length);
  static MIDIPacket* addPackets(MIDIPacketListBuffer& list, MIDIPacket* packet, uint64_t time,
                                const uint8_t* bytes, std::size_t length);
  void deliver(ObjectId inlet, const MIDIPacketList& list, uint64_t events);
  void sendForPeriod(MIDIPacketListBuffer& list, ObjectId port, ObjectId destination, uint64_t time,
                     const uint8_t* bytes, std::size_t length);
  void completeBlocks();
  void noticeLoop();
  void deliverNotice(const Work& work);

  // Object tables, under mutex_.
  YMutex mutex_;
  std::condition_variable_any doneCv_;  // a read or notification procedure ended
  std::map<ObjectId, Client> clients_ Y_GUARDED_BY(mutex_);
  std::map<ObjectId, Port> ports_ Y_GUARDED_BY(mutex_);
  std::map<ObjectId, Endpoint> endpoints_ Y_GUARDED_BY(mutex_);
  std::map<ObjectId, Entity> entities_ Y_GUARDED_BY(mutex_);
  std::map<ObjectId, Device> devices_ Y_GUARDED_BY(mutex_);
  std::vector<ObjectId> sources_ Y_GUARDED_BY(mutex_);
  std::vector<ObjectId> destinations_ Y_GUARDED_BY(mutex_);
  std::map<ObjectId, Connection> connections_ Y_GUARDED_BY(mutex_);
  std::vector<Route> routes_ Y_GUARDED_BY(mutex_);
  MidiCallInFlight<Running> reads_ Y_GUARDED_BY(mutex_){doneCv_};
  // Whose notification procedure runs, by client.
  MidiCallInFlight<ObjectId> noticeCalls_ Y_GUARDED_BY(mutex_){doneCv_};
  ObjectId nextRef_ Y_GUARDED_BY(mutex_) = 0x1000;

  // JACK's side, under graphMutex_ (client_ also read by the callbacks).
  YMutex graphMutex_;
  std::atomic<jack_client_t*> client_{nullptr};
  std::atomic<Server> server_{Server::kNever};
  std::atomic<bool> serverLost_{false};  // JACK told of the server's loss
  // The client of a server that went away, until libjack closes it: it does
  // so itself when the process next asks for a client (reconnect).
  jack_client_t* lostClient_ Y_GUARDED_BY(graphMutex_) = nullptr;
  std::set<std::string> ourPortNames_ Y_GUARDED_BY(graphMutex_);
  uint32_t nextPortNumber_ Y_GUARDED_BY(graphMutex_) = 1;

  // The process callback's side. rtClient_ is set before a client of ours
  // is activated; a new one replaces it only after the server's loss, when
  // no cycle reads the port table any more (forgetServer), so that no cycle
  // of the old client reads it after. A client whose server is gone is not
  // closed.
  jack_client_t* rtClient_ = nullptr;
  std::atomic<RtTable*> rtTable_{nullptr};
  std::atomic<uint64_t> rtEpoch_{0};  // odd while a cycle runs
  ByteRing incoming_;
  JackMidiBlocks blocks_;
  std::atomic<uint64_t> droppedIn_{0};
  std::atomic<uint64_t> droppedOut_{0};
  std::atomic<uint64_t> droppedLater_{0};

  // Same-period delivery: switched on for the process (QV_MIDI_SAME_PERIOD),
  // the thread of the process callback (set at each cycle's start), the
  // delivery under way and the counts.
  const bool samePeriod_;
  std::atomic<pthread_t> processThread_{};
  Delivery delivery_;
  bool laterWaiting_ = false;  // a send of this cycle waits for the receive thread
  std::array<std::atomic<uint64_t>, kLaterSlots> laterQueued_{};  // by the process callback
  std::array<std::atomic<uint64_t>, kLaterSlots> laterSent_{};    // by the receive thread
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> handedOver_{0};
  std::atomic<uint64_t> periodsTaken_{0};
  std::atomic<uint64_t> periodsHandingOver_{0};
  std::atomic<uint64_t> overBudget_{0};
  sem_t wake_;  // the receive thread's wake-up, posted without a lock

  // The notification thread's queue.
  YMutex workMutex_;
  std::condition_variable_any workCv_;
  std::deque<Work> work_ Y_GUARDED_BY(workMutex_);

  std::thread receiveThread_, noticeThread_;
  std::atomic<pthread_t> receiveThreadId_{};
  std::optional<uint32_t> replyFrame_;  // the receive thread's own
  std::atomic<bool> stopping_{false};
};

}  // namespace sys::backend
