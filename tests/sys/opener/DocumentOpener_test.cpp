/*
 * Runs sys::OpenDocument and sys::StartDocument against a stub program that takes the place of the
 * system's opener. The fixture steers the stub through environment variables, which a child
 * process gets from its parent at its start, so a test sets them before it opens anything. The
 * stub leaves its reports as files in the fixture's temporary directory, and the tests read them
 * back once the call has returned.
 */
#include "sys/opener/DocumentOpener.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "sys/testing/DocumentOpenerControl.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs the recording stub opener with its reports in a fresh directory.
class DocumentOpenerTest : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the last three variables are cleared here: an
  // exit status or a wait set by one test would otherwise reach the openers of the next.
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
    ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", temp_.path("args").c_str(), 1), 0);
    ASSERT_EQ(setenv("QV_OPEN_STUB_PROBE", temp_.path("probe").c_str(), 1), 0);
    unsetenv("QV_OPEN_STUB_EXIT");
    unsetenv("QV_OPEN_STUB_SLEEP_MS");
    unsetenv("QV_OPEN_STUB_WAIT_FOR");
  }
  // The release file is written before the wait, since an opener held by holdOpeners() would
  // otherwise still be running when the ten seconds are over.
  void TearDown() override {
    release();
    EXPECT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(std::chrono::seconds(10)));
  }

  std::string report(const std::string& name) const { return readWholeFile(temp_.path(name)); }

  // The numbers of one "key=1,2,3" line of the probe report.
  std::set<int> probed(const std::string& key) const {
    // A line "fds=0,1,2" asked for with key "fds" gives {0, 1, 2}. A key that is not in the report
    // gives an empty set.
    std::istringstream lines(report("probe"));
    std::string line;
    std::set<int> numbers;
    while (std::getline(lines, line)) {
      if (line.rfind(key + "=", 0) != 0) continue;
      std::istringstream items(line.substr(key.size() + 1));
      std::string item;
      while (std::getline(items, item, ',')) numbers.insert(std::stoi(item));
    }
    return numbers;
  }

  // Lets an opener that waits for its release file end.
  void release() const { std::ofstream(temp_.path("release")).put('x'); }
  // Works only for openers started afterwards, as a running child does not see later changes to
  // its parent's environment.
  void holdOpeners() const {
    ASSERT_EQ(setenv("QV_OPEN_STUB_WAIT_FOR", temp_.path("release").c_str(), 1), 0);
  }

  TempDir temp_{"qv_opener"};
};

TEST_F(DocumentOpenerTest, TheOpenerGetsThePathAsItsOnlyArgumentAndSucceeds) {
  EXPECT_TRUE(sys::OpenDocument("/some dir/a \"b\" $c;d"));
  EXPECT_EQ(report("args"), "/some dir/a \"b\" $c;d\n");
}

TEST_F(DocumentOpenerTest, AnOpenerExitingWithAnotherStatusFails) {
  ASSERT_EQ(setenv("QV_OPEN_STUB_EXIT", "1", 1), 0);
  EXPECT_FALSE(sys::OpenDocument("doc"));
  EXPECT_EQ(report("args"), "doc\n");
}

TEST_F(DocumentOpenerTest, AnOpenerThatCannotBeFoundFails) {
  sys::testing::SetDocumentOpenerProgram(temp_.path("no-such-opener"));
  EXPECT_FALSE(sys::OpenDocument("doc"));
  // A bare name without a slash, in contrast to the full path above.
  sys::testing::SetDocumentOpenerProgram("qv-no-such-opener-on-path");
  EXPECT_FALSE(sys::OpenDocument("doc"));
}

TEST_F(DocumentOpenerTest, TheOpenerStartsWithCleanSignalsAndNoInheritedDescriptors) {
  // What a JVM host leaves behind: an ignored and a blocked signal, and a
  // descriptor that is not close-on-exec.
  ASSERT_NE(signal(SIGUSR1, SIG_IGN), SIG_ERR);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, nullptr), 0);
  const int leaked = open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which an opener may well have open itself.
  ASSERT_GE(leaked, 3);

  EXPECT_TRUE(sys::OpenDocument("doc"));
  EXPECT_EQ(probed("ignored").count(SIGUSR1), 0u);
  EXPECT_EQ(probed("blocked").count(SIGUSR2), 0u);
  EXPECT_EQ(probed("fds").count(leaked), 0u);
  // An empty report would also satisfy the three counts above.
  EXPECT_NE(report("probe"), "");
  close(leaked);
}

std::atomic<int> g_alarms{0};
void countAlarm(int) { g_alarms.fetch_add(1); }

TEST_F(DocumentOpenerTest, SignalsArrivingWhileWaitingDoNotEndTheWait) {
  struct sigaction action {};
  action.sa_handler = countAlarm;  // no SA_RESTART: waits see EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
  // First alarm after 2000 microseconds and then one every 2000, so many fall into a wait of 100
  // ms.
  const itimerval every2ms{{0, 2000}, {0, 2000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every2ms, nullptr), 0);
  ASSERT_EQ(setenv("QV_OPEN_STUB_SLEEP_MS", "100", 1), 0);

  const bool opened = sys::OpenDocument("doc");
  // A zero interval stops the timer, which is done before the checks so that no alarm interrupts
  // them.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);

  EXPECT_TRUE(opened);
  EXPECT_GT(g_alarms.load(), 0);
  EXPECT_EQ(report("args"), "doc\n");
}

TEST_F(DocumentOpenerTest, AStartedOpenerRunsOnWithoutTheCallerAndItsEndIsCollected) {
  holdOpeners();
  EXPECT_TRUE(sys::StartDocument("/some dir/a;b"));
  EXPECT_TRUE(sys::StartDocument("second"));
  // Both returned while the openers still wait for their release.
  EXPECT_FALSE(sys::testing::WaitUntilStartedOpenersEnded(std::chrono::milliseconds(0)));
  release();
  ASSERT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(std::chrono::seconds(10)));
  // No child is left to wait for: neither runs nor lingers as a zombie.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // A child still running would have given 0 and an ended but uncollected one its process id; -1
  // with ECHILD means there is no child at all.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DocumentOpenerTest, AStartedOpenerThatCannotBeFoundFails) {
  sys::testing::SetDocumentOpenerProgram(temp_.path("no-such-opener"));
  EXPECT_FALSE(sys::StartDocument("doc"));
}

}  // namespace
