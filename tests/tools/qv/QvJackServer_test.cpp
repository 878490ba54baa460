// qv run as a user runs it, on a JACK server and an X server of the test's
// own: a note from another JACK program comes out as another note that
// jack_midi_dump shows, in the JACK cycle it arrived in although qv prints
// its log, and as "Hello" typed into another X client's window; SIGINT
// ends it with the settings written; a missing project ends it with 1 and
// the loader's message; --list names the test's JACK programs; and without
// a server and a display it runs on and says so. And what a user meets
// beyond that: a JACK server restarted, a mistyped device name, a second qv
// on the server, the display lost, a project that is no file, --quiet.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/JackTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/X11TestClients.h"
#include "tests/support/XvfbServer.h"

namespace jack_test {
namespace {

// C4 becomes D4; E4 types "Hello" (Shift held for the H); F4 clicks.
constexpr char kProject[] =
    "[Preset.0]\nName=Live\nActive=1\nPresetSwitchIgnore=0\n"
    "Name0=C4 up a tone\nIncoming0=MID1903Cpp\nOutgoing0=MID1903Epp\n"
    "Options0=Actv01Stop00OutO00\n"
    "Name1=E4 types Hello\nIncoming1=MID19040pp\n"
    "Outgoing1=KAM10000KSQ1000C01004824821004524504C24C04C24C04F24F\n"
    "Options1=Actv01Stop00OutO00\n"
    "Name2=F4 clicks\nIncoming2=MID19041pp\nOutgoing2=Mse10200\n"
    "Options2=Actv01Stop00OutO00\n\n"
    "[Project]\nVersion=2\n";

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// qv's environment: the test's HOME, the services chosen as on a desktop
// (the test runner asks for the in-process ones), and the display given.
class QvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.made());
    setenv("HOME", home.dir().c_str(), 1);
    unsetenv("QV_MIDI_SERVICE");
    unsetenv("QV_HID_SERVICE");
    unsetenv("DISPLAY");
    ASSERT_TRUE(writeWholeFile(project(), kProject));
  }

  std::string project() const { return home.path("live.yqvp"); }
  std::string settings() const { return home.path(".Yelo/qv.yqvs"); }

  // Waits until qv says it runs; false when it ended or never said so.
  static bool WaitUntilRunning(ChildProcess& qv) {
    return waitUntil([&] { return qv.Output().find("qv: running") != std::string::npos; }) &&
           qv.Running();
  }

  // Ctrl-C; its exit status once it ended, nullopt when it did not.
  static std::optional<int> Interrupt(ChildProcess& qv) {
    kill(qv.Pid(), SIGINT);
    return qv.Wait();
  }

  TempDir home{"qv_live"};
};

// With a JACK server and an X server of the test's own.
class QvOnServersTest : public QvTest {
 protected:
  void SetUp() override {
    QvTest::SetUp();
    ASSERT_TRUE(jack.Started()) << jack.Log();
    ASSERT_TRUE(x11.Started()) << x11.Failure();
    setenv("DISPLAY", x11.DisplayName().c_str(), 1);
  }

  JackTestServer jack;
  qvtest::XvfbServer x11;
};

