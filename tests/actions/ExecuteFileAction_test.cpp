// The execute-file action: stored forms and display texts, the errors of a
// corrupt string, and opening through the engine with the recording stub in
// place of the desktop's opener: the expanded absolute name as one argument,
// the log lines, names the variables may not build, and an opener that does
// not end holding up nothing.
#include "actions/ExecuteFileAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "engine/TransActionRegistry.h"
#include "sys/testing/DocumentOpenerControl.h"
#include "tests/actions/KeyEngineFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WorkingDirectory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOo = 0;  // the local variables oo to rr
constexpr int kPp = 1;
constexpr int kQq = 2;
constexpr int kRr = 3;

TEST(ExecuteFileActionStoredForms, EachStringReadsWritesAndDisplaysAsStored) {
  struct Case {
    std::string in;
    int consumed;
    std::string file, parameters, display;
  };
  // In the last row 000B takes the 11 characters of the name and 0004 takes %oo%, so reading stops
  // after 27 and leaves "more" to the caller.
  const std::vector<Case> cases = {
      {"ExF10006/x.txt0000", 18, "/x.txt", "", "x.txt"},
      {"ExF10010/Users/x/Doc.pdf0000", 28, "/Users/x/Doc.pdf", "", "Doc.pdf"},
      {"ExF10010/Users/x/Doc.pdf0002-x", 30, "/Users/x/Doc.pdf", "-x", "Start/show Doc.pdf -x"},
      {"ExF100000000", 12, "", "", "[no file set]"},
      {"ExF10005/dir/0003abc", 20, "/dir/", "abc", "[no file set]"},
      {"ExF1000Bmy %pp%.txt0004%oo%more", 27, "my %pp%.txt", "%oo%", "Start/show my %pp%.txt %oo%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    TTransExecuteFileAction action;
    EXPECT_EQ(action.importFromString(c.in), c.consumed);
    EXPECT_EQ(action.GetFilename(), c.file);
    EXPECT_EQ(action.GetParams(), c.parameters);
    EXPECT_EQ(action.getDisplayText(), c.display);
    EXPECT_EQ(action.exportToString(), c.in.substr(0, static_cast<size_t>(c.consumed)));
    const TTransExecuteFileAction made(c.file, c.parameters);
    EXPECT_EQ(made.exportToString(), action.exportToString());
    TTransExecuteFileAction set(c.file, "");
    set.SetParams(c.parameters);
    EXPECT_EQ(set.exportToString(), action.exportToString());
    EXPECT_EQ(set.getDisplayText(), c.display);
    std::unique_ptr<TTransAction> copy(action.clone());
    EXPECT_EQ(copy->exportToString(), action.exportToString());
  }
}

// Two errors tell how far reading got: a wrong code, or a string as short as ExF10, is a corrupt
// action, while a bad length or too little text behind one is a wrong format. In
// ExF10009/x.txt0000 the name takes nine characters, /x.txt000, and the single 0 left is no
// four-digit length.
TEST(ExecuteFileActionStoredForms, ACorruptStringThrowsAndChangesNothing) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"", "corrupt action"},
      {"ExF10", "corrupt action"},
      {"ExF20006/x.txt0000", "corrupt action"},
      {"exf10006/x.txt0000", "corrupt action"},
      {"ExF1000", "Wrong string format"},
      {"ExF10009/x.txt0000", "Wrong string format"},
      {"ExF1zzzz/x.txt0000", "Wrong string format"},
      {"ExF10006/x.txt", "Wrong string format"},
      {"ExF10006/x.txt0005ab", "Wrong string format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from known values shows up a half-done import. In the last two rows the name is
    // read in full before the parameters fail, so nothing may be stored until the whole string has
    // been read.
    TTransExecuteFileAction action("/kept", "kept");
    try {
      action.importFromString(c.text);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), c.error);
    }
    EXPECT_EQ(action.GetFilename(), "/kept");
    EXPECT_EQ(action.GetParams(), "kept");
  }
}

