// The application object's life: the phases in order and out of order, what
// each step starts, the listeners' notices, messages and error reporting,
// and the one object per process.
#include "app/TQVMaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "actions/KeyAction.h"
#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "base/Exception.h"
#include "base/FileUtils.h"
#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/app/AppTestSupport.h"

namespace apptest {
namespace {

// Takes the application object through its life and checks the phase it reports, the notices its
// listeners get and the records in its event feed. Master() gives an object that is only
// constructed, Created() one past Create, and Started() one on which the steps up to Start were
// called. The journal is a listener whose Take() returns the notices since the last Take() and
// empties it, so a comparison covers just the steps in between. State outside the object, such as
// the MIDI manager's suspension and the global error handler, is read directly before and after
// the step that changes it.
const char kEmptyProject[] = "[Project]\nVersion=2\n";

using TQVMasterTest = AppTest;

TEST_F(TQVMasterTest, ThePhasesWalkedInOrderEachTellTheirListeners) {
  // Written before Create, which settles the project and settings file names by whether this file
  // exists.
  writeFile(DefaultProject(), kEmptyProject);
  QVHighLevel& master = Master();
  EXPECT_EQ(master.GetState(), hlsConstructed);
  // The status reads as failed before Init has run at all, so on its own it does not prove that an
  // attempt was made.
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitFailed);

  master.Create(program);
  EXPECT_EQ(master.GetState(), hlsCreated);
  EXPECT_EQ(master.GetProjectFile(), DefaultProject());
  EXPECT_TRUE(journal.Take().empty());

  // Read on both sides of Init to show that Init is what turns it from 1 to 0.
  EXPECT_EQ(GetSuppressKeyOutWhenActive(), 1);
  EXPECT_TRUE(master.Init());
  EXPECT_EQ(master.GetState(), hlsInitialized);
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitSucceeded);
  EXPECT_EQ(journal.Take(), (Lines{"init"}));
  EXPECT_EQ(GetSuppressKeyOutWhenActive(), 0);

  EXPECT_EQ(master.ParseCommandlineArgs(), 0);
  EXPECT_EQ(master.GetState(), hlsCommandLineParsed);

  EXPECT_TRUE(master.LoadSettings());
  EXPECT_EQ(master.GetState(), hlsSettingsLoaded);
  // Parsing left no notice in between, because there were no arguments. With "-close" given, a
  // "parseCommandLineParams" notice appears, as a later test shows.
  EXPECT_EQ(journal.Take(), (Lines{"loadSettings", "settingsLoaded"}));

  // MIDI stays suspended through the loading steps, and Start lifts that.
  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  master.Start();
  EXPECT_EQ(master.GetState(), hlsStarted);
  EXPECT_FALSE(MidiManager::instance()->IsSuspended());
  EXPECT_TRUE(TMidiAliasManager::instance()->isMaintainingDeviceAliases());
  EXPECT_EQ(journal.Take(), (Lines{"starting", "started"}));

  // The third argument starts the project after loading it and so brings the "projectStarted"
  // notice. LaterStepTest passes false and gets only the first two.
  EXPECT_TRUE(master.LoadProject(false, false, true));
  EXPECT_EQ(master.GetState(), hlsProjectLoaded);
  EXPECT_EQ(journal.Take(),
            (Lines{"projectLoading " + DefaultProject(), "projectLoaded " + DefaultProject(),
                   "projectStarted " + DefaultProject()}));

  EXPECT_TRUE(master.SaveSettings());
  EXPECT_EQ(master.GetState(), hlsSettingsSaved);
  EXPECT_EQ(journal.Take(), (Lines{"saveSettings", "settingsSaved"}));

  master.Close();
  EXPECT_EQ(master.GetState(), hlsClosed);
  // Close drops the engine, so code that runs after it gets null from GetEngine().
  EXPECT_EQ(master.GetEngine(), nullptr);
  // Settings were saved already in phase 7: Close saves none.
  EXPECT_EQ(journal.Take(), (Lines{"closing", "closed"}));
  master.Close();
  EXPECT_TRUE(journal.Take().empty());
}

