/*
 * Checks a growable array list and a derived list that owns the pointers in it. Storage starts at
 * capacity 0, becomes 16 with the first add and doubles when full. Reads and stores outside the
 * count throw, while removals there just return false or null. The plain list deletes an item only
 * in removeAndDelete; the owning one deletes whatever is removed, overwritten, cleared or cut off,
 * unless steal takes it out. Tracked counts destructor calls per id in a static map, which the
 * fixture empties before each test, so leaks and double deletes both show.
 */
#include "base/YList.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

std::vector<int> contents(const YList<int>& list) {
  std::vector<int> out;
  for (int32_t i = 0; i < list.getCount(); ++i) out.push_back(list[i]);
  return out;
}

// Appends without clearing, so a second call adds another 0 to n-1 behind what is already there.
YList<int>& fill(YList<int>& list, int n) {
  for (int i = 0; i < n; ++i) list.add(i);
  return list;
}

// An item that records how often each instance was deleted.
struct Tracked {
  // Static, so that the counts outlive the instances they describe.
  static inline std::map<int, int> deletions;
  explicit Tracked(int id) : id(id) {}
  // Virtual because the lists delete through Tracked*, and a derived item's own destructor has to
  // run then too.
  virtual ~Tracked() { ++deletions[id]; }
  int id;
};

class YOwnedListTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::deletions.clear(); }

  // Fills the list with items 0 .. n-1 and returns them.
  std::vector<Tracked*> fillOwned(YOwnedList<Tracked*>& list, int n) {
    std::vector<Tracked*> items;
    for (int i = 0; i < n; ++i) {
      items.push_back(new Tracked(i));
      list.add(items.back());
    }
    // The list owns these items. A returned pointer is good only until the list deletes its item,
    // though its address may still be compared.
    return items;
  }

  // Uses find because operator[] would insert a zero entry, and a later check that the map is
  // empty would then fail.
  static int deletedCount(int id) {
    auto it = Tracked::deletions.find(id);
    return it == Tracked::deletions.end() ? 0 : it->second;
  }

  static std::vector<int> ids(const YOwnedList<Tracked*>& list) {
    std::vector<int> out;
    for (int32_t i = 0; i < list.getCount(); ++i) {
      // A null slot has no id and shows as -1.
      out.push_back(list[i] ? list[i]->id : -1);
    }
    return out;
  }
};

}  // namespace

TEST(YList, NewListHasNoStorageAndFirstAddAllocatesSixteen) {
  YList<int> list;
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 0);
  list.add(7);
  EXPECT_EQ(list.getCapacity(), 16);
  EXPECT_EQ(list.getCount(), 1);
}

TEST(YList, CapacityDoublesWhenFullAndKeepsElementsInOrder) {
  YList<int> list;
  fill(list, 16);
  EXPECT_EQ(list.getCapacity(), 16);
  list.add(16);
  EXPECT_EQ(list.getCapacity(), 32);
  fill(list, 16);  // 33 elements
  EXPECT_EQ(list.getCapacity(), 64);
  std::vector<int> expected;
  for (int i = 0; i < 17; ++i) expected.push_back(i);
  for (int i = 0; i < 16; ++i) expected.push_back(i);
  EXPECT_EQ(contents(list), expected);
}

TEST(YList, InsertAtOrPastCountAppendsAndInsertInsideShiftsUp) {
  YList<int> list;
  list.insert(0, 1);
  // The index 5 is not kept: with one element in the list the value goes to index 1, and no gap
  // appears.
  list.insert(5, 2);
  list.insert(2, 3);
  EXPECT_EQ(contents(list), (std::vector<int>{1, 2, 3}));
  list.insert(0, 0);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2, 3}));
  list.insert(2, 9);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 9, 2, 3}));
}

TEST(YList, InsertIntoAFullListGrowsFirst) {
  YList<int> list;
  fill(list, 16);
  // Count and capacity are both 16, so the storage doubles before the elements move up by one and
  // 15 lands at index 16.
  list.insert(0, 100);
  EXPECT_EQ(list.getCapacity(), 32);
  EXPECT_EQ(list.getCount(), 17);
  EXPECT_EQ(list[0], 100);
  EXPECT_EQ(list[1], 0);
  EXPECT_EQ(list[16], 15);
}

TEST(YList, InsertAtNegativeIndexThrowsAndChangesNothing) {
  YList<int> list;
  fill(list, 3);
  EXPECT_THROW(list.insert(-1, 9), Exception);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2}));
}

