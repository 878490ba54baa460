// Private to the in-process MIDI service: the one process-wide state behind
// sys/midi/MidiService.h and sys/testing/MidiServiceControl.h. Only the service's
// own sources include this header.
//
// All state is guarded by one mutex (marked Y_GUARDED_BY, checked by clang).
// The receive thread and the notification thread take queued work under it
// and release it around every callback (sys/midi/MidiCallInFlight.h).
// The state object is never destroyed (objects destroyed at process exit
// may still call the service); a static guard stops and joins both threads
// at exit, after which queued work is no longer delivered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "primitives/YMutex.h"
#include "sys/midi/MidiCallInFlight.h"
#include "sys/midi/MidiObjectProperties.h"
#include "sys/midi/MidiService.h"
#include "sys/testing/MidiServiceControl.h"

namespace sys::inprocess {

using ObjectId = uint32_t;
using testing::MidiOperation;
using testing::TimedPacket;

// Text of the test control (Mac Roman bytes) as the service stores it.
std::u32string FromMacRoman(std::string_view bytes);

class MidiServiceCore {
 public:
  static MidiServiceCore& instance();

  MidiServiceCore(const MidiServiceCore&) = delete;
  MidiServiceCore& operator=(const MidiServiceCore&) = delete;

  // The status the next call of `operation` is to fail with, consumed.
  std::optional<MIDIStatus> takeFailure(MidiOperation operation);
  void failNext(MidiOperation operation, MIDIStatus status);

  MIDIStatus createClient(std::u32string name, MIDINotifyProc proc, void* refCon,
                          MIDIClientRef* out);
  MIDIStatus disposeClient(MIDIClientRef client);

