// The alias manager's and the route table's notices of what the project does
// under its write lock go out after the lock is released: loading (routes,
// ports and translators that create aliases), closing (routes removed) and
// pasting a preset. The MIDI manager answers those notices under its refresh
// lock, whose holder may be waiting for a MIDI delivery that waits for the
// project lock; the batch itself nests and ends once.
#include "engine/MidiNoticeBatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/TStringList.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "engine/TransStringField.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiRouter.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

using namespace mm_fakes;

namespace {

// Records, for every notice, whether the project's write lock was held.
class LockedNotices final : public TMidiAliasChangeListener, public TMidiRouteChangeListener {
 public:
  explicit LockedNotices(TPresetHandler& project) : project_(project) {}
  void OnMidiAliasListChanged() override { add(aliasNotices); }
  void OnMidiRouteListChanged() override { add(routeNotices); }

  std::atomic<int> aliasNotices{0};
  std::atomic<int> routeNotices{0};
  std::atomic<int> underLock{0};

 private:
  void add(std::atomic<int>& count) {
    ++count;
    if (project_.getProjectLock().getWriterCount() > 0) ++underLock;
  }
  TPresetHandler& project_;
};

// Keys (input 0) and Synth (output 0), a project with one preset routed from
// Keys to Synth; the route table and the alias manager have a recorder.
class MidiNoticeBatchTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    factory->SetDevices(true, {{"Keys"}});
    factory->SetDevices(false, {{"Synth"}});
    Resume();
    ASSERT_TRUE(temp.made());
    project = std::make_unique<TPresetHandler>(&params, nullptr);
    notices = std::make_unique<LockedNotices>(*project);
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->AddAlias("Keys In", "Keys", aliasMidiIn);
    aliases->AddAlias("Synth Out", "Synth", aliasMidiOut);
    TMidiAlias* keysIn = aliases->GetAliasByName("Keys In", aliasMidiIn, false);
    TMidiAlias* synthOut = aliases->GetAliasByName("Synth Out", aliasMidiOut, false);
    ASSERT_GE(TMidiRouter::instance()->AddRoute(keysIn, synthOut), 0);
    ASSERT_EQ(project->AddPreset("P"), 1);
    aliases->AddAliasChangeListener(notices.get());
    TMidiRouter::instance()->AddRouteChangeListener(notices.get());
  }
  void TearDown() override {
    TMidiAliasManager::instance()->RemoveAliasChangeListener(notices.get());
    TMidiRouter::instance()->RemoveRouteChangeListener(notices.get());
    project.reset();
    ManagerTest::TearDown();
  }

  std::string path(const std::string& name) const { return temp.path(name); }

  // Lines of a preset whose ports and translator name aliases not made yet.
  static TStringList PresetWithNewAliases(const std::string& suffix) {
    TStringList lines;
    lines.Add("Name=Pasted");
    lines.Add("Active=1");
    lines.Add("DefaultOutPorts=MIDA0001" + EncodedName("Port " + suffix));
    lines.Add("Name0=T");
    lines.Add("Incoming0=MID1903C7F");
    lines.Add("Outgoing0=MID2MIDA0001" + EncodedName("Action " + suffix) + "803C00");
    lines.Add("Options0=Actv01Stop00OutO01");
    return lines;
  }
  static std::string EncodedName(const std::string& name) { return EncodeString(name); }

  TempDir temp{"midinoticebatch_test"};
  TGlobalTranslateParams params;
  std::unique_ptr<TPresetHandler> project;
  std::unique_ptr<LockedNotices> notices;
};

