/*
 * Follows an event through a loop: Post queues it, ReceiveNextEvent takes it out, and Dispatch
 * offers it to the installed handlers. Quit cuts across that path by making one receive return
 * false. The tests send small integers as parameters and let handlers record the kinds they see,
 * so order and delivery can be compared as plain numbers. A test that reads what a second thread
 * wrote joins that thread first.
 */
#include "sys/EventLoop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "sys/testing/EventLoopControl.h"

namespace {

constexpr sys::FourCharCode kClass = sys::MakeFourCharCode("test");
constexpr sys::FourCharCode kOther = sys::MakeFourCharCode("othr");
constexpr sys::FourCharCode kValue = sys::MakeFourCharCode("valu");

// The number itself travels in the pointer and is never dereferenced, so no storage has to outlive
// the event.
void* AsParam(uintptr_t value) { return reinterpret_cast<void*>(value); }
uintptr_t ValueOf(const sys::Event& event) {
  void* value = nullptr;
  EXPECT_TRUE(event.GetParameter(kValue, &value));
  return reinterpret_cast<uintptr_t>(value);
}

// Records what it was given; handles the event when told to.
class RecordingHandler : public sys::EventHandler {
 public:
  explicit RecordingHandler(bool handles) : handles_(handles) {}
  // Records before it answers, so a handler that declines still shows that it was asked.
  bool HandleEvent(sys::EventLoop&, const sys::Event& event) override {
    kinds.push_back(event.GetKind());
    return handles_;
  }
  std::vector<uint32_t> kinds;

