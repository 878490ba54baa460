// The alias manager: start-up of the MIDI singletons, lookups and changes,
// batched notices, the "MIDI.alias" settings section, device aliases,
// resolution to device slots by the MIDI manager, and concurrent use.
#include "midi/MidiAliasManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "base/Exception.h"
#include "base/TIniFile.h"
#include "base/TStringList.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"
#include "tests/midi/MidiDeviceFakes.h"
#include "tests/support/IniLines.h"
#include "tests/support/WaitUntil.h"

namespace {

// The counter is atomic because notices come from whichever thread made the change, and the
// concurrency test edits from two threads while this listener stays registered. Tests either reset
// it or compare differences, so an expected value counts the notices since the last reset.
class CountingAliasListener : public TMidiAliasChangeListener {
 public:
  std::atomic<int> calls{0};
  void OnMidiAliasListChanged() override { ++calls; }
};

// Gives the position of an object in the shutdown registry, compared by address. -1 stands both
// for a registry that does not exist yet and for an object that is not in it. The list is walked
// without a lock, so call this only while no other thread creates singletons.
int32_t registrySlot(AutoDelete* object) {
  const YList<AutoDelete*>* list = YeloSystem::autoDels;
  if (list == nullptr) return -1;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    if ((*list)[i] == object) return i;
  }
  return -1;
}

// Each test runs against the real singletons. TearDown shuts them down, and after that instance()
// throws, as NoneCanBeCreatedAgainAfterShutdown checks; the SetUp of a following test therefore
// needs a fresh process or some other reset before it can succeed.
class AliasManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = TMidiAliasManager::instance();
    manager->AddAliasChangeListener(&listener);
  }
  // Shut down, so that no thread of the MIDI manager outlives the test.
  void TearDown() override {
    // The manager was given the address of a fixture member, so the listener has to be taken out
    // while the manager still exists. After the shutdown the manager pointer must not be used.
    manager->RemoveAliasChangeListener(&listener);
    YeloSystem::shutdown();
  }

  // A missing alias gives nullptr and does not fail by itself: IndexOf returns -1 and GetAlias(-1)
  // returns nullptr. Callers that use the result at once rely on the alias being there.
  TMidiAlias* alias(const std::string& name, TAliasType type) {
    return manager->GetAlias(manager->IndexOf(name, type));
  }

  TMidiAliasManager* manager = nullptr;
  CountingAliasListener listener;
};

}  // namespace

// ---- Start-up and shutdown

// Whichever of the three is asked for first, all three come up in one
// order, and that order is the shutdown order.
class MidiSingletonsFirstUse : public ::testing::TestWithParam<const char*> {};

// The first three checks need a process in which nothing has touched the singletons yet. After one
// accessor has run, the other two are examined through IsInstanceAllocated() first, because
// calling their instance() would create them and hide a missing set-up.
TEST_P(MidiSingletonsFirstUse, CreatesAllThreeInOneOrderWhicheverIsAskedFirst) {
  EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
  EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  const std::string first = GetParam();
  if (first == "router") TMidiRouter::instance();
  if (first == "aliases") TMidiAliasManager::instance();
  if (first == "midi") MidiManager::instance();
  ASSERT_TRUE(TMidiRouter::IsInstanceAllocated());
  ASSERT_TRUE(TMidiAliasManager::IsInstanceAllocated());
  ASSERT_TRUE(MidiManager::IsInstanceAllocated());
  // All three exist by now, so instance() merely fetches them. One lower bound and two comparisons
  // are enough to prove registration: an unregistered alias manager would have slot -1 and fail
  // the first comparison, an unregistered MIDI manager the second.
  const int32_t routerSlot = registrySlot(TMidiRouter::instance());
  const int32_t aliasSlot = registrySlot(TMidiAliasManager::instance());
  const int32_t midiSlot = registrySlot(MidiManager::instance());
  ASSERT_GE(routerSlot, 0);
  EXPECT_LT(routerSlot, aliasSlot);
  EXPECT_LT(aliasSlot, midiSlot);
  // Set up: the MIDI manager came up suspended and inited, the alias
  // manager keeps the device aliases.
  EXPECT_TRUE(MidiManager::instance()->IsSuspended());
  EXPECT_TRUE(MidiManager::instance()->IsInited());
  EXPECT_TRUE(TMidiAliasManager::instance()->isMaintainingDeviceAliases());
  YeloSystem::shutdown();
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
  EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
}

// The strings must match the comparisons in the test body. A value that matches none of them would
// create nothing and fail at the first ASSERT_TRUE.
INSTANTIATE_TEST_SUITE_P(EachAccessor, MidiSingletonsFirstUse,
                         ::testing::Values("router", "aliases", "midi"));

