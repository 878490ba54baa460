/*
 * Runs AtomicFile and WriteFileAtomically on real files in a temporary directory and checks what
 * is on disk after success, refusal, failure or a killed process. The stepwise path is Open, then
 * Write as often as needed, then Commit or Discard; until Commit the content sits in a dot-named
 * temporary beside the target. WriteFileAtomically is checked as the one-call form that returns
 * false and fills an error text. Tests compare whole directory listings, not just the target, so a
 * forgotten temporary shows up as a failure. The umask, the file-size limit and the output hook
 * belong to the whole process, so a test that changes one puts it back.
 */
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/DebugOutput.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public TempDirTest {
 protected:
  // Hidden names are listed too, so a leftover temporary is seen. Directory order is unspecified;
  // sorting allows comparison with a literal list and puts dot-names ahead of names that start
  // with a letter.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The mask drops the file-type bits and keeps the set-id and sticky bits along with rwx: 0100644
  // becomes 0644. stat follows links, so for a link these are the bits of the file it leads to.
  static mode_t permissions(const std::string& fullPath) {
    struct stat info;
    EXPECT_EQ(stat(fullPath.c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

// A save of the target in a child process, killed with SIGKILL once its
// temporary file holds data, as a user's kill or a crash would end it.
void killSaveHalfWay(const std::string& target) {
  // The pipe tells the parent that the data is written: it blocks on one byte, so the kill cannot
  // come before Open and Write have finished.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Neither SIGKILL nor _exit runs destructors, so this object never gets to clean up and its
    // temporary stays on disk, which is what the callers need.
    AtomicFile file(target);
    const bool started = file.Open() && file.Write(std::string(10000, 'x'));
    const char state = started ? 'y' : 'n';
    if (write(ready[1], &state, 1) != 1) _exit(1);
    // Keeps the child alive, with its file still open, until the signal comes. If it ran on to
    // _exit, WIFSIGNALED below would be false.
    pause();
    _exit(0);
  }
  // Leaves the child as the only holder of the write end. If it dies before writing its byte, read
  // returns 0 and the test fails instead of hanging.
  close(ready[1]);
  char state = 0;
  EXPECT_EQ(read(ready[0], &state, 1), 1);
  close(ready[0]);
  EXPECT_EQ(state, 'y');
  kill(child, SIGKILL);
  int status = 0;
  // Reaping also frees the process id: a zombie still counts as an existing process, so the
  // temporary would not yet belong to an ended one.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // The id is handed out only after the child is reaped, because until then it would still name an
  // existing process.
  waitpid(child, &status, 0);
  return child;
}

// The hook is a plain function with no context argument, so the lines gather here; the test that
// installs it clears them first.
std::vector<std::string> errorLines;
void recordLine(const char* line) { errorLines.push_back(line); }

TEST_F(AtomicFileTest, ANewFileGetsItsContentAndTheUsualPermissions) {
  // A fixed mask makes the expected mode independent of the environment: 0666 without the bits of
  // 022 is 0644.
  const mode_t mask = umask(022);
  // A marker instead of an empty string shows that success leaves the caller's error text alone
  // and does not clear it.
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
  // 0604 differs from the 0644 that a new file gets under the common umask 022, so finding it
  // after the commit shows that the bits came from the old file.
  ASSERT_EQ(chmod(path("old.txt").c_str(), 0604), 0);
  AtomicFile file(path("old.txt"));
  ASSERT_TRUE(file.Open());
  // Both overloads append, giving "new text". Its 8 bytes are shorter than the 25 of the old
  // content, so writing over the old file in place would leave a visible tail.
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
    // Declared inside the loop, so a text left by an earlier target cannot satisfy the check for
    // this one.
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
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without privileges.
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

  AtomicFile file(path("target.txt"));
  // Results are stored and checked only after the limit is restored; an assertion that returned
  // early would leave the limit on every later test in the process.
  const bool opened = file.Open();
  const bool written = file.Write(std::string(100000, 'x'));
  // A failure sticks: after the refused 100000 bytes even this single byte is refused, and so is
  // Commit, so a partly written temporary can never replace the target.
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
    // The block ends this object's life without Commit or Discard, so its destructor has to remove
    // the temporary. The second object below covers an explicit Discard.
    AtomicFile file(path("target.txt"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("abandoned", 9));
    // The target and the temporary beside it.
    EXPECT_EQ(entries().size(), 2u);
  }
  AtomicFile discarded(path("target.txt"));
  ASSERT_TRUE(discarded.Open());
  discarded.Discard();
  EXPECT_EQ(readFile(path("target.txt")), "old");
  EXPECT_EQ(entries(), (std::vector<std::string>{"target.txt"}));
}

TEST_F(AtomicFileTest, WritingOrCommittingWithoutOpenFails) {
  // Without Open there is no temporary to write to or to move into place. Both calls report false,
  // and the target must not come into being as a side effect.
  AtomicFile file(path("target.txt"));
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_FALSE(file.Commit());
  EXPECT_FALSE(file.GetError().empty());
  EXPECT_FALSE(fs::exists(path("target.txt")));
}

TEST_F(AtomicFileTest, TheNextSaveRemovesWhatKilledSavesOfTheSameFileLeft) {
  writeFile(path("project.yqvp"), "old");
  // Each round's Open and Write already clear what the round before left, so three kills leave one
  // temporary. With the one of other.yqvp and the target itself that makes three entries.
  for (int i = 0; i < 3; ++i) killSaveHalfWay(path("project.yqvp"));
  killSaveHalfWay(path("other.yqvp"));
  EXPECT_EQ(entries().size(), 3u)
      << "a killed save leaves one temporary; each save removes those killed before it";
  EXPECT_EQ(readFile(path("project.yqvp")), "old") << "the target stays whole";

  ASSERT_TRUE(WriteFileAtomically(path("project.yqvp"), "new"));
  EXPECT_EQ(readFile(path("project.yqvp")), "new");
  const std::vector<std::string> left = entries();
  ASSERT_EQ(left.size(), 2u);
  // A dot sorts before "p", so the temporary is at index 0. The rest of its name varies from run
  // to run, hence the prefix test: rfind with position 0 can only match at the start.
  EXPECT_EQ(left[1], "project.yqvp");
  EXPECT_EQ(left[0].rfind(".other.yqvp.", 0), 0u)
      << "another file's temporary waits for its own save";
}

TEST_F(AtomicFileTest, TemporariesOfLiveSavesAndOtherFilesStay) {
  writeFile(path("p.yqvp"), "old");
  // A live save in this same process. Its temporary must survive the second save of the same
  // target made further down.
  AtomicFile concurrent(path("p.yqvp"));
  ASSERT_TRUE(concurrent.Open());
  ASSERT_TRUE(concurrent.Write("first", 5));

  const std::string gone = std::to_string(endedProcess());
  // The parent serves as a running process other than the test itself.
  const std::string running = std::to_string(getppid());
  // A removable name has the form .<target>.<process id>.<number>.tmp. If the ended id were 4321,
  // .p.yqvp.4321.4.tmp would be debris, while an x after the id, a missing number, an empty id, an
  // id of 0, another target's name or a missing leading dot each keep a file.
  const std::vector<std::string> kept = {
      ".p.yqvp." + running + ".0.tmp",  // its process still runs
      ".p.yqvp." + gone + ".1.tmp",     // its lock is still held
      ".p.yqvp." + gone + "x.0.tmp",    // not a temporary's name
      ".p.yqvp." + gone + ".tmp",
      ".p.yqvp..0.tmp",
      ".p.yqvp.0.0.tmp",
      ".other." + gone + ".0.tmp",
      "p.yqvp." + gone + ".0.tmp",
  };
  for (const std::string& name : kept) writeFile(path(name), "x");
  const int holder = open(path(".p.yqvp." + gone + ".1.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // A flock belongs to the open file description, so it also conflicts with another open of the
  // file made by this same process. LOCK_NB turns an unexpected conflict into a failure instead of
  // a wait. The descriptor has to stay open until the save is over, since closing it drops the
  // lock.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  // This folder and the link below have perfectly good debris names but are not regular files, so
  // they must stay. The link leads to the target itself. Only the plain file numbered 4 is to go.
  ASSERT_EQ(mkdir(path(".p.yqvp." + gone + ".2.tmp").c_str(), 0755), 0);
  ASSERT_EQ(symlink(path("p.yqvp").c_str(), path(".p.yqvp." + gone + ".3.tmp").c_str()), 0);
  writeFile(path(".p.yqvp." + gone + ".4.tmp"), "debris");

  ASSERT_TRUE(WriteFileAtomically(path("p.yqvp"), "second"));
  close(holder);
  std::vector<std::string> expected = kept;
  expected.push_back(".p.yqvp." + gone + ".2.tmp");
  expected.push_back(".p.yqvp." + gone + ".3.tmp");
  expected.push_back("p.yqvp");
  std::vector<std::string> left = entries();
  // Eight kept names, the folder, the link and the target make 11; the twelfth entry is the
  // temporary of the concurrent save.
  ASSERT_EQ(left.size(), expected.size() + 1) << "only the debris went";
  // The number in that temporary's name is not known here, so it is found by this process's id and
  // taken out before the comparison.
  left.erase(std::find_if(left.begin(), left.end(), [](const std::string& name) {
    return name.rfind(".p.yqvp." + std::to_string(getpid()) + ".", 0) == 0;
  }));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(readFile(path("p.yqvp")), "second");
  EXPECT_TRUE(fs::is_symlink(path(".p.yqvp." + gone + ".3.tmp")));

  // The last commit wins: "second" was already in place and is now replaced by "first".
  EXPECT_TRUE(concurrent.Commit()) << "the save still in progress was left alone";
  EXPECT_EQ(readFile(path("p.yqvp")), "first");
}

// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  // Does not descend: a subfolder counts as one name, so the link test looks at the top directory
  // and at dotfiles separately.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AtomicFileTest, ASaveThroughSymbolicLinksUpdatesTheFileTheyLeadToAndKeepsTheLinks) {
  ASSERT_EQ(mkdir(path("dotfiles").c_str(), 0755), 0);
  writeFile(path("dotfiles/qv.yqvs"), "old settings");
  ASSERT_EQ(chmod(path("dotfiles/qv.yqvs").c_str(), 0640), 0);
  writeFile(path("dotfiles/project.yqvp"), "old project");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it names
    std::string saved;                                       // the name saved
    std::string file;                                        // where the content lands
  };
  // A relative link is resolved from the folder that holds it. So first leads to second, that to
  // dotfiles/hop, and hop's "project.yqvp" means dotfiles/project.yqvp, not a file in the top
  // directory. In the last case the save has to create the file at the far end.
  const std::vector<Case> cases = {
      {"an absolute link",
       {{"abs.yqvs", path("dotfiles/qv.yqvs")}},
       "abs.yqvs",
       "dotfiles/qv.yqvs"},
      {"a chain of relative links",
       {{"first", "second"}, {"second", "dotfiles/hop"}, {"dotfiles/hop", "project.yqvp"}},
       "first",
       "dotfiles/project.yqvp"},
      {"a link that leads nowhere yet",
       {{"new.yqvs", "dotfiles/made.yqvs"}},
       "new.yqvs",
       "dotfiles/made.yqvs"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, leadsTo] : c.links) {
      // symlink does not check that its target exists, so a chain can be made front to back.
      ASSERT_EQ(symlink(leadsTo.c_str(), path(name).c_str()), 0) << c.what;
    }
    std::string error;
    // The content names the case, so text written by an earlier case cannot pass for this one's.
    EXPECT_TRUE(WriteFileAtomically(path(c.saved), std::string("new by ") + c.what, &error))
        << c.what << ": " << error;
    EXPECT_EQ(readFile(path(c.file)), std::string("new by ") + c.what) << c.what;
    for (const auto& link : c.links) {
      // is_symlink examines the name itself without following it, so a save that replaced the link
      // with a regular file is caught here.
      EXPECT_TRUE(fs::is_symlink(path(link.first))) << c.what << ": " << link.first;
    }
  }
  EXPECT_EQ(permissions(path("dotfiles/qv.yqvs")), 0640u) << "the linked file's bits stay";
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"abs.yqvs", "dotfiles", "first", "new.yqvs", "second"}))
      << "no temporary beside the links";
  EXPECT_EQ(namesIn(path("dotfiles")),
            (std::vector<std::string>{"hop", "made.yqvs", "project.yqvp", "qv.yqvs"}))
      << "no temporary beside the files";
}

