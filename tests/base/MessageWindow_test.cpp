/*
 * Checks message windows: listeners registered with AllocateHwnd, posted to with YMsgQueue_Post
 * and served in posting order by one queue thread that lives from the first window to the last. A
 * handle is the address of its listener. The windows of a test write to one shared Log from the
 * delivering thread, and the test thread waits for a number of entries or a marker before it reads
 * them, since posting does not wait for delivery. DestroyHwnd from another thread returns only
 * after a running call to that window has ended.
 */
#include "base/MessageWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/DebugOutput.h"
#include "base/YThread.h"
#include "sys/EventLoop.h"
#include "sys/testing/EventLoopControl.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// Only a failing test waits this long, so the limit can be generous enough for a slow machine.
constexpr auto kGenerous = 10s;

// What every window of a test told, in the order it happened.
struct Entry {
  const void* window;
  uint32_t message;  // kCreated for OnMessageQueueCreated
  uint32_t param1;
  uint32_t param2;
  YThreadID thread;
};

// This value is taken as a message number, so tests must not post it as one; as a parameter it is
// harmless.
constexpr uint32_t kCreated = 0xFFFFFFFFu;

class Log {
 public:
  void Add(const Entry& entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(entry);
    }
    // Notifying after the lock is released spares the woken thread from waiting for the mutex
    // again.
    changed_.notify_all();
  }
  // Entries that are already there count, and more than asked for is also enough. False means the
  // time ran out.
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGenerous, [&] { return entries_.size() >= count; });
  }
  // Returns a copy, so the caller can walk through it without the lock while the queue thread adds
  // more.
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

// Logs every call; onMessage runs inside OnWindowMessage after logging.
class Window : public TWndMessageListener {
 public:
  explicit Window(Log& log) : log_(log) {}

  // Tests assign this before AllocateHwnd, because from then on the queue thread reads it without
  // a lock.
  std::function<void(Window&, uint32_t message)> onMessage;

  void OnMessageQueueCreated(void* window) override {
    log_.Add({window, kCreated, 0, 0, YThread::getCurrentThreadID()});
  }
  void OnWindowMessage(void* window, uint32_t message, uint32_t param1, uint32_t param2,
                       int& result) override {
    EXPECT_EQ(result, 0);
    // Logging first keeps the entry visible to the test even when onMessage blocks or throws.
    log_.Add({window, message, param1, param2, YThread::getCurrentThreadID()});
    if (onMessage) onMessage(*this, message);
  }

 private:
  // Only a reference is held, so the tests declare the Log before its windows and it is destroyed
  // after them.
  Log& log_;
};

// Waits for the posted marker to come back, so that everything posted
// before it has been handled.
void drain(void* window, Log& log, uint32_t marker) {
  // The marker must be a number not yet logged for this window, or an old entry would end the wait
  // too early.
  ASSERT_EQ(YMsgQueue_Post(window, marker, 0, 0), 1);
  ASSERT_TRUE(waitUntil([&] {
    for (const Entry& e : log.Entries())
      if (e.window == window && e.message == marker) return true;
    return false;
  }));
}

TEST(MessageWindowTest, CreationComesOnTheQueueThreadBeforeLaterMessagesInOrder) {
  Log log;
  Window window(log);
  void* handle = AllocateHwnd(&window, "MIDIDevChangeMsgQueue");
  ASSERT_EQ(handle, static_cast<void*>(&window));
  EXPECT_EQ(YMsgQueue_Post(handle, 10, 1, 2), 1);
  EXPECT_EQ(YMsgQueue_Post(handle, 11, 0xFFFFFFFFu, 4), 1);
  // Three entries are the creation notice plus the two posted messages.
  ASSERT_TRUE(log.WaitForCount(3));
  const std::vector<Entry> e = log.Entries();
  EXPECT_EQ(e[0].message, kCreated);
  EXPECT_EQ(e[0].window, handle);
  EXPECT_EQ(e[1].message, 10u);
  EXPECT_EQ(e[1].param1, 1u);
  EXPECT_EQ(e[1].param2, 2u);
  EXPECT_EQ(e[2].message, 11u);
  EXPECT_EQ(e[2].param1, 0xFFFFFFFFu);
  EXPECT_EQ(e[2].param2, 4u);
  EXPECT_NE(e[0].thread, YThread::getCurrentThreadID());
  EXPECT_EQ(e[1].thread, e[0].thread);
  EXPECT_EQ(e[2].thread, e[0].thread);
  DestroyHwnd(handle);
}

