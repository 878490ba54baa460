// Helpers for tests and benchmarks against a real JACK server: a server of
// the test's own, child programs (JACK's example clients) and an independent
// JACK client written on libjack directly, as "the other program".
//
// The server gets a name unique to the process and runs synchronously on the
// dummy driver (48 kHz, 64 frames per period) with
// JACK_NO_AUDIO_RESERVATION=1. Starting
// it sets JACK_DEFAULT_SERVER for the whole process, so every JACK client in
// the process and every child started afterwards talks to it. Children and
// the server get SIGTERM when the thread that started them ends, so that
// nothing outlives a test that crashed; the destructors stop them too.
//
// JACK clients are opened and closed on the calling thread only, never
// left opening while the process ends (JACK's shared metadata database
// stays locked otherwise).
//
// Threads: every helper is used from the test's thread; JackPeer's process
// callback runs on JACK's thread and shares its records under a mutex.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace jack_test {

inline constexpr auto kTimeout = std::chrono::seconds(10);
inline constexpr uint32_t kSampleRate = 48000;
inline constexpr uint32_t kPeriodFrames = 64;

// Waits until `condition` holds, looking every 5 ms, for at most `timeout`.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = kTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A child program whose standard output and error are collected.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      execvpe(args[0], args.data(), environ);
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { collect(fd); });
  }
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Whether it still runs.
  bool Running() {
    reap(false);
    return pid_ > 0 && !status_;
  }

  // What it wrote so far.
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }

  // Waits for its end; its exit status (128 + signal when killed), or
  // nullopt when it still runs after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kTimeout) {
    if (!WaitUntil([this] { return !Running(); }, timeout)) return std::nullopt;
    finishReading();
    return status_;
  }

  // Sends `signal` (SIGINT by default: JACK's example clients close their
  // client on it, but die at once on SIGTERM), waits up to 5 s, then kills
  // it; returns its exit status.
  int Stop(int signal = SIGINT) {
    if (pid_ <= 0) return -1;
    if (Running()) kill(pid_, signal);
    if (!Wait(std::chrono::seconds(5))) {
      kill(pid_, SIGKILL);
      Wait(kTimeout);
    }
    finishReading();
    return status_.value_or(-1);
  }

 private:
  void collect(int fd) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
  }

  void reap(bool block) {
    if (pid_ <= 0 || status_) return;
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

  void finishReading() {
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

// Runs a program to its end; its exit status (nullopt when it did not end
// within kTimeout) and what it wrote.
struct RunResult {
  std::optional<int> status;
  std::string output;
};
inline RunResult Run(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  RunResult result;
  result.status = child.Wait();
  if (!result.status) child.Stop(SIGKILL);
  result.output = child.Output();
  return result;
}

// The lines of `jack_lsp`: every port's full name.
inline std::vector<std::string> ListPorts() {
  const RunResult result = Run({"jack_lsp"});
  std::vector<std::string> ports;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    if (end == std::string::npos) end = result.output.size();
    if (end > start) ports.push_back(result.output.substr(start, end - start));
    start = end + 1;
  }
  return ports;
}

inline bool HasPort(const std::string& name) {
  for (const std::string& port : ListPorts()) {
    if (port == name) return true;
  }
  return false;
}

inline bool Connect(const std::string& from, const std::string& to) {
  return Run({"jack_connect", from, to}).status == 0;
}

inline bool Disconnect(const std::string& from, const std::string& to) {
  return Run({"jack_disconnect", from, to}).status == 0;
}

// A JACK server of this process's own.
class JackTestServer {
 public:
  JackTestServer() : name_(UniqueName()) {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    started_ = start();
  }
  ~JackTestServer() { Stop(); }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  bool Started() const { return started_; }
  const std::string& Name() const { return name_; }
  std::string Log() { return server_ ? server_->Output() : std::string(); }

  // Ends the server at once, as a crash would.
  void Kill() { end(SIGKILL); }

  void Stop() { end(SIGTERM); }

 private:
  static void Quiet(const char*) {}
  static void PrintError(const char* text) { std::fprintf(stderr, "JACK: %s\n", text); }

  static std::string UniqueName() {
    static std::atomic<int> counter{0};
    return "qvtest" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  }

  // JACK keeps the entry of a server that did not end cleanly in its
  // registry of at most 8 servers until a server of that name starts again
  // (jackd 1.9 itself dies of SIGPIPE when a client closes during its
  // shutdown): one such start and stop reclaims it.
  void end(int signal) {
    if (!server_) return;
    const int status = server_->Stop(signal);
    server_.reset();
    if (status != 0 && start()) server_->Stop(SIGTERM);
    server_.reset();
    removeSemaphores();
  }

  bool start() {
    const std::string rate = std::to_string(kSampleRate);
    const std::string period = std::to_string(kPeriodFrames);
    // Synchronous: a cycle waits for every client, so that no client's data
    // is lost to a late cycle on a busy machine.
    server_.emplace(std::vector<std::string>{"jackd", "--no-realtime", "--sync", "-n", name_,
                                             "-t", "5000", "-d", "dummy", "-r", rate, "-p",
                                             period});
    // Refusals while the server comes up are expected, not worth printing.
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    const bool answers = server_->Started() && WaitUntil([this] { return Answers(); });
    jack_set_error_function(PrintError);
    return answers;
  }

  // Whether a client can open on the server (on this thread, closed again).
  bool Answers() {
    if (!server_->Running()) return false;
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("qvtest-probe",
                                            static_cast<jack_options_t>(JackNoStartServer |
                                                                        JackServerName),
                                            &status, name_.c_str());
    if (probe == nullptr) return false;
    jack_client_close(probe);
    return true;
  }

  // A server that ends while clients are open leaves their semaphores.
  void removeSemaphores() {
    const std::string prefix = "jack_sem." + std::to_string(getuid()) + "_" + name_ + "_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
      if (entry.path().filename().string().starts_with(prefix)) {
        std::filesystem::remove(entry.path(), error);
      }
    }
  }

  std::string name_;
  std::optional<ChildProcess> server_;
  bool started_ = false;
};

