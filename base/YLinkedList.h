// Intrusive singly linked lists over pointers to elements that carry their
// own link: a member `next` (pointer to the element type), which the list
// owns while the element is in it. An element is in at most one list at a
// time, and next is null whenever it is in none. The lists allocate nothing,
// so moving an element between lists never fails; they neither free nor
// unlink the elements still in them when destroyed. No locking of their
// own: the holder's lock covers every operation.
//   YLinkedListStack<T*>   last in, first out (push, pop)
//   YLinkedListQueue<T*>   first in, first out (append, pop)
//   YLinkedListSorted<T*>  ascending by a Compare object (insert, pop); an
//                          element goes after every element that compares
//                          less than or equal to it, so equal ones keep
//                          their insertion order
// Walk any of them from head() along next.
#pragma once

#include <cstdint>

template <typename P>
class YLinkedListStack;
template <typename P>
class YLinkedListQueue;
template <typename P>
class YLinkedListSorted;

template <typename T>
class YLinkedListStack<T*> {
 public:
  YLinkedListStack() = default;
  YLinkedListStack(const YLinkedListStack&) = delete;
  YLinkedListStack& operator=(const YLinkedListStack&) = delete;
  virtual ~YLinkedListStack() = default;

  void push(T* element) {
    element->next = head_;
    head_ = element;
    ++count_;
  }
  // The most recently pushed element, or null when empty.
  T* pop() {
    T* element = head_;
    if (element) {
      head_ = element->next;
      element->next = nullptr;
      --count_;
    }
    return element;
  }
  T* head() const { return head_; }
  int32_t count() const { return count_; }

 private:
  T* head_ = nullptr;
  int32_t count_ = 0;
};

template <typename T>
class YLinkedListQueue<T*> {
 public:
  YLinkedListQueue() = default;
  YLinkedListQueue(const YLinkedListQueue&) = delete;
  YLinkedListQueue& operator=(const YLinkedListQueue&) = delete;
  virtual ~YLinkedListQueue() = default;

  void append(T* element) {
    element->next = nullptr;
    if (tail_)
      tail_->next = element;
    else
      head_ = element;
    tail_ = element;
    ++count_;
  }
  // The earliest appended element, or null when empty.
  T* pop() {
    T* element = head_;
    if (element) {
      head_ = element->next;
      if (!head_) tail_ = nullptr;
      element->next = nullptr;
      --count_;
    }
    return element;
  }
  T* head() const { return head_; }
  T* tail() const { return tail_; }
  int32_t count() const { return count_; }

 private:
  T* head_ = nullptr;
  T* tail_ = nullptr;
  int32_t count_ = 0;
};

template <typename T>
class YLinkedListSorted<T*> {
 public:
  // The ordering: negative, zero or positive as first orders before, with
  // or after second.
  class Compare {
   public:
    virtual int32_t compare(T* first, T* second) = 0;

   protected:
    ~Compare() = default;
  };

  // comparator is not owned and must outlive the list.
  explicit YLinkedListSorted(Compare* comparator) : comparator_(comparator) {}
  YLinkedListSorted(const YLinkedListSorted&) = delete;
  YLinkedListSorted& operator=(const YLinkedListSorted&) = delete;
  virtual ~YLinkedListSorted() = default;

  // Linear in the number of elements ahead of the new one.
  void insert(T* element) {
    if (!head_ || comparator_->compare(head_, element) > 0) {
      element->next = head_;
      head_ = element;
    } else {
      T* last = head_;
      while (last->next && comparator_->compare(last->next, element) <= 0) last = last->next;
      element->next = last->next;
      last->next = element;
    }
    ++count_;
  }
  // The earliest element, or null when empty.
  T* pop() {
    T* element = head_;
    if (element) {
      head_ = element->next;
      element->next = nullptr;
      --count_;
    }
    return element;
  }
  T* head() const { return head_; }
  int32_t count() const { return count_; }

 private:
  T* head_ = nullptr;
  int32_t count_ = 0;
  Compare* comparator_;
};