TEST(MessageWindowTest, AWindowAllocatedInsideAListenerCallIsToldOnlyAfterThatCall) {
  Log log;
  Window first(log);
  Window second(log);
  void* secondHandle = nullptr;
  first.onMessage = [&](Window&, uint32_t message) {
    if (message != 1) return;
    secondHandle = AllocateHwnd(&second);
    // This entry is logged by hand once AllocateHwnd has returned. If the second window were told
    // from within AllocateHwnd, its creation entry would come before this one.
    log.Add({&first, 2, 0, 0, YThread::getCurrentThreadID()});
  };
  void* firstHandle = AllocateHwnd(&first);
  ASSERT_NE(firstHandle, nullptr);
  ASSERT_EQ(YMsgQueue_Post(firstHandle, 1, 0, 0), 1);
  ASSERT_TRUE(log.WaitForCount(4));
  const std::vector<Entry> e = log.Entries();
  EXPECT_EQ(e[1].window, &first);
  EXPECT_EQ(e[1].message, 1u);
  EXPECT_EQ(e[2].window, &first);
  EXPECT_EQ(e[2].message, 2u);  // AllocateHwnd had returned
  EXPECT_EQ(e[3].window, &second);
  EXPECT_EQ(e[3].message, kCreated);
  // The queue thread wrote this variable before it logged the entries waited for above, so the
  // Log's mutex makes the value visible here.
  EXPECT_EQ(secondHandle, static_cast<void*>(&second));
  DestroyHwnd(firstHandle);
  DestroyHwnd(secondHandle);
}

TEST(MessageWindowTest, MessagesToSeveralWindowsArriveInPostingOrder) {
  Log log;
  Window a(log);
  Window b(log);
  void* ha = AllocateHwnd(&a);
  void* hb = AllocateHwnd(&b);
  constexpr uint32_t kCount = 200;
  // The loop index doubles as the message number: 0 goes to a, 1 and 2 to b, 3 to a again. Both
  // windows exist before the first post, so the two creation entries come first and message i is
  // found at i + 2.
  for (uint32_t i = 0; i < kCount; ++i) ASSERT_EQ(YMsgQueue_Post(i % 3 == 0 ? ha : hb, i, i, 0), 1);
  ASSERT_TRUE(log.WaitForCount(kCount + 2));
  const std::vector<Entry> e = log.Entries();
  EXPECT_EQ(e[0].message, kCreated);
  EXPECT_EQ(e[1].message, kCreated);
  for (uint32_t i = 0; i < kCount; ++i) {
    EXPECT_EQ(e[i + 2].message, i);
    EXPECT_EQ(e[i + 2].window, i % 3 == 0 ? ha : hb);
  }
  DestroyHwnd(ha);
  DestroyHwnd(hb);
}

TEST(MessageWindowTest, TheThreadLivesFromTheFirstWindowToTheLast) {
  Log log;
  Window a(log);
  Window b(log);
  Window c(log);
  // The count covers the whole process, so the test needs earlier windows to be gone.
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
  void* ha = AllocateHwnd(&a);
  void* hb = AllocateHwnd(&b);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 1);

  DestroyHwnd(ha);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 1);
  // The marker comes back, so the thread is not merely alive but still serves the remaining
  // window.
  drain(hb, log, 5);

  // The last window ends the thread before DestroyHwnd returns.
  DestroyHwnd(hb);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
  EXPECT_EQ(YMsgQueue_Post(hb, 6, 0, 0), 0);

  void* hc = AllocateHwnd(&c);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 1);
  drain(hc, log, 7);
  DestroyHwnd(hc);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
}

