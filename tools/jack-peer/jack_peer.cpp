// qv_jack_peer: another program on the JACK server for the tests and the
// benchmark. A JACK client NAME with the MIDI ports "out" and "in", driven
// by lines on standard input and telling on standard output:
//
//   in:  send HEX...      the bytes as one event at the start of the next
//                         cycle (in chunks over several cycles when longer
//                         than a cycle's room, as JACK allows for system
//                         exclusive)
//        stream N RATE    N note-ons, RATE a second, each at its own frame
//                         from the start of the next cycle on: event i is
//                         90 hh ll with i's low 14 bits (hh the upper seven)
//        frame            tells the frame of the last cycle it ran
//        rename NAME      renames the port "out"
//        quit             (or the end of input, SIGINT, SIGTERM) ends it
//   out: ready OUT IN           the full names of its ports, once active
//        sent FRAME USECS       an event of a send left at that absolute
//                               frame, at that time on JACK's clock (when
//                               the cycle ran, plus the frame's place in it)
//        recv FRAME USECS HEX   an event arrived at that frame and time
//        frame FRAME            the answer to "frame"
//        gone             the server went away
//
// Usage: qv_jack_peer [--physical] NAME   (exit 1 when no server answers)
// --physical registers both ports flagged physical, as JACK shows the ports
// of MIDI hardware.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Event {
  jack_nframes_t frame;
  jack_time_t usecs;
  std::vector<uint8_t> bytes;
  bool sent;
};

class Peer {
 public:
  bool Open(const char* name, bool physical) {
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (client_ == nullptr) return false;
    const unsigned long kind = physical ? JackPortIsPhysical : 0;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | kind, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | kind, 0);
    jack_set_process_callback(client_, &Peer::Process, this);
    jack_on_info_shutdown(client_, &Peer::ServerGone, this);
    return out_ != nullptr && in_ != nullptr && jack_activate(client_) == 0;
  }

  // A client whose server is gone is not closed: closing races with JACK's
  // own threads then.
  void Close() {
    if (client_ != nullptr && !gone_.load()) jack_client_close(client_);
    client_ = nullptr;
  }

  std::string OutName() const { return jack_port_name(out_); }
  std::string InName() const { return jack_port_name(in_); }

  void Send(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(bytes));
  }
  void Stream(uint64_t count, uint64_t rate) {
    if (rate == 0) return;
    std::lock_guard lock(mutex_);
    stream_ = {count, rate, 0, false, 0};
  }
  jack_nframes_t LastFrame() const { return lastFrame_.load(); }
  bool Rename(const std::string& name) {
    return jack_port_rename(client_, out_, name.c_str()) == 0;
  }

  // Prints what happened since the last call, until stop is set.
  // The events are taken out under the lock and printed without it, so that
  // the process callback never waits for the output.
  void Report(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      std::deque<Event> events;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(20));
        events.swap(events_);
      }
      for (const Event& event : events) {
        // One write a line, so that an answer written by the input thread
        // never lands inside it.
        char head[64];
        std::snprintf(head, sizeof head, "%s %u %llu", event.sent ? "sent" : "recv", event.frame,
                      static_cast<unsigned long long>(event.usecs));
        std::string line = head;
        if (!event.sent) {
          line += ' ';
          char hex[3];
          for (uint8_t byte : event.bytes) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            line += hex;
          }
        }
        line += '\n';
        std::fputs(line.c_str(), stdout);
      }
      if (gone_.load() && !toldGone_) {
        std::printf("gone\n");
        toldGone_ = true;
      }
      std::fflush(stdout);
    }
  }

  void Wake() { changed_.notify_all(); }

 private:
  static void ServerGone(jack_status_t, const char*, void* arg) {
    static_cast<Peer*>(arg)->gone_.store(true);
  }

  // JACK may cancel its thread when the client closes: not while the
  // records are locked.
  static int Process(jack_nframes_t frames, void* arg) {
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    static_cast<Peer*>(arg)->process(frames);
    pthread_setcancelstate(state, &state);
    return 0;
  }

  void process(jack_nframes_t frames) {
    const jack_nframes_t start = jack_last_frame_time(client_);
    // The real time of the cycle, not JACK's filtered estimate of it, which
    // can be off by milliseconds after a late cycle.
    now_ = jack_get_time();
    rate_ = jack_get_sample_rate(client_);
    lastFrame_.store(start);
    void* out = jack_port_get_buffer(out_, frames);
    void* in = jack_port_get_buffer(in_, frames);
    jack_midi_clear_buffer(out);
    std::lock_guard lock(mutex_);
    while (!pending_.empty()) {
      const std::vector<uint8_t>& bytes = pending_.front();
      const std::size_t size = std::min(bytes.size() - sentOfFront_, jack_midi_max_event_size(out));
      if (size == 0 || (size < bytes.size() && bytes.size() <= 3)) break;
      if (jack_midi_event_write(out, 0, bytes.data() + sentOfFront_, size) != 0) break;
      sentOfFront_ += size;
      if (sentOfFront_ < bytes.size()) continue;
      events_.push_back({start, timeOf(0), {}, true});
      pending_.pop_front();
      sentOfFront_ = 0;
    }
    streamInto(out, start, frames);
    const uint32_t count = jack_midi_get_event_count(in);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, in, i) != 0) continue;
      events_.push_back({start + event.time,
                         timeOf(event.time),
                         {event.buffer, event.buffer + event.size},
                         false});
    }
    if (!events_.empty()) changed_.notify_one();
  }

  // The stream's events due in this cycle, after the sends (events go in
  // frame order). One that finds no room leaves later, at the next cycle's
  // start.
  void streamInto(void* out, jack_nframes_t start, jack_nframes_t frames) {
    if (stream_.sent >= stream_.count) return;
    if (!stream_.started) {
      stream_.firstFrame = start;
      stream_.started = true;
    }
    while (stream_.sent < stream_.count) {
      const jack_nframes_t due =
          stream_.firstFrame + static_cast<jack_nframes_t>(stream_.sent * rate_ / stream_.rate);
      const auto offset = static_cast<int32_t>(due - start);
      if (offset >= static_cast<int32_t>(frames)) break;
      const jack_nframes_t at = offset > 0 ? static_cast<jack_nframes_t>(offset) : 0;
      const uint64_t i = stream_.sent;
      const uint8_t bytes[3] = {0x90, static_cast<uint8_t>((i >> 7) & 0x7F),
                                static_cast<uint8_t>(i & 0x7F)};
      if (jack_midi_event_write(out, at, bytes, sizeof bytes) != 0) break;
      events_.push_back({start + at, timeOf(at), {}, true});
      ++stream_.sent;
    }
  }

  // JACK's clock at a frame of this cycle.
  jack_time_t timeOf(jack_nframes_t offset) const {
    return now_ + (rate_ > 0 ? static_cast<jack_time_t>(offset) * 1'000'000 / rate_ : 0);
  }

  struct StreamState {
    uint64_t count = 0;
    uint64_t rate = 0;
    uint64_t sent = 0;
    bool started = false;
    jack_nframes_t firstFrame = 0;
  };

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::atomic<bool> gone_{false};
  bool toldGone_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<uint8_t>> pending_;
  std::size_t sentOfFront_ = 0;
  StreamState stream_;
  jack_time_t now_ = 0;  // the process callback's
  uint64_t rate_ = 0;
  std::atomic<jack_nframes_t> lastFrame_{0};
  std::deque<Event> events_;
};

