// Helpers for tests and benchmarks against a real JACK server: a server of
// the test's own, child programs (JACK's example clients) and the test's own
// other program, qv_jack_peer. QV_JACK_PEER names that program's path.
//
// The server gets a name unique to the process and runs synchronously on the
// dummy driver (48 kHz, 64 frames per period) with
// JACK_NO_AUDIO_RESERVATION=1. Starting
// it sets JACK_DEFAULT_SERVER for the whole process, so every JACK client in
// the process and every child started afterwards talks to it. The test
// servers of a user run one at a time on the machine, whichever test runs
// start them (JackServerTurn). Children and
// the server get SIGTERM when the thread that started them ends, so that
// nothing outlives a test that crashed; the destructors stop them too.
//
// JACK clients are opened and closed on the calling thread only, never
// left opening while the process ends (JACK's shared metadata database
// stays locked otherwise).
//
// Threads: every helper is used from the test's thread.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

extern char** environ;

namespace jack_test {

inline constexpr uint32_t kSampleRate = 48000;
inline constexpr uint32_t kPeriodFrames = 64;

// A child program whose standard output and error are collected.
class ChildProcess {
 public:
  struct Options {
    bool ignoreSigpipe = false;  // the program starts with SIGPIPE ignored
    bool withInput = false;      // its standard input is a pipe that Write feeds
  };

  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ChildProcess(const std::vector<std::string>& argv, Options options) {
    int fds[2];
    int input[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (options.withInput && pipe2(input, O_CLOEXEC) != 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      if (options.ignoreSigpipe) signal(SIGPIPE, SIG_IGN);
      if (input[0] >= 0) dup2(input[0], STDIN_FILENO);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      execvpe(args[0], args.data(), environ);
      _exit(127);
    }
    close(fds[1]);
    if (input[0] >= 0) close(input[0]);
    input_ = input[1];
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] { collect(fd); });
  }
  ~ChildProcess() {
    Stop();
    if (input_ >= 0) close(input_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Whether it still runs.
  bool Running() {
    reap(false);
    return pid_ > 0 && !status_;
  }

  // Writes the text to its standard input; false when it cannot.
  bool Write(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = write(input_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // What it wrote so far.
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // What it wrote after the first `from` bytes.
  std::string OutputSince(std::size_t from) {
    std::lock_guard lock(mutex_);
    return from < output_.size() ? output_.substr(from) : std::string();
  }

  // Waits for its end; its exit status (128 + signal when killed), or
  // nullopt when it still runs after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kTestPatience) {
    if (!waitUntil([this] { return !Running(); }, timeout)) return std::nullopt;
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
      Wait(kTestPatience);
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
  int input_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

// Runs a program to its end; its exit status (nullopt when it did not end
// within kTestPatience) and what it wrote.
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

// The non-empty lines of a program's output.
inline std::vector<std::string> LinesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of `jack_lsp`: every port's full name.
inline std::vector<std::string> ListPorts() { return LinesOf(Run({"jack_lsp"}).output); }

inline bool HasPort(const std::string& name) {
  for (const std::string& port : ListPorts()) {
    if (port == name) return true;
  }
  return false;
}

// The ports `port` is connected to, as `jack_lsp -c` lists them. JACK makes
// a new connection part of the graph it runs at the start of a later cycle
// and lists it from then on: data sent once it is listed takes it.
inline std::vector<std::string> ConnectionsOf(const std::string& port) {
  std::vector<std::string> connections;
  bool under = false;
  for (const std::string& line : LinesOf(Run({"jack_lsp", "-c"}).output)) {
    if (line[0] != ' ') {
      under = line == port;
    } else if (under) {
      connections.push_back(line.substr(line.find_first_not_of(' ')));
    }
  }
  return connections;
}

inline bool Connect(const std::string& from, const std::string& to) {
  return Run({"jack_connect", from, to}).status == 0;
}

inline bool Disconnect(const std::string& from, const std::string& to) {
  return Run({"jack_disconnect", from, to}).status == 0;
}

// Every JACK server of a user shares one metadata database in /dev/shm
// (jack_db-<uid>), whatever its name, and a server that ends removes the
// database's files: a client of another server that opens meanwhile finds
// them half gone. A test server therefore waits for its turn, a lock on a
// file beside that database, and holds it until it has ended.
class JackServerTurn {
 public:
  // Another test run's server may hold the turn for the whole of its test:
  // the wait stays inside the test's time limit, so that a turn never given
  // fails the test with a reason.
  static constexpr std::chrono::seconds kPatience{90};

  JackServerTurn() {
    const std::string path = "/dev/shm/qv-jack-test-server-" + std::to_string(getuid()) + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      failure_ = "cannot open " + path + ": " + std::strerror(errno);
    } else if (!waitUntil([this] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; }, kPatience)) {
      failure_ = "another JACK test server kept " + path + " locked";
    }
  }
  ~JackServerTurn() {
    if (fd_ >= 0) close(fd_);
  }
  JackServerTurn(const JackServerTurn&) = delete;
  JackServerTurn& operator=(const JackServerTurn&) = delete;

  bool Held() const { return failure_.empty(); }
  // Why the turn was not given; empty once it is held.
  const std::string& Failure() const { return failure_; }

 private:
  int fd_ = -1;
  std::string failure_;
};

// A JACK server of this process's own.
class JackTestServer {
 public:
  // realtime: the server's threads run real-time where the system allows it
  // (a refusal leaves them as they are).
  explicit JackTestServer(bool realtime = false) : name_(UniqueName()), realtime_(realtime) {
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    started_ = turn_.Held() && start();
  }
  ~JackTestServer() { Stop(); }
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  bool Started() const { return started_; }
  const std::string& Name() const { return name_; }
  std::string Log() { return server_ ? server_->Output() : turn_.Failure(); }

  // Ends the server at once, as a crash would. It stays away: the entry
  // the crash leaves in JACK's registry is reclaimed when the test server
  // ends (Stop), so that no client waiting for a server of this name meets
  // one in between.
  void Kill() { halt(SIGKILL); }

  // Ends the server at once, as a crash would, and starts it again under
  // the same name (a user restarting it); false when it does not answer
  // again. The start reclaims the registry entry the crash left.
  bool KillAndStartAgain() {
    if (!server_) return false;
    halt(SIGKILL);
    started_ = start();
    if (started_) unclean_ = false;
    return started_;
  }

  // Stops the server's process for the time given, then lets it go on: every
  // cycle in between is missed, as on a machine that held the server back.
  bool Stall(std::chrono::microseconds time) {
    if (!server_ || !server_->Running()) return false;
    if (kill(server_->Pid(), SIGSTOP) != 0) return false;
    std::this_thread::sleep_for(time);
    return kill(server_->Pid(), SIGCONT) == 0;
  }

  void Stop() {
    halt(SIGTERM);
    if (unclean_ && start()) halt(SIGTERM);
    unclean_ = false;
  }

 private:
  static std::string UniqueName() {
    static std::atomic<int> counter{0};
    return "qvtest" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  }

  // Ends the server's process. JACK keeps the entry of a server that did
  // not end cleanly (unclean_) in its registry of at most 8 servers until a
  // server of that name starts again: one such start and stop reclaims it.
  void halt(int signal) {
    if (!server_) return;
    if (server_->Stop(signal) != 0) unclean_ = true;
    server_.reset();
    removeSemaphores();
  }

  bool start() {
    const std::string rate = std::to_string(kSampleRate);
    const std::string period = std::to_string(kPeriodFrames);
    // Synchronous: a cycle waits for every client, so that no client's data
    // is lost to a late cycle on a busy machine. SIGPIPE ignored: jackd dies
    // of it when a client is gone while it shuts down, and a server that
    // dies keeps its entry in JACK's registry.
    server_.emplace(std::vector<std::string>{"jackd", realtime_ ? "--realtime" : "--no-realtime",
                                             "--sync", "-n", name_, "-t", "5000", "-d", "dummy",
                                             "-r", rate, "-p", period},
                    ChildProcess::Options{.ignoreSigpipe = true});
    return server_->Started() && waitUntil([this] { return Answers(); });
  }

  // Whether a client can open on the server. The client is another
  // program's: libjack keeps process-wide state across its clients (which
  // server runs, the semaphore of each client slot) that an engine of this
  // process must find as a program of its own would, so that a server that
  // went and came back is met as in real use.
  bool Answers() { return server_->Running() && Run({"jack_lsp", "--server", name_}).status == 0; }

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

  // Taken before the server starts, given back after it ended.
  JackServerTurn turn_;
  std::string name_;
  bool realtime_;
  std::optional<ChildProcess> server_;
  bool started_ = false;
  bool unclean_ = false;
};

// The other program: qv_jack_peer (tools/jack-peer), a JACK client of its
// own process with one MIDI output port "out" and one MIDI input port "in"
// (both flagged physical when asked). It sends events in the next cycle, or
// a stream of numbered note-ons at a rate, and tells what arrives, with the
// absolute frame time of both. Another process, so that no sanitizer of
// ours watches JACK's buffers from both sides.
class JackPeer {
 public:
  struct Event {
    jack_nframes_t frame;
    jack_time_t usecs;  // JACK's time of the frame
    std::vector<uint8_t> bytes;
  };
  struct Options {
    bool physical = false;
  };

  explicit JackPeer(const std::string& name) : JackPeer(name, Options{}) {}
  JackPeer(const std::string& name, Options options)
      : process_(options.physical ? std::vector<std::string>{QV_JACK_PEER, "--physical", name}
                                  : std::vector<std::string>{QV_JACK_PEER, name},
                 ChildProcess::Options{.withInput = true}) {
    opened_ = waitUntil([this] {
                parse();
                return !outName_.empty() || !process_.Running();
              }) &&
              !outName_.empty();
  }
  ~JackPeer() { Close(); }
  JackPeer(const JackPeer&) = delete;
  JackPeer& operator=(const JackPeer&) = delete;

  bool Opened() const { return opened_; }
  std::string OutName() const { return outName_; }
  std::string InName() const { return inName_; }
  std::string Log() { return process_.Output(); }

  void Close() {
    process_.Write("quit\n");
    process_.Stop();
  }

  // Sends the bytes as one event in the next cycle.
  void Send(const std::vector<uint8_t>& bytes) {
    std::string line = "send ";
    char hex[3];
    for (uint8_t byte : bytes) {
      std::snprintf(hex, sizeof hex, "%02x", byte);
      line += hex;
    }
    process_.Write(line + "\n");
  }
  // Sends `count` note-ons 90 hh ll, `rate` a second from the next cycle
  // on; hh ll are the low 14 bits of the event's number (StreamNumber).
  void Stream(uint64_t count, uint64_t rate) {
    process_.Write("stream " + std::to_string(count) + " " + std::to_string(rate) + "\n");
  }
  static uint32_t StreamNumber(const std::vector<uint8_t>& bytes) {
    return bytes.size() == 3 ? (static_cast<uint32_t>(bytes[1]) << 7) | bytes[2] : 0;
  }
  void Rename(const std::string& name) { process_.Write("rename " + name + "\n"); }

  // The absolute frame of the last cycle the peer ran, asked now; nullopt
  // when no answer comes.
  std::optional<jack_nframes_t> LastFrame() {
    const std::size_t asked = frames_.size();
    process_.Write("frame\n");
    if (!waitUntil([&] {
          parse();
          return frames_.size() > asked;
        })) {
      return std::nullopt;
    }
    return frames_.back();
  }

  const std::vector<Event>& Received() {
    parse();
    return received_;
  }
  const std::vector<Event>& Sent() {
    parse();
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
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout = kTestPatience) {
    return waitUntil([&] { return Received().size() >= count; }, timeout);
  }
  bool WaitForBytes(std::size_t count) {
    return waitUntil([&] { return ReceivedBytes().size() >= count; });
  }

 private:
  // Reads the lines told since the last call.
  void parse() {
    const std::string output = process_.OutputSince(consumed_);
    std::size_t parsed = 0, end;
    while ((end = output.find('\n', parsed)) != std::string::npos) {
      const std::string line = output.substr(parsed, end - parsed);
      parsed = end + 1;
      char word[8] = {};
      unsigned frame = 0;
      unsigned long long usecs = 0;
      int used = 0;
      if (line.starts_with("ready ")) {
        const std::size_t space = line.find(' ', 6);
        outName_ = line.substr(6, space - 6);
        inName_ = line.substr(space + 1);
      } else if (std::sscanf(line.c_str(), "frame %u", &frame) == 1) {
        frames_.push_back(frame);
      } else if (std::sscanf(line.c_str(), "%7s %u %llu %n", word, &frame, &usecs, &used) >= 3) {
        Event event{frame, usecs, {}};
        for (std::size_t i = static_cast<std::size_t>(used); i + 1 < line.size(); i += 2) {
          event.bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        }
        (std::string(word) == "sent" ? sent_ : received_).push_back(std::move(event));
      }
    }
    consumed_ += parsed;
  }

  ChildProcess process_;
  bool opened_ = false;
  std::size_t consumed_ = 0;
  std::string outName_, inName_;
  std::vector<Event> sent_, received_;
  std::vector<jack_nframes_t> frames_;
};

}  // namespace jack_test
