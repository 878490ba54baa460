// The project in memory: notices (order, lock state, updates, listener
// lists), preset list edits, exclusive switching, Next/Previous, naming,
// usage totals, closing and destruction, and edits from several threads
// against readers.
#include "engine/PresetHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/LogListener.h"
#include "engine/ProjectListener.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"
#include "tests/engine/TransActionTestKinds.h"
#include "tests/support/ErrorRecorders.h"

namespace {

using Lines = std::vector<std::string>;

// Writes one line per notice into a shared log: the listener's tag, the
// notice and its arguments, and " [locked]" when the notifying thread holds
// the project's write lock.
class Recorder : public TProjectRawListener {
 public:
  // The log is kept by reference, so that several recorders can write into one log and show the
  // order across listeners. It must outlive the recorder.
  Recorder(Lines& log, std::string tag) : log_(log), tag_(std::move(tag)) {}

  void OnProjectLoaded(TPresetHandler* p) override { add(p, "Loaded"); }
  void OnProjectClosed(TPresetHandler* p) override { add(p, "Closed"); }
  void OnProjectPropertyChange(TPresetHandler* p) override { add(p, "Property"); }
  void OnProjectPresetListChange(TPresetHandler* p) override { add(p, "PresetList"); }
  // The index is the one the notice carries, not one looked up here; it is -1 when a closing
  // project reports a preset.
  void OnPresetActiveChange(TPresetHandler* p, TTransList* preset, int32_t index) override {
    add(p, "Active " + preset->GetDisplayName() + " " + std::to_string(index) +
               (preset->IsActive() ? " on" : " off"));
  }
  // The preset may be null: switching to index -1 after an always-active preset was selected sends
  // this notice without one.
  void OnPresetPropertyChange(TPresetHandler* p, TTransList* preset) override {
    add(p, "PresetProperty " + (preset != nullptr ? preset->GetDisplayName() : "null"));
  }
  void OnPresetTranslatorListChange(TPresetHandler* p, TTransList* preset) override {
    add(p, "Translators " + preset->GetDisplayName());
  }
  void OnTranslatorActionChange(TPresetHandler* p, TTransList*, TTransMsg* t) override {
    add(p, "Action " + t->GetName());
  }
  void OnProjectInstanceDestroyed(TPresetHandler* p) override { add(p, "Destroyed"); }

  // Runs once, inside the next notice.
  std::function<void()> onNext;

 private:
  // Reads the project's lock during the notice, so the project must still have a usable lock when
  // it sends any notice, the one about its destruction included.
  void add(TPresetHandler* p, const std::string& what) {
    const bool locked = p->getProjectLock().getWriterCount() > 0;
    log_.push_back(tag_ + what + (locked ? " [locked]" : ""));
    // The exchange empties onNext before the call, so a notice that the callback itself sets off
    // is logged without running the callback again. The line is stored first and thus precedes
    // whatever the callback logs.
    if (onNext) std::exchange(onNext, nullptr)();
  }

  Lines& log_;
  std::string tag_;
};

class RecordingLog : public TDefaultLogListener {
 public:
  void OnLogMsg(const std::string& text) override { lines.push_back(text); }
  Lines lines;
};

// Fixture with one project whose own listener writes into log from construction on. Tests set the
// project up, clear the log, act, and compare the lines that follow.
class ProjectTest : public ::testing::Test {
 protected:
  // The empty tag leaves the lines of the project's own listener without a prefix, which
  // activeNotices() relies on. Members are built in the order of their declaration, not of this
  // list.
  ProjectTest() : own(log, ""), project(&params, &own) {}

  // Presets named by the strings, with the active flags given ("1" active);
  // the log is emptied afterwards.
  void makePresets(const Lines& names, const std::string& active = "",
                   const std::string& alwaysActive = "") {
    // Name i is expected at index i, so the project must be empty beforehand. A flag string
    // shorter than the list leaves the remaining flags off: four names with "0101" give active
    // presets at 1 and 3.
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(project.AddPreset(names[i]), 1);
      TTransList* preset = project.GetPreset(static_cast<int32_t>(i));
      preset->SetActive(i < active.size() && active[i] == '1');
      preset->SetAlwaysActive(i < alwaysActive.size() && alwaysActive[i] == '1');
    }
    log.clear();
  }

  std::string activeFlags() {
    std::string flags;
    for (int32_t i = 0; i < project.GetCount(); ++i) {
      flags += project.GetPreset(i)->IsActive() ? '1' : '0';
    }
    return flags;
  }

  // Joins the raw names, so an unnamed preset shows as an empty entry and not as its display name.
  std::string names() {
    std::string all;
    for (int32_t i = 0; i < project.GetCount(); ++i) {
      all += (i ? "," : "") + project.GetPreset(i)->GetRawName();
    }
    return all;
  }

  Lines activeNotices() {
    Lines active;
    for (const std::string& line : log) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // Lines of a tagged recorder, such as "global:Active A", do not count.
      if (line.rfind("Active ", 0) == 0) active.push_back(line);
    }
    return active;
  }

  // Builds a translator with one incoming and one outgoing action of the given types. Callers hand
  // the raw pointer to a preset's Add and do not delete it themselves.
  static TTransMsg* translator(const std::string& name, TTransType inType, TTransType outType) {
    auto* t = new TTransMsg();
    t->CreateEmpty(name);
    t->SetInActionDirect(new testkinds::TestAction(1, "tst1", inType), 0);
    t->SetOutActionDirect(new testkinds::TestAction(0, "tst1", outType), 0);
    return t;
  }

  // The order of these members matters: the project is destroyed first, while the listener it
  // notifies, the log behind that listener and the parameters it points to still exist.
  Lines log;
  Recorder own;
  TGlobalTranslateParams params;
  TPresetHandler project;
};

