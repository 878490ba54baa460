/*
 * Checks how YeloSystem registers AutoDelete objects and deletes them at shutdown. Constructing a
 * Probe registers it, shutdown() deletes the registered objects in order and drops the registry,
 * and each Probe destructor appends its id to a shared list from which the tests read the order.
 * The registry and that list are process-wide, so the fixture empties the list before a test and
 * shuts down after it. Because shutdown() deletes what it finds, a Probe must come from new or be
 * taken out of the registry in time.
 */
#include "base/AutoDelete.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A singleton stand-in that records its deletion and can act while dying.
class Probe : public AutoDelete {
 public:
  static inline std::mutex lock;  // guards deleted
  static inline std::vector<int> deleted;

  explicit Probe(int id, std::function<void()> onDelete = {})
      : id_(id), onDelete_(std::move(onDelete)) {}
  ~Probe() override {
    {
      // The guard ends before the callback runs. The callback may itself lead to other Probes
      // being destroyed, and a std::mutex locked again by the same thread would not be released.
      std::lock_guard<std::mutex> guard(lock);
      deleted.push_back(id_);
    }
    if (onDelete_) onDelete_();
  }

 private:
  int id_;
  std::function<void()> onDelete_;
};

// A copy of the registry with its null slots kept. No registry gives the same empty result as an
// empty one, so tests that care check autoDels itself.
std::vector<AutoDelete*> slots() {
  std::vector<AutoDelete*> out;
  if (YeloSystem::autoDels == nullptr) return out;
  for (int32_t i = 0; i < YeloSystem::autoDels->getCount(); ++i) {
    out.push_back((*YeloSystem::autoDels)[i]);
  }
  return out;
}

class AutoDeleteTest : public ::testing::Test {
 protected:
  void SetUp() override { Probe::deleted.clear(); }
  void TearDown() override { YeloSystem::shutdown(); }
};

}  // namespace

TEST_F(AutoDeleteTest, ShutdownDeletesInRegistrationOrderAndDropsTheRegistry) {
  EXPECT_FALSE(YeloSystem::hasAutoDeletes());
  Probe* a = new Probe(1);
  Probe* b = new Probe(2);
  Probe* c = new Probe(3);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a, b, c}));
  EXPECT_TRUE(YeloSystem::hasAutoDeletes());

  YeloSystem::shutdown();
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(YeloSystem::autoDels, nullptr);
  EXPECT_FALSE(YeloSystem::hasAutoDeletes());
  EXPECT_FALSE(YeloSystem::isShuttingDown());

  Probe* later = new Probe(4);  // a later registration starts a new registry
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{later}));
}

TEST_F(AutoDeleteTest, RegisteringTheSameObjectTwiceKeepsOneSlot) {
  Probe* a = new Probe(1);
  // The constructor has already registered the object; a second slot would make shutdown delete it
  // twice.
  YeloSystem::AddAutoDelete(a);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a}));
  YeloSystem::shutdown();
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1}));
}

TEST_F(AutoDeleteTest, ObjectDeletedBeforeShutdownLeavesANullSlotThatIsSkipped) {
  Probe* a = new Probe(1);
  Probe* b = new Probe(2);
  Probe* c = new Probe(3);
  // The slot is set to null and not closed up, so c keeps its place. Id 2 comes first in the list
  // because it died here, before shutdown reached 1 and 3.
  delete b;
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a, nullptr, c}));
  YeloSystem::shutdown();
  EXPECT_EQ(Probe::deleted, (std::vector<int>{2, 1, 3}));
}

TEST_F(AutoDeleteTest, NullSlotsCountAsRegistrations) {
  // hasAutoDeletes looks at slots, not at living objects: one null slot is enough for true.
  delete new Probe(1);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{nullptr}));
  EXPECT_TRUE(YeloSystem::hasAutoDeletes());
}

TEST_F(AutoDeleteTest, ShutdownWithoutARegistryDoesNothing) {
  ASSERT_EQ(YeloSystem::autoDels, nullptr);
  YeloSystem::shutdown();
  EXPECT_EQ(YeloSystem::autoDels, nullptr);
  EXPECT_FALSE(YeloSystem::isShuttingDown());
}

TEST_F(AutoDeleteTest, ShutdownCalledFromADestructorDoesNothingAndTheWalkGoesOn) {
  bool sawShuttingDown = false;
  // The nested shutdown() runs while the outer walk is inside this destructor. It must return
  // without deleting; each id appearing once shows that it did and that the walk then reached 2.
  new Probe(1, [&] {
    sawShuttingDown = YeloSystem::isShuttingDown();
    YeloSystem::shutdown();
  });
  new Probe(2);
  YeloSystem::shutdown();
  EXPECT_TRUE(sawShuttingDown);
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1, 2}));
  EXPECT_EQ(YeloSystem::autoDels, nullptr);
}

TEST_F(AutoDeleteTest, DestructorsDuringShutdownCannotRegisterOrRemove) {
  Probe* created = nullptr;
  // Captured by reference, so the callback sees the pointer assigned after Probe 1 was made. Its
  // removal is ignored during shutdown, and id 3 is still deleted.
  Probe* third = nullptr;
  new Probe(1, [&] {
    created = new Probe(9);
    YeloSystem::RemoveAutoDelete(third);
  });
  new Probe(2);
  third = new Probe(3);
  YeloSystem::shutdown();
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1, 2, 3}));
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(YeloSystem::autoDels, nullptr);
  delete created;  // never registered, so still alive
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1, 2, 3, 9}));
}

TEST_F(AutoDeleteTest, RemoveTakesTheSlotOutAndIgnoresUnregisteredObjects) {
  Probe* a = new Probe(1);
  Probe* b = new Probe(2);
  Probe* c = new Probe(3);

  YeloSystem::RemoveAutoDelete(nullptr);
  // This Probe lives on the stack, so it has to leave the registry before any shutdown. The second
  // removal below finds nothing and changes nothing.
  Probe outsider(7);  // registered by its constructor; take it out again
  YeloSystem::RemoveAutoDelete(&outsider);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a, b, c}));
  YeloSystem::RemoveAutoDelete(&outsider);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a, b, c}));

  // Unlike deletion, removal closes the gap: {a, c}, not {a, nullptr, c}. From here the test owns
  // b and deletes it at the end.
  YeloSystem::RemoveAutoDelete(b);
  EXPECT_EQ(slots(), (std::vector<AutoDelete*>{a, c}));
  YeloSystem::shutdown();
  EXPECT_EQ(Probe::deleted, (std::vector<int>{1, 3}));
  delete b;
}

TEST_F(AutoDeleteTest, SingletonsRegisteringFromManyThreadsAreAllKept) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Ids do not overlap between threads: thread 3 at step 5 makes 605. In each thread 67 of
        // the 200 Probes are deleted at once, so 536 of the 1600 slots are null and shutdown
        // deletes the other 1064.
        Probe* p = new Probe(t * kPerThread + i);
        if (i % 3 == 0) delete p;  // leaves a null slot
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(YeloSystem::autoDels, nullptr);
  EXPECT_EQ(YeloSystem::autoDels->getCount(), kThreads * kPerThread);

  YeloSystem::shutdown();
  // Counting per id tells a lost Probe (too few ids) from one deleted twice (a count above 1).
  std::map<int, int> deletions;
  for (int id : Probe::deleted) ++deletions[id];
  EXPECT_EQ(deletions.size(), static_cast<size_t>(kThreads * kPerThread));
  for (const auto& [id, n] : deletions) EXPECT_EQ(n, 1) << id;
}