// Another thread that asks while the group is set up waits for the end of
// the set-up: it never gets an object that is not wired to the others yet.
TEST(MidiSingletons, AnotherThreadThatAsksDuringTheSetUpWaitsForItsEnd) {
  // The hook runs inside the set-up that MidiManager::instance() performs on the test's thread,
  // which makes it the place to start a competing request. The router is asked for because it
  // stands first in the registry order, so it is the likeliest to be handed out too early.
  struct AskFromAnotherThread : MidiManagerInitializer {
    void OnMidiManagerInited() override {
      other = std::thread([this] {
        TMidiRouter::instance();
        // Recorded after the accessor has returned and before the signal, so it tells whether the
        // set-up was over at the moment the thread got its router.
        setUpEndedFirst = setUpEnded.load();
        returned.set();
      });
      // The other thread must not get through while this step runs; the
      // wait only gives a wrong answer the time to show.
      returnedDuringSetUp = returned.wait(std::chrono::milliseconds(200));
      // Set last, after the timed wait. A thread let through early finds it still false, even if
      // the wait should have missed it.
      setUpEnded = true;
    }
    std::thread other;
    TestSignal returned;
    std::atomic<bool> setUpEnded{false};
    std::atomic<bool> setUpEndedFirst{false};
    // Both results start at their failing value, true here and false for setUpEndedFirst, so a
    // hook that does nothing cannot pass for a success.
    bool returnedDuringSetUp = true;
  };
  auto* ask = new AskFromAnotherThread;  // the manager owns it
  // The hook has to be registered before the first instance() call, since that call runs the
  // set-up in which it takes part.
  MidiManager::AddInitializer(ask);
  MidiManager::instance();
  // Join before reading the flags and before the shutdown: the thread writes into an object that
  // the manager owns, and destroying a std::thread that is still joinable ends the process.
  ask->other.join();
  EXPECT_FALSE(ask->returnedDuringSetUp);
  EXPECT_TRUE(ask->setUpEndedFirst);
  YeloSystem::shutdown();
}

TEST(MidiSingletons, NoneCanBeCreatedAgainAfterShutdown) {
  TMidiRouter::instance();
  YeloSystem::shutdown();
  EXPECT_FALSE(TMidiRouter::IsInstanceAllocated());
  EXPECT_FALSE(TMidiAliasManager::IsInstanceAllocated());
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  // Turns the outcome into text, so that a call that does not throw shows up as a readable
  // mismatch. An exception of another type is not caught here and fails the test on its own.
  const auto message = [](auto create) {
    try {
      create();
    } catch (const Exception& e) {
      return std::string(e.what());
    }
    return std::string("no exception");
  };
  EXPECT_EQ(message([] { TMidiAliasManager::instance(); }),
            "Cannot re-instantiate TMidiAliasManager!");
  // The messages are compared letter for letter, and their spelling differs between the alias
  // manager and the other two, so a changed message needs the same change here.
  EXPECT_EQ(message([] { TMidiRouter::instance(); }), "Cannot re-instanciate TMidiRouter!");
  EXPECT_EQ(message([] { MidiManager::instance(); }), "Cannot re-instanciate MidiManager!");
}