  uint32_t endpointCount(bool sources);
  MIDIEndpointRef endpointAt(bool sources, uint32_t index);
  MIDIStatus entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out);
  MIDIStatus deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out);

  MIDIStatus getString(MIDIObjectRef object, MidiProperty key, std::u32string* out);
  MIDIStatus getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out);
  MIDIStatus setString(MIDIObjectRef object, MidiProperty key, std::u32string value);
  MIDIStatus setInteger(MIDIObjectRef object, MidiProperty key, int32_t value);

  MIDIStatus createPort(MIDIClientRef client, std::u32string name, bool input,
                        MIDIReadProc readProc, void* refCon, MIDIPortRef* out);
  MIDIStatus connect(MIDIPortRef port, MIDIEndpointRef source, void* connectionRefCon);
  MIDIStatus disconnect(MIDIPortRef port, MIDIEndpointRef source);
  MIDIStatus disposePort(MIDIPortRef port);
  // kMidiOk for an input port of ours, kMidiInvalidPort otherwise.
  MIDIStatus checkInputPort(MIDIPortRef port);

  MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination, const MIDIPacketList* list);
  // Sending needs nothing made ready: only the checks of send.
  MIDIStatus prepareDestination(MIDIPortRef port, MIDIEndpointRef destination);
  MIDIStatus sendAsOtherProgram(MIDIEndpointRef destination, const MIDIPacketList* list);
  MIDIStatus sendSysex(MIDISysexSendRequest* request);
  MIDIStatus flush(MIDIEndpointRef endpoint);

  MIDIStatus createVirtual(MIDIClientRef client, std::u32string name, bool source,
                           MIDIReadProc readProc, void* refCon, MIDIEndpointRef* out);
  // Hands the list to the ports connected to `source`: `ours` for
  // MIDIReceived (only a virtual source is accepted), else a device sending.
  MIDIStatus received(MIDIEndpointRef source, const MIDIPacketList* list, bool ours);
  MIDIStatus disposeEndpoint(MIDIEndpointRef endpoint);

  testing::AddedDevice addDevice(const testing::SimulatedDevice& device);
  MIDIStatus removeDevice(MIDIDeviceRef device);
  std::vector<TimedPacket> sentTo(MIDIEndpointRef destination);
  void forgetSentTo(MIDIEndpointRef destination);
  testing::ListenerRef listen(MIDIEndpointRef source);
  std::vector<TimedPacket> heardBy(testing::ListenerRef listener);
  void stopListening(testing::ListenerRef listener);
  bool waitUntilIdle(std::chrono::milliseconds timeout);
  bool reset();

  // Stops both threads for good (process exit).
  void shutDown();

 private:
  using Properties = backend::MidiObjectProperties;
  struct Client {
    std::u32string name;
    MIDINotifyProc notify;
    void* refCon;
  };
  struct Port {
    ObjectId client;  // 0 for another program's listener
    bool input;
    bool listener;  // records into heard_ instead of calling a read procedure
    std::u32string name;
    MIDIReadProc read;
    void* refCon;
  };
  struct Endpoint {
    bool source;
    ObjectId entity;    // 0 for a virtual endpoint
    ObjectId client;    // owner of a virtual endpoint, else 0
    MIDIReadProc read;  // virtual destinations only
    void* refCon;
    Properties properties;
  };
  struct Entity {
    ObjectId device;
    std::vector<ObjectId> endpoints;
    Properties properties;
  };
  struct Device {
    std::vector<ObjectId> entities;
    Properties properties;
  };
  struct Connection {
    ObjectId port;
    ObjectId source;
    void* refCon;
  };

  enum class DeliveryKind { kToPort, kToDestination, kSysex };
  struct Delivery {
    DeliveryKind kind;
    ObjectId target;  // input port (kToPort) or destination
    ObjectId source;  // the source the data comes from (kToPort), else 0
    std::shared_ptr<const MIDIPacketListBuffer> list;  // null: nothing to deliver
    bool ours = false;  // output of this process (MIDISend, MIDIReceived): flushable
    MIDISysexSendRequest* request = nullptr;
    MIDICompletionProc completion = nullptr;
  };
  // Whose read procedure runs, for disposers that must wait for it.
  struct Running {
    ObjectId client = 0, port = 0, destination = 0, source = 0;
  };
  // A read procedure a delivery resolved to.
  struct Target {
    MIDIReadProc read = nullptr;
    void* refCon = nullptr;
    void* connectionRefCon = nullptr;
    Running running;
  };
  struct Notice {
    ObjectId client;
    MIDINotification notification;
  };

  MidiServiceCore() = default;

  ObjectId newRef() Y_REQUIRES(mu_) { return nextRef_++; }
  int32_t newUniqueId(const std::set<int32_t>& reserved) Y_REQUIRES(mu_);
  using Tree = backend::MidiObjectTree<std::map<ObjectId, Device>, std::map<ObjectId, Entity>,
                                       std::map<ObjectId, Endpoint>>;
  // The property side of the object tables; under mu_.
  Tree tree() Y_REQUIRES(mu_) { return Tree(devices_, entities_, endpoints_); }
  const Connection* findConnection(ObjectId port, ObjectId source) const Y_REQUIRES(mu_);
  MIDIStatus checkDestination(ObjectId destination) const Y_REQUIRES(mu_);
  MIDIStatus queueToDestination(MIDIEndpointRef destination, const MIDIPacketList* list, bool ours)
      Y_EXCLUDES(mu_);

  void removePort(ObjectId port) Y_REQUIRES(mu_);
  void removeEndpoint(ObjectId endpoint) Y_REQUIRES(mu_);
  template <class Pred>
  void purgeDeliveries(Pred pred) Y_REQUIRES(mu_);
  void postNotice(int32_t messageId, ObjectId child, MidiObjectType childType) Y_REQUIRES(mu_);
  bool onServiceThread() const Y_REQUIRES(mu_);
  bool idle() const Y_REQUIRES(mu_);

  void enqueue(Delivery delivery) Y_REQUIRES(mu_);
  void receiveLoop() Y_EXCLUDES(mu_);
  void deliver(const Delivery& delivery) Y_REQUIRES(mu_);
  Target resolve(const Delivery& delivery) Y_REQUIRES(mu_);
  void noticeLoop() Y_EXCLUDES(mu_);
  void stopThreads() Y_EXCLUDES(mu_);

  YMutex mu_;
  std::condition_variable_any receiveCv_, noticeCv_;
  // Ends of deliveries, notices and callbacks (the running calls, idle()).
  std::condition_variable_any doneCv_;

  std::map<ObjectId, Client> clients_ Y_GUARDED_BY(mu_);
  std::map<ObjectId, Port> ports_ Y_GUARDED_BY(mu_);
  std::map<ObjectId, Endpoint> endpoints_ Y_GUARDED_BY(mu_);
  std::map<ObjectId, Entity> entities_ Y_GUARDED_BY(mu_);
  std::map<ObjectId, Device> devices_ Y_GUARDED_BY(mu_);
  std::vector<ObjectId> sources_ Y_GUARDED_BY(mu_);
  std::vector<ObjectId> destinations_ Y_GUARDED_BY(mu_);
  std::vector<Connection> connections_ Y_GUARDED_BY(mu_);  // in the order they were made

  std::deque<Delivery> deliveries_ Y_GUARDED_BY(mu_);
  std::deque<Notice> notices_ Y_GUARDED_BY(mu_);
  MidiCallInFlight<Running> reads_ Y_GUARDED_BY(mu_){doneCv_};
  bool receiveBusy_ Y_GUARDED_BY(mu_) = false;
  // Whose notification procedure runs, by client.
  MidiCallInFlight<ObjectId> noticeCalls_ Y_GUARDED_BY(mu_){doneCv_};
  bool noticeBusy_ Y_GUARDED_BY(mu_) = false;

  std::map<ObjectId, std::vector<TimedPacket>> sentTo_ Y_GUARDED_BY(mu_);  // by device destination
  std::map<ObjectId, std::vector<TimedPacket>> heard_ Y_GUARDED_BY(mu_);   // by listener port
  std::map<MidiOperation, MIDIStatus> failures_ Y_GUARDED_BY(mu_);

  ObjectId nextRef_ Y_GUARDED_BY(mu_) = 0x1000;
  int32_t nextUniqueId_ Y_GUARDED_BY(mu_) = 0x10000001;

  std::thread receiveThread_ Y_GUARDED_BY(mu_);
  std::thread noticeThread_ Y_GUARDED_BY(mu_);
  std::thread::id receiveThreadId_ Y_GUARDED_BY(mu_);
  std::thread::id noticeThreadId_ Y_GUARDED_BY(mu_);
  bool stopping_ Y_GUARDED_BY(mu_) = false;
  bool shutDown_ Y_GUARDED_BY(mu_) = false;
};

}  // namespace sys::inprocess