// A project with a keystroke trigger starts key capture; while the system
// hides other programs' keys from it, each start of the project says so as
// an error.
TEST_F(TQVMasterTest, AProjectStartedWhileKeyCaptureRunsBlindShowsTheWarningAsAnError) {
  writeFile(DefaultProject(),
            "[Preset.0]\nName=Keys\nActive=1\nName0=A\nIncoming0=KAM11000KSQ10001041\n"
            "Outgoing0=MID1903C7F\nOptions0=Actv01Stop00OutO00\n\n[Project]\nVersion=2\n");
  QVHighLevel& master = Started();
  Records();
  ASSERT_TRUE(master.LoadProject(false, false, true));
  EXPECT_TRUE(Errors().empty()) << "other programs' keys are visible";

  sys::testing::SetAccessibilityEnabled(false);
  // Starts the loaded project a second time, now with other programs' keys hidden; the load above
  // had the same project and gave no error.
  ASSERT_TRUE(master.ResetProject());
  EXPECT_EQ(Errors(), (Lines{"This Project uses the Keystroke Input Action, but an error occured "
                             "activating it:\nYou will need to enable \"access for assistive "
                             "devices\" in the \"Universal Access\" pane in your Mac's System "
                             "Preferences."}));
  sys::testing::SetAccessibilityEnabled(true);
}

// Each step, called first on a fresh object, runs the steps before it. The
// call gets the default project's path; "%P" in a notice stands for it.
struct LaterStep {
  const char* name;
  // Only the ImportSettings case uses the path; the other cases ignore it.
  std::function<void(QVHighLevel&, const std::string&)> call;
  THQVHLState phase;
  // The full list in order, including the notices of the earlier steps that the call sets off.
  Lines notices;
};

// GoogleTest finds this through the argument's namespace and uses it to show a parameter. Without
// it, failures would show the struct's raw bytes.
void PrintTo(const LaterStep& step, std::ostream* out) { *out << step.name; }

class LaterStepTest : public AppTest, public ::testing::WithParamInterface<LaterStep> {};

TEST_P(LaterStepTest, RunsTheEarlierStepsFirst) {
  writeFile(DefaultProject(), kEmptyProject);
  // No test body calls Create here, so the program file name is set in advance for the Create that
  // the tested step runs itself.
  TQVMaster::SetProgramFilename(program);
  QVHighLevel& master = Master();
  GetParam().call(master, DefaultProject());
  EXPECT_EQ(master.GetState(), GetParam().phase);
  EXPECT_EQ(master.GetSettingsFile(), SettingsBesideProgram());
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitSucceeded);
  Lines expected = GetParam().notices;
  for (std::string& line : expected) {
    // Replaces one marker in a line, which is enough for the notices below. In "projectLoading %P"
    // it is found at 15, and those two characters give way to the path.
    const size_t at = line.find("%P");
    if (at != std::string::npos) line.replace(at, 2, DefaultProject());
  }
  EXPECT_EQ(journal.Take(), expected);
}

// The lists grow with the phases, since a late step passes through the earlier ones. LoadProject
// on a fresh object therefore yields the notices of Init, LoadSettings and Start before its own
// two.
INSTANTIATE_TEST_SUITE_P(
    FreshObject, LaterStepTest,
    ::testing::Values(
        LaterStep{
            "Init", [](QVHighLevel& m, const std::string&) { m.Init(); }, hlsInitialized, {"init"}},
        LaterStep{"ParseCommandlineArgs",
                  [](QVHighLevel& m, const std::string&) { m.ParseCommandlineArgs(); },
                  hlsCommandLineParsed,
                  {"init"}},
        LaterStep{"LoadSettings",
                  [](QVHighLevel& m, const std::string&) { m.LoadSettings(); },
                  hlsSettingsLoaded,
                  {"init", "loadSettings", "settingsLoaded"}},
        // An import counts as loading the settings.
        LaterStep{"ImportSettings",
                  [](QVHighLevel& m, const std::string& file) { m.ImportSettings(file); },
                  hlsSettingsLoaded,
                  {"init", "loadSettings", "settingsLoaded"}},
        LaterStep{"Start",
                  [](QVHighLevel& m, const std::string&) { m.Start(); },
                  hlsStarted,
                  {"init", "loadSettings", "settingsLoaded", "starting", "started"}},
        LaterStep{"LoadProject",
                  [](QVHighLevel& m, const std::string&) { m.LoadProject(false, false, false); },
                  hlsProjectLoaded,
                  {"init", "loadSettings", "settingsLoaded", "starting", "started",
                   "projectLoading %P", "projectLoaded %P"}}),
    [](const ::testing::TestParamInfo<LaterStep>& info) { return std::string(info.param.name); });

