// The MIDI manager's core: the singleton, the slots and their lookups, the
// device-list refresh with its reconciliation, re-entrancy and concurrency of
// the refresh lock, suspension, opening and closing.
#include "midi/MidiManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "midi/MidiDeviceDescriptor.h"
#include "tests/support/MidiManagerFakes.h"

using namespace mm_fakes;

namespace {

// The count is asked before any descriptor because that lookup may first read the device list
// again, which can add slots.
std::vector<std::string> namesOf(MidiManager* manager, bool isInput) {
  std::vector<std::string> names;
  for (int i = 0; i < manager->GetDevCount(isInput); ++i) {
    names.push_back(manager->GetDevDescriptor(i, isInput)->GetName());
  }
  return names;
}

}  // namespace

TEST(MidiManagerSingleton, StartsSuspendedInitedAndRegisteredThroughTheRouter) {
  TMidiRouter::instance();
  // This is asked before instance() is called, since that call would create the manager and hide
  // whether the router had done so.
  ASSERT_TRUE(MidiManager::IsInstanceAllocated());
  MidiManager* manager = MidiManager::instance();
  EXPECT_TRUE(manager->IsInited());
  EXPECT_TRUE(manager->IsSuspended());
  EXPECT_EQ(manager, MidiManager::instance());
  YeloSystem::shutdown();
}

// Once the manager has been shut down, instance() throws for good. The tests that call shutdown()
// therefore each need a process in which no earlier test has done so.
TEST(MidiManagerSingleton, CannotBeCreatedAgainAfterShutdown) {
  MidiManager::instance();
  YeloSystem::shutdown();
  EXPECT_FALSE(MidiManager::IsInstanceAllocated());
  try {
    MidiManager::instance();
    FAIL() << "instance() after shutdown must throw";
  } catch (const Exception& e) {
    EXPECT_STREQ("Cannot re-instanciate MidiManager!", e.what());
  }
}

// The log shows what each callback may rely on. The instance is already registered when the
// created callback runs, and instance() can be called from the inited callback.
TEST(MidiManagerSingleton, RunsTheInitializersInOrderAndDeletesThem) {
  struct Recorder : MidiManagerInitializer {
    explicit Recorder(std::vector<std::string>& log) : log(log) {}
    ~Recorder() override { log.push_back("deleted"); }
    void OnMidiManagerCreated() override {
      log.push_back(std::string("created ") + (MidiManager::IsInstanceAllocated() ? "1" : "0"));
    }
    void OnMidiManagerInited() override {
      log.push_back(std::string("inited ") + (MidiManager::instance()->IsInited() ? "1" : "0"));
    }
    void OnMidiManagerToBeDeleted() override { log.push_back("to be deleted"); }
    // The log is held by reference because it has to outlive the recorder, whose destructor writes
    // the last entry.
    std::vector<std::string>& log;
  };
  std::vector<std::string> log;
  auto* recorder = new Recorder(log);
  MidiManager::AddInitializer(recorder);
  // Adding the same initializer twice must count once. Otherwise each callback would be logged
  // twice and the object deleted twice.
  MidiManager::AddInitializer(recorder);
  MidiManager::instance();
  YeloSystem::shutdown();
  EXPECT_EQ((std::vector<std::string>{"created 1", "inited 1", "to be deleted", "deleted"}), log);
}

TEST_F(ManagerTest, ALookupOnAFreshResumedManagerRunsAForcedRefreshButNotWhileSuspended) {
  factory->SetDevices(true, {{"Keys"}});
  Resume();
  ASSERT_EQ(1, manager->GetDevCount(true));

  auto* second = new FakeFactory(MidiTypeCode("TST2"));
  second->SetDevices(true, {{"Pads"}});
  manager->AddFactory(second, false);  // clears the list-read flag
  // The count query inside namesOf finds the list marked as unread and refreshes first, so Pads
  // appears without an explicit refresh.
  EXPECT_EQ((std::vector<std::string>{"Keys", "Pads"}), namesOf(manager, true));

  manager->SetSuspended(true);
  auto* third = new FakeFactory(MidiTypeCode("TST3"));
  third->SetDevices(true, {{"Drums"}});
  manager->AddFactory(third, false);
  // While suspended, the lookup answers from the slots already known. The third factory's query
  // counter staying at 0 shows that Drums was not merely filtered out but never asked for.
  EXPECT_EQ(2, manager->GetDevCount(true));
  EXPECT_EQ(0, third->countQueries.load());
}

