// Stand-in document opener for the tests, driven by the environment:
//   QV_OPEN_STUB_ARGS   file that receives the arguments, one per line
//   QV_OPEN_STUB_PROBE  file that receives the state the stub started in:
//                       "blocked=" the blocked signals, "ignored=" the ignored
//                       signals, "fds=" the open descriptors above 2
//                       (comma-separated numbers, one line each)
//   QV_OPEN_STUB_SLEEP_MS  milliseconds to wait before exiting (default 0)
//   QV_OPEN_STUB_WAIT_FOR  a file whose appearance the stub waits for before
//                       exiting (at most 60 s), so a test decides when it ends
//   QV_OPEN_STUB_EXIT   exit status (default 0)
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

std::string list(const std::string& text, int value) {
  return text.empty() ? std::to_string(value) : text + "," + std::to_string(value);
}

struct StartState {
  std::string blocked;
  std::string ignored;
  std::string fds;
};

StartState probe() {
  StartState state;
  sigset_t mask;
  sigemptyset(&mask);
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&mask, sig) == 1) state.blocked = list(state.blocked, sig);
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
      state.ignored = list(state.ignored, sig);
    }
  }
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) state.fds = list(state.fds, fd);
  }
  return state;
}

void sleepMilliseconds(long ms) {
  timespec remaining{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

bool writeFile(const char* path, const std::string& text) {
  FILE* file = std::fopen(path, "we");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const StartState state = probe();
  if (const char* argsPath = std::getenv("QV_OPEN_STUB_ARGS")) {
    std::string text;
    for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + "\n";
    if (!writeFile(argsPath, text)) return 120;
  }
  if (const char* probePath = std::getenv("QV_OPEN_STUB_PROBE")) {
    const std::string text =
        "blocked=" + state.blocked + "\nignored=" + state.ignored + "\nfds=" + state.fds + "\n";
    if (!writeFile(probePath, text)) return 121;
  }
  if (const char* sleepMs = std::getenv("QV_OPEN_STUB_SLEEP_MS")) {
    sleepMilliseconds(std::atol(sleepMs));
  }
  if (const char* release = std::getenv("QV_OPEN_STUB_WAIT_FOR")) {
    constexpr long kCheckMs = 5;
    constexpr long kLongestWaitMs = 60000;
    for (long waited = 0; access(release, F_OK) != 0 && waited < kLongestWaitMs;
         waited += kCheckMs) {
      sleepMilliseconds(kCheckMs);
    }
  }
  const char* status = std::getenv("QV_OPEN_STUB_EXIT");
  return status != nullptr ? std::atoi(status) : 0;
}