// ---- Notices

TEST_F(ProjectTest, ClosingAProjectWithPresetsSendsTheNoticesInOrderWithOnlyTheFirstUnderTheLock) {
  makePresets({"A", "B"}, "11");
  project.SetFilename("x.yqvp");
  // Setting the file name has sent a notice of its own, so the log is emptied a second time.
  log.clear();

  project.Close();

  // The presets are reported one by one with index -1, no longer with a place in the list. Only
  // the first notice comes under the write lock; listeners can take the lock themselves in the
  // later ones.
  EXPECT_EQ(log,
            (Lines{"Property [locked]", "PresetProperty A", "Active A -1 off", "PresetProperty B",
                   "Active B -1 off", "Property", "PresetList", "Closed"}));
  EXPECT_EQ(project.GetCount(), 0);
  EXPECT_EQ(project.GetFilename(), "");
}

// Not even the closed notice is sent, so a listener must not expect one for each call of Close.
TEST_F(ProjectTest, ClosingAnEmptyProjectSendsNothing) {
  project.Close();
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectTest, ClosingWhileALoadHoldsTheLockSendsOnlyTheClosedNoticeUnderTheLock) {
  makePresets({"A"}, "1");
  project.SetAuthorName("me");
  log.clear();

  project.BeginUpdate();
  {
    // The argument 1 takes the lock for writing; 0, as used by the walks further down, takes it
    // for reading.
    TProjectLockScope lock(project.getProjectLock(), 1);
    project.Close();
  }
  // The open update holds back the property, list and activation notices, but not the closed one,
  // which therefore arrives while the caller still has the lock.
  EXPECT_EQ(log, (Lines{"Closed [locked]"}));

  project.EndUpdate();
  // The lock scope has ended before EndUpdate, so the two summary notices come without the lock.
  EXPECT_EQ(log, (Lines{"Closed [locked]", "Property", "PresetList"}));
}

TEST_F(ProjectTest, ClosingEmptiesTextsPortsSecurityAndFlags) {
  TMidiAlias* in = TMidiAliasManager::instance()->GetAliasByName("In A", aliasMidiIn, true);
  TMidiAliasList ports;
  ports.Add(in);
  project.SetDefaultInPorts(&ports);
  project.SetAuthorName("a");
  project.SetAuthorContact("b");
  project.SetComments("c");
  project.SetAuthorWWW("d");
  project.SetAuthorCopyright("e");
  project.GetSecuritySection().WriteString("Security", "Key", "Value");
  project.SetHasSecurity(1);
  project.SetSigned(1);
  project.SetVersion(5);
  // Makes sure that there is something to close; on an empty project Close sends nothing and the
  // checks below would say little.
  ASSERT_EQ(project.IsProjectNotEmpty(), 1);
  log.clear();

  project.Close();

  EXPECT_EQ(project.IsProjectNotEmpty(), 0);
  EXPECT_EQ(project.GetAuthorCopyright(), "");
  EXPECT_EQ(project.GetDefaultInPorts().getCount(), 0);
  EXPECT_FALSE(project.GetSecuritySection().SectionExists("Security"));
  EXPECT_EQ(project.HasSecurity(), 0);
  EXPECT_EQ(project.IsSigned(), 0);
  // Closing sets the version to 2, neither keeping the 5 nor going to 0.
  EXPECT_EQ(project.GetVersion(), 2);
  // Without presets in the project, the property notice under the lock is missing, as are the
  // notices for single presets.
  EXPECT_EQ(log, (Lines{"Property", "PresetList", "Closed"}));
}

TEST_F(ProjectTest, ClosingRemovesRoutesWithoutAnEchoUnderTheLock) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiRouter::instance()->AddRoute(aliases->GetAliasByName("In", aliasMidiIn, true),
                                    aliases->GetAliasByName("Out", aliasMidiOut, true));
  // The router is one for the whole process, and the project passes a change of its routes on as a
  // property notice.
  EXPECT_EQ(log, (Lines{"Property"}));
  ASSERT_EQ(project.IsProjectNotEmpty(), 1);
  log.clear();

  project.Close();

  EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 0);
  // Close removes the routes while it works. A router echo would show up as one more property
  // line, marked as locked.
  EXPECT_EQ(log, (Lines{"Property", "PresetList", "Closed"}));
}

TEST_F(ProjectTest, NoticesGoToOwnListenersInOrderThenToTheProcessWideList) {
  Recorder second(log, "second:");
  Recorder global(log, "global:");
  project.AddProjectListener(&second);
  // Adding a listener twice has no further effect: it is told once, and one removal is enough, as
  // the last check shows. The same holds for the process-wide list.
  project.AddProjectListener(&second);
  RegisterGlobalPresetChangeListener(&global);
  RegisterGlobalPresetChangeListener(&global);

  project.SetAuthorName("x");

  EXPECT_EQ(log, (Lines{"Property", "second:Property", "global:Property"}));
  UnregisterGlobalPresetChangeListener(&global);
  // The local recorder ends before the fixture's project does, so it has to leave the project's
  // list first.
  project.RemoveProjectListener(&second);
  log.clear();
  project.SetAuthorName("y");
  EXPECT_EQ(log, (Lines{"Property"}));
}

TEST_F(ProjectTest, AListenerMayChangeTheListenerListsWhileANoticeGoesOut) {
  Recorder added(log, "added:");
  Recorder global(log, "global:");
  RegisterGlobalPresetChangeListener(&global);
  // Runs in the middle of the first notice: the project's own listener leaves, a new one joins and
  // the process-wide one is unregistered.
  own.onNext = [&] {
    project.RemoveProjectListener(&own);
    project.AddProjectListener(&added);
    UnregisterGlobalPresetChangeListener(&global);
  };

  project.SetComments("one");
  // The notice went to the lists as they were when it started.
  EXPECT_EQ(log, (Lines{"Property", "global:Property"}));

  log.clear();
  project.SetComments("two");
  EXPECT_EQ(log, (Lines{"added:Property"}));
  project.RemoveProjectListener(&added);
}