// Threads 0 and 2 ask for the router first, 1 and 3 for the alias manager first. If each accessor
// held a lock of its own while it reached for the other object, these opposite orders could block
// each other and the joins would hang.
TEST(MidiSingletons, ThreadsThatAskAtOnceAllGetTheSameObjects) {
  std::vector<std::thread> threads;
  // Sized before the threads start: each thread writes only the elements at its own index and
  // nothing reallocates, so no lock is needed. The results are read after the joins.
  std::vector<TMidiRouter*> routers(4, nullptr);
  std::vector<TMidiAliasManager*> aliasManagers(4, nullptr);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value, because the loop goes on changing i while the thread starts;
    // the vectors are shared by reference.
    threads.emplace_back([&, i] {
      if (i % 2 == 0) {
        routers[i] = TMidiRouter::instance();
        aliasManagers[i] = TMidiAliasManager::instance();
      } else {
        aliasManagers[i] = TMidiAliasManager::instance();
        routers[i] = TMidiRouter::instance();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(routers[i], routers[0]);
    EXPECT_EQ(aliasManagers[i], aliasManagers[0]);
  }
}

// ---- Lookups and changes

TEST_F(AliasManagerTest, OneNameMayNameAnInputAndAnOutputAlias) {
  TMidiAlias* keysIn = manager->GetAliasByName("Keys", aliasMidiIn, true);
  TMidiAlias* keysOut = manager->GetAliasByName("Keys", aliasMidiOut, true);
  ASSERT_NE(keysIn, nullptr);
  ASSERT_NE(keysOut, nullptr);
  EXPECT_NE(keysIn, keysOut);
  // Letter case is ignored, but the type is part of the key: the same spelling leads to two
  // objects, and a third type finds nothing.
  EXPECT_EQ(manager->GetAliasByName("keys", aliasMidiOut, false), keysOut);
  EXPECT_EQ(manager->GetAliasByName("KEYS", aliasMidiIn, false), keysIn);
  EXPECT_EQ(manager->GetAliasByName("Keys", aliasSerialPort, false), nullptr);
  EXPECT_EQ(manager->IndexOf("kEyS", aliasMidiOut), manager->IndexOfByRef(keysOut));
  EXPECT_EQ(manager->IndexOf("Pads", aliasMidiOut), -1);
  EXPECT_EQ(manager->IndexOfByRef(nullptr), -1);
  EXPECT_EQ(manager->GetAlias(-1), nullptr);
  // GetCount() is one past the last index. Both ends of the range give nullptr instead of
  // throwing, so an index of -1 from a failed lookup can be passed straight on.
  EXPECT_EQ(manager->GetAlias(manager->GetCount()), nullptr);
  EXPECT_EQ(keysIn->DeviceName.Get(), "");
  EXPECT_EQ(keysIn->UsedInProject, 1);
  // One notice for each of the two creations; the lookups in between add none.
  EXPECT_EQ(listener.calls, 2);
}

TEST_F(AliasManagerTest, LookupWithoutCreateNeitherCreatesNorMarksUse) {
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  listener.calls = 0;
  TMidiAlias* keys = manager->GetAliasByName("keys", aliasMidiIn, false);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->UsedInProject, 0);
  EXPECT_EQ(manager->GetAliasByName("Pads", aliasMidiIn, false), nullptr);
  // Asking with create for an alias that exists returns the same object and only marks it as used
  // in the project. That mark is not a change of the list, so no notice goes out.
  EXPECT_EQ(manager->GetAliasByName("keys", aliasMidiIn, true), keys);
  EXPECT_EQ(keys->UsedInProject, 1);
  EXPECT_EQ(listener.calls, 0);
  manager->ClearProjectUse();
  EXPECT_EQ(keys->UsedInProject, 0);
}

// The index stays the same through all reassignments. "usb keys" counts as the device already set,
// so the stored spelling "USB Keys" remains and no notice is sent; "Other Keys" replaces the
// device, yet the name keeps its first spelling "Keys" although "keys" was asked for.
TEST_F(AliasManagerTest, AddAliasReassignsOnlyWhenTheDeviceDiffersIgnoringCase) {
  const int32_t index = manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(manager->AddAlias("KEYS", "usb keys", aliasMidiIn), index);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(manager->GetAlias(index)->DeviceName.Get(), "USB Keys");
  EXPECT_EQ(manager->AddAlias("keys", "Other Keys", aliasMidiIn), index);
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(manager->GetAlias(index)->DeviceName.Get(), "Other Keys");
  EXPECT_EQ(manager->GetAlias(index)->Name.Get(), "Keys");
  EXPECT_NE(manager->AddAlias("Keys", "Synth", aliasMidiOut), index);
}

// Unlike AddAlias, ModifyAlias compares the new name and device exactly, so a change of letter
// case alone is a change and gives a notice. The old name is still looked up without regard to
// case.
TEST_F(AliasManagerTest, ModifyAliasReportsWhetherItChangedAnything) {
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  listener.calls = 0;
  struct Case {
    std::string name, newName, newDevice;
    bool create;
    int result;
    int notices;
  };
  // The rows build on each other. The second renames Keys to keys; the third finds that alias as
  // "KEYS" and changes just the device, from "USB Keys" to "usb keys". Reordering the rows changes
  // the expected results.
  const std::vector<Case> cases = {
      {"Keys", "Keys", "USB Keys", false, 0, 0},  // exactly the same
      {"keys", "keys", "USB Keys", false, 1, 1},  // letter case counts
      {"KEYS", "keys", "usb keys", false, 1, 1},
      {"Pads", "Pads", "Pad Box", false, 0, 0},   // missing, no create
      {"Pads", "Drums", "Drum Box", true, 1, 1},  // missing, created as new
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " -> " + c.newName + "/" + c.newDevice);
    const int before = listener.calls;
    EXPECT_EQ(manager->ModifyAlias(c.name, aliasMidiIn, c.newName, c.newDevice, c.create),
              c.result);
    EXPECT_EQ(listener.calls - before, c.notices);
  }
  EXPECT_EQ(alias("keys", aliasMidiIn)->DeviceName.Get(), "usb keys");
  EXPECT_EQ(alias("Drums", aliasMidiIn)->DeviceName.Get(), "Drum Box");
  // The last row creates the alias directly under its new name, so "Pads" never exists at any
  // point.
  EXPECT_FALSE(manager->Exists("Pads", aliasMidiIn));
}

