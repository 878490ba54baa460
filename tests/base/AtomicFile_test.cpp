#include "base/AtomicFile.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDirTest.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public TempDirTest {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static mode_t permissions(const std::string& fullPath) {
    struct stat info;
    EXPECT_EQ(stat(fullPath.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

TEST_F(AtomicFileTest, ANewFileGetsItsContentAndTheUsualPermissions) {
  const mode_t mask = umask(022);
  std::string error = "untouched";
  EXPECT_TRUE(WriteFileAtomically(path("new.txt"), "content\n", &error));
  umask(mask);
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(readFile(path("new.txt")), "content\n");
  EXPECT_EQ(permissions(path("new.txt")), 0644u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"new.txt"}));
}

TEST_F(AtomicFileTest, ReplacingAFileKeepsItsPermissionBits) {
  writeFile(path("old.txt"), "a much longer old content");
  ASSERT_EQ(chmod(path("old.txt").c_str(), 0604), 0);
  AtomicFile file(path("old.txt"));
  ASSERT_TRUE(file.Open());
  EXPECT_TRUE(file.Write("new ", 4));
  EXPECT_TRUE(file.Write(std::string("text")));
  EXPECT_EQ(readFile(path("old.txt")), "a much longer old content")
      << "the target changes only at commit";
  ASSERT_TRUE(file.Commit()) << file.GetError();
  EXPECT_EQ(readFile(path("old.txt")), "new text");
  EXPECT_EQ(permissions(path("old.txt")), 0604u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"old.txt"}));
}

TEST_F(AtomicFileTest, UnwritableTargetsFailAndLeaveEverythingAsItWas) {
  writeFile(path("file"), "old");
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  writeFile(path("dir/inside"), "kept");
  const std::vector<std::string> targets = {
      path("missing/target.txt"),  // the directory does not exist
      path("dir"),                 // the target is a directory
      path("file/target.txt"),     // the "directory" is a file
      path(""),                    // the target names the directory itself
  };
  for (const std::string& target : targets) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(target, "new", &error)) << target;
    EXPECT_FALSE(error.empty()) << target;
  }
  EXPECT_EQ(readFile(path("file")), "old");
  EXPECT_EQ(readFile(path("dir/inside")), "kept");
  EXPECT_EQ(entries(), (std::vector<std::string>{"dir", "file"}));
  EXPECT_EQ(fs::directory_iterator(path("dir"))->path().filename(), "inside");
}

TEST_F(AtomicFileTest, AFailedWriteFailsTheCommitAndKeepsTheOldFile) {
  writeFile(path("target.txt"), "old content");
  // Writes beyond the file-size limit fail with EFBIG once SIGXFSZ is ignored.
  ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  AtomicFile file(path("target.txt"));
  const bool opened = file.Open();
  const bool written = file.Write(std::string(100000, 'x'));
  const bool later = file.Write("y", 1);
  const bool committed = file.Commit();
  std::string error;
  const bool whole = WriteFileAtomically(path("target.txt"), std::string(100000, 'z'), &error);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_TRUE(opened);
  EXPECT_FALSE(written);
  EXPECT_FALSE(later);
  EXPECT_FALSE(committed);
  EXPECT_NE(file.GetError().find("cannot write"), std::string::npos) << file.GetError();
  EXPECT_FALSE(whole);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readFile(path("target.txt")), "old content");
  EXPECT_EQ(entries(), (std::vector<std::string>{"target.txt"}));
}

TEST_F(AtomicFileTest, ContentThatIsNotCommittedIsDiscarded) {
  writeFile(path("target.txt"), "old");
  {
    AtomicFile file(path("target.txt"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("abandoned", 9));
    EXPECT_EQ(entries().size(), 2u);
  }
  AtomicFile discarded(path("target.txt"));
  ASSERT_TRUE(discarded.Open());
  discarded.Discard();
  EXPECT_EQ(readFile(path("target.txt")), "old");
  EXPECT_EQ(entries(), (std::vector<std::string>{"target.txt"}));
}

TEST_F(AtomicFileTest, WritingOrCommittingWithoutOpenFails) {
  AtomicFile file(path("target.txt"));
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(file.GetError().empty());
  EXPECT_FALSE(fs::exists(path("target.txt")));
}

}  // namespace