TEST_F(ProjectTest, EndingTheOutermostUpdateSendsOnePropertyAndOnePresetListNotice) {
  project.BeginUpdate();
  project.BeginUpdate();
  project.AddPreset("A");
  project.SetAuthorName("x");
  // Neither this change nor the two before it is repeated when the update ends; the two summary
  // notices stand for all of them.
  project.GetPreset(0)->SetActive(0);
  project.EndUpdate();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(project.GetUpdateLevel(), 1);

  project.EndUpdate();
  EXPECT_EQ(log, (Lines{"Property", "PresetList"}));

  log.clear();
  // One EndUpdate too many leaves the level at 0 instead of taking it below, and sends nothing.
  project.EndUpdate();
  EXPECT_EQ(project.GetUpdateLevel(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectTest, TextSettersNotifyOnlyOnChangeAndTheFileNameAlways) {
  project.SetAuthorName("x");
  project.SetAuthorName("x");
  project.SetAuthorWWW("");
  project.SetFilename("f");
  project.SetFilename("f");
  // One line comes from the first author name and two from the file name. The repeated author name
  // and the empty address, which was empty already, add none.
  EXPECT_EQ(log, (Lines{"Property", "Property", "Property"}));
  EXPECT_EQ(project.GetAuthorName(), "x");
  EXPECT_EQ(project.GetFilename(), "f");
}

TEST_F(ProjectTest, DestroyingTheProjectTellsOwnAndProcessWideListenersThenOnlyTheProcessWideOnes) {
  // A log of its own for the process-wide recorder, so that what each of the two listeners gets
  // can be compared separately.
  Lines globalLog;
  Recorder global(globalLog, "global:");
  RegisterGlobalPresetChangeListener(&global);
  {
    // Declared before the project, so it is still alive when the project's destructor notifies it
    // at the end of the block.
    Recorder ownOfSecond(log, "own:");
    TPresetHandler second(nullptr, &ownOfSecond);
    second.AddPreset("A");
    log.clear();
    globalLog.clear();
  }
  UnregisterGlobalPresetChangeListener(&global);
  EXPECT_EQ(log, (Lines{"own:Destroyed"}));
  // After the destroyed notice the project still closes itself, and process-wide listeners see
  // that whole sequence. They must expect notices from a project that has already announced its
  // end.
  EXPECT_EQ(globalLog, (Lines{"global:Destroyed", "global:Property [locked]",
                              "global:PresetProperty A", "global:Active A -1 off",
                              "global:Property", "global:PresetList", "global:Closed"}));
}

TEST_F(ProjectTest, KillForgetsOwnListenersAndCloses) {
  makePresets({"A"});
  project.Kill();
  // Unlike the destructor, Kill does not even send the project's own listeners a destroyed notice.
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(project.GetCount(), 0);
  EXPECT_EQ(project.GetProjectListenerCount(), 0);
}

TEST_F(ProjectTest, ARouteChangeIsAPropertyNotice) {
  project.OnMidiRouteListChanged();
  EXPECT_EQ(log, (Lines{"Property"}));
}

// ---- Preset list

TEST_F(ProjectTest, InsertingAPresetNotifiesAfterTheLockAndRefusesAnExistingName) {
  EXPECT_EQ(project.InsertPreset(0, "B"), 1);
  EXPECT_EQ(project.InsertPreset(0, "A"), 1);
  // An index beyond the end appends. B goes to 0, A is put before it, and 99 becomes 2, which
  // gives A, B, C.
  EXPECT_EQ(project.InsertPreset(99, "C"), 1);
  EXPECT_EQ(log, (Lines{"PresetList", "PresetList", "PresetList"}));
  EXPECT_EQ(names(), "A,B,C");
  EXPECT_EQ(project.GetPreset(0)->getOwner(), &project);
  EXPECT_EQ(project.GetPreset(0)->getTranslateParams(), &params);

  log.clear();
  // The refusal depends on the name alone: the index is valid, but B exists, so the result is 0
  // and the list stays as it was.
  EXPECT_EQ(project.InsertPreset(0, "B"), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(project.GetCount(), 3);
}

TEST_F(ProjectTest, CreatingAPresetClampsTheIndexAndSendsNothing) {
  makePresets({"A", "B"});
  // An index below 0 becomes 0 and one beyond the end appends. Neither creating a preset this way
  // nor SetRawName sends a notice, so a caller that wants listeners to know must see to that.
  project.CreatePreset(-5)->SetRawName("first");
  project.CreatePreset(77)->SetRawName("last");
  EXPECT_EQ(names(), "first,A,B,last");
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectTest, LookupsWithInvalidIndexesGiveNothing) {
  makePresets({"A", "B"});
  EXPECT_EQ(project.GetPreset(-1), nullptr);
  EXPECT_EQ(project.GetPreset(2), nullptr);
  EXPECT_EQ(project.FindPreset("B"), 1);
  EXPECT_EQ(project.FindPreset("b"), -1);
  EXPECT_EQ(project.DelPreset(2), 0);
  // By pointer a failure gives -1, by index it gives 0. Code that merely tests for a nonzero
  // result would take the -1 for success.
  EXPECT_EQ(project.DelPreset(static_cast<TTransList*>(nullptr)), -1);
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectTest, DeletingAPresetReleasesItsTranslatorsAndNotifiesAfterTheLock) {
  makePresets({"A", "B"});
  TTransMsg* t = translator("t", ttKeystroke, ttMidi);
  project.GetPreset(1)->Add(t);
  ASSERT_EQ(project.getInActionTypeUsage(ttKeystroke), 1);
  log.clear();

  EXPECT_EQ(project.DelPreset(project.GetPreset(1)), 1);

  // The translators are reported as gone before the preset itself is.
  EXPECT_EQ(log, (Lines{"Translators B", "PresetList"}));
  EXPECT_EQ(names(), "A");
  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), 0);
  // The pointer serves only as a key for the lookup here; the test does not use the translator
  // behind it after the deletion.
  EXPECT_EQ(project.FindPresetByTransMsg(t), nullptr);
}

TEST_F(ProjectTest, MovingAPresetTakesTheLowerIndexToTheHigherOne) {
  struct Case {
    int32_t from, to;
    int result;
    const char* order;
  };
  // The two indexes are limited to the list and put in ascending order before the move. So 3 to 0
  // does the same as 0 to 3 and A goes to the end, instead of D to the front. -4 and 9 become 0
  // and 3; 5 and 7 both become 3, so nothing moves and the result is 0.
  const Case cases[] = {
      {0, 3, 1, "B,C,D,A"},  {3, 0, 1, "B,C,D,A"}, {1, 2, 1, "A,C,B,D"}, {2, 1, 1, "A,C,B,D"},
      {-4, 9, 1, "B,C,D,A"}, {2, 2, 0, "A,B,C,D"}, {5, 7, 0, "A,B,C,D"},
  };
  for (const Case& c : cases) {
    TPresetHandler moved(nullptr, nullptr);
    for (const char* name : {"A", "B", "C", "D"}) moved.AddPreset(name);
    EXPECT_EQ(moved.MovePreset(c.from, c.to, 1), c.result) << c.from << "->" << c.to;
    std::string order;
    for (int32_t i = 0; i < moved.GetCount(); ++i) {
      order += (i ? "," : "") + moved.GetPreset(i)->GetRawName();
    }
    EXPECT_EQ(order, c.order) << c.from << "->" << c.to;
  }
}

TEST_F(ProjectTest, MovingNotifiesOnlyWhenAskedAndSomethingMoved) {
  EXPECT_EQ(project.MovePreset(0, 1, 1), 0);
  makePresets({"A", "B"});
  // The silent move leaves B, A; the second one takes B back behind A, so the order at the end is
  // the first one again.
  EXPECT_EQ(project.MovePreset(0, 1, 0), 1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(project.MovePreset(0, 1, 1), 1);
  EXPECT_EQ(log, (Lines{"PresetList"}));
  EXPECT_EQ(names(), "A,B");
}

TEST_F(ProjectTest, SortingOrdersByDisplayNameBytewise) {
  makePresets({"b", "", "B", "a"});
  project.SortPresets();
  // By byte value '(' is 0x28, 'B' 0x42 and 'a' 0x61, so capitals come before all small letters.
  // The unnamed preset is sorted by its display name but listed here by its empty raw name.
  EXPECT_EQ(names(), ",B,a,b");  // "(unnamed)" sorts before letters
  EXPECT_EQ(log, (Lines{"PresetList"}));
}

TEST_F(ProjectTest, CloningAPresetAppendsACopyWithClonedTranslators) {
  makePresets({"A"}, "1");
  TTransMsg* t = translator("t", ttMidi, ttKeystroke);
  project.GetPreset(0)->Add(t);

  TTransList* clone = project.ClonePreset(project.GetPreset(0));

  ASSERT_EQ(project.GetCount(), 2);
  EXPECT_EQ(project.GetPreset(1), clone);
  // The copy keeps the name, so two presets can share one, although InsertPreset refuses a name
  // that exists. MakeUniqueName is the step that tells them apart.
  EXPECT_EQ(clone->GetRawName(), "A");
  ASSERT_EQ(clone->GetCount(), 1);
  EXPECT_NE(clone->GetTransMsg(0), t);
  EXPECT_EQ(clone->GetTransMsg(0)->GetOwner(), clone);
  // The cloned translator counts in the totals like one that was added.
  EXPECT_EQ(project.getInActionTypeUsage(ttMidi), 2);
  EXPECT_EQ(project.FindPresetByTransMsg(clone->GetTransMsg(0)), clone);
}

// ---- Activation

TEST_F(ProjectTest, TheExclusiveSwitchKeepsAlwaysActivePresetsAndNotifiesOnlyChanges) {
  // P1 and P3 are on. P0 has the always-active flag but is off, which shows that the switch leaves
  // such a preset as it is and does not turn it on.
  makePresets({"P0", "P1", "P2", "P3"}, "0101", "1000");

  EXPECT_EQ(project.ChangePresetIndex(2, nullptr), 1);

  EXPECT_EQ(activeFlags(), "0010");
  EXPECT_EQ(activeNotices(), (Lines{"Active P1 1 off", "Active P2 2 on", "Active P3 3 off"}));
  EXPECT_EQ(project.GetSelectedAlwaysActive(), 0);
}

TEST_F(ProjectTest, SwitchingToAnAlwaysActivePresetRemembersItAndSendsAnExtraNotice) {
  makePresets({"P0", "P1"}, "01", "10");

  EXPECT_EQ(project.ChangePresetIndex(0, nullptr), 1);
  // The second property notice for P0 is the extra one for the remembered selection. P1 is then
  // switched off as in any exclusive switch.
  EXPECT_EQ(log, (Lines{"PresetProperty P0", "Active P0 0 on", "PresetProperty P0",
                        "PresetProperty P1", "Active P1 1 off"}));
  EXPECT_EQ(project.GetSelectedAlwaysActive(), 1);
  EXPECT_EQ(project.getFirstActivePresetIndex(), 0);

  log.clear();
  EXPECT_EQ(project.ChangePresetIndex(-1, nullptr), 1);
  EXPECT_EQ(activeFlags(), "10");
  // P0 stays on and P1 was off already, so no activation notice is due. The one notice, without a
  // preset, tells that the remembered selection is gone.
  EXPECT_EQ(log, (Lines{"PresetProperty null"}));
  EXPECT_EQ(project.GetSelectedAlwaysActive(), 0);
  // P0 is still active, yet it no longer counts as the first active preset: one with the
  // always-active flag is given here only while it is the remembered selection.
  EXPECT_EQ(project.getFirstActivePresetIndex(), -1);
}

TEST_F(ProjectTest, SwitchingToNoneDeactivatesEveryPresetWithoutTheFlag) {
  makePresets({"P0", "P1", "P2"}, "111", "010");
  EXPECT_EQ(project.ChangePresetIndex(-1, nullptr), 1);
  EXPECT_EQ(activeFlags(), "010");
}

TEST_F(ProjectTest, SwitchingToAMissingPresetReportsAndFails) {
  makePresets({"P0", "P1"}, "11");
  RecordingErrorHandler errors;

  EXPECT_EQ(project.ChangePresetIndex(5, &errors), 0);
  EXPECT_EQ(project.ChangePresetIndex(7, nullptr), 0);
  EXPECT_EQ(project.ChangePreset("nope", &errors), 0);
  EXPECT_EQ(project.ChangePreset("p1", nullptr), 0);

  // Four calls failed but only two had a handler; without one, the result 0 is the sole sign of
  // failure. The name "p1" fails because upper and lower case differ.
  EXPECT_EQ(errors.texts(), (Lines{"Preset index 5 out of bounds.", "Preset 'nope' not found."}));
  EXPECT_EQ(errors.types(), (std::vector<ErrorMessageType>{0, 1}));
  EXPECT_EQ(errors.senders(), (std::vector<void*>{&project, &project}));
  // An index beyond the list still deactivates every other preset.
  EXPECT_EQ(activeFlags(), "00");

  EXPECT_EQ(project.ChangePreset("P1", &errors), 1);
  EXPECT_EQ(activeFlags(), "01");
}

TEST_F(ProjectTest, NextAndPreviousPresetWalkCyclicallyOverPresetsWithoutTheFlag) {
  struct Case {
    const char* active;
    const char* always;
    bool next;
    const char* after;
  };
  // Next starts from the first active preset without the flag, Previous from the last: 110 goes to
  // P1, and 011 goes back from P2 to P1. Flagged presets are skipped and keep their state: with
  // 101 and P0 flagged, Next goes from P2 past P0 to P1, giving 110. With none active, Next takes
  // the first candidate and Previous the last. If all are flagged, nothing changes.
  const Case cases[] = {
      {"100", "000", true, "010"},  {"001", "000", true, "100"},  {"000", "000", true, "100"},
      {"111", "111", true, "111"},  {"010", "000", false, "100"}, {"100", "000", false, "001"},
      {"000", "000", false, "001"}, {"110", "000", true, "010"},  {"011", "000", false, "010"},
      {"101", "100", true, "110"},  {"010", "101", true, "010"},  {"000", "101", true, "010"},
      {"110", "010", true, "011"},
  };
  for (const Case& c : cases) {
    TPresetHandler walked(nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
      walked.AddPreset("P" + std::to_string(i));
      walked.GetPreset(i)->SetActive(c.active[i] == '1');
      walked.GetPreset(i)->SetAlwaysActive(c.always[i] == '1');
    }
    if (c.next) {
      walked.NextPreset();
    } else {
      walked.PreviousPreset();
    }
    std::string after;
    for (int i = 0; i < 3; ++i) after += walked.GetPreset(i)->IsActive() ? '1' : '0';
    EXPECT_EQ(after, c.after) << c.active << " always " << c.always << (c.next ? " next" : " prev");
  }
}

TEST_F(ProjectTest, NextPresetOnAnEmptyProjectDoesNothing) {
  project.NextPreset();
  project.PreviousPreset();
  EXPECT_TRUE(log.empty());
}

TEST_F(ProjectTest, PresetChangeRequestsOfEachKind) {
  struct Case {
    TPresetChangeType type;
    const char* name;
    int32_t number;
    const char* after;
  };
  // Each case starts with only P0 active. Types 0 and 1 step forward and back, 2 and 3 switch
  // exclusively by name and by index, 4 and 5 add a preset to the active ones, and 6 and 7 turn
  // one off. Other types do nothing. A missing name or index leaves 100 untouched, whereas
  // ChangePresetIndex called directly with an index beyond the list deactivates the others.
  const Case cases[] = {
      {0, "", 0, "010"},   {1, "", 0, "001"},    {2, "P2", 0, "001"},  {2, "px", 0, "100"},
      {3, "", 1, "010"},   {3, "", 3, "100"},    {4, "P1", 0, "110"},  {5, "", 2, "101"},
      {5, "", -1, "100"},  {6, "P0", 0, "000"},  {7, "", 0, "000"},    {8, "", 0, "100"},
      {9, "P1", 1, "100"}, {10, "P1", 1, "100"}, {-1, "P1", 1, "100"},
  };
  for (const Case& c : cases) {
    TPresetHandler changed(nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
      changed.AddPreset("P" + std::to_string(i));
      changed.GetPreset(i)->SetActive(i == 0);
    }
    changed.DoPresetActiveChange(nullptr, c.type, c.name, c.number);
    std::string after;
    for (int i = 0; i < 3; ++i) after += changed.GetPreset(i)->IsActive() ? '1' : '0';
    EXPECT_EQ(after, c.after) << "type " << c.type << " " << c.name << " " << c.number;
  }
}

TEST_F(ProjectTest, InvalidNamesAndIndexesAreLoggedWhenTheSwitchIsOn) {
  makePresets({"P0"});
  RecordingLog logListener;
  params.setLogListener(&logListener);
  int32_t index = 7;

  EXPECT_EQ(project.IsPresetValid(index, "x"), 0);
  // On failure the index is overwritten with -1, so the caller's earlier value, here 7, is lost.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(project.IsIndexValid(1), 0);
  // A listener alone is not enough: nothing is logged until the general switch is on as well.
  EXPECT_TRUE(logListener.lines.empty());

  params.setLogGeneral(1);
  EXPECT_EQ(project.IsPresetValid(index, "x"), 0);
  EXPECT_EQ(project.IsIndexValid(-2), 0);
  EXPECT_EQ(project.IsPresetValid(index, "P0"), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(project.IsIndexValid(0), 1);
  EXPECT_EQ(logListener.lines,
            (Lines{"Cannot find preset named 'x'", "Cannot find preset with index -2"}));
  // The listener is local to the test while the parameters belong to the fixture, so it is
  // detached before it goes out of scope.
  params.setLogListener(nullptr);
}

TEST_F(ProjectTest, ActivationIsLoggedWhenTheSwitchIsOn) {
  makePresets({""}, "1");
  RecordingLog logListener;
  params.setLogListener(&logListener);
  params.setLogGeneral(1);
  project.GetPreset(0)->SetActive(0);
  project.GetPreset(0)->SetActive(1);
  EXPECT_EQ(logListener.lines,
            (Lines{"Deactivated preset: (unnamed)", "Activated preset: (unnamed)"}));
  params.setLogListener(nullptr);
}

TEST_F(ProjectTest, StartingAppliesStoredFlagsThenSendsLoadedAndTheActivations) {
  makePresets({"A", "B", "C"}, "010");
  project.GetPreset(0)->SetStoredActive(1);
  project.GetPreset(1)->SetStoredActive(1);
  project.GetPreset(2)->SetStoredActive(0);
  params.globalVars[5] = 9;

  project.StartProject();

  EXPECT_EQ(params.globalVars[5], 0);
  EXPECT_EQ(activeFlags(), "110");
  // A changes from off to on and gets a property notice before the loaded one. B was on already,
  // yet it is announced as active all the same. C is off before and after, so it is not mentioned.
  EXPECT_EQ(log, (Lines{"PresetProperty A", "Loaded", "Active A 0 on", "Active B 1 on"}));
  EXPECT_EQ(project.IsStarting(), 0);
}

TEST_F(ProjectTest, StartingInsideAnUpdateSendsNothing) {
  makePresets({"A"}, "0");
  project.BeginUpdate();
  project.StartProject();
  EXPECT_TRUE(log.empty());
  // The held-back notices do not hold back the start itself. The preset was off and its stored
  // flag was never set here, and it comes up active.
  EXPECT_EQ(activeFlags(), "1");
}

// ---- Names

TEST(NameUnifierTest, SplitsATrailingNumberOffTheTrimmedName) {
  struct Case {
    const char* name;
    const char* base;
    int32_t number;
  };
  // A number is split off only if it fits: 99999999999 is beyond the 32-bit range, so those
  // brackets stay part of the name. Empty brackets are dropped after a base name, but "()" alone
  // is kept, while "(7)" leaves an empty base and 7.
  const Case cases[] = {
      {"Drums", "Drums", 0},
      {"Drums (4)", "Drums", 4},
      {"  Drums (12)  ", "Drums", 12},
      {"Drums(3)", "Drums", 3},
      {"Drums ()", "Drums", 0},
      {"Drums (x1)", "Drums (x1)", 0},
      {"(7)", "", 7},
      {"()", "()", 0},
      {"a)", "a)", 0},
      {"Drums (99999999999)", "Drums (99999999999)", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the check also proves that 0 is written when the name has no number.
    int32_t number = -1;
    EXPECT_EQ(NameUnifier_removeIndex(c.name, number), c.base) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
  }
}

TEST_F(ProjectTest, MakeUniqueNameTakesTheFirstFreeNumberAfterTheNameOwn) {
  struct Case {
    Lines existing;
    const char* pasted;
    int result;
    const char* named;
  };
  // The search starts one above the name's own number. "Drums" tries 1, finds it taken and gets 2;
  // "Drums (4)" gets 5. With only 2 taken, "Drums" gets the free 1. A name nobody else has is
  // kept, and the result is 0.
  const Case cases[] = {
      {{"Drums", "Drums (1)"}, "Drums", 1, "Drums (2)"},
      {{"Drums (4)"}, "Drums (4)", 1, "Drums (5)"},
      {{"Drums", "Drums (5)"}, "Drums (4)", 0, "Drums (4)"},
      {{"Bass"}, "Drums", 0, "Drums"},
      {{"Drums", "Drums (2)"}, "Drums", 1, "Drums (1)"},
  };
  for (const Case& c : cases) {
    TPresetHandler named(nullptr, nullptr);
    for (const std::string& name : c.existing) named.AddPreset(name);
    // The pasting code creates the preset in the list first.
    TTransList* pasted = named.CreatePreset(0);
    // The preset is already in the list when its name is checked, so the check must leave it out;
    // otherwise a unique name would clash with itself.
    pasted->SetRawName(c.pasted);
    EXPECT_EQ(named.MakeUniqueName(pasted), c.result) << c.pasted;
    EXPECT_EQ(pasted->GetRawName(), c.named) << c.pasted;
  }
}

TEST_F(ProjectTest, MakeUniqueNameRenamesWithANotice) {
  makePresets({"Drums"});
  TTransList* pasted = project.CreatePreset(1);
  pasted->SetRawName("Drums");
  EXPECT_EQ(project.MakeUniqueName(pasted), 1);
  EXPECT_EQ(log, (Lines{"PresetProperty Drums (1)"}));
}

// ---- Ports, emptiness, usage

TEST_F(ProjectTest, DefaultAliasesAreSetWhenTheProjectOrEveryPresetHasBoth) {
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  TMidiAliasList in;
  in.Add(aliases->GetAliasByName("In", aliasMidiIn, true));
  TMidiAliasList out;
  out.Add(aliases->GetAliasByName("Out", aliasMidiOut, true));

  // With no presets the condition on every preset holds trivially, so an empty project counts as
  // having its aliases set.
  EXPECT_EQ(project.HasDefaultAliasesSet(), 1);
  makePresets({"A", "B"});
  EXPECT_EQ(project.HasDefaultAliasesSet(), 0);
  for (int i = 0; i < 2; ++i) {
    project.GetPreset(i)->SetDefaultInPorts(&in);
    project.GetPreset(i)->SetDefaultOutPorts(&out);
  }
  EXPECT_EQ(project.HasDefaultAliasesSet(), 1);
  project.GetPreset(1)->SetDefaultOutPorts(nullptr);
  EXPECT_EQ(project.HasDefaultAliasesSet(), 0);
  project.SetDefaultInPorts(&in);
  // The project's input ports alone do not make up for preset B's missing output ports; the
  // project needs both kinds to cover its presets.
  EXPECT_EQ(project.HasDefaultAliasesSet(), 0);
  project.SetDefaultOutPorts(&out);
  EXPECT_EQ(project.HasDefaultAliasesSet(), 1);
}

TEST_F(ProjectTest, SettingTheProjectPortsNotifiesOnlyOnChange) {
  TMidiAliasList in;
  in.Add(TMidiAliasManager::instance()->GetAliasByName("In", aliasMidiIn, true));
  project.SetDefaultInPorts(&in);
  project.SetDefaultInPorts(&in);
  project.SetDefaultInPorts(nullptr);
  project.SetDefaultInPorts(nullptr);
  // One notice for setting the ports and one for clearing them; the repetitions change nothing. A
  // null list clears the ports.
  EXPECT_EQ(log, (Lines{"Property", "Property"}));
}

TEST_F(ProjectTest, TheProjectIsNotEmptyWithAnyOfItsParts) {
  const std::vector<std::function<void(TPresetHandler&)>> fills = {
      [](TPresetHandler& p) { p.AddPreset("A"); },
      [](TPresetHandler& p) { p.GetSecuritySection().WriteString("Security", "k", "v"); },
      [](TPresetHandler& p) { p.SetAuthorContact("c"); },
      [](TPresetHandler& p) { p.SetComments("c"); },
      [](TPresetHandler& p) {
        TMidiAliasList out;
        out.Add(TMidiAliasManager::instance()->GetAliasByName("Out", aliasMidiOut, true));
        p.SetDefaultOutPorts(&out);
      },
  };
  for (size_t i = 0; i < fills.size(); ++i) {
    TPresetHandler filled(nullptr, nullptr);
    // Routes in the process-wide router count as content too, so this start value needs a router
    // that earlier tests have left empty.
    EXPECT_EQ(filled.IsProjectNotEmpty(), 0) << i;
    fills[i](filled);
    EXPECT_EQ(filled.IsProjectNotEmpty(), 1) << i;
  }
}

TEST_F(ProjectTest, UsageTotalsFollowTranslatorsIntoAndOutOfPresets) {
  makePresets({"A", "B"});
  TTransList* a = project.GetPreset(0);
  TTransList* b = project.GetPreset(1);
  a->Add(translator("1", ttKeystroke, ttMidi));
  a->Add(translator("2", ttKeystroke, ttKeystroke));
  b->Add(translator("3", ttMidi, ttMidi));

  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), 2);
  EXPECT_EQ(project.getInActionTypeUsage(ttMidi), 1);
  EXPECT_EQ(project.getOutActionTypeUsage(ttMidi), 2);
  EXPECT_EQ(project.getOutActionTypeUsage(ttKeystroke), 1);
  // Type values outside the counted range give 0, both above and below it.
  EXPECT_EQ(project.getInActionTypeUsage(static_cast<TTransType>(14)), 0);
  EXPECT_EQ(project.getInActionTypeUsage(static_cast<TTransType>(-1)), 0);

  // Only translator 1 loses its incoming action. Its outgoing MIDI action goes on counting, which
  // is why one is left at the end, after translators 2 and 3 are gone.
  a->GetTransMsg(0)->FreeInAction(0);
  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), 1);
  a->Delete(1, 1);
  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), 0);
  EXPECT_EQ(project.getOutActionTypeUsage(ttKeystroke), 0);
  project.DelPreset(1);
  EXPECT_EQ(project.getInActionTypeUsage(ttMidi), 0);
  EXPECT_EQ(project.getOutActionTypeUsage(ttMidi), 1);
}

