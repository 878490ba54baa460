#include "sys/opener/DocumentOpener.h"

#include <cerrno>
#include <csignal>
#include <exception>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "primitives/YMutex.h"
#include "sys/opener/ChildReaper.h"
#include "sys/testing/DocumentOpenerControl.h"

extern char** environ;

namespace {

YMutex g_programMutex;
std::string g_program Y_GUARDED_BY(g_programMutex) = "xdg-open";

std::string openerProgram() {
  YMutexLock lock(g_programMutex);
  return g_program;
}

// Spawn attributes that give the child an empty signal mask and the default
// disposition of every signal: the host (a JVM) blocks and handles signals,
// and ignored signals would otherwise stay ignored across exec.
class CleanSignalAttributes {
 public:
  CleanSignalAttributes() {
    if (posix_spawnattr_init(&attr_) != 0) return;
    initialised_ = true;
    sigset_t empty;
    sigset_t all;
    sigemptyset(&empty);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    valid_ = posix_spawnattr_setsigmask(&attr_, &empty) == 0 &&
             posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
             posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~CleanSignalAttributes() {
    if (initialised_) posix_spawnattr_destroy(&attr_);
  }
  CleanSignalAttributes(const CleanSignalAttributes&) = delete;
  CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;

  bool valid() const { return valid_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool initialised_ = false;
  bool valid_ = false;
};

// File actions that close every descriptor above standard error in the
// child, so none of the host's or the library's descriptors leak into it.
class StandardDescriptorsOnly {
 public:
  StandardDescriptorsOnly() {
    if (posix_spawn_file_actions_init(&actions_) != 0) return;
    initialised_ = true;
    valid_ = posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  ~StandardDescriptorsOnly() {
    if (initialised_) posix_spawn_file_actions_destroy(&actions_);
  }
  StandardDescriptorsOnly(const StandardDescriptorsOnly&) = delete;
  StandardDescriptorsOnly& operator=(const StandardDescriptorsOnly&) = delete;

  bool valid() const { return valid_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool initialised_ = false;
  bool valid_ = false;
};

bool waitForExitStatusZero(pid_t child) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(child, &status, 0);
  } while (result == -1 && errno == EINTR);
  return result == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starts the opener with the path as its one argument; false when it cannot
// be started.
bool spawnOpener(const std::string& path, pid_t& child) {
  const std::string program = openerProgram();
  CleanSignalAttributes attributes;
  StandardDescriptorsOnly fileActions;
  if (!attributes.valid() || !fileActions.valid()) return false;

  // posix_spawnp takes non-const argument strings; the copies keep ours intact.
  std::string arg0 = program;
  std::string arg1 = path;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  return posix_spawnp(&child, program.c_str(), fileActions.get(), attributes.get(), argv,
                      environ) == 0;
}

}  // namespace

namespace sys {

bool OpenDocument(const std::string& path) {
  pid_t child = 0;
  return spawnOpener(path, child) && waitForExitStatusZero(child);
}

bool StartDocument(const std::string& path) {
  pid_t child = 0;
  if (!spawnOpener(path, child)) return false;
  try {
    ReapChildLater(child);
  } catch (const std::exception&) {
    // The opener runs all the same; only its end stays uncollected.
  }
  return true;
}

}  // namespace sys

namespace sys::testing {

void SetDocumentOpenerProgram(const std::string& program) {
  YMutexLock lock(g_programMutex);
  g_program = program;
}

bool WaitUntilStartedOpenersEnded(std::chrono::milliseconds timeout) {
  return WaitUntilChildrenReaped(timeout);
}

}  // namespace sys::testing
