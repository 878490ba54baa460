/*
 * Checks the in-process back end of the keyboard and mouse service, which records what is posted
 * and lets a test play the part of the system. Each test starts from a new back end, acts through
 * the public sys functions, and uses the sys::testing controls to inject events, force a failure
 * or read the state back. Injected events reach the listeners before the injecting call returns,
 * so most checks need no waiting. The last two tests bring in threads, to pin down when a monitor
 * may be destroyed and what a call may rely on while the back end is replaced.
 */
#include "sys/hid/HidService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sys/testing/HidServiceControl.h"
#include "tests/support/HidTestPrinting.h"

namespace {

using sys::EventTypeSpec;
using sys::MonitoredEvent;

constexpr EventTypeSpec kKeyTypes[] = {{sys::kEventClassKeyboard, sys::kEventRawKeyDown},
                                       {sys::kEventClassKeyboard, sys::kEventRawKeyUp}};
constexpr EventTypeSpec kMouseTypes[] = {{sys::kEventClassMouse, sys::kEventMouseDown}};

// Used both to inject an event and to state the expected one; the comparison covers the event as a
// whole, so both have to be built the same way.
MonitoredEvent keyDown(uint32_t keyCode) {
  MonitoredEvent event;
  event.eventClass = sys::kEventClassKeyboard;
  event.kind = sys::kEventRawKeyDown;
  event.keyCode = keyCode;
  return event;
}

MonitoredEvent mouseDown() {
  MonitoredEvent event;
  event.eventClass = sys::kEventClassMouse;
  event.kind = sys::kEventMouseDown;
  event.button = 1;
  return event;
}

// Needs no lock as long as the thread that injects is also the one that reads heard.
class Recorder : public sys::EventMonitorListener {
 public:
  void OnMonitoredEvent(const MonitoredEvent& event) override { heard.push_back(event); }
  std::vector<MonitoredEvent> heard;
};

class HidServiceTest : public ::testing::Test {
 protected:
  // A new back end drops the posts, pointer position, settings and monitors of an earlier test.
  // The checks on initial values and on complete lists depend on that.
  void SetUp() override { sys::testing::UseInProcessHidService(); }
};

TEST_F(HidServiceTest, PostsAreRecordedInOrderAndAFailedOneIsNot) {
  sys::HidEvent flags;
  flags.type = sys::kHidFlagsChanged;
  flags.eventFlags = 0x20002;
  flags.options = sys::kHidSetGlobalEventFlags;
  sys::HidEvent key;
  key.keyCode = 0x04;
  key.charCode = 'h';
  EXPECT_TRUE(sys::PostHidEvent(flags));
  EXPECT_TRUE(sys::PostHidEvent(key));
  // Arms one failure only, for the next post. That post returns false and leaves no trace in the
  // record, which is why key appears once below.
  sys::testing::FailNextHidPost();
  EXPECT_FALSE(sys::PostHidEvent(key));
  EXPECT_EQ(sys::testing::PostedHidEvents(), (std::vector<sys::HidEvent>{flags, key}));
  sys::testing::ClearPostedHidEvents();
  EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
}

TEST_F(HidServiceTest, PointerThresholdAndAccessibilityFollowTheControl) {
  // Starts away from the origin, so that the {0, 0} checked next can only have been written by the
  // call.
  sys::HidPoint where{1, 1};
  ASSERT_TRUE(sys::GetMouseLocation(&where));
  EXPECT_EQ(where, (sys::HidPoint{0, 0}));
  sys::testing::SetPointerLocation({100, 200});
  ASSERT_TRUE(sys::GetMouseLocation(&where));
  EXPECT_EQ(where, (sys::HidPoint{100, 200}));
  // Negative coordinates are kept as given and not clamped to zero.
  EXPECT_TRUE(sys::SetMouseLocation({-5, 7}));
  ASSERT_TRUE(sys::GetMouseLocation(&where));
  EXPECT_EQ(where, (sys::HidPoint{-5, 7}));

  int32_t ticks = 0;
  ASSERT_TRUE(sys::GetKeyRepeatThreshold(&ticks));
  EXPECT_EQ(ticks, 30);
  // A negative threshold stands for one that cannot be read. The call then fails and must leave
  // the caller's variable alone, which the 99 makes visible.
  sys::testing::SetKeyRepeatThreshold(-1);
  ticks = 99;
  EXPECT_FALSE(sys::GetKeyRepeatThreshold(&ticks));
  EXPECT_EQ(ticks, 99);

  EXPECT_TRUE(sys::IsAccessibilityEnabled());
  sys::testing::SetAccessibilityEnabled(false);
  EXPECT_FALSE(sys::IsAccessibilityEnabled());

  EXPECT_EQ(sys::GetWindowTitle(7), "");
  sys::testing::SetWindowTitle(7, "Notes");
  EXPECT_EQ(sys::GetWindowTitle(7), "Notes");
}

TEST_F(HidServiceTest, AMonitorHearsOnlyTheTypesItListsNow) {
  Recorder recorder;
  const sys::EventMonitorRef monitor = sys::InstallEventMonitor(&recorder, kKeyTypes, 2);
  ASSERT_NE(monitor, 0u);
  // The result tells whether a monitor wanted the event: true for a listed type, false when nobody
  // listens for it.
  EXPECT_TRUE(sys::testing::InjectMonitoredEvent(keyDown(0x00)));
  EXPECT_FALSE(sys::testing::InjectMonitoredEvent(mouseDown()));

  ASSERT_TRUE(sys::AddEventMonitorTypes(monitor, kMouseTypes, 1));
  EXPECT_TRUE(sys::testing::InjectMonitoredEvent(mouseDown()));
  EXPECT_EQ(
      sys::testing::InstalledEventMonitors(),
      (std::vector<std::vector<EventTypeSpec>>{{kKeyTypes[0], kKeyTypes[1], kMouseTypes[0]}}));

  // Takes away the key types only; the monitor stays installed with its mouse type until it is
  // removed below.
  ASSERT_TRUE(sys::RemoveEventMonitorTypes(monitor, kKeyTypes, 2));
  EXPECT_FALSE(sys::testing::InjectMonitoredEvent(keyDown(0x01)));
  EXPECT_EQ(recorder.heard, (std::vector<MonitoredEvent>{keyDown(0x00), mouseDown()}));

  sys::RemoveEventMonitor(monitor);
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  EXPECT_FALSE(sys::testing::InjectMonitoredEvent(mouseDown()));
  // A removed reference is dead: adding types to it fails and does not bring the monitor back.
  EXPECT_FALSE(sys::AddEventMonitorTypes(monitor, kKeyTypes, 2));
  sys::RemoveEventMonitor(monitor);  // unknown now: ignored
}

TEST_F(HidServiceTest, MonitorsHearEachEventInInstallOrder) {
  std::vector<int> order;
  struct Tagged : sys::EventMonitorListener {
    Tagged(std::vector<int>& order, int tag) : order(order), tag(tag) {}
    void OnMonitoredEvent(const MonitoredEvent&) override { order.push_back(tag); }
    std::vector<int>& order;
    int tag;
  } first(order, 1), second(order, 2);
  ASSERT_NE(sys::InstallEventMonitor(&first, kKeyTypes, 2), 0u);
  ASSERT_NE(sys::InstallEventMonitor(&second, kKeyTypes, 2), 0u);
  sys::testing::InjectMonitoredEvent(keyDown(0x00));
  sys::testing::InjectMonitoredEvent(keyDown(0x01));
  // Each event goes to all monitors before the next one starts; delivery monitor by monitor would
  // give 1, 1, 2, 2.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(HidServiceTest, ARefusedStartInstallsNothingAndTheNextOneWorks) {
  Recorder recorder;
  sys::testing::FailNextEventMonitorStart();
  EXPECT_EQ(sys::InstallEventMonitor(&recorder, kKeyTypes, 2), 0u);
  EXPECT_TRUE(sys::testing::InstalledEventMonitors().empty());
  const sys::EventMonitorRef monitor = sys::InstallEventMonitor(&recorder, kKeyTypes, 2);
  ASSERT_NE(monitor, 0u);
  // A refused widening keeps the types the monitor had.
  sys::testing::FailNextEventMonitorStart();
  // The armed failure also hits a change of types, not just an installation.
  EXPECT_FALSE(sys::AddEventMonitorTypes(monitor, kMouseTypes, 1));
  EXPECT_EQ(sys::testing::InstalledEventMonitors(),
            (std::vector<std::vector<EventTypeSpec>>{{kKeyTypes[0], kKeyTypes[1]}}));
  EXPECT_TRUE(sys::testing::InjectMonitoredEvent(keyDown(0x00)));
}

// Once RemoveEventMonitor returns, the caller may destroy the listener, so it has to wait for a
// call already running. The listener stays in its call until the remover has started, lingers to
// give a removal that does not wait time to finish, and then notes whether it did.
TEST_F(HidServiceTest, RemovingAMonitorWaitsForTheCallInProgress) {
  std::atomic<bool> inside{false};
  std::atomic<bool> removing{false};
  std::atomic<bool> removed{false};
  std::atomic<bool> removedBeforeTheCallEnded{false};
  struct Blocking : sys::EventMonitorListener {
    std::atomic<bool>& inside;
    std::atomic<bool>& removing;
    std::atomic<bool>& removed;
    std::atomic<bool>& removedEarly;
    Blocking(std::atomic<bool>& i, std::atomic<bool>& r, std::atomic<bool>& d, std::atomic<bool>& e)
        : inside(i), removing(r), removed(d), removedEarly(e) {}
    void OnMonitoredEvent(const MonitoredEvent&) override {
      inside = true;
      while (!removing) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) std::this_thread::yield();
      removedEarly = removed.load();
    }
  } listener(inside, removing, removed, removedBeforeTheCallEnded);
  const sys::EventMonitorRef monitor = sys::InstallEventMonitor(&listener, kKeyTypes, 2);
  ASSERT_NE(monitor, 0u);
  std::thread injector([] { sys::testing::InjectMonitoredEvent(keyDown(0x00)); });
  while (!inside) std::this_thread::yield();
  std::thread remover([&] {
    // Set before the removal, not after it: the listener waits for this flag while the removal
    // waits for the listener, so the other order would hang both.
    removing = true;
    sys::RemoveEventMonitor(monitor);
    removed = true;
  });
  remover.join();
  injector.join();
  EXPECT_FALSE(removedBeforeTheCallEnded);
  EXPECT_FALSE(sys::testing::InjectMonitoredEvent(keyDown(0x00)));
}

TEST_F(HidServiceTest, ReplacingTheBackEndLeavesTheOldOneIntactForCallsStillInIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::atomic<int> failedPosts{0};
  std::thread caller([&] {
    Recorder recorder;
    sys::HidEvent key;
    key.keyCode = 0x04;
    sys::HidPoint where;
    while (!stop) {
      // Only posts are counted as failures. The back end can change between any two of these
      // calls, so a monitor may be installed in one and looked for in the next, and the other
      // results prove nothing.
      if (!sys::PostHidEvent(key)) ++failedPosts;
      sys::GetMouseLocation(&where);
      const sys::EventMonitorRef monitor = sys::InstallEventMonitor(&recorder, kKeyTypes, 2);
      sys::testing::InjectMonitoredEvent(keyDown(0x00));
      sys::RemoveEventMonitor(monitor);
      // Counted by the calling thread, so the main thread keeps replacing the back end until 5000
      // full rounds have run against it.
      ++rounds;
    }
  });
  while (rounds < 5000) sys::testing::UseInProcessHidService();
  stop = true;
  caller.join();
  EXPECT_EQ(failedPosts.load(), 0);
}

}  // namespace
