/*
 * Exercises the path, file, temp-name, whole-file read, OS version, home directory and
 * document-opening functions, using real files plus a settable system version and a recording
 * opener program. Tests that need files share one fixture, which names them with path() below its
 * directory dir_. The working directory, the environment, the cached OS version and the opener
 * program belong to the whole process, so they outlast a single call and most tests set what they
 * depend on first. Once a version has been read, a newly set one shows only after
 * ResetOSVersionCache().
 */
#include "base/FileUtils.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/testing/FileUtilsControl.h"
#include "sys/testing/DocumentOpenerControl.h"
#include "sys/testing/SystemVersionControl.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingDirectory.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory; files are written by their name in it.
class FileUtilsTest : public TempDirTest {
 protected:
  // ASSERT_TRUE in a void helper leaves only the helper, so after a failed write the calling test
  // is marked as failed but runs on.
  void writeFile(const std::string& name, const std::string& content) const {
    ASSERT_TRUE(writeWholeFile(path(name), content));
  }
};

// A lone "/" is not absolute because nothing follows the slash, whereas "//" and "/ x" are: the
// slash must come first and at least one more character must follow.
TEST(FileUtilsPaths, AbsoluteNamesBeginWithASlashFollowedByMore) {
  struct Case {
    std::string path;
    bool absolute;
  };
  // Leading blanks, quotes, control or high bytes do not make a name
  // absolute: the opener would take it from the working directory.
  const std::vector<Case> cases = {
      {"/", false},      {"", false},   {"x/y", false}, {"a", false},        {"\"/", false},
      {" \"/x", false},  {"/a", true},  {"//", true},   {"\t\"\"/a", false}, {"\x80\xff/a", false},
      {"\x01/a", false}, {"x/", false}, {"./a", false}, {"/ x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsAbsoluteFilename(c.path), c.absolute) << "path: " << c.path;
  }
}

// The base's own trailing slash serves as the separator when it has one. A lone "/" counts as
// relative here too, so with "/base" it gives "/base/" and is not returned unchanged.
TEST(FileUtilsPaths, MakeAbsoluteJoinsRelativePathsToTheBaseWithOneSlash) {
  struct Case {
    std::string path, base, expected;
  };
  const std::vector<Case> cases = {
      {"y", "/base", "/base/y"},     {"y", "/base/", "/base/y"},
      {"/abs/y", "/base", "/abs/y"}, {" \"/abs", "/base", "/base/ \"/abs"},
      {"/", "/base", "/base/"},      {"sub/y", "/base", "/base/sub/y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAbsoluteFilename(c.path, c.base), c.expected)
        << "path: " << c.path << " base: " << c.base;
  }
}

// Expansion only joins text and does not tidy the path: "docs/../x" keeps its dots although docs
// does not exist, and an empty name gives the directory without a trailing slash.
TEST_F(FileUtilsTest, ExpandingTakesRelativeNamesFromTheWorkingDirectory) {
  ASSERT_EQ(mkdir(path("gone").c_str(), 0700), 0);
  {
    const ScopedWorkingDirectory inside(dir_);
    EXPECT_EQ(ExpandFileName("s5.yqvp"), dir_ + "/s5.yqvp");
    EXPECT_EQ(ExpandFileName("docs/../x"), dir_ + "/docs/../x");
    EXPECT_EQ(ExpandFileName(""), dir_);
    EXPECT_EQ(ExpandFileName("/abs/x"), "/abs/x");
    EXPECT_EQ(ExpandFileName(" /x"), dir_ + "/ /x");
  }
  {
    // The root already ends in a slash, so the result must be "/x" and not "//x".
    const ScopedWorkingDirectory root("/");
    EXPECT_EQ(ExpandFileName("x"), "/x");
  }
  // The directory is removed while the process stands in it, so the working directory can no
  // longer be determined. A relative name then expands to an empty string, while an absolute one
  // does not need the directory and still works.
  const ScopedWorkingDirectory removed(path("gone"));
  ASSERT_EQ(rmdir(path("gone").c_str()), 0);
  EXPECT_EQ(ExpandFileName("x"), "");
  EXPECT_EQ(ExpandFileName("/x"), "/x");
}

TEST(FileUtilsPaths, OnlyASingleSlashIsTheFileSystemRoot) {
  EXPECT_TRUE(isFileSystemRoot("/"));
  EXPECT_FALSE(isFileSystemRoot("//"));
  EXPECT_FALSE(isFileSystemRoot(""));
  EXPECT_FALSE(isFileSystemRoot("/tmp"));
  // Null is answered with false, so callers need no check of their own.
  EXPECT_FALSE(isFileSystemRoot(nullptr));
}

// The capitalised functions are called with a std::string and the lower-case ones with a C string.
// The calls switch between the two so that both forms are covered.
TEST_F(FileUtilsTest, QueriesTellFilesDirectoriesAndMissingPathsApart) {
  writeFile("file", "12345");
  const std::string file = path("file");
  const std::string missing = path("missing");

  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir_));
  EXPECT_FALSE(FileExists(missing));
  EXPECT_TRUE(DirExists(dir_));
  EXPECT_FALSE(DirExists(file));
  EXPECT_FALSE(dirExists(missing.c_str()));
  EXPECT_TRUE(DirOrFileExists(file));
  EXPECT_TRUE(dirOrFileExists(dir_.c_str()));
  EXPECT_FALSE(DirOrFileExists(missing));

  EXPECT_EQ(getFileSize(file.c_str()), 5);
  // A missing file gives -1 because 0 would look like an empty file.
  EXPECT_EQ(getFileSize(missing.c_str()), -1);

  EXPECT_FALSE(FileIsReadOnly(file));
  // A path that does not exist counts as read-only, so a true answer does not prove that there is
  // a file.
  EXPECT_TRUE(FileIsReadOnly(missing));
  // Root may write in spite of mode 0444, so this check holds only for other users.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_TRUE(fileIsReadOnly(file.c_str()));
  }
}

