// The watch of qv's load: a signal that comes while it watches runs the
// action at once on its own thread, also while the loading thread is busy;
// one that comes once the watch has ended stays pending for the main loop.
#include "tools/qv/LoadSignalWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/WaitUntil.h"

namespace {

// SIGUSR2 blocked in the test's thread, as qv blocks its signals before
// any thread starts (the watch's thread inherits the mask); a signal left
// pending is taken off again at the end.
class LoadSignalWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &signals, &saved), 0);
  }
  void TearDown() override {
    const timespec none{0, 0};
    while (sigtimedwait(&signals, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }
  // Whether SIGUSR2 waits for this thread or the process.
  static bool Pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGUSR2) == 1;
  }

  sigset_t signals;
  sigset_t saved;
};

TEST_F(LoadSignalWatchTest, ASignalWhileTheLoadRunsIsTakenAtOnceByTheWatch) {
  std::atomic<int> taken{0};
  std::atomic<bool> onLoadingThread{true};
  const std::thread::id loadingThread = std::this_thread::get_id();
  TestSignal acted;
  {
    LoadSignalWatch watch(signals, [&](int signal) {
      taken.store(signal);
      onLoadingThread.store(std::this_thread::get_id() == loadingThread);
      acted.set();
    });
    ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
    // The loading thread stays busy: the watch answers without it.
    EXPECT_TRUE(acted.wait());
    EXPECT_EQ(taken.load(), SIGUSR2);
    EXPECT_FALSE(onLoadingThread.load());
  }
  EXPECT_FALSE(Pending()) << "the watch took the signal";
}

TEST_F(LoadSignalWatchTest, ASignalBeforeTheWatchStartsIsTakenByItToo) {
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  TestSignal acted;
  LoadSignalWatch watch(signals, [&](int) { acted.set(); });
  EXPECT_TRUE(acted.wait());
}

TEST_F(LoadSignalWatchTest, OnceTheWatchHasEndedASignalIsLeftToTheMainLoop) {
  std::atomic<int> actions{0};
  {
    LoadSignalWatch watch(signals, [&](int) { ++actions; });
  }
  ASSERT_EQ(kill(getpid(), SIGUSR2), 0);
  EXPECT_TRUE(Pending());
  EXPECT_EQ(actions.load(), 0);
  const timespec none{0, 0};
  EXPECT_EQ(sigtimedwait(&signals, nullptr, &none), SIGUSR2) << "the main loop takes it";
}

}  // namespace
