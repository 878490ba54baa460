// The command line: the options of both passes with their messages, missing
// arguments, unknown arguments, the cached switches and the splitting of a
// command-line text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/QVCommandLineArgs.h"
#include "app/QVHighLevel.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransEngine.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "midi/YMidiFactory.h"
#include "midi/YMidiPorts.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/AppTestSupport.h"

namespace apptest {
namespace {

// The object after Init, with the general log on so that messages of
// importance normal show as log lines.
class CommandLineTest : public AppTest {
 protected:
  // Stops after Init, with neither settings loaded nor Start called. The final Records() throws
  // away whatever start-up put into the feed, so the exact comparisons of Texts() and Errors() in
  // the tests see only what Parse causes.
  QVHighLevel& Initialised() {
    Created();
    Master().Init();
    Master().GetEngine()->GlobalTransParams().setLogGeneral(1);
    Records();
    return Master();
  }

  // ParseCommands on the arguments; what it left in them.
  Lines Parse(const Lines& arguments, int* result = nullptr) {
    // ParseCommands takes the arguments it handles out of the list it is given, so the test needs
    // a list of its own to read the remainder from. An empty return value means that everything
    // was consumed.
    TStringList args = List(arguments);
    const int parsed = Master().ParseCommands(args);
    if (result != nullptr) *result = parsed;
    return LinesOf(args);
  }
};

// A mode option logs a line only when it changes the mode: "/Verbose" followed by "-verbose" gives
// one "Verbose mode", and "-silent" while already silent gives none. Either prefix, "-" or "/",
// works in any case, but the whole word has to match, so "-verbose=1", "verbose" and "--verbose"
// stay in the list.
TEST_F(CommandLineTest, ModeOptionsMatchWithoutCaseAndSayWhatChanged) {
  QVHighLevel& master = Initialised();
  struct Case {
    Lines arguments;
    bool verbose;
    bool debug;
    Lines logLines;
    Lines left;
  };
  const Case cases[] = {
      {{"-VERBOSE"}, true, false, {"Verbose mode"}, {}},
      {{"/Verbose", "-verbose"}, true, false, {"Verbose mode"}, {}},
      {{"-verbose=1", "verbose", "--verbose"},
       false,
       false,
       {},
       {"-verbose=1", "verbose", "--verbose"}},
      {{"-nosilent"}, true, false, {"Verbose mode"}, {}},
      {{"-verbose", "-silent"}, false, false, {"Verbose mode", "Silent mode"}, {}},
      {{"-silent"}, false, false, {}, {}},
      {{"-debug", "/NODEBUG"}, false, false, {"Debug mode", "No Debug mode"}, {}},
      {{"-nodebug", "x", "/Debug"}, false, true, {"Debug mode"}, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    // The mode outlives a parse, so each row has to start with both switches off; otherwise a row
    // after a verbose one would log no change. The setters themselves add no log line, or the
    // expected lines would include it.
    master.SetVerbose(false);
    master.SetDebug(false);
    EXPECT_EQ(Parse(c.arguments), c.left);
    EXPECT_EQ(master.IsVerbose(), c.verbose);
    EXPECT_EQ(master.IsDebug(), c.debug);
    // Texts() also empties the feed, which keeps one row's lines out of the next row's comparison.
    EXPECT_EQ(Texts(etLogMessage), c.logLines);
  }
  // The "-debug" rows above have run by now, so this also shows that debug mode does not turn time
  // stamps on.
  EXPECT_FALSE(master.HasTimeStamps());
  Parse({"-TimeDebug"});
  EXPECT_TRUE(master.HasTimeStamps());
}

TEST_F(CommandLineTest, MissingOrBadArgumentsAreReportedAndOnlyTheOptionIsTaken) {
  Initialised();
  struct Case {
    Lines arguments;
    Lines errors;
    Lines left;
  };
  // An option with a missing argument is still removed. A bad number is removed along with its
  // option: from "-ymidi x y" only "y" is left. A lone "-" is no number, while "-1" is one and
  // fails on the range instead. 4294967297 is 2^32 + 1, which would become the acceptable count 1
  // if cut to 32 bits; it is reported as the largest int, 2147483647.
  const Case cases[] = {
      {{"-settings"}, {"Parameter -settings requires a filename argument."}, {}},
      {{"-Project"}, {"Parameter -Project requires a filename argument."}, {}},
      {{"/addproject"}, {"Parameter /addproject requires a filename argument."}, {}},
      {{"-midiin"}, {"Parameter -midiin requires a MIDI device argument."}, {}},
      {{"-midiout"}, {"Parameter -midiout requires a MIDI device argument."}, {}},
      {{"-ymidi"}, {"Parameter -ymidi requires a number argument."}, {}},
      {{"-ymidi", "x", "y"}, {"Parameter -ymidi requires a number argument."}, {"y"}},
      {{"-ymidi", ""}, {"Parameter -ymidi requires a number argument."}, {}},
      {{"-ymidi", "-"}, {"Parameter -ymidi requires a number argument."}, {}},
      {{"-ymidi", "6"}, {"Requested number of virtual MIDI ports 6 out of range."}, {}},
      {{"-ymidiAtLeast", "-1"}, {"Requested number of virtual MIDI ports -1 out of range."}, {}},
      // Too large to be an int: out of range, never wrapped into it.
      {{"-ymidi", "4294967297"},
       {"Requested number of virtual MIDI ports 2147483647 out of range."},
       {}},
      {{"-ymidiAtLeast", "0"}, {}, {}},
  };
  for (const Case& c : cases) {
    // Several rows share the option "-ymidi", so the trace adds the second argument to tell them
    // apart.
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    EXPECT_EQ(Parse(c.arguments), c.left);
    EXPECT_EQ(Errors(), c.errors);
  }
}

// ParseCommandlineArgs leaves the stored list whole, unlike ParseCommands, which shortens the list
// passed to it. All four arguments are therefore still there after the parse, and an unknown one
// does not keep the later "-verbose" from taking effect.
TEST_F(CommandLineTest, UnknownArgumentsAreReportedOneByOneAndTheStoredListStays) {
  QVHighLevel& master = Created();
  master.SetCommandlineArgs(List({"-verbose=1", "-close", "no such file", "-verbose"}));
  EXPECT_EQ(master.ParseCommandlineArgs(), 0);
  EXPECT_EQ(Errors(), (Lines{"Unknown parameter: -verbose=1", "Unknown parameter: no such file"}));
  EXPECT_TRUE(master.IsVerbose());
  EXPECT_TRUE(master.HasCloseParam());
  EXPECT_TRUE(master.AreCommandLineParamsExecuted());
  EXPECT_EQ(LinesOf(master.GetCommandlineArgs()).size(), 4u);
  // A second parse sees the same arguments.
  master.ParseCommandlineArgs();
  // The first Errors() emptied the feed, so these two come from the second parse alone.
  EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(CommandLineTest, InstallTypeOptionsAreOnlyAcknowledgedAndMakeTheResultOne) {
  Initialised();
  for (const char* option : {"-install", "/AutoStart", "-uninstall", "-noautostart"}) {
    SCOPED_TRACE(option);
    // Starts at the opposite of the expected value, as does the 1 further down, so that a result
    // left unset would fail.
    int result = 0;
    EXPECT_TRUE(Parse({option}, &result).empty());
    EXPECT_EQ(result, 1);
  }
  // The feed is not read inside the loop, so this covers all four options: only two of them leave
  // a log line.
  EXPECT_EQ(Texts(etLogMessage), (Lines{"Ignoring /install parameter", "Installing autostart"}));
  int result = 1;
  Parse({"-verbose"}, &result);
  EXPECT_EQ(result, 0);
}

TEST_F(CommandLineTest, TheCloseSwitchAskedBeforeTheArgumentsStaysOffButTheParserSetsIt) {
  QVHighLevel& master = Created();
  // This first question fixes the answer. Setting "/CLOSE" afterwards does not refresh it; only
  // the parse does.
  EXPECT_FALSE(master.HasCloseParam());
  master.SetCommandlineArgs(List({"/CLOSE"}));
  EXPECT_FALSE(master.HasCloseParam());
  master.ParseCommandlineArgs();
  EXPECT_TRUE(master.HasCloseParam());
}

// The first question searches the stored arguments without parsing them, and its answer is kept
// even when the list is later emptied. "-YMIDIAtLeast" counts as the YMIDI switch too.
TEST_F(CommandLineTest, SwitchesAreLookedUpFromTheArgumentsSetBeforeTheFirstQuestion) {
  QVHighLevel& master = Created();
  master.SetCommandlineArgs(List({"/Close", "-YMIDIAtLeast", "2"}));
  EXPECT_TRUE(master.HasCloseParam());
  EXPECT_TRUE(master.HasYMIDIParam());
  EXPECT_FALSE(master.HasSilentParam());
  EXPECT_FALSE(master.AreCommandLineParamsExecuted());
  master.SetCommandlineArgs(List({}));
  EXPECT_TRUE(master.HasCloseParam());
}

TEST_F(CommandLineTest, ACommandLineTextBecomesTheArgumentsAsItSplits) {
  QVHighLevel& master = Created();
  master.SetCommandlineArgs(std::string("p \"q r\" \"\" s"));
  EXPECT_EQ(LinesOf(master.GetCommandlineArgs()), (Lines{"p", "q r", "s"}));

  // A quoted file name with a blank reaches its option whole.
  const std::string song = path("my song.yqvp");
  master.SetCommandlineArgs("-verbose -project \"" + song + "\"");
  EXPECT_EQ(LinesOf(master.GetCommandlineArgs()), (Lines{"-verbose", "-project", song}));
  // The song file is never created, yet no error appears: before the project phase the option only
  // records the name.
  EXPECT_EQ(master.ParseCommandlineArgs(), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(master.IsVerbose());
  EXPECT_EQ(master.GetProjectFile(), song);
}

TEST_F(CommandLineTest, ALastArgumentNamingAFileIsTheProjectLoadedLater) {
  const std::string project = path("song.yqvp");
  writeFile(project, "[Project]\nVersion=2\n[Preset.0]\nName=Song\n");
  QVHighLevel& master = Created();
  master.SetCommandlineArgs(List({"-verbose", project}));
  master.ParseCommandlineArgs();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(master.GetProjectFile(), project);
  EXPECT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(master.GetPresetHandler()->GetCount(), 1);
}

// Once Started() has passed the load phases, the options act during the parse itself.
// "-addproject" keeps the loaded preset and adds its own, 1 + 1 = 2, and a "-project" whose file
// is missing reports two errors and leaves both presets in place.
TEST_F(CommandLineTest, FileOptionsAfterTheirPhaseLoadAtOnce) {
  const std::string settings = path("stage.yqvs");
  writeFile(settings, "[Current]\nConfirmProjectDocs=0\n");
  const std::string first = path("first.yqvp");
  const std::string second = path("second.yqvp");
  writeFile(first, "[Project]\nVersion=2\n[Preset.0]\nName=First\n");
  writeFile(second, "[Project]\nVersion=2\n[Preset.0]\nName=Second\n");
  QVHighLevel& master = Started();
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  master.SetProjectFile(first);
  ASSERT_TRUE(master.LoadProject(false, false, false));
  Records();

  EXPECT_TRUE(Parse({"-settings", settings, "-addproject", second}).empty());
  EXPECT_EQ(master.GetSettingsFile(), settings);
  EXPECT_EQ(master.GetConfirmProjectDocs(), 0);
  EXPECT_EQ(master.GetPresetHandler()->GetCount(), 2);
  // Texts() takes the records out of the feed, so both searches have to use this one copy.
  const Lines log = Texts(etLogMessage);
  EXPECT_NE(std::find(log.begin(), log.end(), "Using settings file from command line: " + settings),
            log.end());
  EXPECT_NE(
      std::find(log.begin(), log.end(), "Settings loaded successfully from " + settings + "."),
      log.end());

  Parse({"-project", path("missing.yqvp")});
  EXPECT_EQ(Errors(), (Lines{"ERROR: Project file does not exist: \n" + path("missing.yqvp"),
                             "Loading project from '" + path("missing.yqvp") +
                                 "': Error loading project file:\n" + path("missing.yqvp")}));
  EXPECT_EQ(master.GetPresetHandler()->GetCount(), 2);
}

// "keys" finds the device "Keys" regardless of case. A name with no device behind it is no error:
// it gets an entry in the output list, marked pending.
TEST_F(CommandLineTest, MidiDeviceOptionsOpenTheNamedDeviceOrLeaveItPending) {
  ASSERT_NE(sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}}).device,
            0u);
  Started();
  Records();
  EXPECT_TRUE(Parse({"-midiin", "keys", "-midiout", "Later Synth"}).empty());
  EXPECT_TRUE(Errors().empty());
  MidiManager* midi = MidiManager::instance();
  const int keys = midi->GetDevIndex("Keys", true);
  ASSERT_GE(keys, 0);
  EXPECT_TRUE(midi->GetDevDescriptor(keys, true)->IsOpen());
  const int synth = midi->GetDevIndex("Later Synth", false);
  ASSERT_GE(synth, 0);
  EXPECT_TRUE(midi->GetDevDescriptor(synth, false)->IsPending());
}

// Each step starts from the ports the previous one left: 2, still 2 because at least 1 is already
// met, then 3, then 0. The request is logged even when nothing has to change.
TEST_F(CommandLineTest, VirtualPortOptionsMakeExactlyOrAtLeastThatManyPorts) {
  Initialised();
  const auto ports = [] {
    return YMIDI_GetPortCountByIDAndName(YMIDIFactory::CurrentBasePortID(), "Yelo's Ovanti");
  };
  Parse({"-ymidi", "2"});
  EXPECT_EQ(ports(), 2);
  Parse({"-ymidiAtLeast", "1"});
  EXPECT_EQ(ports(), 2);
  Parse({"-YMIDIATLEAST", "3"});
  EXPECT_EQ(ports(), 3);
  Parse({"-ymidi", "0"});
  EXPECT_EQ(ports(), 0);
  EXPECT_EQ(Texts(etLogMessage), (Lines{"Making sure to have exactly 2 virtual MIDI ports.",
                                        "Making sure to have at least 1 virtual MIDI ports.",
                                        "Making sure to have at least 3 virtual MIDI ports.",
                                        "Removing all YMIDI ports."}));
}

// Quotes group text without ending an argument, so x"y z"w becomes the single "xy zw". An empty
// pair yields no argument, a missing closing quote runs to the end of the text, and the byte 0xE9
// passes through unchanged.
TEST(CommandLineText, SplitsAtBlanksOutsideQuotesAndJoinsQuotedText) {
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"p \"q r\" \"\" s", {"p", "q r", "s"}},
      {"  -a\t-b\n", {"-a", "-b"}},
      {"x\"y z\"w", {"xy zw"}},
      {"\"unterminated text", {"unterminated text"}},
      {"caf\xE9 ok", {"caf\xE9", "ok"}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    TQVCommandLineArgs arguments;
    arguments.Set(text);
    Lines split;
    for (int i = 0; i < arguments.Get().GetCount(); ++i)
      split.push_back(arguments.Get().GetString(i));
    EXPECT_EQ(split, expected);
  }
}

}  // namespace
}  // namespace apptest