// Removing sets the type to aliasNone and leaves the object at its index. Pointers and indices
// held elsewhere therefore stay usable, and whoever walks the whole list has to skip entries of
// type none.
TEST_F(AliasManagerTest, RemovedAliasesStayButNoLongerCount) {
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  manager->AddAlias("Pads", "Pad Box", aliasMidiIn);
  manager->AddAlias("Synth", "Synth", aliasMidiOut);
  const int32_t count = manager->GetCount();
  TMidiAlias* pads = alias("Pads", aliasMidiIn);
  listener.calls = 0;

  EXPECT_EQ(manager->RemoveAlias(manager->IndexOfByRef(pads)), 1);
  // IndexOfByRef still finds a removed alias, so this call passes a valid index. It returns 0
  // because the alias is already removed, and it sends no notice.
  EXPECT_EQ(manager->RemoveAlias(manager->IndexOfByRef(pads)), 0);
  EXPECT_EQ(manager->RemoveAlias(-1), 0);
  EXPECT_EQ(manager->RemoveAlias(count), 0);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(manager->GetCount(), count);
  EXPECT_EQ(pads->Type, aliasNone);
  EXPECT_EQ(pads->Name.Get(), "Pads");
  EXPECT_FALSE(manager->Exists("Pads", aliasMidiIn));
  EXPECT_EQ(manager->GetCountOfType(aliasMidiIn), 1);
  EXPECT_EQ(manager->GetCountOfValid(), count - 1);

  // A new alias of the removed name is a new object.
  TMidiAlias* again = manager->GetAliasByName("Pads", aliasMidiIn, true);
  // A removed entry is not revived. Code that still holds the old pointer keeps seeing the removed
  // alias and not the new one.
  EXPECT_NE(again, pads);

  listener.calls = 0;
  manager->RemoveAll();
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(manager->GetCountOfValid(), 0);
  // With nothing valid left, removing everything is no change, so the count stays at one notice.
  manager->RemoveAll();
  EXPECT_EQ(listener.calls, 1);
}

// Two entries match: Keys, and Lower through "usb keys" in another letter case. Upper names the
// same device but is an output, and Gone has lost its type through the removal. The order is that
// of the AddAlias calls.
TEST_F(AliasManagerTest, FillListsByTypeAndByDeviceInManagerOrder) {
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  manager->AddAlias("Synth", "Synth", aliasMidiOut);
  manager->AddAlias("Lower", "usb keys", aliasMidiIn);
  manager->AddAlias("Upper", "USB KEYS", aliasMidiOut);
  manager->AddAlias("Gone", "USB Keys", aliasMidiIn);
  manager->RemoveAlias(manager->IndexOf("Gone", aliasMidiIn));

  TMidiAliasList list;
  list.Add(alias("Synth", aliasMidiOut));  // cleared first
  manager->FillAliasListByDevice("Usb Keys", aliasMidiIn, list);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(list[0]->Name.Get(), "Keys");
  EXPECT_EQ(list[1]->Name.Get(), "Lower");

  manager->FillAliasListByType(aliasMidiOut, list);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(list[0]->Name.Get(), "Synth");
  EXPECT_EQ(list[1]->Name.Get(), "Upper");
}

TEST_F(AliasManagerTest, NamesWithLineBreaksOrNulAreRefusedAndChangeNothing) {
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  const int32_t count = manager->GetCount();
  listener.calls = 0;
  // The length is passed because the NUL would otherwise end the literal: without the 5 the string
  // would be "Ke", which is a legal name.
  const std::string nul("Ke\0ys", 5);
  // Aliases are stored as lines of text. Written out as it is, this name would read back as two
  // entries, Keys and a Name1 of value x.
  EXPECT_THROW(manager->GetAliasByName("Keys\nName1=x", aliasMidiIn, true), Exception);
  EXPECT_THROW(manager->GetAliasByName(nul, aliasMidiOut, true), Exception);
  EXPECT_THROW(manager->AddAlias("Pads", "Pad\rBox", aliasMidiIn), Exception);
  EXPECT_THROW(manager->AddAlias("Keys", "USB\nKeys", aliasMidiIn), Exception);
  EXPECT_THROW(manager->ModifyAlias("Keys", aliasMidiIn, "Keys\n", "USB Keys", false), Exception);
  EXPECT_THROW(manager->ModifyAlias("Keys", aliasMidiIn, "Keys", "USB\r\nKeys", false), Exception);
  // The alias Pads does not exist, so this takes the path that creates it, while the two calls
  // before it modify an existing one. Each path has to check its texts before it touches the list,
  // which the unchanged count, device and notice count confirm.
  EXPECT_THROW(manager->ModifyAlias("Pads", aliasMidiIn, "Pads\n", "", true), Exception);
  EXPECT_EQ(manager->GetCount(), count);
  EXPECT_EQ(alias("Keys", aliasMidiIn)->DeviceName.Get(), "USB Keys");
  EXPECT_EQ(listener.calls, 0);
}

// ---- Notices