TEST_F(TQVMasterTest, CreateAndInitRunOnceAndASecondInitAnswersTheFirstResult) {
  QVHighLevel& master = Created();
  EXPECT_EQ(master.GetSettingsFile(), SettingsUnderHome());
  master.Create(programDir + "/Other");
  EXPECT_EQ(master.GetSettingsFile(), SettingsUnderHome());
  EXPECT_TRUE(master.Init());
  EXPECT_TRUE(master.Init());
  // Both Init calls answered true, yet the listeners heard of one: the second only repeats the
  // stored result.
  EXPECT_EQ(journal.Take(), (Lines{"init"}));
}

TEST_F(TQVMasterTest, CreateFromArgcAndArgvTakesTheProgramFileThenTheArguments) {
  writeFile(DefaultProject(), kEmptyProject);
  const std::string song = path("my song.yqvp");
  // The first entry is the program and the other four become the arguments. The path with a space
  // stays one argument, since nothing is split again.
  const char* const argv[] = {program.c_str(), "-verbose", song.c_str(), "-ymidi", "2"};
  QVHighLevel& master = Master();
  master.Create(5, argv);
  EXPECT_EQ(master.GetState(), hlsCreated);
  EXPECT_EQ(TQVMaster::GetProgramFilename(), program);
  // Create only stores the arguments, so the song path among them does not replace the default
  // project here.
  EXPECT_EQ(master.GetProjectFile(), DefaultProject());
  EXPECT_EQ(master.GetSettingsFile(), SettingsBesideProgram());
  EXPECT_EQ(LinesOf(master.GetCommandlineArgs()), (Lines{"-verbose", song, "-ymidi", "2"}));
  EXPECT_TRUE(master.HasYMIDIParam());

  // Once created, the list form only replaces the arguments.
  master.Create(programDir + "/Other", List({"-close"}));
  EXPECT_EQ(LinesOf(master.GetCommandlineArgs()), (Lines{"-close"}));
  EXPECT_EQ(master.GetSettingsFile(), SettingsBesideProgram());
  // Starts as null, so the check below shows that the call itself filled in the address of the
  // existing object.
  QVHighLevel* out = nullptr;
  EXPECT_TRUE(getQVHighLevel(out));
  EXPECT_EQ(out, &master);
}

TEST_F(TQVMasterTest, CreateWithoutAProgramFileMovesThePhaseAndPutsTheErrorInTheFeed) {
  QVHighLevel& master = Master();
  master.Create(std::string());
  EXPECT_EQ(master.GetState(), hlsCreated);
  EXPECT_EQ(master.GetSettingsFile(), "");
  EXPECT_EQ(master.GetProjectFile(), "");
  EXPECT_EQ(Errors(), (Lines{"Error: TQVMaster must be initialized with program filename!"}));
  // The later steps still run, with the empty names.
  EXPECT_TRUE(master.Init());
  EXPECT_FALSE(master.LoadProject(false, false, false));
  // Start was reached on the way, but the failed load does not move the phase on to
  // hlsProjectLoaded.
  EXPECT_EQ(master.GetState(), hlsStarted);
}

TEST_F(TQVMasterTest, WithTheCloseSwitchStartKeepsThePhaseAndMidiSuspendedButUpkeepsAliases) {
  QVHighLevel& master = Started({"-close"});
  // Start was called but left the phase at the step before it, and so the notices below lack
  // "starting" and "started".
  EXPECT_EQ(master.GetState(), hlsSettingsLoaded);
  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  EXPECT_TRUE(TMidiAliasManager::instance()->isMaintainingDeviceAliases());
  EXPECT_EQ(journal.Take(),
            (Lines{"init", "parseCommandLineParams", "loadSettings", "settingsLoaded"}));
}

TEST_F(TQVMasterTest, StartWithoutResumingLeavesMidiSuspended) {
  QVHighLevel& master = Created();
  // Called right after Create, so it also runs the steps in between. The argument only holds back
  // the resuming of MIDI; the phase and the alias upkeep go on as usual.
  master.Start(false);
  EXPECT_EQ(master.GetState(), hlsStarted);
  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  EXPECT_TRUE(TMidiAliasManager::instance()->isMaintainingDeviceAliases());
}

