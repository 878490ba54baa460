// YSortedHeap<T*>: pointers to elements in the order of a sorted list's
// comparison (YLinkedListSorted<T*>::Compare, base/YLinkedList.h), held as
// a binary heap, so that insert and pop take O(log n) comparisons where the
// sorted list walks its elements. As in the sorted list, elements that
// compare equal come off in the order they went in, and head is the
// earliest element.
//
// Unlike the lists, the heap does not link its elements (their next is left
// as it is) and cannot be walked in order. It keeps an array of entries
// that grows geometrically: insert allocates only when it goes beyond the
// room reserve made, which shrink gives back. It neither frees nor touches the elements still in it
// when destroyed. No locking of its own: the holder's lock covers every
// operation.
//
// The comparison must order the elements held at any one time consistently:
// signed differences of 32-bit times do while the times held span less than
// 2^31.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/YLinkedList.h"

template <typename P>
class YSortedHeap;

template <typename T>
class YSortedHeap<T*> {
 public:
  using Compare = typename YLinkedListSorted<T*>::Compare;

  // comparator is not owned and must outlive the heap.
  explicit YSortedHeap(Compare* comparator) : comparator_(comparator) {}
  YSortedHeap(const YSortedHeap&) = delete;
  YSortedHeap& operator=(const YSortedHeap&) = delete;

  // Makes room for count elements at least, growing by no less than half,
  // so that reserving one more block at a time costs amortised constant
  // time. Throws std::bad_alloc when memory runs out.
  void reserve(int32_t count) {
    const auto wanted = static_cast<size_t>(count);
    if (wanted > entries_.capacity())
      entries_.reserve(std::max(wanted, entries_.capacity() + entries_.capacity() / 2));
  }

  // The elements insert takes without allocating.
  int32_t room() const { return static_cast<int32_t>(entries_.capacity()); }
  // Gives back the room beyond count elements (or beyond those held, when
  // more). Throws std::bad_alloc when memory runs out.
  void shrink(int32_t count) {
    const size_t wanted = std::max(static_cast<size_t>(std::max(count, 0)), entries_.size());
    if (wanted >= entries_.capacity()) return;
    std::vector<Entry> smaller;
    smaller.reserve(wanted);
    smaller.assign(entries_.begin(), entries_.end());
    entries_.swap(smaller);
  }

  void insert(T* element) {
    entries_.push_back(Entry{element, arrivals_++});
    std::push_heap(entries_.begin(), entries_.end(), Later{comparator_});
  }
  // The earliest element, or null when empty.
  T* pop() {
    if (entries_.empty()) return nullptr;
    std::pop_heap(entries_.begin(), entries_.end(), Later{comparator_});
    T* element = entries_.back().element;
    entries_.pop_back();
    return element;
  }
  T* head() const { return entries_.empty() ? nullptr : entries_.front().element; }
  int32_t count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  struct Entry {
    T* element;
    uint64_t arrival;  // insertions before this one
  };
  // The heap's order, reversed for the standard heap functions, which keep
  // the greatest entry at the front.
  struct Later {
    Compare* comparator;
    bool operator()(const Entry& first, const Entry& second) const {
      const int32_t order = comparator->compare(first.element, second.element);
      return order != 0 ? order > 0 : first.arrival > second.arrival;
    }
  };

  std::vector<Entry> entries_;
  uint64_t arrivals_ = 0;
  Compare* comparator_;
};