TEST_F(AliasManagerTest, ChangesInsideAnUpdateBatchGiveOneNoticePerListener) {
  CountingAliasListener second;
  manager->AddAliasChangeListener(&second);
  // The second registration is dropped: this listener gets one notice per batch below, and a
  // single removal takes it out entirely.
  manager->AddAliasChangeListener(&second);  // present already
  // Batches nest. The first EndUpdate brings the depth from two to one and stays silent; the
  // second brings it to zero and sends one notice for the four changes made at both depths.
  manager->BeginUpdate();
  manager->BeginUpdate();
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  manager->ModifyAlias("Keys", aliasMidiIn, "Keys", "Other", false);
  manager->EndUpdate();
  manager->GetAliasByName("Pads", aliasMidiIn, true);
  manager->RemoveAlias(manager->IndexOf("Keys", aliasMidiIn));
  EXPECT_EQ(listener.calls, 0);
  manager->EndUpdate();
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(second.calls, 1);

  // A batch without changes sends nothing; an unmatched EndUpdate is ignored.
  manager->BeginUpdate();
  manager->EndUpdate();
  // If this extra call took the depth to -1, the next BeginUpdate would only bring it back to
  // zero, and the event fired inside that batch would go out at once instead of waiting for its
  // EndUpdate.
  manager->EndUpdate();
  EXPECT_EQ(listener.calls, 1);
  manager->BeginUpdate();
  manager->FireAliasChangeEvent();
  EXPECT_EQ(listener.calls, 1);
  manager->EndUpdate();
  EXPECT_EQ(listener.calls, 2);

  manager->RemoveAliasChangeListener(&second);
  manager->FireAliasChangeEvent();
  EXPECT_EQ(listener.calls, 3);
  // Two notices for this listener: one from the first batch and one from the batch with the fired
  // event. It was removed before the last event, which only the fixture's listener received.
  EXPECT_EQ(second.calls, 2);
}

TEST_F(AliasManagerTest, AListenerMayChangeAliasesFromItsNotice) {
  class Reentrant : public TMidiAliasChangeListener {
   public:
    void OnMidiAliasListChanged() override {
      // The counter goes up before the nested change, so the notice for Echo arrives as call 2 and
      // does not ask again. Making Keys gives the first call, making Echo the second. A manager
      // that held a non-recursive lock while it notifies would hang here.
      if (++calls == 1) {
        TMidiAliasManager::instance()->GetAliasByName("Echo", aliasMidiOut, true);
      }
    }
    int calls = 0;
  } reentrant;
  manager->AddAliasChangeListener(&reentrant);
  manager->GetAliasByName("Keys", aliasMidiIn, true);
  manager->RemoveAliasChangeListener(&reentrant);
  EXPECT_EQ(reentrant.calls, 2);
  EXPECT_TRUE(manager->Exists("Echo", aliasMidiOut));
}

// ---- Settings section "MIDI.alias"

TEST_F(AliasManagerTest, SavingKeepsDeviceAliasesOnlyForDevicesInUse) {
  MidiManager* midi = MidiManager::instance();
  const int keysSlot = midi->GetDevIndex("USB Keys", true, kMidiTypeCoreMidi, true);
  ASSERT_GE(keysSlot, 0);
  midi->Open(keysSlot, true, false);  // suspended: only marked pending
  ASSERT_TRUE(midi->GetDevDescriptor(keysSlot, true)->IsPending());
  midi->GetDevIndex("Drums", false, kMidiTypeCoreMidi, true);  // neither open nor pending

  // An alias named like its own device, ignoring letter case, is a device alias, and saving keeps
  // it only while the device's slot is open or pending. Keys and Modem have names of their own and
  // are kept regardless; USB Keys is kept for its pending slot; Synth and drums are left out, as
  // is the removed Gone.
  manager->AddAlias("Keys", "USB Keys", aliasMidiIn);
  manager->AddAlias("USB Keys", "USB Keys", aliasMidiIn);
  manager->AddAlias("Synth", "Synth", aliasMidiOut);  // no slot
  manager->AddAlias("drums", "Drums", aliasMidiOut);  // slot not in use
  manager->AddAlias("Gone", "Gone Box", aliasMidiOut);
  manager->RemoveAlias(manager->IndexOf("Gone", aliasMidiOut));
  manager->AddAlias("Modem", "Serial A", aliasSerialPort);

  // What an earlier, longer save left behind.
  TMemIniFile ini = iniFromLines({"[MIDI.alias]", "Name0=a", "Device0=1:a", "Name1=b",
                                  "Device1=1:b", "Name2=c", "Device2=1:c", "Name3=d", "Device3=1:d",
                                  "Name4=e", "Device4=1:e", "Name6=f", "Device6=1:f"});
  manager->saveToIniFile(ini);
  // Six aliases were added and three are written, numbered from 0 without gaps. The value is the
  // number of the type, a colon and the device: 1 for a MIDI input, 3 for a serial port.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Keys", "1:USB Keys"}, {"USB Keys", "1:USB Keys"}, {"Modem", "3:Serial A"}};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ini.ReadString("MIDI.alias", "Name" + std::to_string(n), "?"), expected[n].first);
    EXPECT_EQ(ini.ReadString("MIDI.alias", "Device" + std::to_string(n), "?"), expected[n].second);
  }
  // Entries 3 and 4 are leftovers beyond the three new ones and must go, or the next load would
  // bring them back. Number 5 is missing in the old section, so the clean-up ends there and Name6
  // survives.
  for (const char* key : {"Name3", "Device3", "Name4", "Device4"}) {
    EXPECT_FALSE(ini.ValueExists("MIDI.alias", key)) << key;
  }
  // Deletion stops at the first missing number.
  EXPECT_TRUE(ini.ValueExists("MIDI.alias", "Name6"));
}

