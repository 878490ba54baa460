// Read-copy-update: read sections, the deletion of replaced values once
// their readers are gone, and listener lists whose Remove waits for the
// calls in progress.
#include "base/RcuDomain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

std::atomic<int> deletions{0};

struct Tracked {
  explicit Tracked(int value = 0) : value(value) {}
  ~Tracked() { ++deletions; }
  int value;
};

struct Listener {
  std::atomic<int> calls{0};
};

}  // namespace

TEST(RcuDomain, AReplacedValueLivesUntilItsLastReaderLeaves) {
  YRcuDomain domain;
  {
    YRcuSnapshot<Tracked> snapshot(domain, std::make_unique<Tracked>(1));
    std::promise<void> reading;
    std::promise<void> leave;
    auto reader = std::async(std::launch::async, [&] {
      YRcuDomain::ReadGuard guard(domain);
      const Tracked& seen = snapshot.Get(guard);
      reading.set_value();
      leave.get_future().wait();
      return seen.value;
    });
    reading.get_future().wait();
    snapshot.Publish(std::make_unique<Tracked>(2));
    domain.Reclaim();
    EXPECT_EQ(0, deletions.load());
    leave.set_value();
    EXPECT_EQ(1, reader.get());
    domain.Reclaim();
    EXPECT_EQ(1, deletions.load());
    YRcuDomain::ReadGuard guard(domain);
    EXPECT_EQ(2, snapshot.Get(guard).value);
  }
  EXPECT_EQ(2, deletions.load());
}

TEST(RcuDomain, SynchronizeWaitsForOpenReadersButNotForItsOwnThread) {
  YRcuDomain domain;
  std::promise<void> reading;
  std::promise<void> leave;
  std::atomic<bool> left{false};
  auto reader = std::async(std::launch::async, [&] {
    YRcuDomain::ReadGuard guard(domain);
    reading.set_value();
    leave.get_future().wait();
    left = true;
  });
  reading.get_future().wait();
  auto synchronizer = std::async(std::launch::async, [&] {
    const bool waited = domain.Synchronize();
    return waited && left.load();
  });
  EXPECT_EQ(std::future_status::timeout, synchronizer.wait_for(std::chrono::milliseconds(100)));
  leave.set_value();
  EXPECT_TRUE(synchronizer.get());
  reader.get();

  YRcuDomain other;
  {
    YRcuDomain::ReadGuard elsewhere(other);
    EXPECT_TRUE(domain.Synchronize());
  }
  YRcuDomain::ReadGuard guard(domain);
  EXPECT_TRUE(domain.IsReadingOnThisThread());
  EXPECT_FALSE(other.IsReadingOnThisThread());
  EXPECT_FALSE(domain.Synchronize());
}

TEST(RcuDomain, ListenerListsAddUnlessPresentAndRemoveIfPresent) {
  YRcuDomain domain;
  YListenerList<Listener> list(domain);
  Listener a, b;
  EXPECT_TRUE(list.Add(&a));
  EXPECT_FALSE(list.Add(&a));
  EXPECT_FALSE(list.Add(nullptr));
  EXPECT_TRUE(list.Add(&b));
  std::vector<Listener*> order;
  list.ForEachReverse([&](Listener* l) { order.push_back(l); });
  EXPECT_EQ((std::vector<Listener*>{&b, &a}), order);
  EXPECT_TRUE(list.Remove(&a));
  EXPECT_FALSE(list.Remove(&a));
  EXPECT_EQ(1, list.Count());
  EXPECT_TRUE(list.Contains(&b));
}

TEST(RcuDomain, NoCallReachesARemovedListenerWhileOthersReadConcurrently) {
  YRcuDomain domain;
  YListenerList<Listener> list(domain);
  std::atomic<bool> stop{false};
  std::atomic<Listener*> removed{nullptr};
  std::atomic<int> lateCalls{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        list.ForEach([&](Listener* l) {
          if (l == removed.load()) ++lateCalls;
          ++l->calls;
        });
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    removed = nullptr;
    auto* listener = new Listener();
    list.Add(listener);
    list.Remove(listener);
    removed = listener;
    // No reader can still be calling it: deleting it is safe.
    delete listener;
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, lateCalls.load());
}
