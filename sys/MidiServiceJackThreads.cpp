// The JACK back end's threads (sys/MidiServiceJack.h): the process
// callback, the receive thread, JACK's notices and the notification thread.
#include <jack/midiport.h>
#include <jack/thread.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>

#include "sys/HostTime.h"
#include "sys/MidiServiceJack.h"

namespace sys::backend {
namespace {

// One event in the incoming ring, followed by its bytes.
struct IncomingRecord {
  uint64_t time;
  uint32_t inlet;
  uint32_t length;
};

// The buffer of one of our output ports in the current cycle.
class PortSink final : public JackMidiSink {
 public:
  explicit PortSink(void* buffer) : buffer_(buffer) {}
  std::size_t room() override { return jack_midi_max_event_size(buffer_); }
  uint8_t* reserve(uint32_t offset, std::size_t size) override {
    return jack_midi_event_reserve(buffer_, offset, size);
  }

 private:
  void* buffer_;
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

JackCycleClock JackMidiService::cycleClock(jack_nframes_t frames) const {
  const jack_time_t now = jack_get_time();
  const int64_t hostMinusJackNs =
      static_cast<int64_t>(AudioGetCurrentHostTime()) - static_cast<int64_t>(now) * 1000;
  jack_nframes_t startFrames = 0;
  jack_time_t start = 0, next = 0;
  float periodUsecs = 0;
  if (jack_get_cycle_times(rtClient_, &startFrames, &start, &next, &periodUsecs) != 0) {
    start = next = 0;
  }
  return JackCycleClock::Make(frames, start, next, now, jack_get_sample_rate(rtClient_),
                              hostMinusJackNs);
}

void JackMidiService::process(jack_nframes_t frames) {
  rtEpoch_.fetch_add(1, std::memory_order_seq_cst);
  if (const RtTable* table = rtTable_.load(std::memory_order_seq_cst)) {
    const JackCycleClock clock = cycleClock(frames);
    const uint64_t handedBack = blocks_.handedBack();
    bool arrived = false;
    for (const RtPort& port : table->ports) {
      void* buffer = jack_port_get_buffer(port.port, frames);
      if (buffer == nullptr) continue;
      if (port.outlet != nullptr) {
        jack_midi_clear_buffer(buffer);
        if (port.outlet->waitsForConnection() && jack_port_connected(port.port) > 0) {
          port.outlet->connected();
        }
        PortSink sink(buffer);
        port.outlet->drain(sink, clock);
      } else {
        arrived = collectInput(buffer, port.inlet, clock) || arrived;
      }
    }
    if (arrived || blocks_.handedBack() != handedBack) sem_post(&wake_);
  }
  rtEpoch_.fetch_add(1, std::memory_order_seq_cst);
}

bool JackMidiService::collectInput(void* buffer, ObjectId inlet, const JackCycleClock& clock) {
  bool arrived = false;
  const uint32_t count = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
    const IncomingRecord record{clock.hostTimeOf(event.time), inlet,
                                static_cast<uint32_t>(event.size)};
    if (incoming_.write(&record, sizeof record, event.buffer, event.size)) {
      arrived = true;
    } else {
      droppedIn_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  return arrived;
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

void JackMidiService::portsConnected(jack_port_id_t, jack_port_id_t, int, void* arg) {
  withoutCancellation(
      [&] { static_cast<JackMidiService*>(arg)->queueWork({WorkKind::kConnectionsChanged}); });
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
  receiveThreadId_ = receiveThread_.get_id();
  noticeThreadId_ = noticeThread_.get_id();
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
    // Consecutive events of one inlet travel as one packet list.
    const ObjectId inlet = record.inlet;
    MIDIPacket* packet = MIDIPacketListInit(list.list());
    std::size_t used = sizeof(MIDIPacketList);
    while (incoming_.peek(&record, sizeof record) && record.inlet == inlet) {
      std::size_t space = 0;
      for (std::size_t at = 0; at < record.length; at += kMIDIPacketMaxLength) {
        space += MIDIPacketSpace(std::min<std::size_t>(kMIDIPacketMaxLength, record.length - at));
      }
      if (list.list()->numPackets > 0 && used + space > list.size()) break;
      incoming_.skip(sizeof record);
      incoming_.read(scratch.data(), record.length);
      for (std::size_t at = 0; at < record.length; at += kMIDIPacketMaxLength) {
        const std::size_t length = std::min<std::size_t>(kMIDIPacketMaxLength, record.length - at);
        packet = MIDIPacketListAdd(list.list(), list.size(), packet, record.time, length,
                                   scratch.data() + at);
      }
      used += space;
    }
    deliver(inlet, *list.list());
  }
}

void JackMidiService::deliver(ObjectId inlet, const MIDIPacketList& list) {
  Lock lock(mutex_);
  MIDIReadProc read = nullptr;
  void* refCon = nullptr;
  void* connectionRefCon = nullptr;
  Running running{true, 0, 0, inlet};
  if (auto e = endpoints_.find(inlet); e != endpoints_.end()) {
    read = e->second.read;
    refCon = e->second.refCon;
    running.client = e->second.client;
  } else if (auto c = connections_.find(inlet); c != connections_.end()) {
    const Port& port = ports_.at(c->second.port);
    read = port.read;
    refCon = port.refCon;
    connectionRefCon = c->second.refCon;
    running.client = port.client;
    running.port = c->second.port;
  }
  // A disposed inlet's data is dropped.
  if (read == nullptr) return;
  running_ = running;
  lock.unlock();
  read(&list, refCon, connectionRefCon);
  lock.lock();
  running_ = {};
  doneCv_.notify_all();
}

void JackMidiService::noticeLoop() {
  for (;;) {
    Work work;
    {
      YMutexLock lock(workMutex_);
      while (!stopping_.load() && work_.empty()) workCv_.wait(lock);
      if (stopping_.load()) return;
      work = work_.front();
      work_.pop_front();
      // One pass over JACK's port list serves every change queued so far.
      if (work.kind == WorkKind::kPortsChanged) {
        std::erase_if(work_, [](const Work& w) { return w.kind == WorkKind::kPortsChanged; });
      }
    }
    switch (work.kind) {
      case WorkKind::kPortsChanged: resync(); break;
      case WorkKind::kConnectionsChanged: {
        YMutexLock lock(mutex_);
        postNotice(kMidiNoticeSetupChanged, 0, MidiObjectType::kNone, 0, MidiObjectType::kNone);
        break;
      }
      case WorkKind::kServerGone: forgetServer(); break;
      case WorkKind::kNotice: deliverNotice(work); break;
    }
  }
}

void JackMidiService::deliverNotice(const Work& work) {
  Lock lock(mutex_);
  auto client = clients_.find(work.client);
  if (client == clients_.end() || client->second.notify == nullptr) return;
  const MIDINotifyProc proc = client->second.notify;
  void* const refCon = client->second.refCon;
  noticeClient_ = work.client;
  lock.unlock();
  proc(work.notice, refCon);
  lock.lock();
  noticeClient_ = 0;
  doneCv_.notify_all();
}

void JackMidiService::shutDown() {
  {
    YMutexLock graph(graphMutex_);
    // A client whose server is gone is left alone (see forgetServer).
    jack_client_t* client = client_.exchange(nullptr);
    if (client != nullptr && !serverLost_.load()) jack_client_close(client);
    server_.store(Server::kGone);
    publishPorts();
  }
  {
    YMutexLock lock(workMutex_);
    stopping_.store(true);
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