TEST_F(AliasManagerTest, LoadingUpdatesExistingAliasesAndAppendsNewOnesSilently) {
  manager->AddAlias("Keys", "Old Keys", aliasMidiIn);
  TMidiAlias* keys = alias("Keys", aliasMidiIn);
  const int32_t count = manager->GetCount();
  listener.calls = 0;
  // Each entry tests one rule. A device value that cannot be read still gives an alias, of type
  // none and without a device; a name with an escaped line break is skipped and loading goes on
  // with the next entry; an empty name ends the load, so Never is not reached.
  const TMemIniFile ini = iniFromLines({
      "[MIDI.alias]",
      "Name0=keys",
      "Device0=1:New Keys",
      "Name1=Pads",
      "Device1=1:Pad Box",
      "Name2=Broken",
      "Device2=nonsense",
      "Name3=\"Bad\\nName\"",
      "Device3=1:X",
      "Name4=Synth",
      "Device4=2:Synth",
      "Name5=",
      "Device5=1:After",
      "Name6=Never",
      "Device6=1:Never",
  });
  manager->loadFromIniFile(ini);
  // One for the updated Keys, one at the end.
  EXPECT_EQ(listener.calls, 2);
  // The existing object is updated in place, so lists that already hold the pointer see the new
  // device.
  EXPECT_EQ(alias("Keys", aliasMidiIn), keys);
  EXPECT_EQ(keys->Name.Get(), "keys");  // letter case follows the file
  EXPECT_EQ(keys->DeviceName.Get(), "New Keys");
  EXPECT_EQ(alias("Pads", aliasMidiIn)->DeviceName.Get(), "Pad Box");
  EXPECT_EQ(alias("Broken", aliasNone)->DeviceName.Get(), "");
  EXPECT_EQ(alias("Synth", aliasMidiOut)->DeviceName.Get(), "Synth");
  // Three entries are new: Pads, Broken and Synth. The entry keys reused an alias, and the one
  // with the line break was dropped.
  EXPECT_EQ(manager->GetCount(), count + 3);
  EXPECT_FALSE(manager->Exists("Never", aliasMidiIn));
  EXPECT_FALSE(manager->Exists("Bad\nName", aliasMidiIn));

  // Loading the same again changes nothing but still sends its last notice.
  manager->loadFromIniFile(ini);
  EXPECT_EQ(listener.calls, 3);

  // Inside an update batch the whole load gives one notice.
  manager->BeginUpdate();
  // Outside a batch this load would give two notices, one for the changed Keys and one at its end.
  manager->loadFromIniFile(iniFromLines({"[MIDI.alias]", "Name0=Keys", "Device0=1:K"}));
  manager->EndUpdate();
  EXPECT_EQ(listener.calls, 4);
  // Still the same count after two more loads, which also shows that Broken, although of type
  // none, was found again and not appended a second time.
  EXPECT_EQ(manager->GetCount(), count + 3);
}

// The texts hold what an INI reader may treat specially: a leading space, quotes, a semicolon and
// an equals sign. Going through GetStrings and ParseStrings matters, because values kept in memory
// alone would not show a mistake in the quoting.
TEST_F(AliasManagerTest, SettingsRoundTripThroughTheFileText) {
  manager->AddAlias("Keys", "USB Keys (2)", aliasMidiIn);
  manager->AddAlias(" Lead", "\"Quoted\" Synth", aliasMidiOut);
  manager->AddAlias("Semi;colon", "a=b", aliasMidiOut);
  TMemIniFile saved;
  manager->saveToIniFile(saved);
  TStringList text;
  saved.GetStrings(text);
  TMemIniFile reread;
  reread.ParseStrings(text);
  EXPECT_EQ(reread.ReadString("MIDI.alias", "Name1", "?"), " Lead");
  EXPECT_EQ(reread.ReadString("MIDI.alias", "Device1", "?"), "2:\"Quoted\" Synth");
  EXPECT_EQ(reread.ReadString("MIDI.alias", "Name2", "?"), "Semi;colon");
  EXPECT_EQ(reread.ReadString("MIDI.alias", "Device2", "?"), "2:a=b");
  // Without this the final lookups would find the aliases added above and prove nothing about the
  // load.
  manager->RemoveAll();
  manager->loadFromIniFile(reread);
  EXPECT_EQ(alias(" Lead", aliasMidiOut)->DeviceName.Get(), "\"Quoted\" Synth");
  EXPECT_EQ(alias("Keys", aliasMidiIn)->DeviceName.Get(), "USB Keys (2)");
}

// ---- Device aliases and resolution to device slots

