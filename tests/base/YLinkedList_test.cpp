/*
 * Checks a stack, a queue and a sorted list that chain their elements through the elements' own
 * next field. Since the link lives in the element, an element can be in one list at a time, and
 * pop sets next to null before handing it out. The lists do not own what they hold: the nodes are
 * locals or vector members here, and destroying a list leaves both nodes and links as they are.
 */
#include "base/YLinkedList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// ByKey sorts on key, while id tells apart nodes whose keys are equal.
struct Node {
  int key = 0;
  int id = 0;
  Node* next = nullptr;
};

template <typename List>
std::vector<int> idsFromHead(const List& list) {
  std::vector<int> ids;
  for (Node* node = list.head(); node; node = node->next) ids.push_back(node->id);
  return ids;
}

struct ByKey : YLinkedListSorted<Node*>::Compare {
  // A negative result puts first ahead of second. The difference must fit in an int, which holds
  // for the small keys used here.
  int32_t compare(Node* first, Node* second) override { return first->key - second->key; }
};

TEST(YLinkedList, PoppingAnEmptyListGivesNullAndLeavesCountZero) {
  YLinkedListStack<Node*> stack;
  YLinkedListQueue<Node*> queue;
  ByKey byKey;
  YLinkedListSorted<Node*> sorted(&byKey);
  EXPECT_EQ(stack.pop(), nullptr);
  EXPECT_EQ(queue.pop(), nullptr);
  EXPECT_EQ(sorted.pop(), nullptr);
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(queue.count(), 0);
  EXPECT_EQ(queue.tail(), nullptr);
  EXPECT_EQ(sorted.count(), 0);
}

TEST(YLinkedList, AStackPopsTheLastPushedFirstAndUnlinksWhatItPops) {
  Node x{0, 1}, y{0, 2}, z{0, 3};
  YLinkedListStack<Node*> stack;
  stack.push(&x);
  stack.push(&y);
  stack.push(&z);
  EXPECT_EQ(stack.count(), 3);
  EXPECT_EQ(idsFromHead(stack), (std::vector<int>{3, 2, 1}));
  Node* popped = stack.pop();
  EXPECT_EQ(popped, &z);
  EXPECT_EQ(popped->next, nullptr);
  EXPECT_EQ(stack.pop(), &y);
  EXPECT_EQ(stack.pop(), &x);
  EXPECT_EQ(stack.pop(), nullptr);
  EXPECT_EQ(stack.count(), 0);
}

TEST(YLinkedList, AQueuePopsInAppendOrderAndIsEmptyWithHeadAndTailNullAfterwards) {
  Node x{0, 1}, y{0, 2};
  y.next = &x;  // stale link from an earlier list: append clears it
  YLinkedListQueue<Node*> queue;
  queue.append(&x);
  queue.append(&y);
  EXPECT_EQ(queue.count(), 2);
  EXPECT_EQ(queue.tail(), &y);
  EXPECT_EQ(idsFromHead(queue), (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.pop(), &x);
  EXPECT_EQ(x.next, nullptr);
  EXPECT_EQ(queue.pop(), &y);
  EXPECT_EQ(queue.head(), nullptr);
  // Head and tail have to become null together. A tail still pointing at y would make the next
  // append link to a node that has left the list.
  EXPECT_EQ(queue.tail(), nullptr);
  EXPECT_EQ(queue.count(), 0);

  queue.append(&y);  // usable again after running empty
  EXPECT_EQ(queue.head(), &y);
  EXPECT_EQ(queue.tail(), &y);
}

struct SortedCase {
  const char* what;
  std::vector<int> keys;  // inserted in this order; node ids are 1, 2, ...
  std::vector<int> expectedIds;
};

void PrintTo(const SortedCase& c, std::ostream* os) { *os << c.what; }

class YLinkedListSortedOrder : public ::testing::TestWithParam<SortedCase> {};

TEST_P(YLinkedListSortedOrder, KeepsAscendingKeysAndInsertionOrderAmongEqualKeys) {
  const SortedCase& c = GetParam();
  // Sized in full before the first insert, because the list keeps pointers into this vector and a
  // reallocation would leave them dangling.
  std::vector<Node> nodes(c.keys.size());
  ByKey byKey;
  YLinkedListSorted<Node*> sorted(&byKey);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].key = c.keys[i];
    nodes[i].id = static_cast<int>(i) + 1;
    sorted.insert(&nodes[i]);
  }
  EXPECT_EQ(sorted.count(), static_cast<int32_t>(nodes.size()));
  EXPECT_EQ(idsFromHead(sorted), c.expectedIds) << c.what;

  std::vector<int> popped;
  while (Node* node = sorted.pop()) {
    EXPECT_EQ(node->next, nullptr);
    popped.push_back(node->id);
  }
  EXPECT_EQ(popped, c.expectedIds) << c.what;
  EXPECT_EQ(sorted.count(), 0);
}

// In the fourth case the keys 1 3 3 2 3 0 belong to ids 1 to 6. Key 0 is id 6, then come 1 and 2
// as ids 1 and 4, and the three 3s follow in insertion order as ids 2, 3 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, YLinkedListSortedOrder,
    ::testing::Values(
        SortedCase{"three equal keys", {5, 5, 5}, {1, 2, 3}},
        SortedCase{"a smaller key becomes the head", {5, 5, 5, 1}, {4, 1, 2, 3}},
        SortedCase{"equal to the head goes after it", {5, 9, 5}, {1, 3, 2}},
        SortedCase{"equal keys after a run of equals", {1, 3, 3, 2, 3, 0}, {6, 1, 4, 2, 3, 5}},
        SortedCase{"descending input", {4, 3, 2, 1}, {4, 3, 2, 1}},
        SortedCase{"ascending input", {1, 2, 3, 4}, {1, 2, 3, 4}}));

TEST(YLinkedList, ElementsMoveBetweenListsAndADestroyedListLeavesThemAlone) {
  Node a{2, 1}, b{1, 2};
  ByKey byKey;
  YLinkedListSorted<Node*> sorted(&byKey);
  {
    YLinkedListStack<Node*> free;
    free.push(&a);
    free.push(&b);
    // This moves b, the last one pushed, so a stays behind in the stack.
    sorted.insert(free.pop());
    EXPECT_EQ(free.count(), 1);
  }
  // The stack is gone with a still in it: a keeps its (null) link untouched.
  EXPECT_EQ(a.next, nullptr);
  sorted.insert(&a);
  EXPECT_EQ(idsFromHead(sorted), (std::vector<int>{2, 1}));
  {
    YLinkedListQueue<Node*> queue;
    queue.append(sorted.pop());
    queue.append(sorted.pop());
  }
  // b has the smaller key and left the sorted list first, so appending a after it set this link.
  // The end of the queue does not undo it.
  EXPECT_EQ(b.next, &a);
}

}  // namespace