// Makes a socket file at the path; false when it cannot.
bool makeSocketFile(const std::string& fullPath) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fullPath.size() >= sizeof address.sun_path) return false;
  // The address was zeroed and the length is below the size of sun_path, so the copied path is
  // followed by a zero byte.
  fullPath.copy(address.sun_path, fullPath.size());
  // bind creates the socket file. Closing the descriptor does not remove it, so it stays as a
  // target for the save.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The type bits of what stands at the path (its links followed); 0 when
// nothing does.
mode_t typeAt(const std::string& fullPath) {
  struct stat info;
  // A loop of links makes stat fail, so it counts as nothing standing there and gives 0.
  return stat(fullPath.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

TEST_F(AtomicFileTest, ATargetThatIsNoRegularFileIsRefusedAndLeftAsItIs) {
  // The ending is what follows "cannot save <path>" in the error; for a link it also names the
  // file at the far end.
  struct Case {
    const char* what;
    std::string name;
    std::function<bool()> make;  // false: not possible here (the case is passed over)
    mode_t type;
    std::string ending;
  };
  const std::string devNull = "/dev/null";
  // Order matters: to-fifo leads to the FIFO made two cases earlier. The make functions run only
  // in the loop below, one per case, so each listing holds just what has been made so far.
  const std::vector<Case> cases = {
      {"a folder", "folder", [&] { return mkdir(path("folder").c_str(), 0755) == 0; }, S_IFDIR,
       ": it is a folder, not a regular file"},
      {"a FIFO", "fifo", [&] { return mkfifo(path("fifo").c_str(), 0644) == 0; }, S_IFIFO,
       ": it is a FIFO, not a regular file"},
      {"a socket", "socket", [&] { return makeSocketFile(path("socket")); }, S_IFSOCK,
       ": it is a socket, not a regular file"},
      {"a link to a FIFO", "to-fifo", [&] { return symlink("fifo", path("to-fifo").c_str()) == 0; },
       S_IFIFO, " (which leads to " + path("fifo") + "): it is a FIFO, not a regular file"},
      {"a link to the system's null device", "to-null",
       [&] { return symlink(devNull.c_str(), path("to-null").c_str()) == 0; }, S_IFCHR,
       " (which leads to /dev/null): it is a device, not a regular file"},
      {"a device node", "device",
       // Only where the process may make device nodes (root, mostly).
       [&] { return mknod(path("device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, S_IFCHR,
       ": it is a device, not a regular file"},
      {"a loop of links", "loop",
       [&] {
         return symlink("loop2", path("loop").c_str()) == 0 &&
                symlink("loop", path("loop2").c_str()) == 0;
       },
       0, ": too many levels of symbolic links"},
  };
  // Recorded because a save that followed the link and replaced its target would put a regular
  // file where the system's null device was.
  struct stat nullBefore;
  ASSERT_EQ(stat(devNull.c_str(), &nullBefore), 0);
  for (const Case& c : cases) {
    // Only the device node may be impossible to make, for want of privilege; if any other case
    // cannot be made, the name comparison fails the test.
    if (!c.make()) {
      EXPECT_STREQ(c.what, "a device node") << "cannot be made";
      continue;
    }
    // Taken after the object is made, so an equal listing later means that the refused save added
    // and removed nothing.
    const std::vector<std::string> before = entries();
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path(c.name), "new", &error)) << c.what;
    EXPECT_EQ(error, "cannot save " + path(c.name) + c.ending) << c.what;
    EXPECT_EQ(typeAt(path(c.name)), c.type) << c.what;
    EXPECT_EQ(entries(), before) << c.what << ": nothing is made beside it";
  }
  struct stat nullAfter;
  ASSERT_EQ(stat(devNull.c_str(), &nullAfter), 0);
  EXPECT_TRUE(S_ISCHR(nullAfter.st_mode));
  // st_rdev is the device that the node stands for and st_ino identifies the node itself; both
  // unchanged means that the node was not recreated.
  EXPECT_EQ(nullAfter.st_rdev, nullBefore.st_rdev);
  EXPECT_EQ(nullAfter.st_ino, nullBefore.st_ino);
}

TEST_F(AtomicFileTest, WhatTakesTheTargetsPlaceDuringTheSaveIsNotReplaced) {
  AtomicFile file(path("target.yqvs"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write(std::string("content")));
  // Open succeeded while nothing stood at the path, so only a second look at Commit can notice the
  // FIFO. The failed Commit also has to remove the temporary while the object is still alive.
  ASSERT_EQ(mkfifo(path("target.yqvs").c_str(), 0644), 0);
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.GetError(),
            "cannot save " + path("target.yqvs") + ": it is a FIFO, not a regular file");
  EXPECT_EQ(typeAt(path("target.yqvs")), static_cast<mode_t>(S_IFIFO));
  EXPECT_EQ(entries(), std::vector<std::string>{"target.yqvs"});
}

TEST_F(AtomicFileTest, AFailureGoesToTheDeveloperChannelWithTheFileAndTheCause) {
  errorLines.clear();
  EH_set_output_func(recordLine);
  std::string error;
  const bool saved = WriteFileAtomically(path("missing/p.yqvp"), "x", &error);
  // The hook is taken out before the checks, so an assertion that ends the test early cannot leave
  // it installed.
  EH_set_output_func(nullptr);
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, "cannot create a temporary file for " + path("missing/p.yqvp") +
                       ": No such file or directory");
  ASSERT_EQ(errorLines.size(), 1u);
  // The developer line carries the same text that the caller received. It is searched for, not
  // compared whole, because the line starts with a header.
  EXPECT_NE(errorLines[0].find("ERROR: " + error + "\n"), std::string::npos) << errorLines[0];
}

}  // namespace