TEST(YList, RemoveOutOfRangeReturnsFalseAndInsideMovesTheRestDown) {
  YList<int> list;
  fill(list, 4);
  EXPECT_FALSE(list.remove(-1));
  EXPECT_FALSE(list.remove(4));
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(list.remove(1));
  EXPECT_EQ(contents(list), (std::vector<int>{0, 2, 3}));
  EXPECT_TRUE(list.remove(2));
  EXPECT_EQ(contents(list), (std::vector<int>{0, 2}));
  // Removing lowers the count only; the storage is kept.
  EXPECT_EQ(list.getCapacity(), 16);
}

TEST(YList, ReadOrStoreOutsideTheCountThrows) {
  YList<int> list;
  EXPECT_THROW(list[0], Exception);
  fill(list, 2);
  EXPECT_THROW(list[2], Exception);
  EXPECT_THROW(list[-1], Exception);
  EXPECT_THROW(list.setItem(2, 5), Exception);
  EXPECT_THROW(list.setItem(-1, 5), Exception);
  list.setItem(1, 5);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 5}));
}

TEST(YList, NegativeCapacityFreesTheStorage) {
  for (bool keep : {true, false}) {
    YList<int> list;
    fill(list, 20);
    // Twenty elements have brought the capacity to 32. A negative request frees it all, even with
    // keep set, as no room is left to keep anything in.
    list.setCapacity(-5, keep);
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.getCapacity(), 0);
    list.add(1);
    EXPECT_EQ(list.getCapacity(), 16);
  }
}

TEST(YList, SetCapacityWithKeepBelowCountKeepsTheFirstElements) {
  YList<int> list;
  fill(list, 10);
  // Cuts the count from 10 to 4 along with the storage. Growing to 8 afterwards brings nothing
  // back, and explicit capacities are taken as given, not rounded to 16 or doubled.
  list.setCapacity(4, true);
  EXPECT_EQ(list.getCapacity(), 4);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2, 3}));
  list.setCapacity(8, true);
  EXPECT_EQ(list.getCapacity(), 8);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2, 3}));
}

TEST(YList, SetCapacityWithoutKeepEmptiesUnlessTheCapacityIsUnchanged) {
  YList<int> list;
  fill(list, 3);
  // 16 is the current capacity, so the plain list leaves its elements alone despite keep being
  // false. The owning list differs here: it deletes its items and empties itself.
  list.setCapacity(16, false);
  EXPECT_EQ(contents(list), (std::vector<int>{0, 1, 2}));
  list.setCapacity(40, false);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 40);
}

TEST(YList, ClearKeepsTheCapacityAndClearWithCapacityReallocates) {
  YList<int> list;
  fill(list, 20);
  list.clear();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 32);
  fill(list, 5);
  list.clear(0);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 0);
  // The storage was given up, so these five adds allocate 16 again and clear(32) really has to
  // change the capacity.
  fill(list, 5);
  list.clear(32);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 32);
}

TEST(YList, CompareTreatsValuesAsUnsigned) {
  struct Case {
    uint32_t first, second;
    int result;
  };
  // As a signed value 0xFFFFFFFF is -1 and would come before 1, so the 1 expected for that pair
  // shows the unsigned comparison.
  for (const Case& c : {Case{1, 2, -1}, Case{2, 2, 0}, Case{3, 2, 1}, Case{0xFFFFFFFFu, 1, 1},
                        Case{0x80000000u, 0x7FFFFFFFu, 1}}) {
    const int32_t a = static_cast<int32_t>(c.first);
    const int32_t b = static_cast<int32_t>(c.second);
    EXPECT_EQ(YList<int32_t>::compare(&a, &b), c.result) << c.first << " " << c.second;
  }
  enum Param : uint32_t { Low = 1, High = 0x90000000u };
  const Param low = Low, high = High;
  EXPECT_EQ(YList<Param>::compare(&low, &high), -1);
}

TEST(YList, SortPutsPointersInAscendingAddressOrder) {
  // The pointers all lead into one array, where addresses rise with the index, so the sorted list
  // must run from cells[0] to cells[5].
  int cells[6];
  YList<int*> list;
  for (int i : {4, 1, 5, 0, 3, 2}) list.add(&cells[i]);
  list.sort();
  ASSERT_EQ(list.getCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i], &cells[i]);
}

