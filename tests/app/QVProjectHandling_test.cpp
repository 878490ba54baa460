// Project handling: loading (also what a failed load leaves), starting,
// closing and reopening, the command line's project, alias assignment, the
// devices of the used aliases and the companion documents.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "app/QVHighLevel.h"
#include "base/FileUtils.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransEngine.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiManager.h"
#include "midi/MidiManagerDev.h"
#include "sys/testing/DocumentOpenerControl.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WorkingDirectory.h"

namespace apptest {
namespace {

// The presets have no translators; their names are enough to tell which project is open. The
// author shows that a failed load leaves the project's own data alone too, not just its presets.
const char kTwoPresets[] =
    "[Project]\nVersion=2\nAuthor=Me\n[Preset.0]\nName=Verse\n"
    "[Preset.1]\nName=Chorus\n";
// Expected for a file that has a [Project] section but no Version in it.
const char kNotCompatible[] =
    "This project file not compatible with this version of Ovanti. \n"
    "Please try to get an updated project file.";

// Fixture for tests that load projects from files in the test's own folder. WithOpenProject gives
// a known starting point; the other helpers read the presets and aliases back from the engine and
// the alias manager.
class ProjectTest : public AppTest {
 protected:
  // Started, with a project of two presets loaded from "open.yqvp".
  QVHighLevel& WithOpenProject() {
    writeFile(path("open.yqvp"), kTwoPresets);
    Started();
    Master().SetProjectFile(path("open.yqvp"));
    EXPECT_TRUE(Master().LoadProject(false, false, true));
    // Both calls empty what they return, so a test that starts here sees just the notifications
    // and events it causes itself.
    journal.Take();
    Records();
    return Master();
  }
  // Can still be used after CloseProject; it then holds no presets.
  TPresetHandler& Project() { return *Master().GetPresetHandler(); }
  // Names come in preset order, so comparing the list checks the order as well.
  Lines PresetNames() {
    Lines names;
    for (int i = 0; i < Project().GetCount(); ++i)
      names.push_back(Project().GetPreset(i)->GetRawName());
    return names;
  }
  // Null when there is no alias of that name and direction; the lookup does not make one. Tests
  // that use the result directly rely on the alias having been made before.
  TMidiAlias* Alias(const std::string& name, TAliasType type) {
    return TMidiAliasManager::instance()->GetAliasByName(name, type, false);
  }
  // Forgets the device alias the alias manager's upkeep made for a device,
  // so that a project naming it makes a new alias without a device.
  void RemoveDeviceAlias(const std::string& name, TAliasType type) {
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    // A failed ASSERT leaves this helper but not the test that called it. Call it after Started(),
    // when the device aliases exist, and before the load that is to make the alias anew.
    ASSERT_EQ(aliases->RemoveAlias(aliases->IndexOf(name, type)), 1);
  }
};

// A file that cannot be loaded: a folder, or the content (none: no file).
struct BadFile {
  const char* name;
  // When set, a folder is made at the path where the project file is expected.
  bool folder;
  // Null and "" are different cases: null writes nothing, "" writes a file of no bytes.
  const char* content;
  // "%F" stands for the file's path.
  std::string error;
  // Whether the load gets far enough to tell the listeners. A missing file and a folder are turned
  // down before that, bad content afterwards.
  bool toldListeners;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the bytes of the struct.
void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.name; }

// Adds the parameter to the project fixture, so each bad file is tried against the same open
// project.
class BadProjectTest : public ProjectTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadProjectTest, CostsTheOpenProjectNothing) {
  QVHighLevel& master = WithOpenProject();
  // A marker in the engine's state: a load that reset the global variables before it failed would
  // lose the 42.
  master.GetEngine()->GlobalTransParams().globalVars[5] = 42;
  const std::string file = path("bad.yqvp");
  if (GetParam().folder) {
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
  }
  if (GetParam().content != nullptr) writeFile(file, GetParam().content);