TEST_F(ManagerTest, AForcedRefreshAlwaysReportsAChangeAndTellsTheListListeners) {
  CountingListListener listener;
  manager->AddDevListChangeListener(&listener);
  factory->SetDevices(false, {{"Synth"}});
  Resume();
  const int afterResume = listener.calls.load();
  EXPECT_EQ(1, afterResume);

  // Nothing has changed since resuming, so an unforced refresh returns 0 and stays silent. The
  // forced one below returns 1 for the same unchanged list.
  EXPECT_EQ(0, Refresh(false));
  EXPECT_EQ(afterResume, listener.calls.load());
  EXPECT_EQ(1, Refresh(true));
  EXPECT_EQ(afterResume + 1, listener.calls.load());
  // The listener is a local, so it has to be taken off before it goes out of scope.
  manager->RemoveDevListChangeListener(&listener);
}

TEST_F(ManagerTest, AnUnpluggedDeviceKeepsItsSlotIsClosedAndPendingAndReopensWhenBack) {
  factory->SetDevices(true, {{"Keys"}, {"Pads"}});
  Resume();
  manager->Open(1, true, false);
  ASSERT_TRUE(In(1)->IsOpen());
  // The events of the first opening are dropped, so the checks below see only what the refresh
  // caused.
  control.Clear();

  factory->RemoveDevice(true, "Pads");
  EXPECT_EQ(1, Refresh());
  // The slot stays although its device is gone, so indexes held elsewhere keep their meaning.
  EXPECT_EQ(2, manager->GetDevCount(true));
  EXPECT_FALSE(In(1)->Exists());
  EXPECT_FALSE(In(1)->IsOpen());
  // Pending records that the slot was open when its device went. This is what lets the later
  // refresh reopen it without another call to Open.
  EXPECT_TRUE(In(1)->IsPending());
  EXPECT_TRUE(control.Has("message in 1 Closed MIDI IN: Pads"));

  control.Clear();
  factory->AddDevice(true, {"Pads"});
  EXPECT_EQ(1, Refresh());
  EXPECT_EQ(2, manager->GetDevCount(true));
  EXPECT_EQ(1, manager->GetDevIndex("pads", true));
  EXPECT_TRUE(In(1)->Exists());
  EXPECT_TRUE(In(1)->IsOpen());
  EXPECT_FALSE(In(1)->IsPending());
  EXPECT_TRUE(control.Has("message in 1 Opened MIDI IN: Pads"));
}

TEST_F(ManagerTest, DevicesWithOneNameAreNumberedAndANameLookupFindsTheLastSlot) {
  factory->SetDevices(true, {{"Keys"}, {"Keys"}});
  Resume();
  EXPECT_EQ((std::vector<std::string>{"Keys", "Keys (2)"}), namesOf(manager, true));
  EXPECT_EQ(1, manager->GetDevIndex("KEYS (2)", true));
  // A second slot named Keys, of another type, made later.
  const int made = manager->GetDevIndex("Keys", true, kMidiTypeVirtual, true);
  // With the last argument true, a name and type without a slot get a new one at the end: slots 0
  // and 1 are taken, so this is 2.
  EXPECT_EQ(2, made);
  // Without a type, slots 0 and 2 both match and the last one wins. Giving the type, as in the
  // next lookup, leads back to slot 0.
  EXPECT_EQ(2, manager->GetDevIndex("keys", true));
  EXPECT_EQ(0, manager->GetDevIndex("Keys", true, kFakeType, false));
  EXPECT_EQ(-1, manager->GetDevIndex("Nothing", true, kFakeType, false));
  // An empty name never makes a slot, even when creation is asked for. The count of 3 below
  // confirms that neither this lookup nor the one before it added any.
  EXPECT_EQ(-1, manager->GetDevIndex("", true, kFakeType, true));
  EXPECT_EQ(3, manager->GetDevCount(true));
}