TEST_F(AliasManagerTest, DeviceListChangesGiveEverySlotAnAliasNamedLikeIt) {
  MidiManager* midi = MidiManager::instance();
  TMidiAlias* synth = manager->GetAliasByName("synth", aliasMidiOut, true);
  // Creating the alias marked it as used. Clearing the mark lets the check below show that the
  // device-list upkeep sets it again.
  synth->UsedInProject = 0;
  manager->AddAlias("Keys", "Somewhere", aliasMidiIn);
  midi->GetDevIndex("Synth", false, kMidiTypeCoreMidi, true);
  midi->GetDevIndex("Keys", true, kMidiTypeCoreMidi, true);
  midi->GetDevIndex("Bad\nPort", true, kMidiTypeCoreMidi, true);
  listener.calls = 0;

  manager->OnMidiDeviceListChanged();
  // The upkeep assigns devices to both synth and Keys, yet one notice goes out for the whole pass.
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(synth->DeviceName.Get(), "Synth");
  EXPECT_EQ(synth->Name.Get(), "synth");
  EXPECT_EQ(synth->UsedInProject, 1);
  // An alias named like a device is always assigned to it.
  EXPECT_EQ(alias("Keys", aliasMidiIn)->DeviceName.Get(), "Keys");
  EXPECT_FALSE(manager->Exists("Keys", aliasMidiOut));
  // A slot whose name cannot be stored is passed over, and the notice does not fail because of it.
  // Keys was a slot for input only, so it got no output alias either.
  EXPECT_FALSE(manager->Exists("Bad\nPort", aliasMidiIn));

  // Nothing left to do: no notice.
  manager->OnMidiDeviceListChanged();
  EXPECT_EQ(listener.calls, 1);

  // Upkeep off: device-list changes are ignored; on again: collected at once.
  manager->setMaintainDeviceAliases(false);
  EXPECT_FALSE(manager->isMaintainingDeviceAliases());
  midi->GetDevIndex("Pads", true, kMidiTypeCoreMidi, true);
  manager->OnMidiDeviceListChanged();
  EXPECT_FALSE(manager->Exists("Pads", aliasMidiIn));
  // Pads got its slot while the upkeep was off. Switching it on collects the present slots by
  // itself, without waiting for the next device-list notice.
  manager->setMaintainDeviceAliases(true);
  EXPECT_TRUE(manager->Exists("Pads", aliasMidiIn));
}

TEST_F(AliasManagerTest, TheMidiManagerResolvesAliasesToPresentDeviceSlots) {
  auto* factory = new midi_fakes::FakeFactory();  // the shutdown registry owns it
  factory->inputs = {{"USB Keys"}};
  // Two outputs share a name; the MIDI manager tells them apart by a suffix, so the second one is
  // reached as "Synth (2)".
  factory->outputs = {{"Synth"}, {"Synth"}};
  MidiManager* midi = MidiManager::instance();
  midi->AddFactory(factory, false);
  manager->AddAlias("Lower", "usb keys", aliasMidiIn);
  manager->AddAlias("Second", "Synth (2)", aliasMidiOut);
  manager->AddAlias("Nowhere", "Absent", aliasMidiOut);
  manager->AddAlias("Wrong way", "USB Keys", aliasMidiOut);
  // Leaving suspension refreshes the device list. The factory and the aliases are in place before
  // it, so this one step creates the slots, makes the device aliases and resolves the aliases
  // added above.
  midi->SetSuspended(false);

  const int keysSlot = midi->GetDevIndex("USB Keys", true);
  const int secondSlot = midi->GetDevIndex("Synth (2)", false);
  ASSERT_GE(keysSlot, 0);
  ASSERT_GE(secondSlot, 0);
  // The device aliases were made by the refresh's device-list notice.
  TMidiAlias* keys = alias("USB Keys", aliasMidiIn);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->UserID, keysSlot);
  EXPECT_EQ(keys->DeviceType, midi_fakes::kFakeType);
  EXPECT_EQ(alias("Lower", aliasMidiIn)->UserID, keysSlot);
  EXPECT_EQ(alias("Second", aliasMidiOut)->UserID, secondSlot);
  EXPECT_EQ(alias("Nowhere", aliasMidiOut)->UserID, -1);
  EXPECT_EQ(alias("Nowhere", aliasMidiOut)->DeviceType, 0u);
  // The direction counts: USB Keys exists, but only as an input, so an output alias for it stays
  // at -1.
  EXPECT_EQ(alias("Wrong way", aliasMidiOut)->UserID, -1);

  // Reassigning an alias re-resolves it.
  manager->ModifyAlias("Nowhere", aliasMidiOut, "Nowhere", "Synth", false);
  // Checked straight after the change, without waiting: the notice reaches the MIDI manager and
  // the alias is resolved again before ModifyAlias returns.
  EXPECT_EQ(alias("Nowhere", aliasMidiOut)->UserID, midi->GetDevIndex("Synth", false));

  // A vanished device leaves its aliases unresolved; its slot stays.
  factory->inputs.clear();
  // The caches are dropped before the refresh, so that it asks the factory again and notices the
  // missing input.
  midi->ClearFactoryCaches();
  midi->RefreshDevList(true, true);
  EXPECT_EQ(keys->UserID, -1);
  EXPECT_EQ(alias("Lower", aliasMidiIn)->UserID, -1);
  // Slot numbers do not shift when a device goes away, so a number kept elsewhere still means the
  // same device if it returns.
  EXPECT_EQ(midi->GetDevIndex("USB Keys", true), keysSlot);
}

