// A private X server for a test: Xvfb on a display number it picks itself
// (-displayfd), with a black root window of the size given (1024 x 768
// unless told), started by the constructor and stopped by the destructor,
// also when the test fails. The server dies with the test process, should
// that end before the destructor runs. Nothing depends on DISPLAY.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace qvtest {

class XvfbServer {
 public:
  explicit XvfbServer(int width = 1024, int height = 768) { start(width, height); }
  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name (":N"); empty when the server did not start.
  const std::string& DisplayName() const { return display_; }
  bool Started() const { return !display_.empty(); }
  // Why it did not start.
  const std::string& Failure() const { return failure_; }

  // Ends the server now (a test of a lost connection). A client that writes
  // to the server as it goes gets SIGPIPE, whose default ends the test
  // program; the library's hosts (the JVM, qv) ignore it, and so does a test
  // from here on.
  void stop() {
    if (pid_ <= 0) return;
    signal(SIGPIPE, SIG_IGN);
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }

 private:
  void start(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      failure_ = "pipe failed";
      return;
    }
    // The child's end loses close-on-exec in the child only.
    char fdText[16];
    std::snprintf(fdText, sizeof fdText, "%d", fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(126);
      fcntl(fds[1], F_SETFD, 0);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
      }
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fdText, "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      failure_ = "fork failed";
      return;
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd readable{fds[0], POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char c = 0;
      const ssize_t got = read(fds[0], &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      failure_ = "Xvfb did not report a display (is the xvfb package installed?)";
      stop();
      return;
    }
    display_ = ":" + number;
  }

  pid_t pid_ = -1;
  std::string display_;
  std::string failure_;
};

}  // namespace qvtest