TEST_F(YOwnedListTest, RemoveAndDeleteOnAPlainListDeletesTheFirstEqualItemOnly) {
  Tracked a(0);  // never in the list; must not be deleted
  Tracked* b = new Tracked(1);
  YList<Tracked*> list;
  list.add(b);
  list.add(nullptr);
  list.add(b);
  EXPECT_FALSE(list.removeAndDelete(&a));
  EXPECT_EQ(list.getCount(), 3);
  EXPECT_TRUE(list.removeAndDelete(b));
  EXPECT_EQ(deletedCount(1), 1);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[1], b);                 // the duplicate slot stays (now dangling, not ours)
  // A literal 0 is an int, so this picks the overload that takes an index and does not search for
  // a null item.
  EXPECT_TRUE(list.removeAndDelete(0));  // null slot: removed, nothing deleted
  EXPECT_FALSE(list.removeAndDelete(5));
  EXPECT_FALSE(list.removeAndDelete(-1));
  // The slot left over holds the address of the deleted b. The plain list does not delete its
  // items when it is destroyed, so b is not freed twice.
  EXPECT_EQ(list.getCount(), 1);
  // a is destroyed when the test returns, after this check, so its own destructor does not disturb
  // the count.
  EXPECT_EQ(deletedCount(0), 0);
}

TEST_F(YOwnedListTest, DestroyingTheListDeletesEachItemOnce) {
  {
    YOwnedList<Tracked*> list;
    fillOwned(list, 40);  // growth through 16, 32, 64 deletes nothing
    EXPECT_TRUE(Tracked::deletions.empty());
    list.add(nullptr);
  }
  // The null added last is skipped on destruction, so 41 slots give 40 entries.
  ASSERT_EQ(Tracked::deletions.size(), 40u);
  for (const auto& [id, n] : Tracked::deletions) EXPECT_EQ(n, 1) << id;
}

TEST_F(YOwnedListTest, EveryRemovalPathDeletesTheRemovedItemsExactlyOnce) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to this function pointer. They get the items as
    // well, for the overloads that look an item up by its address.
    void (*act)(YOwnedList<Tracked*>&, const std::vector<Tracked*>&);
    std::vector<int> deleted;  // ids deleted by the action
    std::vector<int> left;     // ids left in the list
  };
  // Each case starts with ids 0 to 3 and capacity 16, so setCapacity(16, false) asks for the
  // capacity already there and still deletes all four. The last case calls remove through a base
  // reference, and the item must be deleted on that route too.
  const Case cases[] = {
      {"remove(index)", [](auto& l, auto&) { EXPECT_TRUE(l.remove(1)); }, {1}, {0, 2, 3}},
      {"remove(item)", [](auto& l, auto& it) { EXPECT_TRUE(l.remove(it[2])); }, {2}, {0, 1, 3}},
      {"removeAndDelete(item)",
       [](auto& l, auto& it) { EXPECT_TRUE(l.removeAndDelete(it[3])); },
       {3},
       {0, 1, 2}},
      {"removeAndDelete(index)",
       [](auto& l, auto&) { EXPECT_TRUE(l.removeAndDelete(0)); },
       {0},
       {1, 2, 3}},
      {"setItem", [](auto& l, auto&) { l.setItem(1, new Tracked(9)); }, {1}, {0, 9, 2, 3}},
      {"clear()", [](auto& l, auto&) { l.clear(); }, {0, 1, 2, 3}, {}},
      {"clear(capacity)", [](auto& l, auto&) { l.clear(64); }, {0, 1, 2, 3}, {}},
      {"setCapacity(n, true) below count",
       [](auto& l, auto&) { l.setCapacity(2, true); },
       {2, 3},
       {0, 1}},
      {"setCapacity(current, false)",
       [](auto& l, auto&) { l.setCapacity(16, false); },
       {0, 1, 2, 3},
       {}},
      {"setCapacity(other, false)",
       [](auto& l, auto&) { l.setCapacity(8, false); },
       {0, 1, 2, 3},
       {}},
      {"remove through the base class",
       [](auto& l, auto&) { static_cast<YList<Tracked*>&>(l).remove(3); },
       {3},
       {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list of the previous case recorded its remaining items when it was destroyed, so the map
    // has to be emptied again.
    Tracked::deletions.clear();
    {
      YOwnedList<Tracked*> list;
      std::vector<Tracked*> items = fillOwned(list, 4);
      c.act(list, items);
      EXPECT_EQ(ids(list), c.left);
      std::map<int, int> expected;
      for (int id : c.deleted) expected[id] = 1;
      // Comparing whole maps catches an item deleted twice as well as one that should have stayed.
      EXPECT_EQ(Tracked::deletions, expected);
    }
    // Destroying the list deletes what was left, once each.
    for (const auto& [id, n] : Tracked::deletions) EXPECT_EQ(n, 1) << id;
  }
}

TEST_F(YOwnedListTest, SetCapacityOnCurrentCapacityKeepsTheStorage) {
  YOwnedList<Tracked*> list;
  fillOwned(list, 3);
  list.setCapacity(16, false);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getCapacity(), 16);
  list.clear(0);
  EXPECT_EQ(list.getCapacity(), 0);
}