TEST_F(QvOnServersTest, ANoteBecomesANoteForJackMidiDumpAndHelloInAWindowUntilSigint) {
  qvtest::X11TestWindow window(x11.DisplayName());
  ASSERT_TRUE(window.IsOpen());
  JackPeer sender("qvsend");
  ASSERT_TRUE(sender.Opened()) << sender.Log();
  ChildProcess dump({"jack_midi_dump", "qvdump"});
  ASSERT_TRUE(waitUntil([] { return HasPort("qvdump:input"); })) << dump.Output();

  ChildProcess qv({QV_PROGRAM, "-midiin", "qvsend : out", "-midiout", "qvdump : input", project()});
  ASSERT_TRUE(WaitUntilRunning(qv)) << qv.Output();
  EXPECT_EQ(qv.Output().find("no JACK server"), std::string::npos) << qv.Output();
  EXPECT_EQ(qv.Output().find("no X display"), std::string::npos) << qv.Output();

  sender.Send({0x90, 0x3C, 0x64});
  EXPECT_TRUE(waitUntil([&] { return dump.Output().find(" 90 3e 64") != std::string::npos; }))
      << dump.Output() << qv.Output();
  sender.Send({0x90, 0x40, 0x64});
  EXPECT_EQ(window.WaitForKeys(12).size(), 12u) << qv.Output();
  EXPECT_EQ(window.TypedText(), "Hello");
  // The feed tells what the translators did.
  EXPECT_TRUE(waitUntil([&] {
    return qv.Output().find("OUT  00.00: MIDI 90 3E 64") != std::string::npos;
  })) << qv.Output();

  EXPECT_EQ(Interrupt(qv), 0) << qv.Output();
  const std::string output = qv.Output();
  EXPECT_NE(output.find("Settings saved successfully to " + settings()), std::string::npos)
      << output;
  const std::string saved = readWholeFile(settings());
  EXPECT_NE(saved.find("[MIDI.in]\nName0=qvsend : out\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("[MIDI.out]\nName0=qvdump : input\n"), std::string::npos) << saved;
  // The note off has no translator: nothing more reached the dump.
  EXPECT_EQ(count(dump.Output(), " 90 "), 1u) << dump.Output();
  // With the log printed, C4 was translated in the JACK cycle it arrived
  // in; only E4, which types, took the receive thread. The line that says so
  // at the end is one of the user's, without a debug prefix.
  const size_t late = output.find("messages were handled a period late, on the receive thread.\n");
  ASSERT_NE(late, std::string::npos) << output;
  const size_t line = output.rfind('\n', late) + 1;
  EXPECT_EQ(output.substr(line, late - line), "MIDI IN: 1 of 2 ") << output;
}

TEST_F(QvOnServersTest, AServerRestartedIsToldAndNotesFlowAgainWithoutRestartingQv) {
  auto sender = std::make_unique<JackPeer>("qvsend");
  ASSERT_TRUE(sender->Opened()) << sender->Log();
  auto dump = std::make_unique<ChildProcess>(std::vector<std::string>{"jack_midi_dump", "qvdump"});
  ASSERT_TRUE(waitUntil([] { return HasPort("qvdump:input"); })) << dump->Output();
  ChildProcess qv({QV_PROGRAM, "-midiin", "qvsend : out", "-midiout", "qvdump : input", project()});
  ASSERT_TRUE(WaitUntilRunning(qv)) << qv.Output();
  sender->Send({0x90, 0x3C, 0x64});
  ASSERT_TRUE(waitUntil([&] { return dump->Output().find(" 90 3e 64") != std::string::npos; }))
      << dump->Output() << qv.Output();

  ASSERT_TRUE(jack.KillAndStartAgain()) << jack.Log();
  sender = std::make_unique<JackPeer>("qvsend");
  ASSERT_TRUE(sender->Opened()) << sender->Log();
  dump = std::make_unique<ChildProcess>(std::vector<std::string>{"jack_midi_dump", "qvdump"});
  ASSERT_TRUE(waitUntil([&] {
    return count(qv.Output(), "Opened MIDI IN: qvsend : out") == 2 &&
           count(qv.Output(), "Opened MIDI OUT: qvdump : input") == 2;
  })) << qv.Output();
  sender->Send({0x90, 0x3C, 0x65});
  EXPECT_TRUE(waitUntil([&] { return dump->Output().find(" 90 3e 65") != std::string::npos; }))
      << dump->Output() << qv.Output();
  EXPECT_TRUE(qv.Running());
  EXPECT_EQ(Interrupt(qv), 0) << qv.Output();
  const std::string output = qv.Output();
  EXPECT_EQ(count(output, "error: The JACK server went away: MIDI devices are closed"), 1u)
      << output;
  EXPECT_EQ(count(output, "The JACK server runs again: the virtual ports are back on it"), 1u)
      << output;
}

TEST_F(QvOnServersTest, ADeviceNotPresentIsToldOnceWithThePresentOnesClosestFirst) {
  JackPeer piano("qvpiano");
  ASSERT_TRUE(piano.Opened()) << piano.Log();
  JackPeer keyboard("qvkeyboard");
  ASSERT_TRUE(keyboard.Opened()) << keyboard.Log();
  ChildProcess qv({QV_PROGRAM, "-midiin", "qvkeybaord : out", project()});
  ASSERT_TRUE(WaitUntilRunning(qv)) << qv.Output();
  EXPECT_EQ(count(qv.Output(),
                  "qv: MIDI input \"qvkeybaord : out\" is not present; qv opens it when it "
                  "appears. Present now (-midiin takes these names): \"qvkeyboard : out\", "
                  "\"qvpiano : out\"\n"),
            1u)
      << qv.Output();
  // It is opened when a device of that name appears.
  JackPeer typo("qvkeybaord");
  ASSERT_TRUE(typo.Opened()) << typo.Log();
  EXPECT_TRUE(waitUntil([&] {
    return qv.Output().find("Opened MIDI IN: qvkeybaord : out") != std::string::npos;
  })) << qv.Output();
  EXPECT_EQ(Interrupt(qv), 0) << qv.Output();
  EXPECT_EQ(count(qv.Output(), "is not present"), 1u) << qv.Output();
}

TEST_F(QvOnServersTest, ASecondQvGetsAnotherJackClientNameAndSaysWhich) {
  ChildProcess first({QV_PROGRAM, project()});
  ASSERT_TRUE(WaitUntilRunning(first)) << first.Output();
  const RunResult list = jack_test::Run({QV_PROGRAM, "--list", "-ymidi", "1"});
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("JACK client: \"Yelo's MIDI-01\" (\"Yelo's MIDI\" is taken; the "
                             "virtual ports are under this name)\n"),
            std::string::npos)
      << list.output;
  EXPECT_NE(list.output.find("\"Yelo's MIDI-01:Yelo's Ovanti 1\""), std::string::npos)
      << list.output;
  ChildProcess second({QV_PROGRAM, "-settings", home.path("second.yqvs"), project()});
  ASSERT_TRUE(WaitUntilRunning(second)) << second.Output();
  EXPECT_EQ(count(second.Output(),
                  "qv: the JACK client name \"Yelo's MIDI\" is taken (does "
                  "another qv run?): JACK gave qv the name \"Yelo's MIDI-01\""),
            1u)
      << second.Output();
  EXPECT_EQ(count(first.Output(), "is taken"), 0u) << first.Output();
  EXPECT_EQ(Interrupt(second), 0) << second.Output();
  EXPECT_EQ(Interrupt(first), 0) << first.Output();
}

TEST_F(QvOnServersTest, AfterTheDisplayIsLostKeysAndClicksAreLoggedAsNotSent) {
  auto window = std::make_unique<qvtest::X11TestWindow>(x11.DisplayName());
  ASSERT_TRUE(window->IsOpen());
  JackPeer sender("qvsend");
  ASSERT_TRUE(sender.Opened()) << sender.Log();
  ChildProcess qv({QV_PROGRAM, "-midiin", "qvsend : out", project()});
  ASSERT_TRUE(WaitUntilRunning(qv)) << qv.Output();
  sender.Send({0x90, 0x40, 0x64});
  EXPECT_EQ(window->WaitForKeys(12).size(), 12u) << qv.Output();
  ASSERT_TRUE(waitUntil([&] { return qv.Output().find("OUT  00.01: ") != std::string::npos; }))
      << qv.Output();
  EXPECT_EQ(qv.Output().find("not sent"), std::string::npos) << qv.Output();

  // The test's own client leaves first: its connection would end the test.
  window.reset();
  x11.stop();
  sender.Send({0x90, 0x40, 0x64});
  sender.Send({0x90, 0x41, 0x64});
  EXPECT_TRUE(waitUntil([&] {
    return qv.Output().find("OUT  00.01: Shift(H )E L L O  [not sent]") != std::string::npos &&
           qv.Output().find("OUT  00.02: ERROR: Left mouse button click") != std::string::npos;
  })) << qv.Output();
  EXPECT_TRUE(qv.Running());
  EXPECT_EQ(Interrupt(qv), 0) << qv.Output();
}

TEST_F(QvOnServersTest, AMissingProjectEndsWithOneAndTheLoadersMessage) {
  const std::string missing = home.path("missing.yqvp");
  const RunResult result = jack_test::Run({QV_PROGRAM, missing});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("error: ERROR: Project file does not exist:\n  " + missing),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("qv: running"), std::string::npos) << result.output;
}