TEST(ExecuteFileActionStoredForms, TheCodeMakesAnOutgoingOnlyActionOfContextThree) {
  const std::string text = "ExF10006/x.txt0001p";
  EXPECT_EQ(getTransActionTypeFromMagic(text), ttExecute);
  std::unique_ptr<TTransAction> action(CreateTransAction(text, 0));
  ASSERT_NE(action, nullptr);
  action->importFromString(text);
  EXPECT_EQ(action->getActionType(), ttExecute);
  EXPECT_EQ(action->getOutgoingContext(), 3);
  EXPECT_EQ(action->getProperties(), TransActionOutgoingProperty);
  EXPECT_EQ(static_cast<TTransExecuteFileAction*>(action.get())->GetMagic(), "ExF1");

  TTransExecuteFileAction assigned;
  assigned.assign(*action);
  EXPECT_EQ(assigned.exportToString(), text);
  // Assigning an action of another type is ignored without an error: the fields copied from the
  // ExF1 action stay as they were.
  const TTransUnknownAction other(0, "Xyz1");
  assigned.assign(other);
  EXPECT_EQ(assigned.exportToString(), text);
}

// The engine's project lives in a folder of its own; the stub opener
// records its arguments there.
class ExecuteFileActionTest : public capturetest::KeyEngineTest {
 protected:
  // The stub takes its settings from environment variables, which are process-wide, so two that
  // another test may have left set are cleared. The project's file name gives relative names their
  // folder.
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
    ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", (dir_ + "/args").c_str(), 1), 0);
    unsetenv("QV_OPEN_STUB_WAIT_FOR");
    unsetenv("QV_OPEN_STUB_EXIT");
    KeyEngineTest::SetUp();
    project().SetFilename(dir_ + "/project.yqvp");
    call.globalParams = &engine->GlobalTransParams();
    call.localVars = &locals;
  }
  // The release file comes first: an opener still waiting for it would otherwise use up the wait
  // below, even when a test stopped half-way. The openers must have ended before the fixture's
  // temporary folder goes.
  void TearDown() override {
    release();
    EXPECT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(kTestPatience));
    KeyEngineTest::TearDown();
  }

  int run(const std::string& file, const std::string& parameters = "") {
    TTransExecuteFileAction action(file, parameters);
    return action.execute(call);
  }

  // What the opener received once every started opener has ended; empty
  // when none ran.
  std::string openedArguments() {
    EXPECT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(kTestPatience));
    const std::string text = readWholeFile(temp_.path("args"));
    // Removing the record keeps one call's arguments out of the next; fs::remove accepts a file
    // that is not there.
    fs::remove(temp_.path("args"));
    return text;
  }

  void holdOpeners() const {
    ASSERT_EQ(setenv("QV_OPEN_STUB_WAIT_FOR", (dir_ + "/release").c_str(), 1), 0);
  }
  void release() const { std::ofstream(dir_ + "/release").put('x'); }

  // Returns the lines added since the last call. With two lines taken before and three in the log,
  // one is returned and seen_ becomes 3. This relies on the log only growing during a test.
  std::vector<std::string> takeLog() {
    std::vector<std::string> lines = log.lines.Now();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(seen_));
    seen_ += lines.size();
    return lines;
  }

  TempDir temp_{"qv_execute"};
  const std::string dir_ = temp_.dir();
  TLocalVars locals{};
  _TOutgoingActionParams call;

 private:
  size_t seen_ = 0;
};

