// Device-change detection: notices of the MIDI service restart a 600 ms
// one-shot timer whose tick refreshes the device list with fresh factory
// caches; without notifications a poll runs instead.
#include "midi/MidiDevChangeNotifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "base/AutoDelete.h"
#include "midi/MidiManager.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/WaitUntil.h"

using namespace mm_fakes;
using sys::testing::AddDevice;
using sys::testing::AddedDevice;
using sys::testing::SimulatedDevice;

namespace {

// Builds a device with one entity and one endpoint, all under the same name. The manager lists it
// as one input, so tests tell devices apart by this name.
SimulatedDevice keyboardNamed(const std::string& name) {
  SimulatedDevice device;
  device.name = name;
  device.entities.push_back({name, 0, {{name, 0}}, {}});
  return device;
}

// The program's set-up with the MIDI service's own factory; the notifier
// listens once its client exists.
class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TMidiRouter::instance();
    manager = MidiManager::instance();
    manager->AddDevListChangeListener(&listener);
  }
  // The listener is a member of the fixture, so it is taken off while the manager still exists;
  // shutdown comes after, and the manager pointer is not used again.
  void TearDown() override {
    manager->RemoveDevListChangeListener(&listener);
    YeloSystem::shutdown();
  }
  // The notifier may not exist yet when a test begins, hence the null check on each try. The
  // result is false when the wait runs out, so callers assert it before they rely on notices.
  bool WaitUntilListening() {
    return waitUntil([this] {
      auto notifier = manager->GetNotifier();
      return notifier != nullptr && notifier->IsListening();
    });
  }

  MidiManager* manager = nullptr;
  CountingListListener listener;
};

}  // namespace

TEST_F(NotifierTest, TenNoticesInARowLeadToOneRefreshAfterTheDelay) {
  ASSERT_TRUE(WaitUntilListening());
  EXPECT_TRUE(manager->isDetectingMIDIDeviceChanges());
  manager->SetSuspended(false);
  // Read after resuming, so that listener calls made by the resume itself are not taken for the
  // refresh under test.
  const int afterResume = listener.calls.load();
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(0u, AddDevice(keyboardNamed("Keys " + std::to_string(i))).device);
  }
  const auto lastNotice = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return listener.calls.load() > afterResume; }));
  const auto refreshed = std::chrono::steady_clock::now();
  // Every notice restarts the 600 ms timer, so the refresh is due about 600 ms after the tenth.
  // The limit is 550 because the last notice may have started the timer shortly before lastNotice
  // was read.
  EXPECT_GE(refreshed - lastNotice, std::chrono::milliseconds(550));
  EXPECT_EQ(10, manager->GetExistingDevCount(true));
  // Nothing else is due: no second refresh follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // One timer per notice would have raised the count by up to ten.
  EXPECT_EQ(afterResume + 1, listener.calls.load());
}

TEST_F(NotifierTest, ADeviceThatGoesAndComesBackWithinTheCacheTimeIsSeenEachTime) {
  ASSERT_TRUE(WaitUntilListening());
  AddedDevice keys = AddDevice(keyboardNamed("Keys"));
  ASSERT_NE(0u, keys.device);
  manager->SetSuspended(false);
  // The index is kept for the whole test: a device that goes leaves its slot in the list with
  // Exists() false, and on its return it takes the same slot again.
  const int index = manager->GetDevIndex("Keys", true);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(manager->GetDevDescriptor(index, true)->Exists());

  ASSERT_EQ(sys::kMidiOk, sys::testing::RemoveDevice(keys.device));
  // Each change is awaited before the next one is made. Otherwise the removal and the return could
  // fall into one refresh and the absence would not be seen.
  EXPECT_TRUE(waitUntil([&] { return !manager->GetDevDescriptor(index, true)->Exists(); }));
  ASSERT_NE(0u, AddDevice(keyboardNamed("Keys")).device);
  EXPECT_TRUE(waitUntil([&] { return manager->GetDevDescriptor(index, true)->Exists(); }));
  EXPECT_EQ(index, manager->GetDevIndex("Keys", true));
}

