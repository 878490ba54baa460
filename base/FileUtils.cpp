/*
 * Answers questions about paths and files with direct system calls and turns their failures into
 * plain return values. The existence tests share statPath, and the version functions share
 * readOSVersion, whose cached number is the one piece of state kept between calls. A whole-file
 * read hands out a malloc buffer that must go back through freeMemoryMappedFile. When such a read
 * fails, ReadFailureCause looks at the path afresh to find the reason, so it should be called soon
 * afterwards.
 */
#include "base/FileUtils.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "base/UString.h"
#include "base/testing/FileUtilsControl.h"
#include "sys/SystemVersion.h"
#include "sys/opener/DocumentOpener.h"

namespace {

// unique_ptr calls its deleter just for a non-null pointer, so fclose is never given null here.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Follows symbolic links, so a link that leads nowhere counts as missing. The info is filled in
// only when the result is true.
bool statPath(const char* path, struct stat* info) {
  return path != nullptr && stat(path, info) == 0;
}

bool isDirectory(const char* path) {
  struct stat info;
  return statPath(path, &info) && S_ISDIR(info.st_mode);
}

// ---- Operating-system version ----

constexpr int32_t kNotRead = -1;
// Relaxed loads and stores are enough because the number stands alone: no other data is published
// with it.
std::atomic<int32_t> g_osVersion{kNotRead};

// The cached version value; false when it was never read and cannot be read
// now. Concurrent first readers store the same value.
bool readOSVersion(int32_t* version) {
  int32_t value = g_osVersion.load(std::memory_order_relaxed);
  if (value == kNotRead) {
    // A failed read leaves the cache unset, so the next call tries again.
    if (!sys::GestaltSystemVersion(&value)) return false;
    g_osVersion.store(value, std::memory_order_relaxed);
  }
  *version = value;
  return true;
}

// One decimal digit per 4 bits; the major byte 0x10 stands for 10.
int decodeMajor(int32_t version) {
  // For 0x1068 the byte is 0x10, which is 16, and 16 - 6 gives 10; 0x11 gives 11, while 0x09 stays
  // 9.
  const int byte = (version >> 8) & 0xFF;
  return byte < 16 ? byte : byte - 6;
}

// lowByte holds the minor number in its upper four bits and the update in its lower four. Version
// 0x1068 has 0x68, which passes 0x60 but not 0x70. A major number other than 10 decides the answer
// alone, so 11.0 passes every test although its low byte is 0.
bool isAtLeast10Point(int lowByte) {
  int32_t version = 0;
  if (!readOSVersion(&version)) return false;
  const int major = decodeMajor(version);
  if (major != 10) return major > 10;
  return (version & 0xFF) >= lowByte;
}

}  // namespace

// ---- Paths ----

bool IsAbsoluteFilename(const std::string& path) { return path.size() > 1 && path[0] == '/'; }

std::string MakeAbsoluteFilename(const std::string& path, const std::string& base) {
  if (IsAbsoluteFilename(path)) return path;
  // Longer paths with a leading slash have already returned, so this is true just for "/" itself:
  // with base "x" the result is "x/".
  const bool pathHasSlash = !path.empty() && path.front() == '/';
  const bool baseHasSlash = !base.empty() && base.back() == '/';
  if (pathHasSlash || baseHasSlash) return base + path;
  return base + "/" + path;
}

std::string ExpandFileName(const std::string& path) {
  // Unlike IsAbsoluteFilename, this takes "/" alone as absolute.
  if (!path.empty() && path[0] == '/') return path;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  const std::string folder(buffer);
  if (path.empty()) return folder;
  // In the root folder the working directory already ends in a slash, and adding another would
  // give "//name".
  return folder.back() == '/' ? folder + path : folder + "/" + path;
}

bool isFileSystemRoot(const char* path) {
  return path != nullptr && path[0] == '/' && path[1] == '\0';
}

// ---- File queries ----

