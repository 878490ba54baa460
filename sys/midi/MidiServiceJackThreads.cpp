// The JACK back end's threads (sys/midi/MidiServiceJack.h): the process
// callback, the receive thread, JACK's notices and the notification thread.
#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "sys/midi/HostTime.h"
#include "sys/midi/MidiMessageLength.h"
#include "sys/midi/MidiServiceJack.h"
#include "sys/testing/JackCycleProbe.h"

namespace sys::testing {
namespace {

// The probe in use and the cycles inside one of its calls.
std::atomic<JackCycleProbe*> g_probe{nullptr};
std::atomic<int> g_probeUsers{0};

}  // namespace

void SetJackCycleProbe(JackCycleProbe* probe) {
  g_probe.store(probe, std::memory_order_seq_cst);
  while (g_probeUsers.load(std::memory_order_seq_cst) != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace sys::testing

namespace sys::backend {
namespace {

// One record of the incoming ring, followed by its bytes: what arrived at
// an inlet, or (inlet 0) a message sent during a same-period delivery that
// the receive thread sends through the port to the destination. A packet
// that a cycle read procedure could have taken carries the frame of JACK's
// count what its read procedure sends is due at: one period after it.
struct IncomingRecord {
  uint64_t time;
  uint32_t inlet;
  uint32_t length;
  uint32_t port = 0;
  uint32_t destination = 0;
  uint32_t replies = 0;  // 1: replyFrame holds
  uint32_t replyFrame = 0;
};

// Room for the packet list of a same-period delivery, on the process
// callback's stack; a longer event is handed over.
constexpr std::size_t kPeriodListBytes = 1024;

// The buffer of one of our output ports in the current cycle, and the
// frame of the last event written into it.
class PortSink final : public JackMidiSink {
 public:
  PortSink(void* buffer, uint32_t& lastFrame) : buffer_(buffer), lastFrame_(lastFrame) {}
  std::size_t room() override { return jack_midi_max_event_size(buffer_); }
  uint8_t* reserve(uint32_t offset, std::size_t size) override {
    uint8_t* space = jack_midi_event_reserve(buffer_, offset, size);
    if (space != nullptr) lastFrame_ = offset;
    return space;
  }

 private:
  void* buffer_;
  uint32_t& lastFrame_;
};

// Calls the probe of sys/testing/JackCycleProbe.h around a cycle.
class ProbedCycle {
 public:
  ProbedCycle() {
    testing::g_probeUsers.fetch_add(1, std::memory_order_seq_cst);
    probe_ = testing::g_probe.load(std::memory_order_seq_cst);
    if (probe_ != nullptr) probe_->CycleBegins();
  }
  ~ProbedCycle() {
    if (probe_ != nullptr) probe_->CycleEnds();
    testing::g_probeUsers.fetch_sub(1, std::memory_order_seq_cst);
  }
  ProbedCycle(const ProbedCycle&) = delete;
  ProbedCycle& operator=(const ProbedCycle&) = delete;

 private:
  testing::JackCycleProbe* probe_ = nullptr;
};

// Runs work on one of JACK's threads, which JACK may cancel at any moment
// when the client closes: a cancellation waits until the work is done, so
// that it never leaves a lock held or a cycle half done. A cancellation
// that waited acts when the state comes back, outside our locks.
template <class Work>
void withoutCancellation(Work work) {
  int state = 0;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
  work();
  pthread_setcancelstate(state, &state);
}

}  // namespace

// ---- the process callback (JACK's real-time thread) ------------------------

int JackMidiService::processCallback(jack_nframes_t frames, void* arg) {
  withoutCancellation([&] { static_cast<JackMidiService*>(arg)->process(frames); });
  return 0;
}

void JackMidiService::threadStarts(void* /*arg*/) {
  withoutCancellation([] {
    if (const MIDIRealTimeThreadInit init = RealTimeThreadInit().load()) init();
  });
}

JackCycleClock JackMidiService::cycleClock(jack_nframes_t frames) const {
  const jack_time_t now = jack_get_time();
  const int64_t hostMinusJackNs =
      static_cast<int64_t>(AudioGetCurrentHostTime()) - static_cast<int64_t>(now) * 1000;
  jack_nframes_t startFrames = 0;
  jack_time_t start = 0, next = 0;
  float periodUsecs = 0;
  if (jack_get_cycle_times(rtClient_, &startFrames, &start, &next, &periodUsecs) != 0) {
    start = next = 0;
    startFrames = jack_last_frame_time(rtClient_);
  }
  return JackCycleClock::Make(frames, start, next, now, jack_get_sample_rate(rtClient_),
                              hostMinusJackNs, startFrames);
}

void JackMidiService::process(jack_nframes_t frames) {
  rtEpoch_.fetch_add(1, std::memory_order_seq_cst);
  if (RtTable* table = rtTable_.load(std::memory_order_seq_cst)) {
    const ProbedCycle probed;
    processThread_.store(pthread_self(), std::memory_order_relaxed);
    laterWaiting_ = false;
    const JackCycleClock clock = cycleClock(frames);
    JackCycleBudget budget((clock.nextUsecs - clock.startUsecs) * 1000);
    const uint64_t handedBack = blocks_.handedBack();
    // Outlets first: what an inlet's delivery sends in this period is
    // written behind what was queued before.
    drainOutlets(*table, frames, clock);
    const bool arrived = takeInput(*table, clock, budget);
    if (arrived || blocks_.handedBack() != handedBack) sem_post(&wake_);
  }
  rtEpoch_.fetch_add(1, std::memory_order_seq_cst);
}

void JackMidiService::drainOutlets(RtTable& table, jack_nframes_t frames,
                                   const JackCycleClock& clock) {
  for (std::size_t i = 0; i < table.ports.size(); ++i) {
    const RtPort& port = table.ports[i];
    RtCycle& cycle = table.cycle[i];
    cycle = {};
    cycle.buffer = jack_port_get_buffer(port.port, frames);
    if (cycle.buffer == nullptr) continue;
    if (port.outlet == nullptr) {
      cycle.count = jack_midi_get_event_count(cycle.buffer);
      continue;
    }
    jack_midi_clear_buffer(cycle.buffer);
    if (port.outlet->waitsForConnection() && jack_port_connected(port.port) > 0) {
      port.outlet->connected();
    }
    PortSink sink(cycle.buffer, cycle.lastFrame);
    port.outlet->drain(sink, clock);
  }
}

bool JackMidiService::takeInput(RtTable& table, const JackCycleClock& clock,
                                JackCycleBudget& budget) {
  bool arrived = false, anyTaken = false, anyHandedOver = false;
  // The events of every inlet in the order of their frames, so that what
  // deliveries write into an outlet's buffer keeps that order too.
  for (;;) {
    std::size_t first = table.ports.size();
    jack_midi_event_t event{};
    for (std::size_t i = 0; i < table.ports.size(); ++i) {
      const RtCycle& cycle = table.cycle[i];
      if (table.ports[i].outlet != nullptr || cycle.next >= cycle.count) continue;
      jack_midi_event_t candidate;
      if (jack_midi_event_get(&candidate, cycle.buffer, cycle.next) != 0) {
        table.cycle[i].next = cycle.count;
        continue;
      }
      if (first == table.ports.size() || candidate.time < event.time) {
        first = i;
        event = candidate;
      }
    }
    if (first == table.ports.size()) break;
    ++table.cycle[first].next;
    if (event.size == 0) continue;
    const RtPort& port = table.ports[first];
    const bool samePeriod = samePeriod_ && port.cycleRead != nullptr;
    const bool inBudget = samePeriod && !budget.Spent();
    if (inBudget && deliverInPeriod(table, port, event, clock)) {
      taken_.fetch_add(1, std::memory_order_relaxed);
      anyTaken = true;
      continue;
    }
    if (handOver(port, event, clock)) {
      arrived = true;
      if (samePeriod) {
        handedOver_.fetch_add(1, std::memory_order_relaxed);
        if (!inBudget) overBudget_.fetch_add(1, std::memory_order_relaxed);
        anyHandedOver = true;
      }
    }
  }
  if (anyHandedOver) {
    periodsHandingOver_.fetch_add(1, std::memory_order_relaxed);
  } else if (anyTaken) {
    periodsTaken_.fetch_add(1, std::memory_order_relaxed);
  }
  return arrived || laterWaiting_;
}

bool JackMidiService::deliverInPeriod(RtTable& table, const RtPort& port,
                                      const jack_midi_event_t& event, const JackCycleClock& clock) {
  // What the inlet handed over before goes first.
  const HandOver* pending = port.handOver;
  if (pending == nullptr || pending->delivered.load(std::memory_order_acquire) !=
                                pending->queued.load(std::memory_order_relaxed)) {
    return false;
  }
  if (sizeof(MIDIPacketList) + MIDIPacketSpace(event.size) > kPeriodListBytes) return false;
  alignas(MIDIPacketList) uint8_t storage[kPeriodListBytes];
  auto* list = reinterpret_cast<MIDIPacketList*>(storage);
  MIDIPacketListAdd(list, sizeof storage, MIDIPacketListInit(list), clock.hostTimeOf(event.time),
                    event.size, event.buffer);
  delivery_ = {&table, &clock, event.time};
  const MIDICycleAnswer answer = port.cycleRead(list, port.readRefCon, port.connectionRefCon);
  delivery_ = {};
  return answer == MIDICycleAnswer::kTaken;
}

bool JackMidiService::handOver(const RtPort& port, const jack_midi_event_t& event,
                               const JackCycleClock& clock) {
  // Counted first: the receive thread may deliver it before write returns.
  if (port.handOver != nullptr) port.handOver->queued.fetch_add(1, std::memory_order_relaxed);
  IncomingRecord record{clock.hostTimeOf(event.time), port.inlet,
                        static_cast<uint32_t>(event.size)};
  if (port.cycleRead != nullptr) {
    record.replies = 1;
    record.replyFrame = clock.firstFrame + event.time + clock.frames;
  }
  if (incoming_.write(&record, sizeof record, event.buffer, event.size)) return true;
  if (port.handOver != nullptr) port.handOver->queued.fetch_sub(1, std::memory_order_relaxed);
  droppedIn_.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// ---- sends during a same-period delivery (the process callback's thread)

bool JackMidiService::onProcessThread() const {
  return pthread_equal(processThread_.load(std::memory_order_relaxed), pthread_self()) != 0;
}

std::optional<uint32_t> JackMidiService::replyFrameHere() const {
  if (pthread_equal(receiveThreadId_.load(std::memory_order_relaxed), pthread_self()) == 0) {
    return std::nullopt;
  }
  return replyFrame_;
}

MIDIStatus JackMidiService::sendInPeriod(ObjectId port, ObjectId destination,
                                         const MIDIPacketList& list) {
  if (delivery_.table == nullptr) return kMidiWrongThread;
  const MIDIPacket* packet = list.first();
  for (uint32_t i = 0; i < list.numPackets; ++i, packet = packet->next()) {
    const uint8_t* bytes = packet->data();
    const std::size_t length = packet->length;
    for (std::size_t at = 0; at < length;) {
      const std::size_t size = MidiMessageLengthAt(bytes + at, length - at);
      if (!writeInPeriod(port, destination, packet->timeStamp, bytes + at, size) &&
          !sendLater(port, destination, packet->timeStamp, bytes + at, size)) {
        uint64_t lost = MidiMessageCount(bytes + at, length - at);
        const MIDIPacket* rest = packet;
        for (uint32_t j = i + 1; j < list.numPackets; ++j) {
          rest = rest->next();
          lost += MidiMessageCount(rest->data(), rest->length);
        }
        droppedOut_.fetch_add(lost, std::memory_order_relaxed);
        return kMidiQueueFull;
      }
      at += size;
    }
  }
  return kMidiOk;
}

bool JackMidiService::writeInPeriod(ObjectId port, ObjectId destination, uint64_t time,
                                    const uint8_t* bytes, std::size_t length) {
  RtTable& table = *delivery_.table;
  const RtRoute* route = table.findRoute(port, destination);
  const std::size_t slot = laterSlot(port, destination);
  if (route == nullptr || laterQueued_[slot].load(std::memory_order_relaxed) !=
                              laterSent_[slot].load(std::memory_order_acquire)) {
    return false;
  }
  RtCycle& cycle = table.cycle[route->index];
  const JackMidiOutlet* outlet = table.ports[route->index].outlet;
  if (cycle.buffer == nullptr || outlet == nullptr || !outlet->idle()) return false;
  const JackCycleClock& clock = *delivery_.clock;
  // Stamped by now (sent during this delivery): due at the packet's frame;
  // beyond this period (a cable still busy): waits its turn.
  const uint32_t due = time <= AudioGetCurrentHostTime() ? 0 : clock.offsetOf(time);
  if (due >= clock.frames || jack_midi_max_event_size(cycle.buffer) < length) return false;
  const uint32_t frame = std::max({delivery_.frame, due, cycle.lastFrame});
  uint8_t* space = jack_midi_event_reserve(cycle.buffer, frame, length);
  if (space == nullptr) return false;
  std::memcpy(space, bytes, length);
  cycle.lastFrame = frame;
  return true;
}

bool JackMidiService::sendLater(ObjectId port, ObjectId destination, uint64_t time,
                                const uint8_t* bytes, std::size_t length) {
  std::atomic<uint64_t>& queued = laterQueued_[laterSlot(port, destination)];
  // Counted first, as handOver counts.
  queued.fetch_add(1, std::memory_order_relaxed);
  const IncomingRecord record{time, 0, static_cast<uint32_t>(length), port, destination};
  if (!incoming_.write(&record, sizeof record, bytes, length)) {
    queued.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  laterWaiting_ = true;
  return true;
}

// ---- JACK's notices (JACK's notification thread) ---------------------------

void JackMidiService::portRegistered(jack_port_id_t, int, void* arg) {
  withoutCancellation(
      [&] { static_cast<JackMidiService*>(arg)->queueWork({WorkKind::kPortsChanged}); });
}

// A client leaves after JACK has told of its ports going: the list is read
// again then, when the ports are surely gone.
void JackMidiService::clientRegistered(const char*, int, void* arg) {
  withoutCancellation(
      [&] { static_cast<JackMidiService*>(arg)->queueWork({WorkKind::kPortsChanged}); });
}

void JackMidiService::portRenamed(jack_port_id_t, const char*, const char*, void* arg) {
  withoutCancellation(
      [&] { static_cast<JackMidiService*>(arg)->queueWork({WorkKind::kPortsChanged}); });
}

void JackMidiService::portsConnected(jack_port_id_t a, jack_port_id_t b, int connected, void* arg) {
  withoutCancellation([&] {
    Work work{WorkKind::kConnectionsChanged};
    work.portA = a;
    work.portB = b;
    work.connected = connected != 0;
    static_cast<JackMidiService*>(arg)->queueWork(work);
  });
}

void JackMidiService::serverShutDown(jack_status_t, const char*, void* arg) {
  withoutCancellation([&] {
    auto* service = static_cast<JackMidiService*>(arg);
    service->serverLost_.store(true);
    service->queueWork({WorkKind::kServerGone});
  });
}

void JackMidiService::queueWork(Work work) {
  YMutexLock lock(workMutex_);
  work_.push_back(work);
  workCv_.notify_one();
}

// ---- the service's threads -------------------------------------------------

void JackMidiService::startThreads() {
  receiveThread_ = std::thread([this] { receiveLoop(); });
  noticeThread_ = std::thread([this] { noticeLoop(); });
  // With a real-time server the receive thread, which carries what arrives
  // on to the engine, runs real-time too, just below JACK's own thread, so
  // that nothing else on the machine holds the MIDI path back. Best effort:
  // a refusal keeps the default scheduling.
  if (rtClient_ != nullptr && jack_is_realtime(rtClient_)) {
    const int priority = jack_client_real_time_priority(rtClient_) - 1;
    if (priority > 0) jack_acquire_real_time_scheduling(receiveThread_.native_handle(), priority);
  }
}

void JackMidiService::receiveLoop() {
  receiveThreadId_.store(pthread_self(), std::memory_order_relaxed);
  // Room for everything the incoming ring can hold, as packets.
  MIDIPacketListBuffer list(2 * incoming_.capacity() + sizeof(MIDIPacketList));
  std::vector<uint8_t> scratch(incoming_.capacity());
  for (;;) {
    while (sem_wait(&wake_) != 0 && errno == EINTR) {
    }
    if (stopping_.load()) return;
    completeBlocks();
    deliverIncoming(list, scratch);
  }
}

void JackMidiService::completeBlocks() {
  while (JackMidiBlock* block = blocks_.take()) {
    if (MIDISysexSendRequest* request = block->request) {
      const MIDICompletionProc completion = block->completion;
      request->complete.store(true);
      if (completion != nullptr) completion(request);
    }
    blocks_.release(block);
  }
}

void JackMidiService::deliverIncoming(MIDIPacketListBuffer& list, std::vector<uint8_t>& scratch) {
  IncomingRecord record;
  while (incoming_.peek(&record, sizeof record)) {
    if (record.inlet == 0) {
      incoming_.skip(sizeof record);
      incoming_.read(scratch.data(), record.length);
      sendForPeriod(list, record.port, record.destination, record.time, scratch.data(),
                    record.length);
      continue;
    }
    const ObjectId inlet = record.inlet;
    if (record.replies != 0) {
      incoming_.skip(sizeof record);
      incoming_.read(scratch.data(), record.length);
      addPackets(list, MIDIPacketListInit(list.list()), record.time, scratch.data(), record.length);
      replyFrame_ = record.replyFrame;
      deliver(inlet, *list.list(), 1);
      replyFrame_.reset();
      continue;
    }
    // Consecutive events of one inlet travel as one packet list.
    MIDIPacket* packet = MIDIPacketListInit(list.list());
    std::size_t used = sizeof(MIDIPacketList);
    uint64_t events = 0;
    while (incoming_.peek(&record, sizeof record) && record.inlet == inlet && record.replies == 0) {
      const std::size_t space = packetsSpace(record.length);
      if (list.list()->numPackets > 0 && used + space > list.size()) break;
      incoming_.skip(sizeof record);
      incoming_.read(scratch.data(), record.length);
      packet = addPackets(list, packet, record.time, scratch.data(), record.length);
      used += space;
      ++events;
    }
    deliver(inlet, *list.list(), events);
  }
}

std::size_t JackMidiService::packetsSpace(std::size_t length) {
  std::size_t space = 0;
  for (std::size_t at = 0; at < length; at += kMIDIPacketMaxLength) {
    space += MIDIPacketSpace(std::min<std::size_t>(kMIDIPacketMaxLength, length - at));
  }
  return space;
}

MIDIPacket* JackMidiService::addPackets(MIDIPacketListBuffer& list, MIDIPacket* packet,
                                        uint64_t time, const uint8_t* bytes, std::size_t length) {
  for (std::size_t at = 0; at < length; at += kMIDIPacketMaxLength) {
    const std::size_t part = std::min<std::size_t>(kMIDIPacketMaxLength, length - at);
    packet = MIDIPacketListAdd(list.list(), list.size(), packet, time, part, bytes + at);
  }
  return packet;
}

void JackMidiService::sendForPeriod(MIDIPacketListBuffer& list, ObjectId port, ObjectId destination,
                                    uint64_t time, const uint8_t* bytes, std::size_t length) {
  addPackets(list, MIDIPacketListInit(list.list()), time, bytes, length);
  if (send(port, destination, list.list()) != kMidiOk) {
    droppedLater_.fetch_add(1, std::memory_order_relaxed);
  }
  laterSent_[laterSlot(port, destination)].fetch_add(1, std::memory_order_release);
}

void JackMidiService::deliver(ObjectId inlet, const MIDIPacketList& list, uint64_t events) {
  YMutexLock lock(mutex_);
  MIDIReadProc read = nullptr;
  void* refCon = nullptr;
  void* connectionRefCon = nullptr;
  std::shared_ptr<HandOver> handOver;
  Running running{0, 0, inlet};
  if (auto e = endpoints_.find(inlet); e != endpoints_.end()) {
    read = e->second.read;
    refCon = e->second.refCon;
    running.client = e->second.client;
  } else if (auto c = connections_.find(inlet); c != connections_.end()) {
    const Port& port = ports_.at(c->second.port);
    read = port.read;
    refCon = port.refCon;
    connectionRefCon = c->second.refCon;
    handOver = c->second.handOver;
    running.client = port.client;
    running.port = c->second.port;
  }
  // A disposed inlet's data is dropped.
  if (read == nullptr) return;
  reads_.run(mutex_, running, [&] {
    read(&list, refCon, connectionRefCon);
    // Only now may the process callback deliver this inlet's next events.
    if (handOver) handOver->delivered.fetch_add(events, std::memory_order_release);
  });
}

void JackMidiService::noticeLoop() {
  using Clock = std::chrono::steady_clock;
  // While the server is gone: when to ask for it next.
  Clock::time_point nextAttempt{};
  for (;;) {
    Work work;
    bool attempt = false;
    {
      YMutexLock lock(workMutex_);
      for (;;) {
        if (stopping_.load()) return;
        if (!work_.empty()) break;
        if (server_.load() != Server::kGone) {
          workCv_.wait(lock);
        } else if (Clock::now() >= nextAttempt) {
          attempt = true;
          break;
        } else {
          workCv_.wait_until(lock, nextAttempt);
        }
      }
      if (!attempt) {
        work = work_.front();
        work_.pop_front();
        // One pass over JACK's port list serves every change queued so far.
        if (work.kind == WorkKind::kPortsChanged) {
          std::erase_if(work_, [](const Work& w) { return w.kind == WorkKind::kPortsChanged; });
        }
      }
    }
    if (attempt) {
      if (!reconnect()) nextAttempt = Clock::now() + kReconnectInterval;
      continue;
    }
    switch (work.kind) {
      case WorkKind::kPortsChanged: resync(); break;
      case WorkKind::kConnectionsChanged: {
        notePeerChange(work.portA, work.portB, work.connected);
        YMutexLock lock(mutex_);
        postNotice(kMidiNoticeSetupChanged, 0, MidiObjectType::kNone, 0, MidiObjectType::kNone);
        break;
      }
      case WorkKind::kServerGone:
        forgetServer();
        nextAttempt = Clock::now() + kReconnectInterval;
        break;
      case WorkKind::kNotice: deliverNotice(work); break;
    }
  }
}

void JackMidiService::deliverNotice(const Work& work) {
  YMutexLock lock(mutex_);
  auto client = clients_.find(work.client);
  if (client == clients_.end() || client->second.notify == nullptr) return;
  const MIDINotifyProc proc = client->second.notify;
  void* const refCon = client->second.refCon;
  noticeCalls_.run(mutex_, work.client, [&] { proc(work.notice, refCon); });
}

void JackMidiService::shutDown() {
  // First, so that the notification thread asks for no server any more.
  {
    YMutexLock lock(workMutex_);
    stopping_.store(true);
  }
  {
    YMutexLock graph(graphMutex_);
    jack_client_t* client = client_.exchange(nullptr);
    if (client != nullptr && !serverLost_.load()) {
      jack_client_close(client);
    } else if (client != nullptr) {
      // Lost, and not forgotten yet.
      lostClient_ = client;
    }
    server_.store(Server::kGone);
    // Once the last table is out of the process callback's hands.
    publishPorts();
    closeLostClient();
  }
  workCv_.notify_all();
  sem_post(&wake_);
  for (std::thread* thread : {&receiveThread_, &noticeThread_}) {
    if (!thread->joinable()) continue;
    // The process may end from inside a callback: that thread cannot join itself.
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else {
      thread->join();
    }
  }
}

}  // namespace sys::backend