TEST_F(YOwnedListTest, StealReturnsTheItemUndeletedAndNullSlotsStay) {
  YOwnedList<Tracked*> list;
  std::vector<Tracked*> items = fillOwned(list, 3);
  list.insert(1, nullptr);  // ids 0, null, 1, 2

  EXPECT_EQ(list.steal(1), nullptr);
  EXPECT_EQ(ids(list), (std::vector<int>{0, -1, 1, 2}));
  // The cast picks the overload that takes an item. A null item is not looked up, so the null slot
  // at index 1 stays where it is.
  EXPECT_EQ(list.steal(static_cast<Tracked*>(nullptr)), nullptr);
  EXPECT_EQ(list.getCount(), 4);
  EXPECT_EQ(list.steal(4), nullptr);
  EXPECT_EQ(list.steal(-1), nullptr);

  Tracked* first = list.steal(0);
  // After the first steal the list is null, 1, 2. Item 2 is found by its address, which leaves
  // null and 1.
  Tracked* last = list.steal(items[2]);
  EXPECT_EQ(first, items[0]);
  EXPECT_EQ(last, items[2]);
  EXPECT_EQ(list.steal(items[2]), nullptr);
  EXPECT_EQ(ids(list), (std::vector<int>{-1, 1}));
  EXPECT_TRUE(Tracked::deletions.empty());

  // steal passes ownership to the caller, so these two are freed here; the list frees item 1
  // itself.
  delete first;
  delete last;
}

TEST_F(YOwnedListTest, RemoveOfAnAbsentItemOrIndexDeletesNothing) {
  YOwnedList<Tracked*> list;
  fillOwned(list, 2);
  Tracked outsider(7);
  EXPECT_FALSE(list.remove(&outsider));
  EXPECT_FALSE(list.remove(2));
  EXPECT_FALSE(list.remove(-1));
  EXPECT_EQ(list.getCount(), 2);
  EXPECT_TRUE(Tracked::deletions.empty());
}

TEST_F(YOwnedListTest, StoringTheItemASlotAlreadyHoldsKeepsItAlive) {
  YOwnedList<Tracked*> list;
  std::vector<Tracked*> items = fillOwned(list, 2);
  // Deleting the old item before storing the new one would leave the slot pointing at a freed
  // object, so storing the same pointer must delete nothing.
  list.setItem(0, items[0]);
  EXPECT_TRUE(Tracked::deletions.empty());
  EXPECT_EQ(list[0], items[0]);
  EXPECT_EQ(list[0]->id, 0);
}

TEST_F(YOwnedListTest, SetItemOutOfRangeThrowsAndDeletesNothing) {
  YOwnedList<Tracked*> list;
  fillOwned(list, 1);
  // A stack object will do because the store throws before the list takes ownership; the list
  // would otherwise delete it.
  Tracked spare(5);
  EXPECT_THROW(list.setItem(1, &spare), Exception);
  EXPECT_EQ(ids(list), (std::vector<int>{0}));
  EXPECT_TRUE(Tracked::deletions.empty());
}

TEST_F(YOwnedListTest, AnItemBeingDeletedIsNoLongerHeldByTheList) {
  // An item whose destructor takes itself out of its list, as listeners that
  // unregister themselves do. The list must not hold it any more by then.
  static bool foundWhileDying;
  // A local class cannot use the automatic variables of the function around it, hence the static.
  // It keeps its value between runs of the test in one process, so it is set anew each time.
  foundWhileDying = false;
  struct SelfRemoving : Tracked {
    SelfRemoving(int id, YOwnedList<Tracked*>* list) : Tracked(id), list(list) {}
    ~SelfRemoving() override {
      // Once the list has let go of the item, steal finds nothing and returns null. Anything else
      // means that the item was still listed while it was being deleted.
      if (list->steal(this) != nullptr) foundWhileDying = true;
    }
    YOwnedList<Tracked*>* list;
  };

  YOwnedList<Tracked*> list;
  auto refill = [&] {
    list.clear();
    for (int i = 0; i < 3; ++i) list.add(new SelfRemoving(i, &list));
  };
  refill();
  list.remove(1);
  EXPECT_EQ(ids(list), (std::vector<int>{0, 2}));
  list.remove(list[0]);
  EXPECT_EQ(ids(list), (std::vector<int>{2}));
  refill();
  // The list becomes 9, 1, 2. Cutting it to two then deletes item 2, whose destructor calls back
  // into the list during setCapacity.
  list.setItem(0, new Tracked(9));
  list.setCapacity(2, true);
  EXPECT_EQ(ids(list), (std::vector<int>{9, 1}));
  refill();
  list.clear();
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_FALSE(foundWhileDying);
}