int32_t getFileSize(const char* path) {
  if (path == nullptr) return -1;
  FilePtr file(std::fopen(path, "rbe"));
  if (!file || fseeko(file.get(), 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file.get());
  // Larger sizes are turned into -1 here because the cast below could not hold them.
  if (size < 0 || size > INT32_MAX) return -1;
  return static_cast<int32_t>(size);
}

bool fileExists(const char* path) {
  struct stat info;
  return statPath(path, &info) && !S_ISDIR(info.st_mode);
}
bool FileExists(const std::string& path) { return fileExists(path.c_str()); }

bool dirExists(const char* path) { return isDirectory(path); }
bool DirExists(const std::string& path) { return dirExists(path.c_str()); }

bool dirOrFileExists(const char* path) {
  struct stat info;
  return statPath(path, &info);
}
bool DirOrFileExists(const std::string& path) { return dirOrFileExists(path.c_str()); }

// access checks with the real user and group IDs, not the effective ones, which matters in a
// process that runs with changed privileges.
bool fileIsReadOnly(const char* path) { return path == nullptr || access(path, W_OK) != 0; }
bool FileIsReadOnly(const std::string& path) { return fileIsReadOnly(path.c_str()); }

// ---- File changes ----

int truncateFile(const char* path) {
  if (path == nullptr) return 1;
  FILE* file = std::fopen(path, "we");
  if (file == nullptr) return 1;
  return std::fclose(file) == 0 ? 0 : 1;
}
int TruncateFile(const std::string& path) { return truncateFile(path.c_str()); }

// std::remove on POSIX also removes an empty directory, so this is not limited to files.
bool fileDelete(const char* path) { return path != nullptr && std::remove(path) == 0; }
bool FileDelete(const std::string& path) { return fileDelete(path.c_str()); }

bool fileRename(const char* from, const char* to) {
  return from != nullptr && to != nullptr && std::rename(from, to) == 0;
}
bool FileRename(const std::string& from, const std::string& to) {
  return fileRename(from.c_str(), to.c_str());
}

// Works upwards until it meets a directory that exists, then creates the chain on the way back.
// For "/a/b/c" with only "/a" present, the calls go to "/a/b" and "/a"; the last returns true,
// then "/a/b" and "/a/b/c" are made in that order. Directories made before a later step fails are
// left in place.
bool forceDirectories(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (isFileSystemRoot(path) || isDirectory(path)) return true;
  const std::string dir(path);
  const std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (!forceDirectories(dir.substr(0, slash).c_str())) return false;
  // Another creator may have won the race, or the path ends in "/" and the
  // parent just made is the directory itself.
  return mkdir(path, 0777) == 0 || (errno == EEXIST && isDirectory(path));
}
bool ForceDirectories(const std::string& path) { return forceDirectories(path.c_str()); }

std::string GetTempFilename(const std::string& path) {
  std::string dir = "/tmp";
  std::string base = "temp";
  std::string extension = ".tmp";
  if (!path.empty()) {
    struct stat info;
    if (statPath(path.c_str(), &info) && !S_ISDIR(info.st_mode)) {
      dir = ExtractFileDir(path);
      // A bare name lies in the current directory, not under "/".
      if (dir.empty()) dir = ".";
      const std::string name = ExtractFileNameWithoutExtension(path);
      if (!name.empty()) base = name;
      const std::string ext = ExtractFileExtension(path);
      if (!ext.empty()) extension = ext;
    } else {
      dir = path;
    }
  }
  // For an empty path the candidates are "/tmp/temp1.tmp", "/tmp/temp2.tmp" and so on until one is
  // free.
  for (unsigned long long n = 1;; ++n) {
    const std::string candidate = dir + "/" + base + std::to_string(n) + extension;
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Only the name is wanted; the empty file stays behind to hold it, and the caller must
      // remove it when done.
      close(fd);
      return candidate;
    }
    if (errno == EINTR) {
      // Cancels the loop's increment, so an interrupted open tries the same name again.
      --n;
      continue;
    }
    // Only a taken name is worth another number. Other errors, such as a missing directory, would
    // come back for each candidate and the loop would not end.
    if (errno != EEXIST) return std::string();
  }
}

// ---- Whole-file read ----

