// The settings file: where it lies, what a load and a save keep, when
// nothing is written, a failed write, a file that cannot be read and is
// never written over, the per-user folder, import and export.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/QVHighLevel.h"
#include "base/FileUtils.h"
#include "base/TIniFile.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransAction.h"
#include "engine/TransEngine.h"
#include "midi/MidiAliasManager.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/UnreadableFiles.h"

namespace apptest {
namespace {

using SettingsTest = AppTest;

// Runs the application object against real settings files and compares what lies on disk
// afterwards with what was there before. Most tests put a file in place first, then bring the
// object up with Started(), or step by step from Created() where something must happen in between.
// valueIn parses the saved file afresh and gives "<absent>" for a missing key, while readFile
// serves where the raw text counts. Records() hands out the events gathered so far and empties the
// feed, so a bare call to it before a step limits the later checks to that step.
std::string valueIn(const std::string& file, const std::string& section, const std::string& key) {
  TIniFile ini(file);
  ini.ReadFromFileNoException();
  return ini.ReadString(section, key, "<absent>");
}

class SettingsLocationTest : public AppTest, public ::testing::WithParamInterface<bool> {};

// The project must exist before Started(), because the settings file's place is settled when the
// object is created.
TEST_P(SettingsLocationTest, LiesBesideADefaultProjectElseInThePerUserFolder) {
  const bool besideProject = GetParam();
  if (besideProject) writeFile(DefaultProject(), "[Project]\nVersion=2\n");
  QVHighLevel& master = Started();
  const std::string expected = besideProject ? SettingsBesideProgram() : SettingsUnderHome();
  EXPECT_EQ(master.GetSettingsFile(), expected);
  EXPECT_EQ(master.GetSettingsFilenameForReading(), expected);
  EXPECT_EQ(master.GetSettingsFilenameForWriting(), expected);
  EXPECT_TRUE(master.SaveSettings());
  EXPECT_TRUE(FileExists(expected));
  EXPECT_FALSE(FileExists(besideProject ? SettingsUnderHome() : SettingsBesideProgram()));
}

// Bool() yields false and true, so the two cases end in "/UnderHome" and "/BesideProject".
INSTANTIATE_TEST_SUITE_P(WithAndWithoutDefaultProject, SettingsLocationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BesideProject" : "UnderHome");
                         });

TEST_F(SettingsTest, ThePerUserFolderIsMadeForItsOwnerOnly) {
  QVHighLevel& master = Started();
  ASSERT_TRUE(master.SaveSettings());
  struct stat info {};
  ASSERT_EQ(stat((home + "/.Yelo").c_str(), &info), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits. 0700 leaves
  // group and others without any access.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsTest, ARoundTripKeepsWhatOthersWroteAndTheSwitchesOfCurrent) {
  ASSERT_TRUE(ForceDirectories(home + "/.Yelo"));
  writeFile(SettingsUnderHome(),
            "[Current]\nConfirmProjectDocs=0\nWindowX=12\n"
            "[MIDI.alias]\nName0=Keys\nDevice0=1:USB Keys\n"
            "[Tool]\nkey=value\n; a comment\n");
  QVHighLevel& master = Started();
  EXPECT_EQ(master.GetConfirmProjectDocs(), 0);
  // The file has no FriendlyDescriptions key, so this 1 is the default and not a loaded value.
  EXPECT_EQ(TTransAction::hasFriendlyDisplayText.load(), 1);
  TMidiAlias* keys = TMidiAliasManager::instance()->GetAliasByName("Keys", aliasMidiIn, false);
  ASSERT_NE(keys, nullptr);
  // The text before the colon is not part of the name: "1:USB Keys" in the file becomes "USB Keys"
  // in the alias.
  EXPECT_EQ(keys->DeviceName.Get(), "USB Keys");

  ASSERT_TRUE(master.SaveSettings());
  const std::string saved = readFile(SettingsUnderHome());
  // Searches the raw text, because a lookup by key would not show whether the comment line
  // survived in its place.
  EXPECT_NE(saved.find("[Tool]\nkey=value\n; a comment\n"), std::string::npos) << saved;
  EXPECT_EQ(valueIn(SettingsUnderHome(), "Current", "WindowX"), "12");
  EXPECT_EQ(valueIn(SettingsUnderHome(), "Current", "ConfirmProjectDocs"), "0");
  EXPECT_EQ(valueIn(SettingsUnderHome(), "MIDI.alias", "Device0"), "1:USB Keys");
}

TEST_F(SettingsTest, TheDefaultSwitchValuesAreNeverWrittenAndFriendlyDescriptionsCanBeOff) {
  ASSERT_TRUE(ForceDirectories(home + "/.Yelo"));
  writeFile(SettingsUnderHome(), "[Current]\nFriendlyDescriptions=0\n");
  QVHighLevel& master = Started();
  EXPECT_EQ(TTransAction::hasFriendlyDisplayText.load(), 0);
  EXPECT_EQ(master.GetConfirmProjectDocs(), 1);
  ASSERT_TRUE(master.SaveSettings());
  // The value is at its default of 1, so the save adds no key. A 0 read from the file stays there,
  // as the round trip above shows.
  EXPECT_EQ(valueIn(SettingsUnderHome(), "Current", "ConfirmProjectDocs"), "<absent>");
  // Read only: the value the file had stays.
  EXPECT_EQ(valueIn(SettingsUnderHome(), "Current", "FriendlyDescriptions"), "0");
}

TEST_F(SettingsTest, NothingIsSavedBeforeTheSettingsWereLoaded) {
  QVHighLevel& master = Created();
  master.Init();
  master.ParseCommandlineArgs();
  // Unlike Start or LoadProject, a save does not run the missing earlier steps. It refuses and
  // leaves the phase where it was.
  EXPECT_FALSE(master.SaveSettings());
  EXPECT_EQ(master.GetState(), hlsCommandLineParsed);
  // Close in phase 3 saves nothing either.
  master.Close();
  EXPECT_FALSE(FileExists(SettingsUnderHome()));
}

TEST_F(SettingsTest, CloseSavesTheSettingsOnlyWhileTheyAreLoadedAndNotSavedYet) {
  QVHighLevel& master = Started();
  master.Close();
  EXPECT_TRUE(FileExists(SettingsUnderHome()));
  // The save comes before the "closing" notice, so listeners hear "saveSettings" while the object
  // is not yet closing.
  EXPECT_EQ(journal.Take(), (Lines{"init", "loadSettings", "settingsLoaded", "starting", "started",
                                   "saveSettings", "settingsSaved", "closing", "closed"}));
}

TEST_F(SettingsTest, WithTheCloseSwitchNoFileIsWrittenButThePhaseMovesOn) {
  QVHighLevel& master = Started({"-close"});
  // False here does not mean the phase stays: it moves to hlsSettingsSaved, so the Close below has
  // no save left to do.
  EXPECT_FALSE(master.SaveSettings());
  EXPECT_EQ(master.GetState(), hlsSettingsSaved);
  master.Close();
  EXPECT_FALSE(FileExists(SettingsUnderHome()));
}

TEST_F(SettingsTest, TheCommandLinesSettingsFileIsReadAndWritten) {
  const std::string stage = path("stage.yqvs");
  writeFile(stage, "[Current]\nConfirmProjectDocs=0\n[Stage]\nlights=on\n");
  QVHighLevel& master = Created();
  master.SetCommandlineArgs(List({"-settings", stage}));
  master.Init();
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  master.ParseCommandlineArgs();
  // Parsing alone already redirects the name for reading; the load then takes the file's values
  // from there.
  EXPECT_EQ(master.GetSettingsFilenameForReading(), stage);
  ASSERT_TRUE(master.LoadSettings());
  EXPECT_EQ(master.GetSettingsFile(), stage);
  EXPECT_EQ(master.GetConfirmProjectDocs(), 0);
  EXPECT_EQ(Texts(etLogMessage), (Lines{"Using settings file from command line: " + stage,
                                        "Settings loaded successfully from " + stage + "."}));
  ASSERT_TRUE(master.SaveSettings());
  EXPECT_EQ(valueIn(stage, "Stage", "lights"), "on");
  EXPECT_FALSE(FileExists(SettingsUnderHome()));
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFileWholeAndIsReported) {
  ASSERT_TRUE(ForceDirectories(home + "/.Yelo"));
  // The long line makes the file 241 bytes. A save keeps foreign sections, so the new file must
  // outgrow the 16 bytes allowed below, whatever else it holds.
  const std::string old =
      "[Current]\nConfirmProjectDocs=0\n[Tool]\n" + std::string(200, 'x') + "=1\n";
  writeFile(SettingsUnderHome(), old);
  QVHighLevel& master = Started();
  Records();

  // Files may not grow beyond a few bytes: the new file cannot be written.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // A write beyond the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write fail with "File too large" instead.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // without privileges.
  limited.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The result is kept and checked after the limit is lifted, since the limit holds for the whole
  // process and could also cut off the test's own output to a file.
  const bool written = master.SaveSettings();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);

  EXPECT_FALSE(written);
  EXPECT_EQ(Errors(), (Lines{"cannot write " + SettingsUnderHome() + ": File too large",
                             "Error writing settings file."}))
      << "the cause goes to the log beside the text";
  EXPECT_EQ(readFile(SettingsUnderHome()), old);
}

TEST_F(SettingsTest, ASettingsFileThatCannotBeReadIsNotWrittenOverAndTheUserIsTold) {
  ASSERT_TRUE(ForceDirectories(home + "/.Yelo"));
  // No settings file exists during the load. The unreadable one appears afterwards, so the save
  // itself has to notice it.
  QVHighLevel& master = Started();
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  const std::string file = SettingsUnderHome();
  for (const UnreadableFile& c : UnreadableFiles()) {
    // Clears the previous case's file. On the first pass there is none, and remove then just
    // returns false.
    std::filesystem::remove(file);
    // Root may read a file whatever its mode bits say, so the case made by mode cannot be set up
    // there; a failure to make any other case counts as a test failure.
    if (!c.make(file)) {
      EXPECT_STREQ(c.what, kUnreadableByMode) << "only as root is it passed over";
      continue;
    }
    const struct stat before = LinkStatOf(file);
    Records();

    // The same object saves again in each case, so an earlier failed save must neither block the
    // next attempt nor silence its errors.
    EXPECT_FALSE(master.SaveSettings()) << c.what;
    Lines errors;
    for (const TGUIEventRecord& record : Records()) {
      if (record.type == etError) errors.push_back(record.text);
      EXPECT_EQ(record.text.find("Settings saved"), std::string::npos)
          << c.what << ": " << record.text;
    }
    EXPECT_EQ(errors, (Lines{"Cannot read the settings file " + file + " (" + c.CauseFor(file) +
                                 "): it is left as it was, and the settings are not saved to it.",
                             "Error writing settings file."}))
        << c.what;
    ExpectUntouched(before, file, c.what);
  }
}

TEST_F(SettingsTest, AnExportNeverWritesOverAFileThatCannotBeRead) {
  QVHighLevel& master = Started();
  int n = 0;
  for (const UnreadableFile& c : UnreadableFiles()) {
    // A fresh name for each case, such as "export1.yqvs" and then "export2.yqvs", so nothing has
    // to be removed in between.
    const std::string file = path("export" + std::to_string(++n) + ".yqvs");
    if (!c.make(file)) continue;
    const struct stat before = LinkStatOf(file);
    Records();
    master.ExportSettings(file);
    EXPECT_EQ(Errors(), (Lines{"Cannot read the settings file " + file + " (" + c.CauseFor(file) +
                                   "): it is left as it was, and the settings are not saved to it.",
                               "Error saving settings to file: " + file + "."}))
        << c.what;
    ExpectUntouched(before, file, c.what);
  }
}

TEST_F(SettingsTest, ExportKeepsTheTargetsOtherSectionsAndImportReadsItBack) {
  QVHighLevel& master = Started();
  master.GetEngine()->GlobalTransParams().setLogGeneral(1);
  TMidiAliasManager::instance()->AddAlias("Pads", "USB Pads", aliasMidiIn);
  const std::string target = path("export.yqvs");
  writeFile(target, "[Other]\nkeep=1\n[MIDI.alias]\nName0=Old\nDevice0=1:Gone\n");
  Records();

  master.ExportSettings(target);
  EXPECT_EQ(valueIn(target, "Other", "keep"), "1");
  // The alias section is rewritten from memory, so "Old" gives way to "Pads", while [Other], which
  // the program does not own, stays.
  EXPECT_EQ(valueIn(target, "MIDI.alias", "Name0"), "Pads");
  EXPECT_EQ(master.GetSettingsFile(), SettingsUnderHome());

  // Changes the device in memory first. Without this step "USB Pads" would be found below even if
  // the import did nothing.
  TMidiAliasManager::instance()->ModifyAlias("Pads", aliasMidiIn, "Pads", "Elsewhere", false);
  master.ImportSettings(target);
  EXPECT_EQ(
      TMidiAliasManager::instance()->GetAliasByName("Pads", aliasMidiIn, false)->DeviceName.Get(),
      "USB Pads");
  master.ImportSettings(path("missing.yqvs"));
  // A name of 300 letters is longer than the 255 bytes common file systems allow, so the export
  // fails even if missing folders can be made.
  master.ExportSettings(path("no such folder") + "/x/" + std::string(300, 'n') + "/export.yqvs");

  const std::vector<TGUIEventRecord> records = Records();
  Lines log;
  Lines errors;
  for (const TGUIEventRecord& record : records) {
    if (record.type == etLogMessage) log.push_back(record.text);
    if (record.type == etError) errors.push_back(record.text);
  }
  EXPECT_EQ(log.front(), "Settings saved successfully to " + target + ".");
  EXPECT_EQ(log[1], "Settings loaded successfully from " + target + ".");
  // One error comes from the missing import file and two from the failed export, first its cause
  // and then the summary.
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Error loading settings from file: " + path("missing.yqvs") + ".");
  // rfind with position 0 can match only at the start, so this compares the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(errors[1].rfind("cannot create a temporary file for " + path("no such folder"), 0), 0u)
      << "the cause comes first: " << errors[1];
  EXPECT_EQ(errors[2].rfind("Error saving settings to file: ", 0), 0u);
}

}  // namespace
}  // namespace apptest