TEST_F(QvOnServersTest, ListNamesTheJackProgramsTheVirtualPortsAndWhatAnswers) {
  JackPeer peer("qvsend");
  ASSERT_TRUE(peer.Opened()) << peer.Log();
  ChildProcess dump({"jack_midi_dump", "qvdump"});
  ASSERT_TRUE(waitUntil([] { return HasPort("qvdump:input"); })) << dump.Output();

  const RunResult result = jack_test::Run({QV_PROGRAM, "--list", "-ymidi", "1"});
  ASSERT_EQ(result.status, 0) << result.output;
  for (const std::string& line : {
           "JACK: JACK server \"" + jack.Name() + "\" answers\n",
           "X11: display \"" + x11.DisplayName() + "\" answers\n",
           std::string("MIDI inputs (write after -midiin):\n"),
           std::string("  \"qvsend : out\"\n"),
           std::string("MIDI outputs (write after -midiout):\n"),
           std::string("  \"qvsend : in\"\n"),
           std::string("  \"qvdump : input\"\n"),
           std::string("  \"Yelo's Ovanti 1 Virtual In\"\n"),
           std::string("  \"Yelo's Ovanti 1 Virtual Out\"\n"),
           std::string("  \"Yelo's MIDI:Yelo's Ovanti 1\""),
           std::string("  \"Yelo's MIDI:Yelo's Ovanti 1 (in)\""),
       }) {
    EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
  }
  // Listing writes no settings.
  EXPECT_FALSE(std::filesystem::exists(settings()));
}