TEST_F(NotifierTest, ANoticeDuringTheDelayedRefreshLeadsToAnotherRefresh) {
  ASSERT_TRUE(WaitUntilListening());
  auto* factory = new FakeFactory(MidiTypeCode("TEST"));
  manager->AddFactory(factory, false);
  manager->SetSuspended(false);
  // Static: the hook stays installed while later refreshes may still run.
  static std::atomic<bool> armed{false};
  // The exchange makes the hook work once: the first input query while armed runs the body, and
  // queries of later refreshes return at once. Output queries return before they touch the flag.
  factory->onCountQuery = [factory](bool input) {
    // Inside the timer's refresh, after its outputs were read: an output
    // appears and the service tells of a change.
    if (!input || !armed.exchange(false)) return;
    factory->AddDevice(false, {"Late"});
    AddDevice(keyboardNamed("Pads"));
    // Holds the running refresh for 300 ms, so that the notice for Pads can come in while it is
    // still at work.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  // Armed only after the resume, so that a refresh done by resuming does not use up the hook.
  armed = true;
  ASSERT_NE(0u, AddDevice(keyboardNamed("Keys")).device);
  EXPECT_TRUE(waitUntil([] { return !armed.load(); }));
  // Late appeared after this refresh had read the outputs, so only a further refresh can list it.
  // If a notice coming in during a refresh were lost, this wait would run out.
  EXPECT_TRUE(waitUntil([&] {
    const int index = manager->GetDevIndex("Late", false);
    return index >= 0 && manager->GetDevDescriptor(index, false)->Exists();
  }));
}

TEST_F(NotifierTest, NoticesRefreshNothingWhileSuspendedOrAfterDetectionStopped) {
  ASSERT_TRUE(WaitUntilListening());
  ASSERT_NE(0u, AddDevice(keyboardNamed("Keys")).device);
  // Twice the 600 ms delay: a timer started by the notice would have fired by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(0, listener.calls.load());

  manager->SetSuspended(false);
  const int afterResume = listener.calls.load();
  // Detection is stopped after the resume, so the unchanged count below is owed to the stop and
  // not to a suspended manager.
  manager->StopDetectingMIDIDeviceChanges();
  EXPECT_FALSE(manager->isDetectingMIDIDeviceChanges());
  ASSERT_NE(0u, AddDevice(keyboardNamed("Pads")).device);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(afterResume, listener.calls.load());
}

namespace {

// A notice with the id alone, as the MIDI service makes those of its server.
sys::MIDINotification serverNotice(int32_t id) {
  return {id, 0, sys::MidiObjectType::kNone, 0, sys::MidiObjectType::kNone};
}

}  // namespace

TEST_F(NotifierTest, TheServersLossIsToldAsAnErrorAndItsReturnAsAMessage) {
  RecordingControlListener control;
  manager->AddDeviceControlListener(&control);
  for (const int32_t id :
       {sys::kMidiNoticeServerGone, sys::kMidiNoticeServerBack, sys::kMidiNoticeSetupChanged}) {
    // Calls the notifier's callback directly, without the service. Three notices give three
    // events: the loss is told twice, as an error and as a message with the same text, the return
    // once, and the set-up change not at all.
    MIDIDevChangeNotifier::Callback(serverNotice(id), manager);
  }
  const std::string gone =
      sys::MIDIGetServerNoticeReport(serverNotice(sys::kMidiNoticeServerGone)).text;
  const std::string back =
      sys::MIDIGetServerNoticeReport(serverNotice(sys::kMidiNoticeServerBack)).text;
  // The expected texts come from the report function itself, so the wording is free to change.
  // They must not be empty, or the comparison below would prove little.
  ASSERT_NE(gone, "");
  ASSERT_NE(back, "");
  EXPECT_EQ(control.Events(),
            (std::vector<std::string>{"error out -1 " + gone, "message out -1 " + gone,
                                      "message out -1 " + back}));
  EXPECT_EQ(sys::MIDIGetServerNoticeReport(serverNotice(sys::kMidiNoticeObjectAdded)).text, "");
  manager->RemoveDeviceControlListener(&control);
}

namespace {

// Holds the message-queue thread in the creation notice of the first window
// until let go, as a busy machine may hold it: the windows made meanwhile
// hear of their creation only then.
class HeldMessageQueue : public TWndMessageListener {
 public:
  // The window is made last, since members are initialised in the order they are declared. The
  // creation notice may come on the queue thread at once, and released_ must be ready for it to
  // wait on.
  HeldMessageQueue() : window_(AllocateHwnd(this, "Held")) {}
  // Releases first, so that the queue thread is no longer stuck in the creation notice when the
  // window is destroyed.
  ~HeldMessageQueue() override {
    Release();
    DestroyHwnd(window_);
  }
  void OnMessageQueueCreated(void*) override { released_.wait(); }
  void OnWindowMessage(void*, uint32_t, uint32_t, uint32_t, int&) override {}
  void Release() {
    // Setting a promise twice throws, and Release runs both from the test and from the destructor;
    // call_once lets only the first call through.
    std::call_once(once_, [this] { release_.set_value(); });
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_{release_.get_future()};
  std::once_flag once_;
  void* window_;
};

}  // namespace

TEST(MidiManagerNotifier, ADeviceAddedBeforeTheNotifierListensIsListedOnceItDoes) {
  // Made before the router and the manager, because the thread is held by the first window; the
  // notifier's window then has to wait behind it.
  HeldMessageQueue queue;
  TMidiRouter::instance();
  MidiManager* manager = MidiManager::instance();
  manager->SetSuspended(false);
  ASSERT_NE(0u, AddDevice(keyboardNamed("Keys")).device);
  ASSERT_FALSE(manager->GetNotifier()->IsListening());
  // The resume came before Keys was added and nobody was listening for its notice, so the list
  // cannot know it yet.
  EXPECT_EQ(0, manager->GetExistingDevCount(true));

  queue.Release();
  // No new notice is sent after the release. The notifier has to catch up by itself with what
  // changed before it listened.
  EXPECT_TRUE(waitUntil([&] { return manager->GetExistingDevCount(true) == 1; }));
  YeloSystem::shutdown();
}

TEST(MidiManagerNotifier, FallsBackToPollingWhenNoNotificationClientCanBeMade) {
  // Has to be set up before the manager is created, since the failure must meet the notifier's own
  // attempt to make its client.
  sys::testing::FailNextCall(sys::testing::MidiOperation::kClientCreate, sys::kMidiServerStart);
  TMidiRouter::instance();
  MidiManager* manager = MidiManager::instance();
  EXPECT_TRUE(waitUntil([&] {
    auto notifier = manager->GetNotifier();
    return notifier != nullptr && notifier->IsPolling();
  }));
  EXPECT_FALSE(manager->GetNotifier()->IsListening());
  YeloSystem::shutdown();
}
