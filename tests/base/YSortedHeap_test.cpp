/*
 * Checks a heap of pointers that gives out the element with the smallest key first and equal keys
 * in the order of insertion. ByKey supplies the order and also counts its calls, so that the cost
 * can be bounded as well. The expected orders come from std::stable_sort over copies of the nodes,
 * because a stable sort treats ties the same way. The heap holds addresses into the tests'
 * vectors, so those must not reallocate while elements are in it.
 */
#include "base/YSortedHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Node {
  int32_t key = 0;
  int id = 0;
  Node* next = nullptr;
};

// Keys compared as signed 32-bit differences, as due times are.
struct ByKey : YLinkedListSorted<Node*>::Compare {
  // Subtracts unsigned, where overflow wraps by definition, and reads the result as signed; a
  // negative one puts first ahead. INT32_MAX against INT32_MIN + 5 gives -6, so the key past the
  // wrap counts as later. This holds for keys less than 2^31 apart.
  int32_t compare(Node* first, Node* second) override {
    ++comparisons;
    return static_cast<int32_t>(static_cast<uint32_t>(first->key) -
                                static_cast<uint32_t>(second->key));
  }
  int64_t comparisons = 0;
};

// Empties the heap, relying on the null that pop returns once nothing is left.
std::vector<int> popAll(YSortedHeap<Node*>& heap) {
  std::vector<int> ids;
  while (Node* node = heap.pop()) ids.push_back(node->id);
  return ids;
}

TEST(YSortedHeap, AnEmptyHeapHasNoHeadAndPopsNull) {
  ByKey byKey;
  YSortedHeap<Node*> heap(&byKey);
  EXPECT_EQ(heap.head(), nullptr);
  EXPECT_EQ(heap.pop(), nullptr);
  EXPECT_EQ(heap.count(), 0);
}

TEST(YSortedHeap, ElementsComeOffByKeyAndEqualKeysInInsertionOrder) {
  ByKey byKey;
  YSortedHeap<Node*> heap(&byKey);
  // Few distinct keys, so that most elements share theirs with others.
  std::vector<Node> nodes(2000);
  // The fixed seed gives the same keys on each run; the remainder leaves 13 of them, 0 to 12.
  uint32_t seed = 7;
  for (size_t i = 0; i < nodes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    nodes[i] = Node{static_cast<int32_t>((seed >> 16) % 13), static_cast<int>(i)};
  }
  // Half in, a quarter out, the rest in: what comes off first is the
  // earliest of what was in then.
  std::vector<int> ids;
  for (size_t i = 0; i < 1000; ++i) heap.insert(&nodes[i]);
  std::vector<Node> firstHalf(nodes.begin(), nodes.begin() + 1000);
  std::stable_sort(firstHalf.begin(), firstHalf.end(),
                   [](const Node& a, const Node& b) { return a.key < b.key; });
  for (size_t i = 0; i < 500; ++i) {
    ASSERT_EQ(heap.head()->id, firstHalf[i].id) << i;
    ids.push_back(heap.pop()->id);
  }
  for (size_t i = 1000; i < nodes.size(); ++i) heap.insert(&nodes[i]);
  // 500 of the first 1000 are left and 1000 came in after them.
  EXPECT_EQ(heap.count(), 1500);
  for (int id : popAll(heap)) ids.push_back(id);

  std::vector<int> firstIds;
  for (size_t i = 0; i < 500; ++i) firstIds.push_back(firstHalf[i].id);
  // The older leftovers go in before the later nodes, so the stable sort keeps insertion order
  // among equal keys across both batches.
  std::vector<Node> rest;
  for (size_t i = 500; i < firstHalf.size(); ++i) rest.push_back(firstHalf[i]);
  for (size_t i = 1000; i < nodes.size(); ++i) rest.push_back(nodes[i]);
  std::stable_sort(rest.begin(), rest.end(),
                   [](const Node& a, const Node& b) { return a.key < b.key; });
  for (const Node& node : rest) firstIds.push_back(node.id);
  EXPECT_EQ(ids, firstIds);
  EXPECT_EQ(heap.count(), 0);
}

// Room made for many is given back down to what is asked (never below what
// is held), and the elements keep their order.
TEST(YSortedHeap, ShrinkingGivesBackRoomAndKeepsTheOrder) {
  ByKey byKey;
  YSortedHeap<Node*> heap(&byKey);
  heap.reserve(10000);
  EXPECT_GE(heap.room(), 10000);
  std::vector<Node> nodes(100);
  for (size_t i = 0; i < nodes.size(); ++i)
    nodes[i] = Node{static_cast<int32_t>(i % 7), static_cast<int>(i)};
  for (Node& node : nodes) heap.insert(&node);
  heap.shrink(10);
  EXPECT_EQ(heap.room(), 100) << "what is held stays";
  EXPECT_EQ(heap.count(), 100);
  std::vector<Node> sorted = nodes;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Node& a, const Node& b) { return a.key < b.key; });
  std::vector<int> expected;
  for (const Node& node : sorted) expected.push_back(node.id);
  EXPECT_EQ(popAll(heap), expected);
  heap.shrink(0);
  EXPECT_EQ(heap.room(), 0);
}

TEST(YSortedHeap, KeysAcrossTheWrapOfSignedDifferencesKeepTheirOrder) {
  ByKey byKey;
  YSortedHeap<Node*> heap(&byKey);
  // By wrapped difference these follow beforeWrap and justBefore at distances of 11 and 6. A plain
  // signed comparison would put this one first.
  Node afterWrap{INT32_MIN + 5, 3};
  Node beforeWrap{INT32_MAX - 5, 1};
  Node justBefore{INT32_MAX, 2};
  heap.insert(&afterWrap);
  heap.insert(&justBefore);
  heap.insert(&beforeWrap);
  EXPECT_EQ(popAll(heap), (std::vector<int>{1, 2, 3}));
}

TEST(YSortedHeap, InsertAndPopCompareLogarithmicallyOftenAndLeaveTheLinksAlone) {
  ByKey byKey;
  YSortedHeap<Node*> heap(&byKey);
  constexpr int kCount = 1 << 14;
  heap.reserve(kCount);
  std::vector<Node> nodes(kCount);
  Node stale;
  for (int i = 0; i < kCount; ++i) {
    // Mostly later than all before, as delayed actions come.
    nodes[i] = Node{i / 3 + (i % 7 == 0 ? -40 : 0), i, &stale};
    heap.insert(&nodes[i]);
  }
  // The count is 2^14, so the bounds allow 14 comparisons for an insert and, further down, 28 for
  // a pop, on average.
  EXPECT_LE(byKey.comparisons, int64_t{kCount} * 14);
  byKey.comparisons = 0;
  int32_t last = INT32_MIN;
  while (Node* node = heap.pop()) {
    EXPECT_GE(node->key, last);
    last = node->key;
    // The nodes were inserted with next pointing at stale; finding it unchanged shows that neither
    // insert nor pop wrote to it.
    EXPECT_EQ(node->next, &stale);
  }
  EXPECT_LE(byKey.comparisons, int64_t{kCount} * 2 * 14);
}

}  // namespace
