// qv run as a user runs it, with the in-process services, on what it reads
// and writes: a signal while a large project loads ends it at once with
// nothing saved; a settings file that cannot be read, or is no file at all,
// is left as it was and no save is claimed; settings behind a symbolic link
// are saved in the file the link leads to; an empty project name is a
// command-line error.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/JackTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnreadableFiles.h"
#include "tests/support/WaitUntil.h"

namespace jack_test {
namespace {

namespace fs = std::filesystem;

constexpr char kSmallProject[] =
    "[Preset.0]\nName=Small\nActive=1\nPresetSwitchIgnore=0\n"
    "Name0=C4 up a tone\nIncoming0=MID1903Cpp\nOutgoing0=MID1903Epp\n"
    "Options0=Actv01Stop00OutO00\n\n"
    "[Project]\nVersion=2\n";

// A project whose load takes a while in any build: one preset of many
// translators.
std::string largeProject(int translators) {
  std::ostringstream out;
  out << "[Preset.0]\nName=Large\nActive=1\nPresetSwitchIgnore=0\n";
  for (int i = 0; i < translators; ++i) {
    out << "Name" << i << "=Translator " << i << "\nIncoming" << i << "=MID1B0" << std::hex
        << std::uppercase << std::setw(2) << std::setfill('0') << (i % 120) << std::dec
        << "pp\nOutgoing" << i << "=MID1903Cpp\nOptions" << i
        << "=Actv01Stop00OutO00StMa00000002qq=pp/2qq=qq+64\n";
  }
  out << "\n[Project]\nVersion=2\n";
  return out.str();
}

// Whether the process's main thread blocks the signal.
bool blocks(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
  }
  return false;
}

ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class QvFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.made());
    setenv("HOME", home.dir().c_str(), 1);
    setenv("QV_MIDI_SERVICE", "inprocess", 1);
    setenv("QV_HID_SERVICE", "inprocess", 1);
    ASSERT_TRUE(writeWholeFile(home.path("small.yqvp"), kSmallProject));
  }

  std::string settings() const { return home.path(".Yelo/qv.yqvs"); }

  // Runs qv with the arguments until it says it runs, then Ctrl-C; its
  // exit status (nullopt when it did not end) and everything it wrote.
  static RunResult RunUntilInterrupted(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {QV_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess qv(argv);
    RunResult result;
    if (waitUntil([&] { return qv.Output().find("qv: running") != std::string::npos; }) &&
        qv.Running()) {
      kill(qv.Pid(), SIGINT);
    }
    result.status = qv.Wait();
    result.output = qv.Output();
    return result;
  }

  TempDir home{"qv_files"};
};

TEST_F(QvFilesTest, ASignalWhileTheProjectLoadsEndsQvAtOnceAndNothingIsSaved) {
  const std::string project = home.path("large.yqvp");
  ASSERT_TRUE(writeWholeFile(project, largeProject(100000)));
  ChildProcess qv({QV_PROGRAM, project});
  // Once qv has blocked its signals, a signal waits for qv to take it.
  ASSERT_TRUE(waitUntil([&] { return !qv.Running() || blocks(qv.Pid(), SIGTERM); }));
  ASSERT_TRUE(qv.Running()) << qv.Output();
  kill(qv.Pid(), SIGTERM);
  EXPECT_EQ(qv.Wait(), 0) << qv.Output();
  const std::string output = qv.Output();
  EXPECT_NE(output.find("qv: ended by SIGTERM while loading; nothing is saved\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("Loaded Project file."), std::string::npos) << output;
  EXPECT_EQ(output.find("qv: running"), std::string::npos) << output;
  EXPECT_EQ(output.find("Settings saved"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(QvFilesTest, AnEmptyProjectNameIsACommandLineErrorNotARunWithoutProject) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{QV_PROGRAM, ""}, {QV_PROGRAM, "-midiin", "x", "--", ""}}) {
    const RunResult result = jack_test::Run(arguments);
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("qv: an empty argument where the project file belongs\nusage: qv "),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(settings()));
  }
}

TEST_F(QvFilesTest, ASettingsFileThatCannotBeReadIsLeftAsItWasAndNoSaveIsClaimed) {
  int n = 0;
  for (const UnreadableFile& c : UnreadableFiles()) {
    const std::string file = home.path("settings" + std::to_string(++n) + ".yqvs");
    if (!c.make(file)) {
      EXPECT_STREQ(c.what, kUnreadableByMode) << "only as root is it passed over";
      continue;
    }
    const struct stat before = LinkStatOf(file);

    const RunResult result = RunUntilInterrupted({"-settings", file, home.path("small.yqvp")});
    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
    EXPECT_NE(result.output.find("Cannot read the settings file " + file + " (" + c.CauseFor(file) +
                                 "): it is left as it was"),
              std::string::npos)
        << c.what << "\n"
        << result.output;
    EXPECT_NE(result.output.find("Error writing settings file."), std::string::npos)
        << c.what << "\n"
        << result.output;
    EXPECT_EQ(result.output.find("Settings saved successfully"), std::string::npos)
        << c.what << "\n"
        << result.output;
    ExpectUntouched(before, file, c.what);
  }
}

TEST_F(QvFilesTest, SettingsBehindASymbolicLinkAreSavedInTheFileItLeadsTo) {
  ASSERT_TRUE(fs::create_directories(home.path(".Yelo")));
  ASSERT_TRUE(fs::create_directories(home.path("dotfiles")));
  const std::string dotfile = home.path("dotfiles/qv.yqvs");
  ASSERT_TRUE(writeWholeFile(dotfile, "[Tool]\nkeep=1\n"));
  ASSERT_EQ(symlink("../dotfiles/qv.yqvs", settings().c_str()), 0);
  const ino_t before = inodeOf(dotfile);

  const RunResult result = RunUntilInterrupted({home.path("small.yqvp")});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Settings saved successfully to " + settings() + "."),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(fs::is_symlink(settings()));
  EXPECT_NE(inodeOf(dotfile), before) << "the file the link leads to was replaced";
  EXPECT_NE(readWholeFile(dotfile).find("[Tool]\nkeep=1\n"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.path("dotfiles"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"qv.yqvs"});
}

}  // namespace
}  // namespace jack_test