TEST_F(ManagerTest, InterfaceNameLookupsFindTheLastSlotOfThatDirectionIgnoringCase) {
  // The third value of a device is its interface name. Pads and Drums share one that differs only
  // in case, so a lookup for it finds slot 2 and not slot 1.
  factory->SetDevices(true, {{"Keys", "", "usb-1"}, {"Pads", "", "hub-2"}, {"Drums", "", "HUB-2"}});
  factory->SetDevices(false, {{"Synth", "", "usb-1"}});
  Resume();
  const struct {
    const char* name;
    bool isInput;
    int index;
  } cases[] = {
      {"usb-1", true, 0},  {"hub-2", true, 2},   {"Hub-2", true, 2},
      {"usb-1", false, 0}, {"hub-2", false, -1}, {"usb", true, -1},
  };
  // Two of the cases must find nothing: "hub-2" exists among the inputs only, and "usb" is just
  // the beginning of a name, while the whole name has to match.
  for (const auto& c : cases) {
    EXPECT_EQ(c.index, manager->GetDevIndexByInterfaceName(c.name, c.isInput))
        << c.name << (c.isInput ? " in" : " out");
  }

  // A factory added without a refresh is read by the lookup first.
  auto* second = new FakeFactory(MidiTypeCode("TST2"));
  second->SetDevices(true, {{"Bass", "", "midi-9"}});
  manager->AddFactory(second, false);
  EXPECT_EQ(3, manager->GetDevIndexByInterfaceName("MIDI-9", true));
}

TEST_F(ManagerTest, SlotsAreFoundByIndexOrNameAndKnowTheirIndex) {
  factory->SetDevices(true, {{"Keys"}, {"Pads"}});
  Resume();
  MidiManagerDev* slot = nullptr;
  EXPECT_TRUE(manager->GetDevDescriptor(1, true, slot));
  EXPECT_EQ(In(1), slot);
  EXPECT_EQ(1, slot->GetIndex());
  EXPECT_FALSE(manager->GetDevDescriptor(2, true, slot));
  // A failed lookup sets the slot pointer to null, so the slot found before cannot be used by
  // mistake.
  EXPECT_EQ(nullptr, slot);
  EXPECT_EQ(In(1), manager->GetDevDescriptor("PADS", true));
  EXPECT_EQ(nullptr, manager->GetDevDescriptor("Pads", false));
  EXPECT_EQ(nullptr, manager->GetDevDescriptor("Nothing", true));

  // A slot made by name gets its device object when one is asked for.
  const int ghost = manager->GetDevIndex("Ghost", true, kFakeType, true);
  ASSERT_EQ(2, ghost);
  // GetDev() comes first because it is the call that makes the object. Both calls after it must
  // hand out this same object and not another one.
  TMidiDeviceBase* device = In(ghost)->GetDev();
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(device, In(ghost)->GetDevice());
  EXPECT_EQ(device, In(ghost)->GetDev());
  EXPECT_EQ(2, In(ghost)->GetIndex());
}

TEST_F(ManagerTest, OpenedDevicesAreCountedOverBothDirectionsWhileTheyArePresent) {
  EXPECT_EQ(0, manager->GetNumberOfOpenedDevices());
  OpenDevices({{"Keys"}, {"Pads"}}, {{"Synth"}, {"Drums"}});
  EXPECT_EQ(4, manager->GetNumberOfOpenedDevices());
  // The count falls from 4 to 3 by closing, and below to 2 by unplugging Drums, which leaves its
  // slot pending.
  manager->Close(1, true, false, false);
  EXPECT_EQ(3, manager->GetNumberOfOpenedDevices());
  // Unplugged: closed and pending, no longer counted.
  factory->RemoveDevice(false, "Drums");
  EXPECT_EQ(1, Refresh());
  EXPECT_TRUE(Out(1)->IsPending());
  EXPECT_EQ(2, manager->GetNumberOfOpenedDevices());
  // A slot made by name for a device that is not there is not counted.
  const int ghost = manager->GetDevIndex("Ghost", false, kFakeType, true);
  manager->Open(ghost, false, false);
  EXPECT_EQ(2, manager->GetNumberOfOpenedDevices());
}