 private:
  bool handles_;
};

TEST(EventLoopTest, FourCharCodePutsTheFirstCharacterInTheHighestByte) {
  EXPECT_EQ(sys::MakeFourCharCode("yelo"), 0x79656C6Fu);
}

TEST(EventLoopTest, ParametersAreSetReplacedAndLimitedToFourNames) {
  sys::Event event(kClass, 1);
  // 99 is a marker: a failed lookup must leave the caller's variable as it was.
  void* value = AsParam(99);
  EXPECT_FALSE(event.GetParameter(kValue, &value));
  EXPECT_EQ(value, AsParam(99));

  EXPECT_TRUE(event.SetParameter(kValue, AsParam(1)));
  // Setting the same name again must not take a second place, or "par4" below would be the fifth
  // entry and be refused.
  EXPECT_TRUE(event.SetParameter(kValue, AsParam(2)));
  EXPECT_EQ(ValueOf(event), 2u);

  EXPECT_TRUE(event.SetParameter(sys::MakeFourCharCode("par2"), nullptr));
  EXPECT_TRUE(event.SetParameter(sys::MakeFourCharCode("par3"), nullptr));
  EXPECT_TRUE(event.SetParameter(sys::MakeFourCharCode("par4"), nullptr));
  EXPECT_FALSE(event.SetParameter(sys::MakeFourCharCode("par5"), nullptr));
  // A full event still takes a new value for a name it already holds.
  EXPECT_TRUE(event.SetParameter(kValue, AsParam(3)));
  EXPECT_EQ(ValueOf(event), 3u);
}

TEST(EventLoopTest, EventsPostedFromAnotherThreadArriveInPostingOrder) {
  sys::EventLoop loop;
  constexpr uintptr_t kCount = 200;
  std::thread poster([&loop] {
    for (uintptr_t i = 0; i < kCount; ++i) {
      sys::Event event(kClass, 2);
      event.SetParameter(kValue, AsParam(i));
      loop.Post(event);
    }
  });
  for (uintptr_t i = 0; i < kCount; ++i) {
    sys::Event event(0, 0);
    ASSERT_TRUE(loop.ReceiveNextEvent(&event));
    EXPECT_EQ(event.GetClass(), kClass);
    EXPECT_EQ(event.GetKind(), 2u);
    EXPECT_EQ(ValueOf(event), i);
  }
  poster.join();
}

TEST(EventLoopTest, QuitWakesAReceiveBlockedOnAnotherThread) {
  sys::EventLoop loop;
  // Starts as true, so that only a receive that returned false can pass the check at the end.
  bool received = true;
  std::thread receiver([&] {
    sys::Event event(0, 0);
    received = loop.ReceiveNextEvent(&event);
  });
  // Nothing ensures that the receiver is already waiting here. A Quit that comes first must be
  // kept for the receive that follows.
  loop.Quit();
  receiver.join();
  EXPECT_FALSE(received);
}

TEST(EventLoopTest, QuitComesBeforeQueuedEventsAndIsUsedUpByOneReceive) {
  sys::EventLoop loop;
  loop.Post(sys::Event(kClass, 7));
  loop.Quit();
  sys::Event event(0, 0);
  EXPECT_FALSE(loop.ReceiveNextEvent(&event));
  // The receive that Quit ended left the caller's event alone, and the queued event is still there
  // for the next one.
  EXPECT_EQ(event.GetKind(), 0u);
  ASSERT_TRUE(loop.ReceiveNextEvent(&event));
  EXPECT_EQ(event.GetKind(), 7u);
}

TEST(EventLoopTest, DispatchAsksMatchingHandlersNewestFirstUntilOneHandles) {
  sys::EventLoop loop;
  RecordingHandler older(true);
  RecordingHandler passing(false);
  RecordingHandler otherKinds(true);
  loop.InstallHandler(&older, kClass, {1, 2});
  loop.InstallHandler(&passing, kClass, {1});
  loop.InstallHandler(&otherKinds, kClass, {3});

  // Kind 1 reaches the newer handler first, which declines, and then the older one. Asked the
  // other way round, the older would handle it and the newer would record nothing.
  EXPECT_TRUE(loop.Dispatch(sys::Event(kClass, 1)));
  EXPECT_TRUE(loop.Dispatch(sys::Event(kClass, 2)));
  EXPECT_FALSE(loop.Dispatch(sys::Event(kOther, 1)));
  EXPECT_FALSE(loop.Dispatch(sys::Event(kClass, 4)));

  EXPECT_EQ(passing.kinds, (std::vector<uint32_t>{1}));
  EXPECT_EQ(older.kinds, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(otherKinds.kinds.empty());
}

TEST(EventLoopTest, ARemovedHandlerIsNoLongerAsked) {
  sys::EventLoop loop;
  RecordingHandler handler(true);
  const sys::EventHandlerRef ref = loop.InstallHandler(&handler, kClass, {1});
  EXPECT_NE(ref, 0u);
  loop.RemoveHandler(ref);
  // Removing the same reference twice must do no harm.
  loop.RemoveHandler(ref);
  EXPECT_FALSE(loop.Dispatch(sys::Event(kClass, 1)));
  EXPECT_TRUE(handler.kinds.empty());
}

// Runs on the loop's thread: kind 1 posts a kind 2 back to the loop, and
// kind 2 quits the loop from inside the handler.
class PostingHandler : public sys::EventHandler {
 public:
  // Both calls happen while Dispatch is still running this handler, so a loop that held a plain
  // mutex across the call would block itself here.
  bool HandleEvent(sys::EventLoop& loop, const sys::Event& event) override {
    kinds.push_back(event.GetKind());
    if (event.GetKind() == 1) loop.Post(sys::Event(kClass, 2));
    if (event.GetKind() == 2) loop.Quit();
    return true;
  }
  std::vector<uint32_t> kinds;
};

TEST(EventLoopTest, AHandlerMayPostToItsLoopAndQuitIt) {
  sys::EventLoop loop;
  PostingHandler handler;
  std::thread thread([&loop, &handler] {
    loop.InstallHandler(&handler, kClass, {1, 2});
    sys::Event event(0, 0);
    while (loop.ReceiveNextEvent(&event)) loop.Dispatch(event);
  });
  // This may run before the handler is installed; the event then waits in the queue, as the thread
  // receives only after installing. One post is enough: kind 1 posts kind 2, kind 2 quits, and the
  // next receive ends the thread.
  loop.Post(sys::Event(kClass, 1));
  thread.join();
  EXPECT_EQ(handler.kinds, (std::vector<uint32_t>{1, 2}));
}

TEST(EventLoopTest, EachThreadHasItsOwnCurrentLoopUntilItEnds) {
  // Taken before this test first asks for the current loop, which must add one. From 0 the count
  // goes to 1, to 2 inside the other thread, and back to 1 once that thread has ended.
  const int before = sys::testing::LiveEventLoopCount();
  sys::EventLoop* mine = &sys::EventLoop::Current();
  EXPECT_EQ(mine, &sys::EventLoop::Current());
  sys::EventLoop* theirs = nullptr;
  std::thread other([&theirs] {
    theirs = &sys::EventLoop::Current();
    EXPECT_GE(sys::testing::LiveEventLoopCount(), 2);
  });
  other.join();
  // Only the addresses are compared: the other loop ended with its thread and must not be used any
  // more.
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), before + 1);
}

}  // namespace