char* getMemoryMappedFile(const char* path, int32_t* size, std::string* error) {
  // Cleared first, so the caller finds 0 after any failure.
  if (size != nullptr) *size = 0;
  const std::string name = path != nullptr ? path : "";
  auto fail = [error](std::string message) -> char* {
    if (error != nullptr) *error = std::move(message);
    return nullptr;
  };

  // O_NONBLOCK: a FIFO must not hold the open until a writer comes; what is
  // not a regular file is refused before anything is read from it.
  const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  if (fd < 0) return fail("error opening file: : " + name);
  // Closes the descriptor on every return below, failures included.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat info;
  // Asks about the open descriptor rather than the path, so the type and size belong to the very
  // file that is read, even if the path is renamed or replaced meanwhile.
  if (fstat(fd, &info) != 0) return fail("error opening file: : " + name);
  if (!S_ISREG(info.st_mode)) return fail("not a regular file: " + name);
  if (info.st_size < 0 || info.st_size >= INT32_MAX) {
    return fail("file too large (2GB limit): " + name);
  }

  const std::size_t length = static_cast<std::size_t>(info.st_size);
  // malloc(0) may give null; an empty file still gets a buffer.
  char* buffer = static_cast<char*>(std::malloc(length > 0 ? length : 1));
  if (buffer == nullptr) {
    return fail("out of memory (trying to allocate " + std::to_string(length) + " bytes).");
  }
  std::size_t total = 0;
  // read may deliver less than was asked for, so the loop goes on from the bytes already stored.
  // An interrupted call is repeated. A return of 0 means the file became shorter after its size
  // was taken, and the read then fails; bytes added after that point are not read.
  while (total < length) {
    const ssize_t got = read(fd, buffer + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total < length) {
    std::free(buffer);
    return fail("error reading file into buffer : " + name);
  }
  if (size != nullptr) *size = static_cast<int32_t>(length);
  return buffer;
}

void freeMemoryMappedFile(char* buffer) { std::free(buffer); }

// The order matters: a path that cannot be reached is reported first, then a directory, then
// missing read permission. The reader's own text is used when none of these applies, and a general
// input/output error when that text is empty.
std::string ReadFailureCause(const std::string& path, const std::string& readerError) {
  const auto systemText = [](int error) { return std::generic_category().message(error); };
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return systemText(errno);
  if (S_ISDIR(info.st_mode)) return systemText(EISDIR);
  if (access(path.c_str(), R_OK) != 0) return systemText(errno);
  return readerError.empty() ? systemText(EIO) : readerError;
}

// ---- Operating system and user ----

bool needPlatform() {
  int32_t version = 0;
  return readOSVersion(&version);
}

int getOSVersionMajor() {
  int32_t version = 0;
  return readOSVersion(&version) ? decodeMajor(version) : 0;
}

int getOSVersionMinor() {
  int32_t version = 0;
  // For 0x1068 this takes the 6, and the update function below takes the 8. Each has four bits, so
  // neither can exceed 15.
  return readOSVersion(&version) ? (version >> 4) & 0xF : 0;
}

int getOSVersionMinorMinor() {
  int32_t version = 0;
  return readOSVersion(&version) ? version & 0xF : 0;
}

bool isTiger() { return isAtLeast10Point(0x40); }
bool isLeopard() { return isAtLeast10Point(0x50); }
bool isSnowleopard() { return isAtLeast10Point(0x60); }
bool isLion() { return isAtLeast10Point(0x70); }

std::string getOSVersionString() {
  // This check also fills the cache, so the three calls below decode the same stored number.
  if (!needPlatform()) return "(unknown OSX version)";
  return std::to_string(getOSVersionMajor()) + "." + std::to_string(getOSVersionMinor()) + "." +
         std::to_string(getOSVersionMinorMinor());
}

std::string getHomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;

  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, and 16,384 bytes are tried then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  int result;
  // ERANGE means the entry did not fit, so the buffer is doubled and the lookup repeated. Starting
  // from 16,384 bytes, six doublings reach 1 MiB, where one last attempt is made.
  while ((result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A result of 0 with a null found means that the user has no entry. pw_dir points into buffer,
  // and returning it as a string copies it before the buffer goes.
  if (result == 0 && found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return "~";
}

std::string getMyDocumentsDirectory() { return getHomeDirectory() + "/Documents"; }

namespace {

// The opener would read a leading "-" as the start of an option.
std::string openerArgument(const std::string& file) {
  // front needs a non-empty name; both callers test for that first.
  return file.front() == '-' ? "./" + file : file;
}

}  // namespace

bool ExecuteFile(const std::string& file, const std::string& /*parameters*/,
                 const std::string& /*directory*/) {
  return !file.empty() && sys::OpenDocument(openerArgument(file));
}

bool StartExecuteFile(const std::string& file) {
  return !file.empty() && sys::StartDocument(openerArgument(file));
}

std::string askUserForFileDialog(const std::string& /*title*/, const std::string& /*directory*/,
                                 const std::string& /*fileName*/, const std::string& /*filter*/,
                                 const std::string& /*defaultExtension*/, int /*options*/) {
  return std::string();
}

// There is no desktop application object in this library to ask for the
// user's attention, so the request is dropped.
void bounceApplicationIcon(bool /*critical*/) {}

namespace base::testing {

// Makes the next version query read the system again instead of using the stored number.
void ResetOSVersionCache() { g_osVersion.store(kNotRead); }

}  // namespace base::testing
