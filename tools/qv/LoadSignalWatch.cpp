#include "tools/qv/LoadSignalWatch.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

namespace {

// How often the watch looks whether it is to end.
constexpr long kPollNanoseconds = 20'000'000;

}  // namespace

LoadSignalWatch::LoadSignalWatch(const sigset_t& signals, std::function<void(int)> onSignal)
    : signals_(signals), onSignal_(std::move(onSignal)), thread_([this] { Watch(); }) {}

LoadSignalWatch::~LoadSignalWatch() {
  ending_.store(true);
  thread_.join();
}

void LoadSignalWatch::Watch() {
  const timespec poll{0, kPollNanoseconds};
  while (!ending_.load()) {
    const int signal = sigtimedwait(&signals_, nullptr, &poll);
    if (signal < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return;
    }
    // The load ended meanwhile: the signal is the main loop's.
    if (ending_.load()) {
      ::kill(::getpid(), signal);
      return;
    }
    onSignal_(signal);
    return;
  }
}
