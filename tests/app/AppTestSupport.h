// Test fixture of the application object: a temporary folder that holds the
// program file's folder and stands in for the home directory (HOME points at
// it), the one application object of the test's process (freed after the
// test), the event feed's records, and a listener that journals the phases.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/QVHighLevel.h"
#include "app/QVMasterInstance.h"
#include "app/QVMasterListener.h"
#include "base/TIniFile.h"
#include "midi/MidiAlias.h"
#include "tests/support/TempDir.h"

namespace apptest {

using Lines = std::vector<std::string>;

// One line per notice, in order; the file of the project notices after a
// blank, the undetected aliases' names after a colon.
class PhaseJournal : public QVMasterListener {
 public:
  void QVMaster_init() override { add("init"); }
  void QVMaster_parseCommandLineParams(TStringList&) override { add("parseCommandLineParams"); }
  void QVMaster_loadSettings(const TIniFile&) override { add("loadSettings"); }
  void QVMaster_settingsLoaded() override { add("settingsLoaded"); }
  void QVMaster_starting() override { add("starting"); }
  void QVMaster_started() override { add("started"); }
  void QVMaster_projectLoading(const std::string& file) override { add("projectLoading " + file); }
  void QVMaster_projectLoaded(const std::string& file) override { add("projectLoaded " + file); }
  void QVMaster_projectStarted(const std::string& file) override { add("projectStarted " + file); }
  void QVMaster_projectClosed() override { add("projectClosed"); }
  void QVMaster_showUndetectedMidiAliases(const TMidiAliasList& aliases) override {
    add("undetected:" + aliases.getCommaSeparatedString());
  }
  void QVMaster_saveSettings(TIniFile&) override { add("saveSettings"); }
  void QVMaster_settingsSaved() override { add("settingsSaved"); }
  void QVMaster_closing() override { add("closing"); }
  void QVMaster_closed() override { add("closed"); }

  // The lines so far, which are then forgotten.
  Lines Take() {
    std::lock_guard<std::mutex> hold(mutex_);
    Lines taken;
    taken.swap(lines_);
    return taken;
  }

 private:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }

  std::mutex mutex_;
  Lines lines_;
};

class AppTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = path("home");
    programDir = path("Applications");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(programDir.c_str(), 0755), 0);
    ASSERT_EQ(setenv("HOME", home.c_str(), 1), 0);
    program = programDir + "/Ovanti";
    TQVMaster::AddListener(&journal);
  }
  void TearDown() override {
    FreeQVMaster();
    TempDirTest::TearDown();
  }

  // The object, created on first use.
  QVHighLevel& Master() { return *getQVHighLevel(); }
  QVFacade& Facade() { return Master().Facade(); }
  // The object after Create with the program file.
  QVHighLevel& Created() {
    Master().Create(program);
    return Master();
  }
  // The object after the interface's start-up: Create, the arguments, Init,
  // the command line, the settings and Start.
  QVHighLevel& Started(const Lines& arguments = {}) {
    Created();
    Master().SetCommandlineArgs(List(arguments));
    Master().Init();
    Master().ParseCommandlineArgs();
    Master().LoadSettings();
    Master().Start();
    return Master();
  }

  static TStringList List(const Lines& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    return list;
  }
  static Lines LinesOf(const TStringList& list) {
    Lines lines;
    for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
    return lines;
  }

  // The records the feed holds now, which are then taken out of it.
  std::vector<TGUIEventRecord> Records() {
    std::vector<TGUIEventRecord> records;
    TGUIEventRecord record;
    while (Master().GetEventQueue().GetEventBuffer().readAndRemoveMessage(record)) {
      records.push_back(record);
    }
    return records;
  }
  // The texts of the records of that type that the feed holds now; the
  // records of every type are taken out.
  Lines Texts(int32_t type) {
    Lines texts;
    for (const TGUIEventRecord& record : Records()) {
      if (record.type == type) texts.push_back(record.text);
    }
    return texts;
  }
  Lines Errors() { return Texts(etError); }

  std::string DefaultProject() const { return programDir + "/Ovanti.yqvp"; }
  std::string SettingsBesideProgram() const { return programDir + "/Ovanti.yqvs"; }
  std::string SettingsUnderHome() const { return home + "/.Yelo/Ovanti.yqvs"; }

  std::string home;
  std::string programDir;
  std::string program;
  PhaseJournal journal;
};

}  // namespace apptest