// The test holds the gate while the blocker's call waits for it on the queue thread, so a message
// posted meanwhile must stay in the queue.
TEST(MessageWindowTest, MessagesQueuedForADestroyedWindowAreDropped) {
  Log log;
  Window gone(log);
  Window blocker(log);
  std::mutex gate;
  std::unique_lock<std::mutex> closed(gate);
  std::atomic<bool> blocking{false};
  blocker.onMessage = [&](Window&, uint32_t message) {
    if (message != 1) return;
    // The flag is set before the lock is tried, so the test knows that the queue thread is
    // occupied.
    blocking = true;
    std::lock_guard<std::mutex> wait(gate);
  };
  void* hGone = AllocateHwnd(&gone);
  void* hBlocker = AllocateHwnd(&blocker);
  ASSERT_EQ(YMsgQueue_Post(hBlocker, 1, 0, 0), 1);
  ASSERT_TRUE(waitUntil([&] { return blocking.load(); }));
  // Queued behind the blocked call, then the window goes.
  ASSERT_EQ(YMsgQueue_Post(hGone, 2, 0, 0), 1);
  // This must return although the blocker's call is still running: the gate opens only afterwards,
  // so waiting for calls to other windows would be a deadlock.
  DestroyHwnd(hGone);
  EXPECT_EQ(YMsgQueue_Post(hGone, 3, 0, 0), 0);
  closed.unlock();
  // The marker was queued behind message 2, so once it arrives the dropped message has had its
  // turn.
  drain(hBlocker, log, 4);
  for (const Entry& e : log.Entries()) {
    if (e.window == hGone) {
      EXPECT_EQ(e.message, kCreated);
    }
  }
  DestroyHwnd(hBlocker);
}

TEST(MessageWindowTest, DestroyingTheLastWindowFromItsOwnCallEndsTheThread) {
  Log log;
  Window window(log);
  window.onMessage = [](Window& self, uint32_t message) {
    if (message == 1) {
      // The thread cannot wait for the end of the call it is itself running, so here DestroyHwnd
      // has to return at once.
      DestroyHwnd(&self);
      // Still inside the call: posting now finds no window.
      EXPECT_EQ(YMsgQueue_Post(&self, 2, 0, 0), 0);
    }
  };
  void* handle = AllocateHwnd(&window);
  ASSERT_EQ(YMsgQueue_Post(handle, 1, 0, 0), 1);
  // The thread ends some time after the call returns, so the count is polled and not checked once.
  EXPECT_TRUE(waitUntil([] { return sys::testing::LiveEventLoopCount() == 0; }));
  EXPECT_EQ(YMsgQueue_Post(handle, 3, 0, 0), 0);

  // A new window gets a new thread.
  Window next(log);
  void* nextHandle = AllocateHwnd(&next);
  ASSERT_NE(nextHandle, nullptr);
  drain(nextHandle, log, 4);
  DestroyHwnd(nextHandle);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
  for (const Entry& e : log.Entries()) {
    if (e.window == handle) {
      EXPECT_NE(e.message, 2u);
    }
  }
}

TEST(MessageWindowTest, DestroyHwndFromAnotherThreadWaitsForTheCallInProgress) {
  Log log;
  Window busy(log);
  Window other(log);
  std::atomic<bool> inCall{false};
  std::atomic<bool> callDone{false};
  busy.onMessage = [&](Window&, uint32_t message) {
    if (message != 1) return;
    inCall = true;
    // The pause keeps the call running while DestroyHwnd is entered; callDone can be true
    // afterwards only if it waited for the end.
    std::this_thread::sleep_for(300ms);
    callDone = true;
  };
  void* hBusy = AllocateHwnd(&busy);
  void* hOther = AllocateHwnd(&other);  // keeps the thread running
  ASSERT_EQ(YMsgQueue_Post(hBusy, 1, 0, 0), 1);
  ASSERT_TRUE(waitUntil([&] { return inCall.load(); }));
  DestroyHwnd(hBusy);
  EXPECT_TRUE(callDone.load());
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 1);
  DestroyHwnd(hOther);
}

TEST(MessageWindowTest, PostingWhileTheLastWindowIsDestroyedIsSafe) {
  for (int round = 0; round < 20; ++round) {
    Log log;
    Window window(log);
    // The listener posts to itself too, from the queue thread.
    window.onMessage = [](Window& self, uint32_t message) {
      // The chain stops at 3, so each posted 1 leads to at most two further messages.
      if (message < 3) YMsgQueue_Post(&self, message + 1, 0, 0);
    };
    void* handle = AllocateHwnd(&window);
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> stop{false};
    std::thread poster([&] {
      while (!stop.load()) YMsgQueue_Post(handle, 1, 0, 0);
    });
    // Four entries show that messages are flowing before the window is destroyed.
    ASSERT_TRUE(log.WaitForCount(4));
    DestroyHwnd(handle);
    EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
    // The poster is still running here. The listener object outlives it, because the join comes
    // before the end of the round.
    EXPECT_EQ(YMsgQueue_Post(handle, 1, 0, 0), 0);
    stop = true;
    poster.join();
  }
}