std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::atomic<bool> g_stop{false};
std::mutex g_doneMutex;
std::condition_variable g_doneCv;
bool g_done = false;

void finish() {
  std::lock_guard lock(g_doneMutex);
  g_done = true;
  g_doneCv.notify_all();
}

}  // namespace

int main(int argc, char** argv) {
  const bool physical = argc == 3 && std::string(argv[1]) == "--physical";
  if (argc != 2 && !physical) {
    std::fprintf(stderr, "usage: %s [--physical] NAME\n", argv[0]);
    return 2;
  }
  const char* name = argv[argc - 1];
  // SIGINT and SIGTERM end the input loop below through the signal thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Peer peer;
  if (!peer.Open(name, physical)) {
    std::fprintf(stderr, "qv_jack_peer: no JACK server answers\n");
    peer.Close();
    return 1;
  }
  std::printf("ready %s %s\n", peer.OutName().c_str(), peer.InName().c_str());
  std::fflush(stdout);
  std::thread reporter([&] { peer.Report(g_stop); });
  // The input and the signals each end the program; neither is waited for.
  std::thread([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string command, argument;
      words >> command >> argument;
      if (command == "send") {
        peer.Send(bytesOf(argument));
      } else if (command == "stream") {
        std::string rate;
        words >> rate;
        peer.Stream(std::stoull("0" + argument), std::stoull("0" + rate));
      } else if (command == "frame") {
        std::printf("frame %u\n", peer.LastFrame());
        std::fflush(stdout);
      } else if (command == "rename") {
        if (!peer.Rename(argument)) std::fprintf(stderr, "qv_jack_peer: cannot rename\n");
      } else if (command == "quit") {
        break;
      }
    }
    finish();
  }).detach();
  std::thread([&] {
    int signal = 0;
    sigwait(&signals, &signal);
    finish();
  }).detach();
  {
    std::unique_lock lock(g_doneMutex);
    g_doneCv.wait(lock, [] { return g_done; });
  }
  g_stop.store(true);
  peer.Wake();
  reporter.join();
  peer.Close();
  std::fflush(stdout);
  _exit(0);
}