TEST_F(MidiNoticeBatchTest, ProjectOperationsNotifyAliasesAndRoutesOnlyAfterTheWriteLock) {
  const std::string file = path("p.yqvp");
  {
    TStringList lines = PresetWithNewAliases("saved");
    ASSERT_EQ(project->InsertPresetFromExportedStrings(1, lines, nullptr), 1);
  }
  ASSERT_EQ(project->Save(file, nullptr), 1);
  const struct {
    const char* name;
    std::function<void()> operation;
  } cases[] = {
      {"close", [&] { project->Close(); }},
      {"load", [&] { project->Load(file, nullptr, 0, 1); }},
      {"paste",
       [&] {
         TStringList lines = PresetWithNewAliases("pasted");
         project->InsertPresetFromExportedStrings(0, lines, nullptr);
       }},
      {"import into a preset",
       [&] {
         project->GetPreset(0)->ImportFromStrings(PresetWithNewAliases("imported"), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices->aliasNotices = 0;
    notices->routeNotices = 0;
    notices->underLock = 0;
    c.operation();
    EXPECT_GT(notices->aliasNotices.load() + notices->routeNotices.load(), 0);
    EXPECT_EQ(notices->underLock.load(), 0);
  }
  // The load brought the route back.
  EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 1);
}

// The refresh lock's holder (here a device-control listener inside Open)
// waits for a walk that needs the project lock, as closing an input waits
// for the delivery in progress; the walk asks while a load of a project with
// routes holds the write lock (seen from the closed notice, which the load
// sends under it). The load must not want the refresh lock before it lets
// go of the project lock.
TEST_F(MidiNoticeBatchTest, ALoadWithRoutesDoesNotWaitForTheRefreshLockUnderTheProjectLock) {
  const std::string file = path("routes.yqvp");
  ASSERT_EQ(project->Save(file, nullptr), 1);
  TestSignal holdingRefreshLock;
  TestSignal loadHoldsProjectLock;
  TestSignal walkAsks;
  TestSignal walked;
  constexpr std::chrono::milliseconds kLimit(5000);

  struct ClosedUnderLock : TProjectRawListener {
    std::function<void()> onClosed;
    void OnProjectLoaded(TPresetHandler*) override {}
    void OnProjectClosed(TPresetHandler*) override { onClosed(); }
    void OnProjectPropertyChange(TPresetHandler*) override {}
    void OnProjectPresetListChange(TPresetHandler*) override {}
    void OnPresetActiveChange(TPresetHandler*, TTransList*, int32_t) override {}
    void OnPresetPropertyChange(TPresetHandler*, TTransList*) override {}
    void OnPresetTranslatorListChange(TPresetHandler*, TTransList*) override {}
    void OnTranslatorActionChange(TPresetHandler*, TTransList*, TTransMsg*) override {}
  } closed;
  closed.onClosed = [&] {
    loadHoldsProjectLock.set();
    walkAsks.wait(kLimit);
  };
  project->AddProjectListener(&closed);

  struct WaitingForAWalk : MidiManagerDeviceControlListener {
    std::function<void()> onOpen;
    void OnBeforeOpenMidiDevice(int, int) override { onOpen(); }
  } opening;
  std::thread walk;
  bool walkedInTime = false;
  opening.onOpen = [&] {
    holdingRefreshLock.set();
    if (!loadHoldsProjectLock.wait(kLimit)) return;
    walk = std::thread([&] {
      YRWLock& lock = project->getProjectLock();
      walkAsks.set();
      lock.Enter(0);
      walked.set();
      lock.Leave(0);
    });
    // Given up on after a while: the load then goes on once the refresh
    // lock is free, and the walk gets in after it.
    walkedInTime = walked.wait(kLimit);
  };
  manager->AddDeviceControlListener(&opening);

  std::thread loader([&] {
    if (holdingRefreshLock.wait(kLimit)) project->Load(file, nullptr, 0, 0);
  });
  manager->Open(0, false, false);
  loader.join();
  if (walk.joinable()) walk.join();
  manager->RemoveDeviceControlListener(&opening);
  project->RemoveProjectListener(&closed);
  EXPECT_TRUE(walkedInTime);
  EXPECT_EQ(TMidiRouter::instance()->GetValidCount(), 1);
}

TEST(MidiNoticeBatch, NestedBatchesSendOneNoticeOfEachKindWhenTheOutermostEnds) {
  TMidiRouter* router = TMidiRouter::instance();
  struct Counter : TMidiAliasChangeListener, TMidiRouteChangeListener {
    void OnMidiAliasListChanged() override { ++aliases; }
    void OnMidiRouteListChanged() override { ++routes; }
    int aliases = 0;
    int routes = 0;
  } counter;
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  aliases->AddAliasChangeListener(&counter);
  router->AddRouteChangeListener(&counter);
  {
    TMidiNoticeBatch outer;
    {
      TMidiNoticeBatch inner;
      aliases->AddAlias("A In", "A", aliasMidiIn);
      aliases->AddAlias("B Out", "B", aliasMidiOut);
      router->AddRoute(aliases->GetAliasByName("A In", aliasMidiIn, false),
                       aliases->GetAliasByName("B Out", aliasMidiOut, false));
      inner.End();
      inner.End();
      EXPECT_EQ(counter.aliases, 0);
      EXPECT_EQ(counter.routes, 0);
    }
    EXPECT_EQ(counter.aliases, 0);
  }
  EXPECT_EQ(counter.aliases, 1);
  EXPECT_EQ(counter.routes, 1);
  aliases->RemoveAliasChangeListener(&counter);
  router->RemoveRouteChangeListener(&counter);
  YeloSystem::shutdown();
}

}  // namespace
