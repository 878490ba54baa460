#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "base/DebugOutput.h"

namespace {

constexpr char kTempSuffix[] = ".tmp";
// As the kernel's own limit on the links of one path.
constexpr int kMaxLinks = 40;

std::atomic<unsigned> tempCounter{0};

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string systemError() { return std::strerror(errno); }

// The prefix of the temporaries of saves of the target: "." + its name + ".".
std::string tempPrefixOf(const std::string& target) { return "." + fileNameOf(target) + "."; }

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id of a temporary's name, prefix + "<pid>.<n>.tmp"; 0 when the
// name is not of that form.
pid_t tempOwnerOf(std::string_view name, std::string_view prefix) {
  const std::string_view suffix = kTempSuffix;
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return 0;
  }
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dot = middle.find('.');
  if (dot == std::string_view::npos || !allDigits(middle.substr(0, dot)) ||
      !allDigits(middle.substr(dot + 1))) {
    return 0;
  }
  int pid = 0;
  const auto [end, error] = std::from_chars(middle.data(), middle.data() + dot, pid);
  return error == std::errc() && end == middle.data() + dot ? static_cast<pid_t>(pid) : 0;
}

// Whether a process of that id runs (also one we may not signal).
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Removes the temporary when its process is gone and nobody holds its lock.
// The lock is what protects a live save: a process id alone may have been
// reused, or belong to another pid namespace sharing the directory.
void removeWhenStale(int dirFd, const std::string& name, pid_t owner) {
  if (owner <= 0 || owner == ::getpid() || processRuns(owner)) return;
  const int fd =
      ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened;
  struct stat named;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    ::unlinkat(dirFd, name.c_str(), 0);
  }
  ::close(fd);
}

// Best effort: a directory that cannot be listed keeps what it holds.
void removeStaleTemporaries(const std::string& target) {
  DIR* dir = ::opendir(directoryOf(target).c_str());
  if (dir == nullptr) return;
  const std::string prefix = tempPrefixOf(target);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (const pid_t owner = tempOwnerOf(name, prefix)) removeWhenStale(::dirfd(dir), name, owner);
  }
  ::closedir(dir);
}

// The file that a chain of symbolic links at path leads to (a relative link
// from the folder of the link); path itself when it is no link. A link that
// leads nowhere gives the name it leads to, where the save then creates the
// file. False for a chain that does not end.
bool followLinks(const std::string& path, std::string& destination) {
  destination = path;
  for (int links = 0;; ++links) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(destination.c_str(), buffer, sizeof buffer);
    // Not a link, or nothing there: the chain ends here. Any other trouble
    // with the name shows up when the temporary is made or renamed.
    if (length < 0) return true;
    if (links == kMaxLinks || static_cast<size_t>(length) == sizeof buffer) return false;
    const std::string link(buffer, static_cast<size_t>(length));
    destination =
        !link.empty() && link.front() == '/' ? link : directoryOf(destination) + "/" + link;
  }
}

// Empty when a save may put its file at path: nothing stands there, or a
// regular file does. Otherwise what stands there instead, which a rename
// would destroy (a device node or a FIFO would become a plain file).
std::string obstacleAt(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  return "another kind of file";
}

// Makes the rename itself durable; a directory that cannot be synced does
// not undo a rename that already happened, so this is best effort.
void syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::string targetPath) : target_(std::move(targetPath)) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail(const std::string& what) {
  if (!failed_) {
    failed_ = true;
    error_ = what;
    EH_output(2, error_.c_str());
  }
  return false;
}

std::string AtomicFile::TargetName() const {
  return destination_ == target_ ? target_ : target_ + " (which leads to " + destination_ + ")";
}

bool AtomicFile::RefuseObstacle() {
  const std::string obstacle = obstacleAt(destination_);
  if (obstacle.empty()) return false;
  Fail("cannot save " + TargetName() + ": it is " + obstacle + ", not a regular file");
  return true;
}

bool AtomicFile::Open() {
  if (fd_ >= 0 || failed_) return Fail("cannot open " + target_ + ": already used");
  if (!followLinks(target_, destination_)) {
    return Fail("cannot save " + target_ + ": too many levels of symbolic links");
  }
  // Before anything is made beside it: for a device that folder is /dev.
  if (RefuseObstacle()) return false;
  removeStaleTemporaries(destination_);
  const std::string prefix = directoryOf(destination_) + "/" + tempPrefixOf(destination_) +
                             std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = prefix + std::to_string(tempCounter.fetch_add(1)) + kTempSuffix;
    // Mode 0666 before the file-creation mask, as for any new file; an
    // existing target's bits are copied over at commit.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held until the file is closed, also when the process dies: while it
      // is held, no other save takes the file for debris.
      ::flock(fd, LOCK_EX | LOCK_NB);
      fd_ = fd;
      temp_ = std::move(candidate);
      return true;
    }
    if (errno != EEXIST) {
      return Fail("cannot create a temporary file for " + target_ + ": " + systemError());
    }
  }
  return Fail("cannot create a temporary file for " + target_ + ": no free name");
}

bool AtomicFile::Write(const void* data, size_t length) {
  if (failed_) return false;
  if (fd_ < 0) return Fail("cannot write " + target_ + ": not open");
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = ::write(fd_, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write " + target_ + ": " + systemError());
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (failed_ || fd_ < 0) {
    if (!failed_) Fail("cannot save " + target_ + ": not open");
    Discard();
    return false;
  }
  struct stat existing;
  if (::stat(destination_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::fchmod(fd_, existing.st_mode & 07777) != 0) {
    Fail("cannot set the permissions of " + target_ + ": " + systemError());
  } else if (::fsync(fd_) != 0) {
    Fail("cannot flush " + target_ + ": " + systemError());
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot close " + target_ + ": " + systemError());
  // Something else may have taken the file's place since Open.
  if (!failed_ && !RefuseObstacle() && ::rename(temp_.c_str(), destination_.c_str()) != 0) {
    Fail("cannot replace " + target_ + ": " + systemError());
  }
  if (failed_) {
    Discard();
    return false;
  }
  temp_.clear();
  syncDirectory(directoryOf(destination_));
  return true;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error) {
  AtomicFile file(path);
  const bool ok = file.Open() && file.Write(contents) && file.Commit();
  if (!ok && error) *error = file.GetError();
  return ok;
}