TEST(MessageWindowTest, BadHandlesAreRefusedOrIgnored) {
  Log log;
  Window window(log);
  Window never(log);
  EXPECT_EQ(AllocateHwnd(nullptr, "x"), nullptr);
  EXPECT_EQ(YMsgQueue_Post(nullptr, 1, 0, 0), 0);
  EXPECT_EQ(YMsgQueue_Post(&window, 1, 0, 0), 0);  // no thread yet
  DestroyHwnd(nullptr);
  DestroyHwnd(&never);
  // None of the refused calls may have started a thread.
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);

  void* handle = AllocateHwnd(&window);
  EXPECT_EQ(YMsgQueue_Post(nullptr, 1, 0, 0), 0);
  EXPECT_EQ(YMsgQueue_Post(&never, 1, 0, 0), 0);  // not a window
  DestroyHwnd(&never);
  DestroyHwnd(nullptr);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 1);
  drain(handle, log, 1);
  DestroyHwnd(handle);
  // Destroying a handle a second time is ignored.
  DestroyHwnd(handle);
  EXPECT_EQ(sys::testing::LiveEventLoopCount(), 0);
}

// The output function is a plain function without a context, so the lines go to globals. The mutex
// is needed because the report may come from the queue thread.
std::mutex g_outputMutex;
std::vector<std::string> g_output;

void captureOutput(const char* line) {
  std::lock_guard<std::mutex> lock(g_outputMutex);
  g_output.emplace_back(line);
}

TEST(MessageWindowTest, AListenerThatThrowsIsReportedAndLaterMessagesArrive) {
  EH_set_output_func(&captureOutput);
  Log log;
  Window window(log);
  window.onMessage = [](Window&, uint32_t message) {
    if (message == 1) throw std::runtime_error("keyboard gone");
  };
  void* handle = AllocateHwnd(&window);
  ASSERT_EQ(YMsgQueue_Post(handle, 1, 0, 0), 1);
  // The marker arrives after the throw, so the exception ended one call and not the thread.
  drain(handle, log, 2);
  DestroyHwnd(handle);
  // The output function is taken back only after DestroyHwnd has ended the queue thread, so no
  // report can arrive in between.
  EH_set_output_func(nullptr);
  std::lock_guard<std::mutex> lock(g_outputMutex);
  ASSERT_EQ(g_output.size(), 1u);
  EXPECT_NE(g_output[0].find("keyboard gone"), std::string::npos) << g_output[0];
}

TEST(MessageWindowTest, ARunLoopOfTheCallingThreadDeliversWhileItsHandlerIsInstalled) {
  Log log;
  Window window(log);
  void* handle = AllocateHwnd(&window);
  // Draining first fixes the first two entries: creation and marker 1.
  drain(handle, log, 1);
  std::thread own([&] {
    sys::EventLoop& loop = sys::EventLoop::Current();
    sys::Event event(sys::MakeFourCharCode("yelo"), 2);
    event.SetParameter(sys::MakeFourCharCode("ylst"), handle);
    // The message number travels as a pointer-sized value, here 9, beside the window's handle.
    event.SetParameter(sys::MakeFourCharCode("ymsg"), reinterpret_cast<void*>(uintptr_t{9}));
    EXPECT_EQ(YMsgQueue_runLoopStarted(), 1);
    EXPECT_TRUE(loop.Dispatch(event));
    YMsgQueue_runLoopStopped();
    EXPECT_FALSE(loop.Dispatch(event));
  });
  own.join();
  const std::vector<Entry> e = log.Entries();
  // Creation, the marker and message 9 make three; the dispatch after the handler was removed adds
  // nothing.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2].message, 9u);
  // Message 9 was delivered on the thread that dispatched it and not on the queue thread.
  EXPECT_NE(e[2].thread, e[1].thread);
  DestroyHwnd(handle);
}

}  // namespace