// The other program: a JACK client with one MIDI output port "out" and one
// MIDI input port "in". It sends events in the next cycle and records what
// arrives, with the absolute frame time of both.
class JackPeer {
 public:
  struct Event {
    jack_nframes_t frame;
    std::vector<uint8_t> bytes;
  };

  explicit JackPeer(const std::string& name) {
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (client_ == nullptr) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackPeer::Process, this);
    jack_on_info_shutdown(client_, &JackPeer::ServerGone, this);
    if (out_ == nullptr || in_ == nullptr || jack_activate(client_) != 0) Close();
  }
  ~JackPeer() { Close(); }
  JackPeer(const JackPeer&) = delete;
  JackPeer& operator=(const JackPeer&) = delete;

  bool Opened() const { return client_ != nullptr; }
  jack_client_t* Client() const { return client_; }
  std::string OutName() const { return jack_port_name(out_); }
  std::string InName() const { return jack_port_name(in_); }
  jack_port_t* OutPort() const { return out_; }

  // A client whose server is gone is left to end with the process: closing
  // it races with JACK's own threads.
  void Close() {
    if (client_ == nullptr) return;
    if (!serverGone_.load()) jack_client_close(client_);
    client_ = nullptr;
  }

  // Sends the bytes as one event in the next cycle.
  void Send(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(bytes));
  }

  std::vector<Event> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Event> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // Every byte received, in order (chunks of one message joined).
  std::vector<uint8_t> ReceivedBytes() {
    std::vector<uint8_t> bytes;
    for (const Event& event : Received()) {
      bytes.insert(bytes.end(), event.bytes.begin(), event.bytes.end());
    }
    return bytes;
  }
  bool WaitForEvents(std::size_t count) {
    return WaitUntil([&] { return Received().size() >= count; });
  }
  bool WaitForBytes(std::size_t count) {
    return WaitUntil([&] { return ReceivedBytes().size() >= count; });
  }

 private:
  static void ServerGone(jack_status_t, const char*, void* arg) {
    static_cast<JackPeer*>(arg)->serverGone_.store(true);
  }

  // JACK may cancel its thread when the client closes: not while the
  // records are locked.
  static int Process(jack_nframes_t frames, void* arg) {
    int state = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
    static_cast<JackPeer*>(arg)->process(frames);
    pthread_setcancelstate(state, &state);
    return 0;
  }

  void process(jack_nframes_t frames) {
    JackPeer* peer = this;
    const jack_nframes_t start = jack_last_frame_time(peer->client_);
    void* out = jack_port_get_buffer(peer->out_, frames);
    void* in = jack_port_get_buffer(peer->in_, frames);
    jack_midi_clear_buffer(out);
    std::lock_guard lock(peer->mutex_);
    // A message longer than the room left goes in chunks, as JACK allows
    // for system exclusive.
    while (!peer->pending_.empty()) {
      const std::vector<uint8_t>& bytes = peer->pending_.front();
      const std::size_t size =
          std::min(bytes.size() - peer->sentOfFront_, jack_midi_max_event_size(out));
      if (size == 0 || (size < bytes.size() && bytes.size() <= 3)) break;
      if (jack_midi_event_write(out, 0, bytes.data() + peer->sentOfFront_, size) != 0) break;
      peer->sentOfFront_ += size;
      if (peer->sentOfFront_ < bytes.size()) continue;
      peer->sent_.push_back({start, bytes});
      peer->pending_.pop_front();
      peer->sentOfFront_ = 0;
    }
    const uint32_t count = jack_midi_get_event_count(in);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, in, i) != 0) continue;
      peer->received_.push_back({start + event.time, {event.buffer, event.buffer + event.size}});
    }
  }

  jack_client_t* client_ = nullptr;
  std::atomic<bool> serverGone_{false};
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::mutex mutex_;
  std::deque<std::vector<uint8_t>> pending_;
  std::size_t sentOfFront_ = 0;
  std::vector<Event> sent_;
  std::vector<Event> received_;
};

}  // namespace jack_test