// ---- Concurrent use

TEST_F(AliasManagerTest, AnAliasThatStaysResolvedIsNeverUnresolvedWhileAliasesAreResolvedAgain) {
  auto* factory = new midi_fakes::FakeFactory();  // the shutdown registry owns it
  factory->outputs = {{"Synth"}, {"Pads"}};
  MidiManager* midi = MidiManager::instance();
  midi->AddFactory(factory, false);
  manager->AddAlias("Lead", "Synth", aliasMidiOut);
  midi->SetSuspended(false);
  TMidiAlias* lead = alias("Lead", aliasMidiOut);
  ASSERT_NE(lead, nullptr);
  const int32_t slot = midi->GetDevIndex("Synth", false);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(lead->UserID, slot);

  // A send on another thread reads the alias meanwhile, as a translation in
  // the JACK cycle does; it must find the slot every time.
  std::atomic<bool> done{false};
  std::atomic<int> unresolved{0};
  // The thread reads the field without any lock, through a pointer that stays valid because the
  // manager keeps its alias objects.
  std::thread sender([&] {
    while (!done.load()) {
      if (lead->UserID.load() != slot) ++unresolved;
    }
  });
  // Each call resolves all aliases again. Resolving by first resetting UserID to -1 and then
  // searching would let the sender see the -1 in between, so the new slot has to be worked out
  // first and stored in one step.
  for (int i = 0; i < 2000; ++i) midi->OnMidiAliasListChanged();
  done.store(true);
  sender.join();
  EXPECT_EQ(unresolved.load(), 0);
  EXPECT_EQ(lead->UserID, slot);
}

TEST_F(AliasManagerTest, ReadersSurviveConcurrentEditsAndListenerChanges) {
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  // Shared is loaded as type 2, an output, so the load and the creator's own lookups work on the
  // same alias.
  const TMemIniFile settings = iniFromLines(
      {"[MIDI.alias]", "Name0=Loaded", "Device0=1:Dev", "Name1=Shared", "Device1=2:Dev"});

  std::thread editor([&] {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = "W" + std::to_string(i);
      const int32_t index = manager->AddAlias(name, "Dev", aliasMidiIn);
      manager->ModifyAlias(name, aliasMidiIn, name + "x", "Dev" + std::to_string(i % 3), false);
      // The index from AddAlias still fits although the other thread adds aliases meanwhile:
      // entries are appended and never moved or taken out.
      if (i % 2 == 0) manager->RemoveAlias(index);
    }
  });
  std::thread creator([&] {
    for (int i = 0; i < kRounds; ++i) {
      manager->GetAliasByName("Shared", aliasMidiOut, true);
      manager->GetAliasByName("C" + std::to_string(i), aliasMidiOut, true);
      if (i % 20 == 0) manager->loadFromIniFile(settings);
      if (i % 50 == 0) manager->ClearProjectUse();
    }
  });
  std::thread subscriber([&] {
    // Its count depends on timing and is not checked. It outlives the last notice of both writers,
    // since the loop runs until done is set, and that happens after they have been joined.
    CountingAliasListener transient;
    while (!done) {
      manager->AddAliasChangeListener(&transient);
      manager->RemoveAliasChangeListener(&transient);
    }
  });
  auto reader = [&] {
    TMidiAliasList list;
    size_t seen = 0;
    // The body runs at least once even if done is already set. The sum is then above zero in any
    // case, because an export without names still gives the eight characters of "MIDA0000".
    do {
      for (int32_t i = 0; i < manager->GetCount(); ++i) {
        TMidiAlias* a = manager->GetAlias(i);
        if (a == nullptr) continue;
        seen += a->Name.Get().size() + a->DeviceName.Get().size();
        seen += static_cast<size_t>(a->Type.load());
      }
      manager->FillAliasListByDevice("dev1", aliasMidiIn, list);
      seen += list.getCommaSeparatedString().size();
      seen += list.ExportToString(aliasMidiIn).size();
      TMemIniFile out;
      manager->saveToIniFile(out);
    } while (!done);
    EXPECT_GT(seen, 0u);
  };
  std::thread reader1(reader);
  std::thread reader2(reader);
  editor.join();
  creator.join();
  done = true;
  subscriber.join();
  reader1.join();
  reader2.join();

  // Of the 200 W aliases the 100 from even rounds are removed, which leaves 100, and Loaded makes
  // 101. Loaded counts once although the settings are loaded ten times; Shared and the C aliases
  // are outputs.
  EXPECT_EQ(manager->GetCountOfType(aliasMidiIn), kRounds / 2 + 1);  // W...x and Loaded
  EXPECT_TRUE(manager->Exists("Shared", aliasMidiOut));
}
