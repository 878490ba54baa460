#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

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
  }
  return false;
}

bool AtomicFile::Open() {
  if (fd_ >= 0 || failed_) return Fail("cannot open " + target_ + ": already used");
  const std::string prefix = directoryOf(target_) + "/." + fileNameOf(target_) + "." +
                             std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = prefix + std::to_string(tempCounter.fetch_add(1)) + ".tmp";
    // Mode 0666 before the file-creation mask, as for any new file; an
    // existing target's bits are copied over at commit.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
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
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::fchmod(fd_, existing.st_mode & 07777) != 0) {
    Fail("cannot set the permissions of " + target_ + ": " + systemError());
  } else if (::fsync(fd_) != 0) {
    Fail("cannot flush " + target_ + ": " + systemError());
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot close " + target_ + ": " + systemError());
  if (!failed_ && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail("cannot replace " + target_ + ": " + systemError());
  }
  if (failed_) {
    Discard();
    return false;
  }
  temp_.clear();
  syncDirectory(directoryOf(target_));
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

bool WriteFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error) {
  AtomicFile file(path);
  const bool ok = file.Open() && file.Write(contents) && file.Commit();
  if (!ok && error) *error = file.GetError();
  return ok;
}