TEST_F(TQVMasterTest, MessagesBecomeLogLinesAndErrorsAlsoErrorRecords) {
  QVHighLevel& master = Started();
  Records();
  struct Case {
    TImportance importance;
    bool verbose;
    bool log;
    Lines errors;
    Lines logLines;
  };
  // An error always gives an error record, and the log switch only decides about the log line
  // beside it. A detail needs both verbose and the log: with log on but verbose off, the second
  // row expects nothing.
  const Case cases[] = {
      {imNormal, false, true, {}, {"text"}}, {imDetail, false, true, {}, {}},
      {imDetail, true, true, {}, {"text"}},  {imError, false, true, {"text"}, {"text"}},
      {imNormal, false, false, {}, {}},      {imError, false, false, {"text"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.importance) + (c.verbose ? " verbose" : "") +
                 (c.log ? " log" : ""));
    master.SetVerbose(c.verbose);
    master.GetEngine()->GlobalTransParams().setLogGeneral(c.log ? 1 : 0);
    master.ShowMessage("text", c.importance);
    // Taken once and split by type below, because taking the records empties the feed. That also
    // keeps one case's records out of the next.
    const std::vector<TGUIEventRecord> records = Records();
    Lines errors;
    Lines logLines;
    for (const TGUIEventRecord& record : records) {
      if (record.type == etError) errors.push_back(record.text);
      if (record.type == etLogMessage) logLines.push_back(record.text);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(logLines, c.logLines);
  }
  // The logger's callback shows its text as a normal message.
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  master.LogMessageCallback("from the logger");
  const std::vector<TGUIEventRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, etLogMessage);
  EXPECT_EQ(records[0].text, "from the logger");
}

TEST_F(TQVMasterTest, TheGlobalErrorHandlerIsTheQueueThenTheObjectThenTheQueueUntilTheEnd) {
  QVHighLevel& master = Master();
  EXPECT_EQ(GetGlobalErrorHandler(), &master.GetEventQueue());
  master.Create(program);
  EXPECT_EQ(GetGlobalErrorHandler(), &master);
  // The object passes the message on to the same feed the queue uses, so Errors() below finds both
  // texts in the order they were reported.
  ErrorMessage("reported to the object");
  master.Init();
  EXPECT_EQ(GetGlobalErrorHandler(), &master.GetEventQueue());
  ErrorMessage("reported to the queue");
  EXPECT_EQ(Errors(), (Lines{"reported to the object", "reported to the queue"}));
  FreeQVMaster();
  // The handler pointed into the object, so it must be null once the object is gone; a later error
  // would otherwise reach freed memory.
  EXPECT_EQ(GetGlobalErrorHandler(), nullptr);
}

TEST_F(TQVMasterTest, ListenersAreToldOnceEachUntilTheyLeave) {
  PhaseJournal second;
  TQVMaster::AddListener(&second);
  // Adding the same listener again has no effect: it gets "init" once, and the single
  // RemoveListener below is enough to silence it.
  TQVMaster::AddListener(&second);
  TQVMaster::AddListener(nullptr);
  QVHighLevel& master = Created();
  master.Init();
  EXPECT_EQ(second.Take(), (Lines{"init"}));
  TQVMaster::RemoveListener(&second);
  master.LoadSettings();
  EXPECT_TRUE(second.Take().empty());
  EXPECT_EQ(journal.Take(), (Lines{"init", "loadSettings", "settingsLoaded"}));
}

TEST_F(TQVMasterTest, AfterFreeingNoSecondObjectCanBeMadeAndFreeingAgainDoesNothing) {
  Started();
  FreeQVMaster();
  // Freeing closes the object first, so "closed" is the last notice.
  EXPECT_EQ(journal.Take().back(), "closed");
  EXPECT_FALSE(isQVMasterAllocated());
  EXPECT_TRUE(wasQVMasterFreed());
  FreeQVMaster();
  // The process-wide objects refuse to be made again.
  EXPECT_THROW(GetQVMaster(), Exception);
  // The refused attempt leaves no half-made object behind.
  EXPECT_FALSE(isQVMasterAllocated());
  // The name is kept for the class and not in the object, so freeing has to clear it as well.
  EXPECT_EQ(TQVMaster::GetProgramFilename(), "");
}

TEST_F(TQVMasterTest, TheLogShowsTheLifecycleMessagesWhileTheGeneralLogIsOn) {
  writeFile(DefaultProject(), kEmptyProject);
  QVHighLevel& master = Created();
  // Switched on before Init, because a message shown while the switch is off leaves no log record
  // and is not made up for later.
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  master.Init();
  master.LoadProject(false, false, false);
  master.SaveSettings();
  // LoadProject also ran LoadSettings on its way, but no settings file existed yet, so no
  // "Settings loaded" line appears.
  EXPECT_EQ(Texts(etLogMessage),
            (Lines{"Process started", "Loaded Project file.",
                   "Settings saved successfully to " + SettingsBesideProgram() + "."}));
}

}  // namespace
}  // namespace apptest