// The offers of the two types are matched to the slots by name. Synth's slot has no virtual port
// any more, so the service's Synth takes it and changes its type. Pads' slot has its own port, so
// the service's Pads gets a new slot, number 2.
TEST_F(ManagerTest, ASlotOfAnotherTypeTakesOverTheDeviceOnlyWhileItsOwnIsAbsent) {
  // The program's order: virtual ports first, then the MIDI service.
  auto* virtualPorts = new FakeFactory(kMidiTypeVirtual);
  auto* service = new FakeFactory(kMidiTypeCoreMidi);
  manager->AddFactory(virtualPorts, false);
  manager->AddFactory(service, false);
  // Slots from the settings, of the virtual-port type: Synth's port is
  // gone, Pads' port is present.
  ASSERT_EQ(0, manager->GetDevIndex("Synth", false, kMidiTypeVirtual, true));
  ASSERT_EQ(1, manager->GetDevIndex("Pads", false, kMidiTypeVirtual, true));
  virtualPorts->SetDevices(false, {{"Pads"}});
  service->SetDevices(false, {{"Synth"}, {"Pads"}});
  Resume();
  EXPECT_EQ((std::vector<std::string>{"Synth", "Pads", "Pads"}), namesOf(manager, false));
  EXPECT_EQ(kMidiTypeCoreMidi, Out(0)->GetType());
  EXPECT_EQ(kMidiTypeVirtual, Out(1)->GetType());
  EXPECT_EQ(kMidiTypeCoreMidi, Out(2)->GetType());
  EXPECT_TRUE(Out(0)->Exists());
  EXPECT_TRUE(Out(1)->Exists());
  EXPECT_TRUE(Out(2)->Exists());
}

TEST_F(ManagerTest, TheLibrarysOwnVirtualPortsAppearOnlyAsVirtualPortSlots) {
  auto* service = new FakeFactory(kMidiTypeCoreMidi);
  auto* virtualPorts = new FakeFactory(kMidiTypeVirtual);
  manager->AddFactory(virtualPorts, false);
  manager->AddFactory(service, false);
  // A port's input device reads the destination other programs send to
  // ("To Port"); its output device writes the source they read ("From Port").
  virtualPorts->SetDevices(true, {{"Port Virtual In", "", "", "To Port"}});
  virtualPorts->SetDevices(false, {{"Port Virtual Out", "", "", "From Port"}});
  // The service lists the port's endpoints across: its destination among the
  // outputs, its source among the inputs, named with the manufacturer suffix.
  service->SetDevices(false, {{"To Port (Yelo)"}, {"Synth"}});
  service->SetDevices(true, {{"From Port (Yelo)"}, {"Keys"}});
  Resume();
  // The comparison goes across the directions: the input's "To Port" removes "To Port (Yelo)" from
  // the outputs, and the output's "From Port" removes its twin from the inputs.
  EXPECT_EQ((std::vector<std::string>{"Port Virtual In", "Keys"}), namesOf(manager, true));
  EXPECT_EQ((std::vector<std::string>{"Port Virtual Out", "Synth"}), namesOf(manager, false));
}

TEST(MidiManagerNames, TheManufacturerSuffixIsRemovedOnceAndListsCompareExactly) {
  EXPECT_EQ("To Port", RemoveManufacturerName("To Port (Yelo)"));
  // Only the last suffix goes, so a name that itself ends in the suffix keeps its own part.
  EXPECT_EQ("A (Yelo)", RemoveManufacturerName("A (Yelo) (Yelo)"));
  EXPECT_EQ("Keys (Maker)", RemoveManufacturerName("Keys (Maker)"));
  TStringList names;
  names.Add("To Port");
  EXPECT_TRUE(IsInListOfVirtualPorts("To Port (Yelo)", names));
  EXPECT_TRUE(IsInListOfVirtualPorts("To Port", names));
  // Case counts here, unlike in the slot lookups by name.
  EXPECT_FALSE(IsInListOfVirtualPorts("to port (Yelo)", names));
  // The prefix is a number and a dash in front of the name; a number at the end belongs to the
  // name and stays.
  EXPECT_EQ("Keys", RemoveVistaPrefix(" 2- Keys"));
  EXPECT_EQ("Keys 2", RemoveVistaPrefix("Keys 2"));
}

