// The application object's life: the phases in order and out of order, what
// each step starts, the listeners' notices, messages and error reporting,
// and the one object per process.
#include "app/TQVMaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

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
#include "tests/app/AppTestSupport.h"

namespace apptest {
namespace {

const char kEmptyProject[] = "[Project]\nVersion=2\n";

using TQVMasterTest = AppTest;

TEST_F(TQVMasterTest, ThePhasesWalkedInOrderEachTellTheirListeners) {
  writeFile(DefaultProject(), kEmptyProject);
  QVHighLevel& master = Master();
  EXPECT_EQ(master.GetState(), hlsConstructed);
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitFailed);

  master.Create(program);
  EXPECT_EQ(master.GetState(), hlsCreated);
  EXPECT_EQ(master.GetProjectFile(), DefaultProject());
  EXPECT_TRUE(journal.Take().empty());

  EXPECT_TRUE(master.Init());
  EXPECT_EQ(master.GetState(), hlsInitialized);
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitSucceeded);
  EXPECT_EQ(journal.Take(), (Lines{"init"}));

  EXPECT_EQ(master.ParseCommandlineArgs(), 0);
  EXPECT_EQ(master.GetState(), hlsCommandLineParsed);

  EXPECT_TRUE(master.LoadSettings());
  EXPECT_EQ(master.GetState(), hlsSettingsLoaded);
  EXPECT_EQ(journal.Take(), (Lines{"loadSettings", "settingsLoaded"}));

  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  master.Start();
  EXPECT_EQ(master.GetState(), hlsStarted);
  EXPECT_FALSE(MidiManager::instance()->IsSuspended());
  EXPECT_TRUE(TMidiAliasManager::instance()->isMaintainingDeviceAliases());
  EXPECT_EQ(journal.Take(), (Lines{"starting", "started"}));

  EXPECT_TRUE(master.LoadProject(false, false, true));
  EXPECT_EQ(master.GetState(), hlsProjectLoaded);
  EXPECT_EQ(journal.Take(), (Lines{"projectLoading " + DefaultProject(),
                                   "projectLoaded " + DefaultProject(),
                                   "projectStarted " + DefaultProject()}));

  EXPECT_TRUE(master.SaveSettings());
  EXPECT_EQ(master.GetState(), hlsSettingsSaved);
  EXPECT_EQ(journal.Take(), (Lines{"saveSettings", "settingsSaved"}));

  master.Close();
  EXPECT_EQ(master.GetState(), hlsClosed);
  EXPECT_EQ(master.GetEngine(), nullptr);
  // Settings were saved already in phase 7: Close saves none.
  EXPECT_EQ(journal.Take(), (Lines{"closing", "closed"}));
  master.Close();
  EXPECT_TRUE(journal.Take().empty());
}

// Each step, called first on a fresh object, runs the steps before it. The
// call gets the default project's path; "%P" in a notice stands for it.
struct LaterStep {
  const char* name;
  std::function<void(QVHighLevel&, const std::string&)> call;
  THQVHLState phase;
  Lines notices;
};

void PrintTo(const LaterStep& step, std::ostream* out) { *out << step.name; }

class LaterStepTest : public AppTest, public ::testing::WithParamInterface<LaterStep> {};

TEST_P(LaterStepTest, RunsTheEarlierStepsFirst) {
  writeFile(DefaultProject(), kEmptyProject);
  TQVMaster::SetProgramFilename(program);
  QVHighLevel& master = Master();
  GetParam().call(master, DefaultProject());
  EXPECT_EQ(master.GetState(), GetParam().phase);
  EXPECT_EQ(master.GetSettingsFile(), SettingsBesideProgram());
  EXPECT_EQ(master.GetInitStatus(), QVHighLevel::kInitSucceeded);
  Lines expected = GetParam().notices;
  for (std::string& line : expected) {
    const size_t at = line.find("%P");
    if (at != std::string::npos) line.replace(at, 2, DefaultProject());
  }
  EXPECT_EQ(journal.Take(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    FreshObject, LaterStepTest,
    ::testing::Values(
        LaterStep{"Init", [](QVHighLevel& m, const std::string&) { m.Init(); }, hlsInitialized,
                  {"init"}},
        LaterStep{"ParseCommandlineArgs",
                  [](QVHighLevel& m, const std::string&) { m.ParseCommandlineArgs(); },
                  hlsCommandLineParsed, {"init"}},
        LaterStep{"LoadSettings", [](QVHighLevel& m, const std::string&) { m.LoadSettings(); },
                  hlsSettingsLoaded, {"init", "loadSettings", "settingsLoaded"}},
        // An import counts as loading the settings.
        LaterStep{"ImportSettings",
                  [](QVHighLevel& m, const std::string& file) { m.ImportSettings(file); },
                  hlsSettingsLoaded, {"init", "loadSettings", "settingsLoaded"}},
        LaterStep{"Start", [](QVHighLevel& m, const std::string&) { m.Start(); }, hlsStarted,
                  {"init", "loadSettings", "settingsLoaded", "starting", "started"}},
        LaterStep{"LoadProject",
                  [](QVHighLevel& m, const std::string&) { m.LoadProject(false, false, false); },
                  hlsProjectLoaded,
                  {"init", "loadSettings", "settingsLoaded", "starting", "started",
                   "projectLoading %P", "projectLoaded %P"}}),
    [](const ::testing::TestParamInfo<LaterStep>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