TEST_F(QvTest, AProjectThatIsNoFileIsNamedSoAndTheErrorShownOnce) {
  ASSERT_EQ(mkfifo(home.path("fifo.yqvp").c_str(), 0600), 0);
  struct Case {
    std::string path, error;
  };
  for (const Case& c : {
           Case{home.dir(), "error: ERROR: Project file is a folder, not a file:\n  " + home.dir()},
           Case{home.path("fifo.yqvp"), "(not a regular file: " + home.path("fifo.yqvp") + ")"},
       }) {
    // Standard output and standard error lead to one pipe.
    const RunResult result = jack_test::Run({QV_PROGRAM, c.path});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_EQ(count(result.output, c.error), 1u) << result.output;
    EXPECT_EQ(count(result.output, "qv: cannot load the project " + c.path + "\n"), 1u)
        << result.output;
    EXPECT_EQ(result.output.find("does not exist"), std::string::npos) << result.output;
  }
}

TEST_F(QvTest, QuietPrintsTheErrorsOnly) {
  setenv("JACK_DEFAULT_SERVER", ("qvtest-none-" + std::to_string(getpid())).c_str(), 1);
  const std::string missing = home.path("missing.yqvp");
  const RunResult failed = jack_test::Run({QV_PROGRAM, "--quiet", missing});
  EXPECT_EQ(failed.status, 1) << failed.output;
  EXPECT_EQ(failed.output, "error: ERROR: Project file does not exist:\n  " + missing +
                               "\nqv: cannot load the project " + missing + "\n");
  const RunResult loaded = jack_test::Run({QV_PROGRAM, "--quiet", "-close", project()});
  EXPECT_EQ(loaded.status, 0) << loaded.output;
  EXPECT_EQ(loaded.output, "");
}

TEST_F(QvTest, WithoutAServerAndADisplayItRunsOnAndSaysSoOnce) {
  setenv("JACK_DEFAULT_SERVER", ("qvtest-none-" + std::to_string(getpid())).c_str(), 1);
  ChildProcess qv({QV_PROGRAM, project()});
  ASSERT_TRUE(WaitUntilRunning(qv)) << qv.Output();
  const std::string output = qv.Output();
  EXPECT_EQ(count(output, "qv: no JACK server: qv reaches no MIDI device"), 1u) << output;
  EXPECT_EQ(count(output, "qv: no X display (DISPLAY is not set): keystroke and mouse actions"), 1u)
      << output;
  // The feed's own line of it is left to qv's.
  EXPECT_EQ(output.find("No JACK server answered"), std::string::npos) << output;
  EXPECT_NE(output.find("Loaded Project file."), std::string::npos) << output;
  EXPECT_TRUE(qv.Running());
  EXPECT_EQ(Interrupt(qv), 0) << qv.Output();
  EXPECT_TRUE(std::filesystem::exists(settings()));
}

}  // namespace
}  // namespace jack_test