// Names are numbered by list order, so a device's name can change when another one goes. The
// device object has to follow the hardware it has open and not the name, or an open input would
// end up under the wrong identity.
TEST_F(ManagerTest, ADeviceObjectFollowsItsDeviceToTheSlotOfItsNewName) {
  factory->SetDevices(true, {{"Keys", "S1", "I1"}, {"Keys", "S2", "I2"}});
  Resume();
  ASSERT_EQ((std::vector<std::string>{"Keys", "Keys (2)"}), namesOf(manager, true));
  manager->Open(0, true, false);
  manager->Open(1, true, false);
  // The object's address is kept to prove below that it was moved and not made again.
  TMidiDeviceBase* second = In(1)->GetDevice();

  // The first one goes: the second is now the only "Keys".
  factory->SetDevices(true, {{"Keys", "S2", "I2"}});
  Refresh();
  // S2 is now named "Keys", which is slot 0, so its object moves from slot 1 to slot 0 and stays
  // open.
  EXPECT_EQ(second, In(0)->GetDevice());
  EXPECT_TRUE(In(0)->IsOpen());
  EXPECT_EQ("S2", In(0)->GetDescriptor()->GetSerialId());
  // The object keeps its manager index itself, so the move has to update it from 1 to 0.
  EXPECT_EQ(0, second->GetManagerIndex());
  EXPECT_EQ(nullptr, In(1)->GetDevice());
  EXPECT_FALSE(In(1)->Exists());
  // The slot left behind loses the serial as well. Otherwise both slots would claim to be S2.
  EXPECT_EQ("", In(1)->GetDescriptor()->GetSerialId());

  // The first comes back: it is numbered (2) and finds the old second slot.
  factory->SetDevices(true, {{"Keys", "S2", "I2"}, {"Keys", "S1", "I1"}});
  Refresh();
  EXPECT_EQ(2, manager->GetDevCount(true));
  // S2 is listed first now and keeps the plain name, so it stays in slot 0 while S1 becomes "Keys
  // (2)" in slot 1.
  EXPECT_TRUE(In(1)->Exists());
  EXPECT_EQ("S1", In(1)->GetDescriptor()->GetSerialId());
  EXPECT_EQ(second, In(0)->GetDevice());
}

TEST_F(ManagerTest, ARefreshAskedForOnTheRefreshingThreadRepeatsThePass) {
  factory->SetDevices(true, {{"Keys"}});
  manager->GetDevIndex("Keys", true, kFakeType, true);
  // The pending mark makes the resuming refresh open the slot, and this in turn calls the listener
  // in the middle of the pass.
  manager->Open(0, true, false);  // suspended: pending
  struct Reentrant : MidiManagerDeviceControlListener {
    MidiManager* manager = nullptr;
    int result = -1;
    void OnAfterOpenMidiDevice(int, int) override { result = manager->RefreshDevList(true, true); }
  } reentrant;
  reentrant.manager = manager;
  manager->AddDeviceControlListener(&reentrant);
  const int before = factory->countQueries.load();
  Resume();  // the sweep opens the slot, whose listener asks again
  // The nested call returns 0 at once instead of waiting for a lock its own thread holds. The
  // initial -1 would show that the listener was never called.
  EXPECT_EQ(0, reentrant.result);
  // Two passes, each asking the count of both directions.
  EXPECT_EQ(before + 4, factory->countQueries.load());
  // The slot is already open in the second pass, so the listener does not ask again and the
  // repetition ends.
  EXPECT_TRUE(In(0)->IsOpen());
  manager->RemoveDeviceControlListener(&reentrant);
}

TEST_F(ManagerTest, ListListenersAreToldAfterTheLockIsLeftAndARequestThenIsNotLost) {
  factory->SetDevices(true, {{"Keys"}});
  struct FromAnotherThread : TMidiDeviceListListener {
    MidiManager* manager = nullptr;
    std::atomic<int> result{-1};
    std::atomic<bool> finished{false};
    bool asked = false;
    void OnMidiDeviceListChanged() override {
      // The refresh started below tells this listener too. Without the flag, each notification
      // would start yet another refresh.
      if (asked) return;
      asked = true;
      // Would block for good if the refresh lock were still held here.
      auto other =
          std::async(std::launch::async, [this] { return manager->RefreshDevList(true, false); });
      // The wait is limited so that a lock still held shows up as a failed expectation below, and
      // the result is fetched only once it is there.
      finished = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
      if (finished) result = other.get();
    }
  } listener;
  listener.manager = manager;
  manager->AddDevListChangeListener(&listener);
  Resume();
  EXPECT_TRUE(listener.finished.load());
  // A forced refresh of its own, not a request swallowed by the one ending.
  EXPECT_EQ(1, listener.result.load());
  manager->RemoveDevListChangeListener(&listener);
}