// Zero means success. A missing file is created, but a missing parent directory is not, which
// makes the last call fail.
TEST_F(FileUtilsTest, TruncateEmptiesOrCreatesAndFailsWhereItCannotOpen) {
  writeFile("full", "content");
  EXPECT_EQ(TruncateFile(path("full")), 0);
  EXPECT_EQ(readFile(path("full")), "");
  EXPECT_EQ(truncateFile(path("new").c_str()), 0);
  EXPECT_TRUE(FileExists(path("new")));
  EXPECT_NE(TruncateFile(path("no/such/dir/file")), 0);
}

TEST_F(FileUtilsTest, RenameReplacesTheTargetAndDeleteRemovesTheFile) {
  writeFile("from", "new");
  writeFile("to", "old");
  EXPECT_TRUE(FileRename(path("from"), path("to")));
  EXPECT_FALSE(FileExists(path("from")));
  EXPECT_EQ(readFile(path("to")), "new");
  // The first rename already moved "from" away, so there is no source left and the call reports
  // false.
  EXPECT_FALSE(FileRename(path("from"), path("other")));

  EXPECT_TRUE(FileDelete(path("to")));
  EXPECT_FALSE(FileExists(path("to")));
  EXPECT_FALSE(fileDelete(path("to").c_str()));
}

TEST_F(FileUtilsTest, ForceDirectoriesCreatesTheWholeMissingChain) {
  const std::string deep = path("p/q/r");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirExists(path("p")));
  EXPECT_TRUE(DirExists(path("p/q")));
  EXPECT_TRUE(DirExists(deep));
  // A chain that already exists counts as success, so callers may repeat the call; the same goes
  // for the root.
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(forceDirectories("/"));
}

TEST_F(FileUtilsTest, ForceDirectoriesAcceptsATrailingSlash) {
  EXPECT_TRUE(ForceDirectories(path("a/b/")));
  EXPECT_TRUE(DirExists(path("a/b")));
}