  master.SetProjectFile(file);
  EXPECT_FALSE(master.LoadProject(false, false, true));

  std::string error = GetParam().error;
  // The test's folder is not known where the cases are listed, so the path is put in here. Texts
  // without "%F" stay as they are.
  if (const size_t at = error.find("%F"); at != std::string::npos) error.replace(at, 2, file);
  EXPECT_EQ(Errors(), (Lines{error}));
  EXPECT_EQ(PresetNames(), (Lines{"Verse", "Chorus"}));
  // The open project keeps its own file name although SetProjectFile has already named the bad
  // file.
  EXPECT_EQ(Project().GetFilename(), path("open.yqvp"));
  EXPECT_EQ(Project().GetAuthorName(), "Me");
  EXPECT_EQ(master.GetEngine()->GlobalTransParams().globalVars[5].load(), 42);
  EXPECT_EQ(master.GetState(), hlsProjectLoaded);
  // Where loading was announced, "projectLoaded" follows even though the load failed, so listeners
  // see the pair completed. No "projectClosed" comes between, because the open project stays.
  EXPECT_EQ(journal.Take(), GetParam().toldListeners
                                ? (Lines{"projectLoading " + file, "projectLoaded " + file})
                                : Lines{});
}

// BrokenPortList has a good preset before the broken one: the load fails after "New" could have
// been read, and the test's name check shows that it did not get into the open project. The last
// argument makes the test names, which GoogleTest allows no spaces or punctuation in.
INSTANTIATE_TEST_SUITE_P(
    Files, BadProjectTest,
    ::testing::Values(
        BadFile{"Missing", false, nullptr, "ERROR: Project file does not exist: \n%F", false},
        BadFile{"AFolder", true, nullptr, "ERROR: Project file is a folder, not a file: \n%F",
                false},
        BadFile{"Empty", false, "", "The project file is empty: %F", true},
        BadFile{"NotAProject", false, "\x01\x02 noise\n",
                "Not a project file: %F (it has no [Project] section)", true},
        BadFile{"WithoutVersion", false, "[Project]\nAuthor=Me\n", kNotCompatible, true},
        BadFile{"BrokenPortList", false,
                "[Project]\nVersion=2\n[Preset.0]\nName=New\n"
                "[Preset.1]\nName=Broken\nDefaultInPorts=MIDA0001zz\n",
                "illegal ini format", true}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(ProjectTest, AClosedProjectCannotBeStartedUntilOneIsLoadedAgain) {
  QVHighLevel& master = WithOpenProject();
  EXPECT_TRUE(master.StartProject(false, false));
  // Resetting tells "projectStarted" a second time and no "projectClosed", so the project is not
  // closed on the way.
  EXPECT_TRUE(master.ResetProject());
  EXPECT_EQ(journal.Take(),
            (Lines{"projectStarted " + path("open.yqvp"), "projectStarted " + path("open.yqvp")}));

  master.CloseProject();
  // Closing goes back to the state before a project was loaded, and that is why the reset and the
  // start below are refused.
  EXPECT_EQ(master.GetState(), hlsStarted);
  EXPECT_EQ(Project().GetCount(), 0);
  EXPECT_EQ(journal.Take(), (Lines{"projectClosed"}));
  EXPECT_FALSE(master.ResetProject());
  EXPECT_FALSE(master.StartProject(false, true));

  // No SetProjectFile is needed: the file named before is still known after the close.
  EXPECT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(master.GetState(), hlsProjectLoaded);
  EXPECT_EQ(PresetNames(), (Lines{"Verse", "Chorus"}));
  EXPECT_TRUE(master.StartProject(false, true));
}

TEST_F(ProjectTest, ALoadReplacesTheProjectAndAnAddingLoadAppends) {
  QVHighLevel& master = WithOpenProject();
  writeFile(path("other.yqvp"), "[Project]\nVersion=2\n[Preset.0]\nName=Bridge\n");
  master.SetProjectFile(path("other.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(PresetNames(), (Lines{"Bridge"}));
  // The old project's closing was told on the way.
  EXPECT_EQ(journal.Take(), (Lines{"projectLoading " + path("other.yqvp"), "projectClosed",
                                   "projectLoaded " + path("other.yqvp")}));
  master.SetProjectFile(path("open.yqvp"));
  // The first argument makes the load add to the open project: Verse and Chorus come after Bridge,
  // which stays.
  ASSERT_TRUE(master.LoadProject(true, false, false));
  EXPECT_EQ(PresetNames(), (Lines{"Bridge", "Verse", "Chorus"}));
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ProjectTest, LinesTheReaderPassesOverAreReportedWithFileAndLine) {
  QVHighLevel& master = WithOpenProject();
  writeFile(path("cut.yqvp"), "[Project]\nVersion=2\n[Preset.0]\nName=Bridge\nNam");
  master.SetProjectFile(path("cut.yqvp"));
  // The incomplete line is reported but does not make the load fail; the preset read before it is
  // kept.
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(PresetNames(), (Lines{"Bridge"}));
  EXPECT_EQ(Errors(), (Lines{path("cut.yqvp") + ", line 5: incomplete line ignored: Nam"}));
}

TEST_F(ProjectTest, KeyNumbersThatNameNoKeyAreReportedAndKeptAsWritten) {
  QVHighLevel& master = WithOpenProject();
  // 007 and 0F9 (VK 7, VK 0xF9) have no name in the key map, 460 (scan
  // code 0x60 alone) has no row; 041 is A, 51C keypad Enter by scan code.
  const std::string typed = "KAM10000KSQ100040070410F951C";
  // In both strings the four digits after "KSQ1" count the keys that follow, of three digits each:
  // 0001 and 460 here, 0004 and 007 041 0F9 51C above.
  const std::string trigger = "KAM11000KSQ10001460";
  // The second translator uses just the good keys 041 and 51C, so any error that named it would
  // show good keys being reported.
  writeFile(path("keys.yqvp"),
            "[Project]\nVersion=2\n[Preset.0]\nName=Keys\nName0=Odd keys\nIncoming0=" + trigger +
                "\nOutgoing0=" + typed + "\nOptions0=Actv01Stop00OutO00\nName1=Plain\n" +
                "Incoming1=KAM11000KSQ10001041\nOutgoing1=KAM10000KSQ1000204151C\n" +
                "Options1=Actv01Stop00OutO00\n");
  master.SetProjectFile(path("keys.yqvp"));
  // An adding load, so the preset Keys comes after Verse and Chorus, at index 2.
  ASSERT_TRUE(master.LoadProject(true, false, false));
  const std::string where = "Error while loading preset 'Keys', Translator 'Odd keys':\r\n    ";
  // One report for each side of the translator: the two bad keys of the outgoing action share a
  // line, and the good ones between and after them are not named.
  EXPECT_EQ(Errors(),
            (Lines{where + "Incoming Action: no key has the key number 460, so no key pressed "
                           "triggers it",
                   where + "Outgoing Action: no key has the key number 007 0F9, so it types "
                           "nothing for it"}));
  // The translator is there and keeps what it said.
  const TTransMsg* translator = Project().GetPreset(2)->GetTransMsg(0);
  ASSERT_NE(translator, nullptr);
  // Exporting gives the strings of the file back, bad key numbers included, so saving what was
  // loaded would not drop them.
  EXPECT_EQ(translator->GetInExportString(), trigger);
  EXPECT_EQ(translator->GetOutExportString(), typed);
}

TEST_F(ProjectTest, TheCommandLinesProjectWinsOverTheFirstLoadRequest) {
  writeFile(path("named.yqvp"), "[Project]\nVersion=2\n[Preset.0]\nName=Named\n");
  writeFile(path("asked.yqvp"), "[Project]\nVersion=2\n[Preset.0]\nName=Asked\n");
  QVHighLevel& master = Started({"-project", path("named.yqvp")});
  master.SetProjectFile(path("asked.yqvp"));
  // Loads named.yqvp although asked.yqvp was requested just before.
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(PresetNames(), (Lines{"Named"}));
  // The command line's project counts for one load, so the same request made again now takes
  // effect.
  master.SetProjectFile(path("asked.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(PresetNames(), (Lines{"Asked"}));
}

TEST_F(ProjectTest, WithTheCloseSwitchAProjectIsLoadedButNeverStarted) {
  writeFile(path("named.yqvp"), kTwoPresets);
  QVHighLevel& master = Started({"-close", "-project", path("named.yqvp")});
  journal.Take();
  // No file was set here; it comes from the command line.
  EXPECT_TRUE(master.LoadProject(false, false, true));
  EXPECT_EQ(master.GetState(), hlsProjectLoaded);
  // The start is refused though a project is loaded, and the journal below has no
  // "projectStarted".
  EXPECT_FALSE(master.StartProject(false, false));
  EXPECT_EQ(journal.Take(),
            (Lines{"projectLoading " + path("named.yqvp"), "projectLoaded " + path("named.yqvp")}));
}

TEST_F(ProjectTest, UsedAliasesWithoutADeviceGetTheDeviceOfTheirName) {
  // The devices are added before Started(), so that the alias manager finds them and makes their
  // device aliases, which are then removed again for Keys and Pads.
  ASSERT_NE(sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}}).device,
            0u);
  ASSERT_NE(sys::testing::AddDevice({.name = "Synth", .entities = {{.destinations = {{"Synth"}}}}})
                .device,
            0u);
  ASSERT_NE(sys::testing::AddDevice({.name = "Pads", .entities = {{.sources = {{"Pads"}}}}}).device,
            0u);
  QVHighLevel& master = Started();
  RemoveDeviceAlias("Keys", aliasMidiIn);
  RemoveDeviceAlias("Pads", aliasMidiIn);
  // Already assigned elsewhere: kept, though a device of its name exists.
  TMidiAliasManager::instance()->ModifyAlias("Synth", aliasMidiOut, "Synth", "Other", false);
  // The project file does not name Pads: being a static alias is enough to count as used.
  master.addStaticAlias("Pads", true);
  // The port list holds a count and then a length before each name: 0002, then 0004 Keys and 0005
  // Ghost. Synth is used through the route alone.
  writeFile(path("ports.yqvp"),
            "[Project]\nVersion=2\nDefaultInPorts=MIDA00020004Keys0005Ghost\n"
            "[MIDI.routes]\nIn0=Keys\nOut0=Synth\n");
  journal.Take();

  master.SetProjectFile(path("ports.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(Alias("Keys", aliasMidiIn)->DeviceName.Get(), "Keys");
  EXPECT_EQ(Alias("Pads", aliasMidiIn)->DeviceName.Get(), "Pads");
  EXPECT_EQ(Alias("Synth", aliasMidiOut)->DeviceName.Get(), "Other");
  // No device is called Ghost, so its alias is made but stays without one.
  EXPECT_EQ(Alias("Ghost", aliasMidiIn)->DeviceName.Get(), "");
  // The undetected alias is told before "projectLoaded". Synth is not told, since it already has a
  // device name assigned.
  EXPECT_EQ(journal.Take(), (Lines{"projectLoading " + path("ports.yqvp"), "undetected:Ghost",
                                   "projectLoaded " + path("ports.yqvp")}));
}

TEST_F(ProjectTest, AStaticAliasRemovedByNameNoLongerCountsAsUsed) {
  ASSERT_NE(sys::testing::AddDevice({.name = "Pads", .entities = {{.sources = {{"Pads"}}}}}).device,
            0u);
  QVHighLevel& master = Started();
  // Without this the alias would have its device already, and the first load would prove nothing.
  RemoveDeviceAlias("Pads", aliasMidiIn);
  master.addStaticAlias("Pads", true);
  // The other direction and a name never made leave the list as it is, and
  // removing makes no alias.
  master.removeStaticAlias("Pads", false);
  master.removeStaticAlias("Nobody", true);
  EXPECT_EQ(Alias("Nobody", aliasMidiIn), nullptr);
  writeFile(path("empty.yqvp"), "[Project]\nVersion=2\n");
  master.SetProjectFile(path("empty.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  // The project names no ports, so the device can have been assigned only because Pads is a static
  // alias.
  EXPECT_EQ(Alias("Pads", aliasMidiIn)->DeviceName.Get(), "Pads");

  // Clears the assignment the first load made, so that the second load has something to fill in if
  // Pads still counted as used.
  Alias("Pads", aliasMidiIn)->DeviceName = std::string();
  master.removeStaticAlias("Pads", true);
  ASSERT_TRUE(master.LoadProject(false, false, false));
  EXPECT_EQ(Alias("Pads", aliasMidiIn)->DeviceName.Get(), "");
}

TEST_F(ProjectTest, TheUsedAliasesDevicesAreOpenedAndTheOthersClosed) {
  ASSERT_NE(sys::testing::AddDevice({.name = "Keys", .entities = {{.sources = {{"Keys"}}}}}).device,
            0u);
  ASSERT_NE(
      sys::testing::AddDevice({.name = "Spare", .entities = {{.sources = {{"Spare"}}}}}).device,
      0u);
  QVHighLevel& master = Started();
  // An alias that has a device name, but of a device that does not exist. The load leaves it so,
  // and opening the devices reports it.
  TMidiAliasManager::instance()->AddAlias("Ghost", "Gone", aliasMidiIn);
  writeFile(path("ports.yqvp"), "[Project]\nVersion=2\nDefaultInPorts=MIDA00020004Keys0005Ghost\n");
  master.SetProjectFile(path("ports.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  MidiManager* midi = MidiManager::instance();
  const int spare = midi->GetDevIndex("Spare", true);
  // Opens a device that no used alias points to, which the call under test has to close.
  midi->Open(spare, true, true);
  // Drops the events so far, so that the errors checked below come from opening and closing.
  Records();

  // The interface asks nothing, so asking first means no.
  EXPECT_FALSE(master.openCloseDevsAccordingToUsedAliases(true));
  EXPECT_TRUE(midi->GetDevDescriptor(spare, true)->IsOpen());

  // True says that devices were opened or closed, even though one used alias has no device to
  // open.
  EXPECT_TRUE(master.openCloseDevsAccordingToUsedAliases(false));
  EXPECT_TRUE(midi->GetDevDescriptor(midi->GetDevIndex("Keys", true), true)->IsOpen());
  EXPECT_FALSE(midi->GetDevDescriptor(spare, true)->IsOpen());
  EXPECT_EQ(Errors(), (Lines{"Error: MIDI device 'Gone' does not exist\nPlease plug it in or "
                             "assign a new device to this alias."}));
  // A second call finds Keys open and Spare closed, has nothing to change and answers false.
  EXPECT_FALSE(master.openCloseDevsAccordingToUsedAliases(false));
}

TEST_F(ProjectTest, CompanionDocumentsOpenWithoutAskingOrNotAtAll) {
  // A stub takes the place of the real opener and writes the path it is given into the file named
  // by the variable below, so no document is opened on the desktop.
  sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
  ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", path("opened").c_str(), 1), 0);
  writeFile(path("song.yqvp"), kTwoPresets);
  QVHighLevel& master = Started();
  EXPECT_FALSE(master.hasProjectDocuments());
  master.SetProjectFile(path("song.yqvp"));
  ASSERT_TRUE(master.LoadProject(false, false, false));
  // The project file itself does not count as a companion document.
  EXPECT_FALSE(master.hasProjectDocuments());
  // A companion has the project's name with another ending: song.pdf goes with song.yqvp. It is
  // found without loading again, so the folder is looked at when asked.
  writeFile(path("song.pdf"), "%PDF");
  EXPECT_TRUE(master.hasProjectDocuments());

  // Confirmed documents only; the interface's answer is no.
  EXPECT_TRUE(master.StartProject(true, false));
  EXPECT_FALSE(FileExists(path("opened")));
  // False shows the documents without asking, so the stub now runs.
  master.ShowProjectDocuments(false);
  EXPECT_EQ(readFile(path("opened")), path("song.pdf") + "\n");
}

// Every note-on opens "docs/file1.txt", a name relative to the project.
constexpr char kOpensADocument[] =
    "[Project]\nVersion=2\n[Preset.0]\nName=Docs\nActive=1\n"
    "Name0=Open\nIncoming0=MID190ppqq\nOutgoing0=ExF1000Edocs/file1.txt0000\n"
    "Options0=Actv01Stop00OutO01\n";

TEST_F(ProjectTest, RelativeNamesOfActionsComeFromTheProjectsFolderHoweverItWasOpened) {
  sys::testing::SetDocumentOpenerProgram(QV_TEST_BINARY_DIR "/tools/open-stub/qv_open_stub");
  ASSERT_EQ(setenv("QV_OPEN_STUB_ARGS", path("opened").c_str(), 1), 0);
  std::filesystem::create_directory(path("songs"));
  writeFile(path("songs/s5.yqvp"), kOpensADocument);
  const std::string document = path("songs/docs/file1.txt");
  QVHighLevel& master = Started();
  // The test reads the executed document from these log events, so their type is switched on
  // first.
  ASSERT_TRUE(master.GetEventQueue().SetEventTypeEnabled(etLogOutAction, true));
  // One way to name the same project: the file as passed to SetProjectFile and the working
  // directory it is relative to.
  struct Opening {
    const char* how;
    std::string file, workingDirectory;
  };
  // All three lead to songs/s5.yqvp. The last one loads from "/", where a document name resolved
  // against the working directory would miss the project's folder.
  const Opening openings[] = {
      {"by its own name from its folder", "s5.yqvp", path("songs")},
      {"by a relative path from above", "songs/s5.yqvp", dir_},
      {"by its absolute path", path("songs/s5.yqvp"), "/"},
  };
  for (const Opening& opening : openings) {
    SCOPED_TRACE(opening.how);
    {
      // Held just for this block: the relative name has to be resolved while the project loads.
      const ScopedWorkingDirectory at(opening.workingDirectory);
      master.SetProjectFile(opening.file);
      ASSERT_TRUE(master.LoadProject(false, false, true));
    }
    // The name is kept as an absolute path however it was given, so later changes of the working
    // directory cannot move the project's folder.
    EXPECT_EQ(Project().GetFilename(), path("songs/s5.yqvp"));
    Records();
    // Whatever the working directory is by then.
    const ScopedWorkingDirectory elsewhere(home);
    int handled = 0;
    // A note-on for note 60 with velocity 100. The trigger takes any note and velocity on channel
    // 1, so it matches.
    const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
    master.GetEngine()->HandleMidiInput(0, noteOn, 3, 0, handled);
    Lines logged;
    // The action may run after HandleMidiInput has returned, so the log is polled. Reading the
    // events removes them, which is why the lines are collected across the polls.
    EXPECT_TRUE(waitUntil([&] {
      for (const std::string& text : Texts(etLogOutAction)) logged.push_back(text);
      return !logged.empty();
    }));
    EXPECT_EQ(logged, (Lines{"Executed " + document + " "}));
    // The log line does not show that the stub has finished writing, so its end is awaited before
    // the file is read.
    EXPECT_TRUE(sys::testing::WaitUntilStartedOpenersEnded(kTestPatience));
    EXPECT_EQ(readFile(path("opened")), document + "\n");
    // Otherwise the next round could pass on the file this round left behind.
    std::filesystem::remove(path("opened"));
  }
}

}  // namespace
}  // namespace apptest