TEST_F(ManagerTest, ARefreshFromAnotherThreadWaitsForTheRunningOneAndThenRuns) {
  factory->SetDevices(true, {{"Keys"}});
  Resume();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> gate{true};
  factory->onCountQuery = [&](bool) {
    // The exchange lets only the first count query block. The other queries of both refreshes pass
    // straight through.
    if (gate.exchange(false)) {
      entered.set_value();
      released.wait();
    }
  };
  auto first = std::async(std::launch::async, [&] { return manager->RefreshDevList(true, false); });
  // The second refresh may start only when the first is known to be inside its pass; otherwise it
  // could get the lock first.
  entered.get_future().wait();
  auto second =
      std::async(std::launch::async, [&] { return manager->RefreshDevList(true, false); });
  EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(100)));
  // The count is taken while the first refresh stands in its first query, which is already
  // included. One more query from it and two from the second refresh make 3.
  const int before = factory->countQueries.load();
  release.set_value();
  EXPECT_EQ(1, first.get());
  EXPECT_EQ(1, second.get());
  // The first pass's two queries minus the one it was in, then the second's.
  EXPECT_EQ(before + 1 + 2, factory->countQueries.load());
  // The hook refers to locals of this test, so it is taken off before they go.
  factory->onCountQuery = nullptr;
}

TEST_F(ManagerTest, AFactoryFailureLeavesTheRefreshUsable) {
  factory->SetDevices(true, {{"Keys"}});
  Resume();
  factory->onCountQuery = [](bool) { throw Exception("system list unavailable"); };
  EXPECT_THROW(manager->RefreshDevList(true, false), Exception);
  factory->onCountQuery = nullptr;
  // A pass still marked as running would turn this call into a nested request, which returns 0.
  // The 1 shows that the exception released the refresh lock.
  EXPECT_EQ(1, manager->RefreshDevList(true, false));
}

TEST_F(ManagerTest, WhileSuspendedOpeningOnlyMarksPendingAndResumingOpens) {
  factory->SetDevices(true, {{"Keys"}});
  // The slot is made by name, since no refresh has read the factory's list yet.
  ASSERT_EQ(0, manager->GetDevIndex("Keys", true, kFakeType, true));
  manager->Open(0, true, false);
  EXPECT_TRUE(In(0)->IsPending());
  // No event at all means that opening was not even attempted, not that it failed.
  EXPECT_TRUE(control.Events().empty());

  Resume();
  EXPECT_TRUE(In(0)->IsOpen());
  EXPECT_FALSE(In(0)->IsPending());
  EXPECT_TRUE(InDevice(0)->IsStarted());
  EXPECT_EQ((std::vector<std::string>{"before open in 0", "message in 0 Opened MIDI IN: Keys",
                                      "after open in 0"}),
            control.Events());

  // Suspending closes nothing; a close without force is ignored meanwhile.
  manager->SetSuspended(true);
  EXPECT_TRUE(In(0)->IsOpen());
  // The last argument forces the close. Without it, an open device stays open while the manager is
  // suspended; the forced call below does close it.
  manager->Close(0, true, false, false);
  EXPECT_TRUE(In(0)->IsOpen());
  manager->Close(0, true, false, true);
  EXPECT_FALSE(In(0)->IsOpen());
}

TEST_F(ManagerTest, ClosingASlotThatIsNotOpenOnlyClearsPending) {
  ASSERT_EQ(0, manager->GetDevIndex("Synth", false, kFakeType, true));
  manager->Open(0, false, false);
  ASSERT_TRUE(Out(0)->IsPending());
  // The manager is still suspended here, yet the unforced close takes the pending mark away. The
  // slot will then not be opened on resuming.
  manager->Close(0, false, false, false);
  EXPECT_FALSE(Out(0)->IsPending());
  EXPECT_TRUE(control.Events().empty());
}

TEST_F(ManagerTest, ClosingAnOutputTellsTheListenersInOrder) {
  factory->SetDevices(false, {{"Synth"}});
  Resume();
  manager->Open(0, false, true);
  // The events of opening are dropped, so the list below holds those of closing alone.
  control.Clear();
  manager->Close(0, false, true, false);
  EXPECT_EQ((std::vector<std::string>{"before close out 0", "message out 0 Closed MIDI OUT: Synth",
                                      "after close out 0"}),
            control.Events());
}