TEST_F(FileUtilsTest, ForceDirectoriesRefusesWhatItMustNotOrCannotCreate) {
  EXPECT_FALSE(forceDirectories(nullptr));
  EXPECT_FALSE(ForceDirectories(""));

  // The process id makes a clash with an existing entry unlikely, which matters because the check
  // below needs the path to be absent.
  const std::string top = "/qv_newtop_" + std::to_string(getpid());
  EXPECT_FALSE(ForceDirectories(top));
  EXPECT_FALSE(DirOrFileExists(top));

  // With dir_ as working directory, "single" would appear as path("single"), so the check below
  // would notice a directory made from a refused relative name.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  EXPECT_FALSE(ForceDirectories("single"));
  EXPECT_FALSE(ForceDirectories("single/child"));
  EXPECT_FALSE(DirOrFileExists(path("single")));

  writeFile("file", "x");
  // The parent exists but is a regular file, so nothing can be created beneath it.
  EXPECT_FALSE(ForceDirectories(path("file/sub")));
}

// The first call leaves temp1.tmp on disk, so the second has to move on to number 2. Creating the
// file is what reserves the name.
TEST_F(FileUtilsTest, TempNamesInADirectoryCountUpAndEachIsCreatedEmptyAndPrivate) {
  const std::string first = GetTempFilename(dir_);
  const std::string second = GetTempFilename(dir_);
  EXPECT_EQ(first, path("temp1.tmp"));
  EXPECT_EQ(second, path("temp2.tmp"));

  struct stat info;
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_size, 0);
  // The mask keeps only the permission bits; 0600 lets the owner read and write and gives group
  // and others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The number goes between the stem and the extension, so data.xml leads to data1.xml and then
// data2.xml. A name without an extension gets .tmp, as in plain1.tmp.
TEST_F(FileUtilsTest, TempNameBesideAnExistingFileKeepsItsNameAndExtension) {
  writeFile("data.xml", "x");
  EXPECT_EQ(GetTempFilename(path("data.xml")), path("data1.xml"));
  EXPECT_EQ(GetTempFilename(path("data.xml")), path("data2.xml"));

  writeFile("plain", "x");
  EXPECT_EQ(GetTempFilename(path("plain")), path("plain1.tmp"));
}

// A bare name has no directory part, so the result begins with "./" and is valid only from the
// same working directory. The file is found under path() because the test changed to dir_ first.
TEST_F(FileUtilsTest, TempNameBesideABareFileNameStaysInTheCurrentDirectory) {
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  writeFile("data", "x");
  EXPECT_EQ(GetTempFilename("data"), "./data1.tmp");
  EXPECT_TRUE(FileExists(path("data1.tmp")));
}

TEST_F(FileUtilsTest, TempNameNeverReusesAPlantedSymbolicLink) {
  ASSERT_EQ(symlink(path("victim").c_str(), path("temp1.tmp").c_str()), 0);
  EXPECT_EQ(GetTempFilename(dir_), path("temp2.tmp"));
  EXPECT_FALSE(DirOrFileExists(path("victim")));
}

TEST_F(FileUtilsTest, TempNameInAMissingDirectoryIsEmpty) {
  EXPECT_EQ(GetTempFilename(path("missing")), "");
}

TEST(FileUtilsTempName, EmptyPathGivesANumberedTempFileInTmp) {
  const std::string name = GetTempFilename("");
  // Other programs share /tmp, so the number cannot be foretold; the pattern accepts a positive
  // number without leading zeros.
  EXPECT_TRUE(std::regex_match(name, std::regex("/tmp/temp[1-9][0-9]*\\.tmp"))) << name;
  EXPECT_TRUE(FileExists(name));
  // This file lies outside the fixture's directory, so the test removes it itself.
  EXPECT_TRUE(FileDelete(name));
}

TEST_F(FileUtilsTest, WholeFileReadGivesExactlyTheBytesOfTheFile) {
  std::string content;
  // As 7 and 256 have no common factor, the values run through all 256 bytes, zero included, so a
  // read that stops at a zero byte would be noticed. The odd length is no multiple of a block size
  // such as 4096.
  for (int i = 0; i < 300001; ++i) content += static_cast<char>(i * 7);
  writeFile("data", content);

  int32_t size = -1;
  // The preset text shows that a successful read leaves the error string alone.
  std::string error = "unchanged";
  char* buffer = getMemoryMappedFile(path("data").c_str(), &size, &error);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 300001);
  EXPECT_EQ(std::string(buffer, size), content);
  EXPECT_EQ(error, "unchanged");
  freeMemoryMappedFile(buffer);
  // Freeing null must be accepted, so callers can free the result of a failed read too.
  freeMemoryMappedFile(nullptr);
}