TEST_F(ProjectTest, ATranslatorActionChangeIsHeldBackDuringAnUpdate) {
  makePresets({"A"});
  TTransMsg* t = translator("t", ttMidi, ttMidi);
  project.GetPreset(0)->Add(t);
  log.clear();

  t->FreeOutAction(1);
  project.BeginUpdate();
  t->FreeInAction(1);
  project.EndUpdate();

  // The change made during the update is not sent later: "Action t" stands only for the first one,
  // and the second is covered by the two summary notices.
  EXPECT_EQ(log, (Lines{"Action t", "Property", "PresetList"}));
}

TEST_F(ProjectTest, TheParentEngineIsThatOfTheTranslateParameters) {
  EXPECT_EQ(project.GetParentEngine(), nullptr);
  TPresetHandler bare(nullptr, nullptr);
  EXPECT_EQ(bare.GetParentEngine(), nullptr);
  EXPECT_EQ(project.GetTranslateParams(), &params);
}

// ---- Threads

// Counts notices from any thread.
class CountingListener : public TProjectRawListener {
 public:
  void OnProjectLoaded(TPresetHandler*) override { ++count; }
  void OnProjectClosed(TPresetHandler*) override { ++count; }
  void OnProjectPropertyChange(TPresetHandler*) override { ++count; }
  void OnProjectPresetListChange(TPresetHandler*) override { ++count; }
  // Takes the project lock from inside a notice and reads the name there, while another thread may
  // be renaming presets.
  void OnPresetActiveChange(TPresetHandler* p, TTransList* preset, int32_t) override {
    // The engine walks here under the read lock.
    TProjectLockScope lock(p->getProjectLock(), 0);
    if (preset->GetRawName().empty()) ++count;
    ++count;
  }
  void OnPresetPropertyChange(TPresetHandler*, TTransList*) override { ++count; }
  void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override { ++count; }
  void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) override { ++count; }
  // Atomic because the threads that edit, switch and change listeners send notices at the same
  // time.
  std::atomic<int> count{0};
};