TEST_F(ManagerTest, BadIndexesAreReportedOrThrown) {
  Resume();
  // The third argument chooses how a failure is told: false reports it to the control listeners,
  // true throws it.
  manager->Open(5, true, false);
  manager->Close(7, false, false, false);
  // The reported index is -1 because no slot belongs to the error; the bad number appears only in
  // the text.
  EXPECT_EQ(
      (std::vector<std::string>{"error in -1 Internal error: illegal MIDI In device ID: 5",
                                "error out -1 Internal error: illegal MIDI Out device ID: 7"}),
      control.Events());
  try {
    manager->Open(5, false, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ("MIDI OUT: Internal error: illegal MIDI Out device ID: 5", e.what());
  }
  EXPECT_THROW(manager->GetMidiInputByIndex(3), Exception);
}

TEST_F(ManagerTest, AFailingOpenKeepsItsTextAsLastErrorAndReportsOrThrows) {
  factory->failInputDevices = true;
  factory->outputsWithoutHandle = true;
  factory->SetDevices(true, {{"Keys"}});
  factory->SetDevices(false, {{"Synth"}});
  Resume();
  control.Clear();
  manager->Open(0, true, false);
  // The text stays with the slot after the event has been sent, so it can still be asked for
  // later.
  EXPECT_EQ("input refused", In(0)->GetLastError());
  EXPECT_FALSE(In(0)->IsOpen());
  EXPECT_TRUE(control.Has("error in 0 input refused"));

  try {
    manager->Open(0, false, true);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ("MIDI OUT: MIDI OUT device \"Synth\" could not be opened.", e.what());
  }
  // The thrown error carries the direction in front, and the slot keeps it in that form. The event
  // reported below has the bare text.
  EXPECT_EQ("MIDI OUT: MIDI OUT device \"Synth\" could not be opened.", Out(0)->GetLastError());
  manager->Open(0, false, false);
  EXPECT_TRUE(control.Has("error out 0 MIDI OUT device \"Synth\" could not be opened."));
}

TEST_F(ManagerTest, AliasesAndThruListsAreResolvedToTheSlots) {
  factory->SetDevices(true, {{"Keys"}});
  factory->SetDevices(false, {{"Synth"}, {"Drums"}});
  Resume();
  TMidiAliasManager* aliases = TMidiAliasManager::instance();
  aliases->ModifyAlias("Player", aliasMidiIn, "Player", "Keys", true);
  // The device name is matched without regard to case, so "drums" resolves to Drums in output slot
  // 1.
  aliases->ModifyAlias("Sound", aliasMidiOut, "Sound", "drums", true);
  aliases->ModifyAlias("Gone", aliasMidiOut, "Gone", "Nowhere", true);
  TMidiAlias* player = aliases->GetAliasByName("Player", aliasMidiIn, false);
  TMidiAlias* sound = aliases->GetAliasByName("Sound", aliasMidiOut, false);
  TMidiAlias* gone = aliases->GetAliasByName("Gone", aliasMidiOut, false);
  EXPECT_EQ(0, player->UserID.load());
  EXPECT_EQ(kFakeType, player->DeviceType.load());
  EXPECT_EQ(1, sound->UserID.load());
  // An alias whose device has no slot stays usable as an object but has index -1 and type 0.
  EXPECT_EQ(-1, gone->UserID.load());
  EXPECT_EQ(0u, gone->DeviceType.load());
  // The link goes both ways: the alias knows its slot, and the slot lists the aliases that point
  // to it.
  EXPECT_TRUE(Out(1)->GetAliasList().ContainsMidiManagerDevIndex(1));

  TMidiRouter::instance()->AddRoute(player, sound);
  // The thru list can be replaced by other threads, so it is read under a guard. The reference
  // taken from it may be used only as long as the guard lives.
  YRcuDomain::ReadGuard guard(manager->GetReadDomain());
  const TMidiAliasList& thru = In(0)->GetThruList(guard);
  ASSERT_EQ(1, thru.getCount());
  EXPECT_EQ(sound, thru[0]);
}