TEST_F(ExecuteFileActionTest, TheExpandedAbsoluteNameIsTheOpenersOnlyArgument) {
  // With 3 in oo and 255 in pp, %pp% gives 255, %03d oo% gives 003, %X pp% gives FF and %c pp%
  // gives the single byte 0xFF.
  locals[kOo] = 3;
  locals[kPp] = 255;
  struct Case {
    std::string file, parameters, argument, logged;
  };
  // Shell characters and spaces must arrive unchanged. A relative name gets the project's folder
  // in front without being normalised, so ../up stays in the result. The log puts a space between
  // name and parameters, hence the trailing space where there are none.
  const std::vector<Case> cases = {
      {"docs/%pp%.txt", "", dir_ + "/docs/255.txt", "Executed " + dir_ + "/docs/255.txt "},
      {"/abs/my file.pdf", "-x %oo%", "/abs/my file.pdf", "Executed /abs/my file.pdf -x 3"},
      {"my doc $(id);|`x` 'q' \"%X pp%\"", "", dir_ + "/my doc $(id);|`x` 'q' \"FF\"",
       "Executed " + dir_ + "/my doc $(id);|`x` 'q' \"FF\" "},
      // The stored name may climb out of the project's folder; values may not.
      {"../up/%03d oo%.txt", "", dir_ + "/../up/003.txt", "Executed " + dir_ + "/../up/003.txt "},
      {"-%oo%", "", dir_ + "/-3", "Executed " + dir_ + "/-3 "},
      {"%c pp%.txt", "", dir_ + "/\xFF.txt", "Executed " + dir_ + "/\xFF.txt "},
      // Only a leading "/" makes a name absolute; what comes before one
      // does not, nor does a variable's "/" after it.
      {" /x", "", dir_ + "/ /x", "Executed " + dir_ + "/ /x "},
      {"\"/x\"", "", dir_ + "/\"/x\"", "Executed " + dir_ + "/\"/x\" "},
      {"\x01\x01/x", "", dir_ + "/\x01\x01/x", "Executed " + dir_ + "/\x01\x01/x "},
      {"\xFF/%pp%", "", dir_ + "/\xFF/255", "Executed " + dir_ + "/\xFF/255 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(run(c.file, c.parameters), 1);
    // The stub writes a line for each argument, so a single line also shows that the parameters
    // were logged but not passed on.
    EXPECT_EQ(openedArguments(), c.argument + "\n");
    EXPECT_EQ(takeLog(), std::vector<std::string>{"OUT  00.00: " + c.logged});
  }
}

TEST_F(ExecuteFileActionTest, NamesTheVariablesCannotBuildOpenNothingAndAreLogged) {
  locals[kOo] = '.';
  locals[kPp] = '/';
  locals[kQq] = 1;
  locals[kRr] = 0x7F;
  struct Case {
    std::string file, parameters;
    std::vector<std::string> logged;
  };
  const std::string refused = " variables may not add \"/\" or \"..\" to the file name: ";
  // A ".." is refused even if the stored text supplies half of it: docs/.%c oo%/secret has one dot
  // of its own and gets the second from oo, giving docs/../secret. Unknown variables in the
  // parameters also stop the opening, and each is reported on its own line.
  const std::vector<Case> cases = {
      {"%c pp%etc%c pp%passwd",
       "",
       {"Error parsing filename '%c pp%etc%c pp%passwd':", refused + "/etc/passwd"}},
      {"docs/.%c oo%/secret",
       "",
       {"Error parsing filename 'docs/.%c oo%/secret':", refused + "docs/../secret"}},
      {"%c oo%%c oo%",
       "-p",
       {"Error parsing filename '%c oo%%c oo%' and parameters '-p':", refused + ".."}},
      {"%c qq%%c qq%/x",
       "",
       {"Error parsing filename '%c qq%%c qq%/x':",
        " variables may not add control characters to the file name"}},
      {"x%c rr%.txt",
       "",
       {"Error parsing filename 'x%c rr%.txt':",
        " variables may not add control characters to the file name"}},
      {"x%!!%.txt", "", {"Error parsing filename 'x%!!%.txt':", " not a variable: '!!'"}},
      {"x.txt",
       "%#1% %#2%",
       {"Error parsing filename 'x.txt' and parameters '%#1% %#2%':", " not a variable: '#1'",
        " not a variable: '#2'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(run(c.file, c.parameters), 0);
    EXPECT_EQ(openedArguments(), "");
    std::vector<std::string> expected = c.logged;
    expected[0] = "OUT  00.00: " + expected[0];
    EXPECT_EQ(takeLog(), expected);
  }
}

TEST_F(ExecuteFileActionTest, AProjectNeverSavedTakesRelativeNamesFromTheWorkingDirectory) {
  project().SetFilename("");
  fs::create_directory(temp_.path("work"));
  {
    const ScopedWorkingDirectory inWork(temp_.path("work"));
    EXPECT_EQ(run("docs/file1.txt"), 1);
    EXPECT_EQ(openedArguments(), temp_.path("work/docs/file1.txt") + "\n");
    EXPECT_EQ(run("/abs/file1.txt"), 1);
    EXPECT_EQ(openedArguments(), "/abs/file1.txt\n");
  }
  takeLog();
  // Without a readable working directory a relative name has no folder.
  fs::create_directory(temp_.path("gone"));
  // Entering the folder before removing it leaves the process in a directory whose path can no
  // longer be found. A relative name then fails, while an absolute one needs no folder and still
  // opens.
  const ScopedWorkingDirectory inGone(temp_.path("gone"));
  fs::remove(temp_.path("gone"));
  EXPECT_EQ(run("docs/file1.txt"), 0);
  EXPECT_EQ(openedArguments(), "");
  EXPECT_EQ(takeLog(),
            std::vector<std::string>{"OUT  00.00: Error: Cannot execute docs/file1.txt "});
  EXPECT_EQ(run("/abs/file1.txt"), 1);
  EXPECT_EQ(openedArguments(), "/abs/file1.txt\n");
}

TEST_F(ExecuteFileActionTest, AnOpenerThatCannotStartOrNoNameGivesAnErrorLine) {
  sys::testing::SetDocumentOpenerProgram(dir_ + "/no-such-opener");
  EXPECT_EQ(run("doc.txt", "p"), 0);
  EXPECT_EQ(takeLog(),
            std::vector<std::string>{"OUT  00.00: Error: Cannot execute " + dir_ + "/doc.txt p"});
  // The working stub is put back so that the failure of the empty name cannot come from a missing
  // opener.
  sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
  // An empty name would open the project's folder.
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(openedArguments(), "");
  EXPECT_EQ(takeLog(),
            std::vector<std::string>{"OUT  00.00: Error: Cannot execute " + dir_ + "/ "});
}

TEST_F(ExecuteFileActionTest, AnOpenerThatDoesNotEndHoldsUpNoQueuedAction) {
  // Both translators have the same trigger, so one note runs both actions. The note 0x3C sets pp
  // to 60 and the velocity 0x64 sets qq to 100, which gives the names "first 60" and "second 100".
  load({{"MID190ppqq", "ExF1000Afirst %pp%0000"}, {"MID190ppqq", "ExF1000Bsecond %qq%0000"}});
  project().SetFilename(dir_ + "/project.yqvp");
  // The hold has to be in place before the note arrives, or the first opener could end at once and
  // prove nothing.
  holdOpeners();
  int handled = 0;
  const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
  engine->HandleMidiInput(0, noteOn, 3, 0, handled);
  // Both ran on the dispatcher while the first opener still waits.
  const std::string first = "OUT  00.00: Executed " + dir_ + "/first 60 ";
  const std::string second = "OUT  00.01: Executed " + dir_ + "/second 100 ";
  EXPECT_TRUE(waitUntil([&] {
    const std::vector<std::string> lines = log.lines.Now();
    return std::count(lines.begin(), lines.end(), first) == 1 &&
           std::count(lines.begin(), lines.end(), second) == 1;
  }));
  // A wait of zero only asks: false means an opener is still running after both lines were logged.
  EXPECT_FALSE(sys::testing::WaitUntilStartedOpenersEnded(std::chrono::milliseconds(0)));
  release();
  EXPECT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(kTestPatience));
}

}  // namespace
