// Read-copy-update: read sections, the deletion of replaced values once
// their readers are gone, and listener lists whose Remove waits for the
// calls in progress.
#include "base/RcuDomain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// This counter is shared by the whole process. The test below expects the exact values 0, 1 and 2,
// so a Tracked destroyed earlier by another test would upset it.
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
    // Two promises fix the order: reading tells this thread that the section is open, and leave
    // keeps it open until the new value is published and a Reclaim has been tried.
    std::promise<void> reading;
    std::promise<void> leave;
    auto reader = std::async(std::launch::async, [&] {
      YRcuDomain::ReadGuard guard(domain);
      const Tracked& seen = snapshot.Get(guard);
      reading.set_value();
      leave.get_future().wait();
      // The value is copied into the result before guard closes, so the reference is not used
      // outside the section.
      return seen.value;
    });
    reading.get_future().wait();
    snapshot.Publish(std::make_unique<Tracked>(2));
    // Value 1 is already replaced, but the reader still holds it, so this call must delete
    // nothing. The same call after the reader has ended deletes it.
    domain.Reclaim();
    EXPECT_EQ(0, deletions.load());
    leave.set_value();
    EXPECT_EQ(1, reader.get());
    domain.Reclaim();
    EXPECT_EQ(1, deletions.load());
    YRcuDomain::ReadGuard guard(domain);
    EXPECT_EQ(2, snapshot.Get(guard).value);
  }
  // The guard is declared after the snapshot and so closes first; then the snapshot goes and takes
  // value 2 with it, the second deletion.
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
    // Set while the section is still open, so a Synchronize that really waited finds it true.
    left = true;
  });
  reading.get_future().wait();
  auto synchronizer = std::async(std::launch::async, [&] {
    const bool waited = domain.Synchronize();
    return waited && left.load();
  });
  // A timeout is the wanted result here: the call must still be waiting for the reader.
  EXPECT_EQ(std::future_status::timeout, synchronizer.wait_for(std::chrono::milliseconds(100)));
  leave.set_value();
  EXPECT_TRUE(synchronizer.get());
  reader.get();

  YRcuDomain other;
  {
    // A section of another domain does not count: the thread that holds it can still wait on this
    // domain.
    YRcuDomain::ReadGuard elsewhere(other);
    EXPECT_TRUE(domain.Synchronize());
  }
  YRcuDomain::ReadGuard guard(domain);
  EXPECT_TRUE(domain.IsReadingOnThisThread());
  EXPECT_FALSE(other.IsReadingOnThisThread());
  // Waiting for its own section would never end, so the call returns false without waiting.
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
  // The list keeps the order of adding, a then b, so the reverse walk gives b first. The refused
  // adds leave no second entry.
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
          // The pointer is stored in removed only after Remove has returned, so a match means that
          // a call came too late.
          if (l == removed.load()) ++lateCalls;
          ++l->calls;
        });
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    // Cleared before the allocation, because new may return the address just freed and calls to
    // the new listener would then count as late.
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

// Every thread tells its own sections from the others' while all of them
// open and close sections at once: a slot is never taken twice, nor read as
// another thread's.
TEST(RcuDomain, ThreadsOpeningAndClosingSectionsAtOnceEachSeeOnlyTheirOwn) {
  constexpr int kThreads = 8;
  YRcuDomain domains[kThreads];
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Neighbouring threads share domains. With t = 7 these are domains 7, 0 and 1, while thread
      // 0 opens sections in domain 0 that thread 7 must not take for its own.
      YRcuDomain& mine = domains[t];
      YRcuDomain& next = domains[(t + 1) % kThreads];
      YRcuDomain& neither = domains[(t + 2) % kThreads];
      for (int round = 0; round < 2000; ++round) {
        {
          YRcuDomain::ReadGuard outer(mine);
          // Odd rounds nest a second section. It closes before the check below, so next must read
          // as closed in both kinds of round.
          if (round % 2 == 1) {
            YRcuDomain::ReadGuard inner(next);
            if (!next.IsReadingOnThisThread()) ++wrong;
          }
          if (!mine.IsReadingOnThisThread() || next.IsReadingOnThisThread() ||
              neither.IsReadingOnThisThread()) {
            ++wrong;
          }
        }
        if (mine.IsReadingOnThisThread()) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

// A closed section gives its slot back, so any number of threads may read
// one after the other; sections beyond the table's room are only counted,
// and while one is open no Synchronize waits.
TEST(RcuDomain, SlotsAreReusedAndSectionsBeyondTheTableOnlyCounted) {
  YRcuDomain read;
  YRcuDomain other;
  for (int t = 0; t < 600; ++t) {
    bool tracked = false;
    // Joined within the loop, so one section is open at a time and a slot that was not given back
    // would show up as the table filling.
    std::thread([&] {
      YRcuDomain::ReadGuard guard(read);
      tracked = read.IsReadingOnThisThread() && !other.IsReadingOnThisThread() &&
                other.Synchronize() && !read.Synchronize();
    }).join();
    ASSERT_TRUE(tracked) << "thread " << t;
  }

  std::vector<std::unique_ptr<YRcuDomain::ReadGuard>> nested;
  for (int level = 0; level < 300; ++level) {
    // The guards live on the heap so that 300 sections stay open at once. They are later closed
    // from the innermost outwards.
    nested.push_back(std::make_unique<YRcuDomain::ReadGuard>(read));
  }
  // No section of other is open. A section that is only counted does not tell its domain, so the
  // answer has to be yes for any domain.
  EXPECT_TRUE(other.IsReadingOnThisThread());
  bool elsewhere = true;
  // The new thread has no section of its own, yet it gets false as well: the counted sections
  // affect all threads.
  std::thread([&] { elsewhere = other.Synchronize(); }).join();
  EXPECT_FALSE(elsewhere);
  while (!nested.empty()) nested.pop_back();
  EXPECT_FALSE(read.IsReadingOnThisThread());
  EXPECT_FALSE(other.IsReadingOnThisThread());
  EXPECT_TRUE(other.Synchronize());
}
