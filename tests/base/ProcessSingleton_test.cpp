// The singleton slot alone: one creation however many threads ask, the
// creating thread's early view, retirement, and a creation that fails.
#include "base/ProcessSingleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.h"

namespace {

struct Widget {
  int value = 0;
};

// The slots in these tests get a pointer to this function, not a mutex. They therefore share one
// lock, built on the first call.
YRecursiveMutex& testLock() {
  static YRecursiveMutex lock;
  return lock;
}

std::string failureOf(YSingleton<Widget>& slot) {
  try {
    // The creator is empty because Get is expected to throw. If Get returns instead, the text
    // below makes the caller's comparison fail.
    slot.Get([] {});
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace

TEST(ProcessSingleton, ThreadsThatAskAtOnceShareOneCreation) {
  YSingleton<Widget> slot{&testLock, "Cannot re-create Widget!"};
  std::atomic<int> creations{0};
  const auto create = [&] {
    ++creations;
    // A creator reports through the slot, not by a return value: Constructed hands over the
    // pointer, then Publish ends the set-up.
    slot.Constructed(new Widget{7});
    slot.Publish();
  };
  std::vector<Widget*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that is already full size, so no lock is
  // needed. The index is captured by value because the loop changes it.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = slot.Get(create); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(creations.load(), 1);
  for (Widget* widget : seen) EXPECT_EQ(widget, seen[0]);
  EXPECT_TRUE(slot.IsAllocated());
  Widget* widget = seen[0];
  // Retire empties the slot but leaves the object to the caller, which deletes it.
  slot.Retire(widget);
  delete widget;
}

TEST(ProcessSingleton, TheCreatingThreadGetsTheObjectBeforeItIsPublished) {
  YSingleton<Widget> slot{&testLock, "Cannot re-create Widget!"};
  Widget* early = nullptr;
  Widget* widget = slot.Get([&] {
    slot.Constructed(new Widget{1});
    // A set-up step that asks for the object again, as group members do.
    early = slot.Get([] { FAIL() << "created twice"; });
    slot.Publish();
  });
  EXPECT_EQ(early, widget);
  slot.Retire(widget);
  delete widget;
}

TEST(ProcessSingleton, ARetiredObjectIsNeverCreatedAgain) {
  YSingleton<Widget> slot{&testLock, "Cannot re-create Widget!"};
  Widget* widget = slot.Get([&] {
    slot.Constructed(new Widget{});
    slot.Publish();
  });
  slot.Retire(widget);
  delete widget;
  EXPECT_FALSE(slot.IsAllocated());
  EXPECT_EQ(failureOf(slot), "Cannot re-create Widget!");
}

TEST(ProcessSingleton, ACreationThatFailsPassesItsErrorOnAndALaterAskTriesAgain) {
  YSingleton<Widget> slot{&testLock, "Cannot re-create Widget!"};
  // The throw comes before Constructed, so the slot stays empty and the next Get runs its own
  // creator, as the value 2 shows.
  EXPECT_THROW(slot.Get([] { throw Exception("no memory"); }), Exception);
  EXPECT_FALSE(slot.IsAllocated());
  Widget* widget = slot.Get([&] {
    slot.Constructed(new Widget{2});
    slot.Publish();
  });
  EXPECT_EQ(widget->value, 2);
  slot.Retire(widget);
  delete widget;
}