TEST(ProjectThreadsTest, EditsSwitchesAndListenerChangesRunAgainstWalkingReaders) {
  CountingListener own;
  CountingListener extra;
  TPresetHandler project(nullptr, &own);
  // These four are never deleted, so the walks have something to read from the start, and the
  // dispatcher finds "base2" in every round.
  for (int i = 0; i < 4; ++i) project.AddPreset("base" + std::to_string(i));

  constexpr int kRounds = 60;
  constexpr int kWalks = 1500;
  std::vector<std::thread> threads;

  // The interface thread: structural edits and texts.
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = "p" + std::to_string(round);
      project.AddPreset(name);
      // The pointer is used without the lock, which works because this thread is the only one that
      // adds or deletes presets.
      TTransList* preset = project.GetPreset(project.FindPreset(name));
      for (int t = 0; t < 3; ++t) {
        auto* translator = new TTransMsg();
        translator->CreateEmpty("t" + std::to_string(t));
        translator->SetInActionDirect(new testkinds::TestAction(1, "tst1", ttKeystroke), 0);
        // Three translators go in and one is deleted below, so each preset that survives ends with
        // two.
        preset->Add(translator);
      }
      preset->Move(0, 2);
      preset->Delete(1, 1);
      preset->Rename(name + "x");
      // Rotates the list, so the index 1 that the dispatcher asks for means a different preset
      // from round to round.
      project.MovePreset(0, project.GetCount() - 1, 1);
      project.SetComments(name);
      // Every third round deletes its preset again. It is looked up by its new name, since the
      // move has changed its index.
      if (round % 3 == 2) project.DelPreset(project.FindPreset(name + "x"));
    }
  });
  // Walks under the read lock, as the engine's are.
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      size_t seen = 0;
      for (int walk = 0; walk < kWalks; ++walk) {
        {
          // The lock covers one whole walk, so the count and the pointers stay valid until its
          // end. It is released before the yield to let the editing thread in.
          TProjectLockScope lock(project.getProjectLock(), 0);
          for (int32_t p = 0; p < project.GetCount(); ++p) {
            TTransList* preset = project.GetPreset(p);
            seen += preset->IsActive() + preset->GetDisplayName().size();
            for (int32_t t = 0; t < preset->GetCount(); ++t) {
              seen += preset->GetTransMsg(t)->GetName().size();
            }
          }
        }
        std::this_thread::yield();
      }
      EXPECT_GT(seen, 0u);
    });
  }
  // The dispatcher: preset changes, the keystroke manager's usage query.
  threads.emplace_back([&] {
    for (int change = 0; change < kWalks / 5; ++change) {
      project.NextPreset();
      project.DoPresetActiveChange(nullptr, 3, "", 1);
      project.DoPresetActiveChange(nullptr, 4, "base2", 0);
      project.PreviousPreset();
      // The total changes while it is read, so no exact value can be expected here, only that it
      // does not drop below zero.
      EXPECT_GE(project.getInActionTypeUsage(ttKeystroke), 0);
      std::this_thread::yield();
    }
  });
  // Listener lists changing while notices go out.
  threads.emplace_back([&] {
    for (int change = 0; change < kWalks; ++change) {
      project.AddProjectListener(&extra);
      RegisterGlobalPresetChangeListener(&extra);
      std::this_thread::yield();
      // Each round takes the listener out of both lists again, so neither list holds it when the
      // threads are done.
      project.RemoveProjectListener(&extra);
      UnregisterGlobalPresetChangeListener(&extra);
    }
  });
  // The threads use the locals by reference, and the exact totals below hold only once all of them
  // have finished.
  for (std::thread& thread : threads) thread.join();

  // 60 rounds add 60 presets and delete 20, in rounds 2, 5 and so on up to 59, so 4 + 60 - 20 = 44
  // are left.
  EXPECT_EQ(project.GetCount(), 4 + kRounds - kRounds / 3);
  int translators = 0;
  for (int32_t p = 0; p < project.GetCount(); ++p) translators += project.GetPreset(p)->GetCount();
  // The running total must agree with a fresh count after all the edits: 40 presets with two
  // translators each, which is 80.
  EXPECT_EQ(project.getInActionTypeUsage(ttKeystroke), translators);
  // Only the permanent listener is checked; whether a notice falls into the short spells in which
  // the other one is registered depends on timing.
  EXPECT_GT(own.count.load(), 0);
}

}  // namespace
