// Files that exist but that the file reader (base/FileUtils.h
// getMemoryMappedFile) cannot read, for tests of what is never written over
// them: each made at a path, with the cause that the reader's failure is
// told with (ReadFailureCause). One case needs a user other than root, who
// reads whatever the mode says; it cannot be made as root. ExpectUntouched
// checks that nothing was written at the path.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct UnreadableFile {
  const char* what;
  // Makes it at the path; false when it cannot be made here.
  std::function<bool(const std::string&)> make;
  // The cause; "%F" stands for the path.
  std::string cause;

  std::string CauseFor(const std::string& path) const {
    std::string text = cause;
    if (const size_t at = text.find("%F"); at != std::string::npos) text.replace(at, 2, path);
    return text;
  }
};

// The name of the case that root cannot make.
inline constexpr char kUnreadableByMode[] = "a file nobody may read";

// What stands at the path itself (a link is not followed).
inline struct stat LinkStatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Whether what stands at the path is what stood there before, unchanged.
inline void ExpectUntouched(const struct stat& before, const std::string& path, const char* what) {
  const struct stat after = LinkStatOf(path);
  EXPECT_EQ(after.st_ino, before.st_ino) << what;
  EXPECT_EQ(after.st_mode, before.st_mode) << what;
  EXPECT_EQ(after.st_size, before.st_size) << what;
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << what;
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << what;
}

inline std::vector<UnreadableFile> UnreadableFiles() {
  return {
      // Larger than the reader takes; sparse, so it costs no room.
      {"a file of 2 GiB",
       [](const std::string& path) {
         return writeWholeFile(path, "[Current]\nConfirmProjectDocs=0\n") &&
                truncate(path.c_str(), 1LL << 31) == 0;
       },
       "file too large (2GB limit): %F"},
      {kUnreadableByMode,
       [](const std::string& path) {
         return geteuid() != 0 && writeWholeFile(path, "[Current]\nConfirmProjectDocs=0\n") &&
                chmod(path.c_str(), 0) == 0;
       },
       "Permission denied"},
      {"a FIFO", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
       "not a regular file: %F"},
      {"a link to the system's null device",
       [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0; },
       "not a regular file: %F"},
  };
}
