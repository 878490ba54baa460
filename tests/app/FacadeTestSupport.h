// Test fixture of the facade: the started application object with a small
// project loaded, and helpers to see the project whole and to catch the
// text of a failure.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/QVHighLevel.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "engine/PresetHandler.h"
#include "tests/app/AppTestSupport.h"

namespace apptest {

// Two presets: "Verse" (active) with an echoing translator and a disabled
// one with a stop flag, swallowing, without outgoing action; an inactive,
// always-active preset without a name and without translators.
inline constexpr char kSmallProject[] =
    "[Project]\nVersion=2\nAuthor=Ann\n"
    "[Preset.0]\nName=Verse\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
    "Name1=Quiet\nIncoming1=MID1B0077F\nOutgoing1=\nOptions1=Actv00Stop01OutO00\n"
    "[Preset.1]\nName=\nActive=0\nPresetSwitchIgnore=1\n";

class FacadeTest : public AppTest {
 protected:
  // Started, with the project of the text loaded (not started) from
  // "project.yqvp"; the feed and the journal emptied. The facade.
  QVFacade& WithProject(const std::string& text = kSmallProject) {
    writeFile(ProjectFile(), text);
    Started();
    Master().SetProjectFile(ProjectFile());
    EXPECT_TRUE(Master().LoadProject(false, false, false));
    journal.Take();
    Records();
    return Facade();
  }
  std::string ProjectFile() const { return path("project.yqvp"); }
  TPresetHandler& Project() { return *Master().GetPresetHandler(); }

  // Everything the project holds, as the lines it writes into a project
  // file.
  Lines Snapshot() {
    TMemIniFile ini;
    Project().SaveToIni(ini, std::string(), nullptr, 1);
    TStringList lines;
    ini.GetStrings(lines);
    return LinesOf(lines);
  }

  // The text of the Exception (or of the kind of Exception given) the call
  // throws; "(none)" when it throws nothing.
  template <typename Thrown = Exception>
  static std::string FailureOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Thrown& e) {
      return e.what();
    }
    return "(none)";
  }
};

}  // namespace apptest