TEST_F(FileUtilsTest, WholeFileReadOfAnEmptyFileGivesABufferOfSizeZero) {
  writeFile("empty", "");
  // Starting from -1 shows that the 0 below was really written by the call.
  int32_t size = -1;
  char* buffer = getMemoryMappedFile(path("empty").c_str(), &size);
  // Null stands for failure, so an empty file still needs a buffer, and that buffer has to be
  // freed like a filled one.
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 0);
  freeMemoryMappedFile(buffer);
}

TEST_F(FileUtilsTest, WholeFileReadOfAMissingFileNamesIt) {
  const std::string missing = path("missing");
  int32_t size = -1;
  std::string error;
  EXPECT_EQ(getMemoryMappedFile(missing.c_str(), &size, &error), nullptr);
  EXPECT_EQ(error, "error opening file: : " + missing);
  // A failed read sets the size to 0, so no stale length is left beside the null buffer.
  EXPECT_EQ(size, 0);
  // The error string is optional, and leaving it out must not change how the failure is reported.
  EXPECT_EQ(getMemoryMappedFile(missing.c_str(), &size), nullptr);
}

TEST_F(FileUtilsTest, WholeFileReadRefusesFilesOfTwoGigabytesOrMore) {
  const std::string big = path("big");
  const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // This is 2^31 - 1, the largest value an int32_t size can hold, and it is already refused.
  ASSERT_EQ(ftruncate(fd, 2147483647), 0);  // sparse: costs no disk space
  close(fd);

  int32_t size = -1;
  std::string error;
  EXPECT_EQ(getMemoryMappedFile(big.c_str(), &size, &error), nullptr);
  EXPECT_EQ(error, "file too large (2GB limit): " + big);
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end. Each read
// therefore runs on its own thread with a time limit, so that a hang becomes a failure and does
// not stop the whole test run.
TEST_F(FileUtilsTest, WholeFileReadRefusesWhatIsNoRegularFileWithoutBlocking) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> paths = {dir_, fifo, "/dev/null", "/dev/zero"};
  for (const std::string& refused : paths) {
    auto read = std::async(std::launch::async, [&refused] {
      int32_t size = -1;
      std::string error;
      const bool gotNothing = getMemoryMappedFile(refused.c_str(), &size, &error) == nullptr;
      // The error text is passed on only with a null buffer and size 0. Otherwise a text that
      // cannot match is returned, so the one comparison below covers all three conditions.
      return gotNothing && size == 0 ? error : std::string("read as a file");
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A writer releases a read that waits on the FIFO, so the test ends.
      close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      // This records the failure without leaving the loop.
      ADD_FAILURE() << "reading " << refused << " blocks";
    }
    // get() waits until the read has ended, so it has to come after the release of a blocked
    // reader.
    EXPECT_EQ(read.get(), "not a regular file: " + refused);
  }
}

// No version is set and no cache is reset here, so the test relies on the default version still
// being in force.
TEST(FileUtilsOSVersion, TheStandInVersionDecodesAsTenSixEight) {
  EXPECT_TRUE(needPlatform());
  EXPECT_EQ(getOSVersionMajor(), 10);
  EXPECT_EQ(getOSVersionMinor(), 6);
  EXPECT_EQ(getOSVersionMinorMinor(), 8);
  EXPECT_EQ(getOSVersionString(), "10.6.8");
  EXPECT_TRUE(isTiger());
  EXPECT_TRUE(isLeopard());
  EXPECT_TRUE(isSnowleopard());
  EXPECT_FALSE(isLion());
}

// The last two hex digits are the minor and update numbers, and the digits before them are read as
// decimal: 0x1049 gives 10, 4 and 9, with major 10 and not 16. The release checks mean "this
// release or later", so 10.5.0 passes tiger and leopard only, and 11.0.0 passes all four although
// its minor number is 0.
TEST(FileUtilsOSVersion, VersionValuesDecodeToNumbersAndReleaseChecks) {
  struct Case {
    int32_t value;
    int major, minor, update;
    const char* text;
    bool tiger, leopard, snowLeopard, lion;
  };
  const std::vector<Case> cases = {
      {0x1049, 10, 4, 9, "10.4.9", true, false, false, false},
      {0x1050, 10, 5, 0, "10.5.0", true, true, false, false},
      {0x1073, 10, 7, 3, "10.7.3", true, true, true, true},
      {0x1039, 10, 3, 9, "10.3.9", false, false, false, false},
      {0x1100, 11, 0, 0, "11.0.0", true, true, true, true},
      {0x0962, 9, 6, 2, "9.6.2", false, false, false, false},
  };
  for (const Case& c : cases) {
    sys::testing::SetSystemVersion(c.value);
    // Without the reset, later cases would still see the version read by an earlier one.
    base::testing::ResetOSVersionCache();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(getOSVersionMajor(), c.major);
    EXPECT_EQ(getOSVersionMinor(), c.minor);
    EXPECT_EQ(getOSVersionMinorMinor(), c.update);
    EXPECT_EQ(getOSVersionString(), c.text);
    EXPECT_EQ(isTiger(), c.tiger);
    EXPECT_EQ(isLeopard(), c.leopard);
    EXPECT_EQ(isSnowleopard(), c.snowLeopard);
    EXPECT_EQ(isLion(), c.lion);
  }
}

TEST(FileUtilsOSVersion, AnUnreadableVersionGivesZerosAndFalse) {
  sys::testing::FailSystemVersion();
  base::testing::ResetOSVersionCache();
  EXPECT_FALSE(needPlatform());
  EXPECT_EQ(getOSVersionMajor(), 0);
  EXPECT_EQ(getOSVersionMinor(), 0);
  EXPECT_EQ(getOSVersionMinorMinor(), 0);
  EXPECT_EQ(getOSVersionString(), "(unknown OSX version)");
  EXPECT_FALSE(isTiger());
  EXPECT_FALSE(isLion());

  // There is no cache reset here on purpose of the check: a failed read is not kept, so the next
  // query reads again and finds 10.7.
  sys::testing::SetSystemVersion(0x1070);
  EXPECT_TRUE(isLion());
}

TEST(FileUtilsOSVersion, TheFirstReadVersionIsKept) {
  sys::testing::SetSystemVersion(0x1068);
  base::testing::ResetOSVersionCache();
  EXPECT_EQ(getOSVersionMinor(), 6);
  sys::testing::SetSystemVersion(0x1100);
  EXPECT_EQ(getOSVersionMajor(), 10);
  sys::testing::FailSystemVersion();
  EXPECT_TRUE(needPlatform());
  EXPECT_EQ(getOSVersionString(), "10.6.8");
}

TEST(FileUtilsOSVersion, ConcurrentFirstReadersAllSeeTheSameVersion) {
  sys::testing::SetSystemVersion(0x1073);
  base::testing::ResetOSVersionCache();
  std::vector<std::thread> readers;
  // The vector has its full size before the threads start and each thread writes only its own
  // element, so no lock is needed. A value still at -1 would reveal a reader that stored nothing.
  std::vector<int> minors(8, -1);
  for (std::size_t i = 0; i < minors.size(); ++i) {
    readers.emplace_back([&minors, i] { minors[i] = getOSVersionMinor(); });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(minors, std::vector<int>(8, 7));
}

TEST(FileUtilsUser, HomeComesFromTheEnvironmentThenThePasswordEntry) {
  ASSERT_EQ(setenv("HOME", "/somewhere/home", 1), 0);
  EXPECT_EQ(getHomeDirectory(), "/somewhere/home");
  EXPECT_EQ(getMyDocumentsDirectory(), "/somewhere/home/Documents");

  ASSERT_EQ(unsetenv("HOME"), 0);
  const passwd* entry = getpwuid(getuid());
  // The name is copied into a string because getpwuid() may return static storage that a later
  // lookup overwrites. "~" is the last resort when there is no entry or its directory is empty.
  const std::string expected = entry != nullptr && entry->pw_dir[0] != '\0' ? entry->pw_dir : "~";
  EXPECT_EQ(getHomeDirectory(), expected);
  EXPECT_EQ(getMyDocumentsDirectory(), expected + "/Documents");
}

// The dialog answers with an empty string, and the two bounce calls only have to return.
TEST(FileUtilsUser, TheUserInterfaceStubsDoNothing) {
  EXPECT_EQ(askUserForFileDialog("title", "/tmp", "f", "*.x", ".x", 0), "");
  bounceApplicationIcon(true);
  bounceApplicationIcon(false);
}

// ExecuteFile runs the recording stub opener in place of the desktop's.
class ExecuteFileTest : public FileUtilsTest {
 protected:
  void SetUp() override {
    FileUtilsTest::SetUp();
    sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
    // The opener program finds the file to record its arguments in through the environment, which
    // it inherits from the test process.
    ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", path("args").c_str(), 1), 0);
    // An exit status left by an earlier test would make the opener report failure.
    unsetenv("QV_OPEN_STUB_EXIT");
  }

  std::string recordedArguments() const { return readFile(path("args")); }
};

// Quotes, blanks, semicolons and $() arrive unchanged, which shows that no shell splits or expands
// the name. A name with a leading dash gets "./" in front, so "-rf" becomes "./-rf" and is taken
// for a file, not an option.
TEST_F(ExecuteFileTest, EveryNameReachesTheOpenerAsExactlyOneUninterpretedArgument) {
  struct Case {
    std::string file, argument;
  };
  const std::vector<Case> cases = {
      {"/docs/it's \"quoted\".txt", "/docs/it's \"quoted\".txt"},
      {"a;touch pwned", "a;touch pwned"},
      {"$HOME/$(id)`id`", "$HOME/$(id)`id`"},
      {"name with  blanks ", "name with  blanks "},
      {"a|b&c>d<e*?", "a|b&c>d<e*?"},
      {"-rf", "./-rf"},
      {"--help", "./--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The old record goes first, so a call that starts nothing cannot pass on the record of the
    // previous case.
    fs::remove(path("args"));
    // The parameters and the directory are given only to show that they are not passed on: the
    // record must hold the name alone.
    EXPECT_TRUE(ExecuteFile(c.file, "-ignored parameters", "/ignored"));
    EXPECT_EQ(recordedArguments(), c.argument + "\n");
  }
}

TEST_F(ExecuteFileTest, AFailingOrMissingOpenerOrAnEmptyNameGivesFalse) {
  ASSERT_EQ(setenv("QV_OPEN_STUB_EXIT", "3", 1), 0);
  EXPECT_FALSE(ExecuteFile("doc.txt"));
  // The opener did run and record its argument, so the false above comes from its exit status 3.
  EXPECT_EQ(recordedArguments(), "doc.txt\n");
  unsetenv("QV_OPEN_STUB_EXIT");

  fs::remove(path("args"));
  EXPECT_FALSE(ExecuteFile(""));
  // No record means that an empty name is turned down before the opener is started.
  EXPECT_FALSE(DirOrFileExists(path("args")));

  sys::testing::SetDocumentOpenerProgram(path("no-such-opener"));
  EXPECT_FALSE(ExecuteFile("doc.txt"));
}

TEST_F(ExecuteFileTest, AStartedNameReachesTheOpenerAsOneArgumentThatIsNoOption) {
  for (const auto& [file, argument] : std::vector<std::pair<std::string, std::string>>{
           {"/docs/a b;c", "/docs/a b;c"}, {"-rf", "./-rf"}}) {
    SCOPED_TRACE(file);
    fs::remove(path("args"));
    EXPECT_TRUE(StartExecuteFile(file));
    // StartExecuteFile does not promise that the opener has finished, so the record may be read
    // only after this wait.
    ASSERT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(std::chrono::seconds(10)));
    EXPECT_EQ(recordedArguments(), argument + "\n");
  }
  EXPECT_FALSE(StartExecuteFile(""));
  sys::testing::SetDocumentOpenerProgram(path("no-such-opener"));
  // A program that cannot be started is still reported to the caller at once.
  EXPECT_FALSE(StartExecuteFile("doc.txt"));
}

}  // namespace
