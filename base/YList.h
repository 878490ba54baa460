// Growable arrays used for every list of the system (listeners, devices,
// factories, presets, translators, rules, routes, screens, ...).
//
// YList<T> holds its elements by value. T must be a pointer or a plain
// record: storage is moved with raw memory copies when it grows, so no
// element constructor or destructor runs then. A YList of pointers does not
// own what they point to; only removeAndDelete deletes an item.
//
// YOwnedList<T*> owns every non-null item it holds: an item is deleted when
// it leaves the list other than by steal, and all items are deleted with the
// list.
//
// Capacity runs 0, 16, 32, 64, ...; a list never shrinks by itself.
//
// Neither list locks anything: the object that holds a list guards it.
//
// Errors: reading or storing at an index outside 0 .. count-1, and inserting
// at a negative index, throw Exception and change nothing (the item passed
// in then stays the caller's). remove/steal/removeAndDelete report a missing
// index or item by returning false or null.
#pragma once

#include "base/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

template <typename T>
class YList {
  static_assert(std::is_trivially_copyable_v<T>, "YList elements are moved as raw memory");

 public:
  YList() = default;
  YList(const YList&) = delete;
  YList& operator=(const YList&) = delete;

  // Frees the storage; the items are not touched.
  virtual ~YList() { delete[] items_; }

  // Overwrites the element at index (0 .. count-1).
  virtual void setItem(int32_t index, T item) {
    checkIndex(index);
    items_[index] = item;
  }

  // Empties the list; storage and capacity stay.
  virtual void clear() { count_ = 0; }

  // Empties the list and reallocates it to the given capacity.
  virtual void clear(int32_t capacity) {
    count_ = 0;
    setCapacity(capacity, false);
  }

  virtual void add(T item) {
    growIfFull();
    items_[count_++] = item;
  }

  // Removes the slot at index; the following elements move down by one.
  // False when the index is out of range.
  virtual bool remove(int32_t index) {
    if (index < 0 || index >= count_) return false;
    for (int32_t i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
    --count_;
    return true;
  }

  // Reallocates the storage to exactly `capacity` elements (0 when
  // negative). With keep, the first min(count, capacity) elements survive;
  // without, the list is empty afterwards unless the capacity is unchanged.
  virtual void setCapacity(int32_t capacity, bool keep) {
    const int32_t n = capacity < 0 ? 0 : capacity;
    if (n == capacity_) return;
    if (n < count_) count_ = n;
    T* fresh = nullptr;
    if (n > 0) {
      fresh = new T[n]();
      if (keep) {
        if (count_ > 0) std::memcpy(fresh, items_, sizeof(T) * count_);
      } else {
        count_ = 0;
      }
    } else {
      count_ = 0;
    }
    delete[] items_;
    items_ = fresh;
    capacity_ = n;
  }

  // Inserts the item before index; an index at or past the count appends.
  void insert(int32_t index, T item) {
    if (index < 0) throw Exception("list index out of bounds");
    if (index >= count_) {
      add(item);
      return;
    }
    growIfFull();
    for (int32_t i = count_; i > index; --i) items_[i] = items_[i - 1];
    items_[index] = item;
    ++count_;
  }

  // Pointer lists only: deletes the first element equal to item (when it is
  // non-null) and removes its slot. False when the item is not in the list.
  template <typename U = T>
  requires std::is_pointer_v<U>
  bool removeAndDelete(std::type_identity_t<U> item) {
    const int32_t index = indexOf(item);
    if (index < 0) return false;
    return removeAndDelete<U>(index);
  }

  // Pointer lists only: deletes the non-null element at index and removes
  // its slot. False when the index is out of range.
  template <typename U = T>
  requires std::is_pointer_v<U>
  bool removeAndDelete(int32_t index) {
    if (index < 0 || index >= count_) return false;
    U item = items_[index];
    YList::remove(index);
    delete item;
    return true;
  }

  // qsort-style comparison of the two elements that first and second point
  // at, as unsigned numbers: -1, 0 or 1. Pointers compare by full address.
  static int compare(const void* first, const void* second) requires std::is_pointer_v<T> ||
      std::is_integral_v<T> || std::is_enum_v<T> {
    const auto a = asUnsigned(*static_cast<const T*>(first));
    const auto b = asUnsigned(*static_cast<const T*>(second));
    return a < b ? -1 : (a > b ? 1 : 0);
  }

  // Sorts the elements with compare: a pointer list ends in ascending
  // address order.
  void sort() requires std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T> {
    if (count_ > 1) std::qsort(items_, count_, sizeof(T), &YList::compare);
  }

  // The element at index (0 .. count-1).
  const T& operator[](int32_t index) const {
    checkIndex(index);
    return items_[index];
  }

  int32_t getCount() const { return count_; }
  int32_t getCapacity() const { return capacity_; }

 protected:
  // Index of the first element equal to item, -1 when there is none.
  int32_t indexOf(const T& item) const {
    for (int32_t i = 0; i < count_; ++i) {
      if (items_[i] == item) return i;
    }
    return -1;
  }

  void checkIndex(int32_t index) const {
    // Not asserted: an index from outside reaches here, and the exception
    // reports it.
    if (index < 0 || index >= count_) {
      throw Exception("list index out of bounds");
    }
  }

  T* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;

 private:
  void growIfFull() {
    if (count_ < capacity_) return;
    if (capacity_ == 0) {
      setCapacity(16, false);
      return;
    }
    if (capacity_ > std::numeric_limits<int32_t>::max() / 2) {
      throw Exception("list too long");
    }
    setCapacity(capacity_ * 2, true);
  }

  static auto asUnsigned(T value) {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<std::uintptr_t>(value);
    } else {
      return static_cast<uint32_t>(value);
    }
  }
};

template <typename T>
class YOwnedList;

template <typename T>
class YOwnedList<T*> : public YList<T*> {
  using Base = YList<T*>;

 public:
  YOwnedList() = default;

  ~YOwnedList() override { deleteAll(); }

  // Deletes the item the slot held, then stores the new one. Storing the
  // item a slot already holds changes nothing.
  void setItem(int32_t index, T* item) override {
    this->checkIndex(index);
    T* old = this->items_[index];
    if (old == item) return;
    this->items_[index] = item;
    delete old;
  }

  void clear() override { deleteAll(); }

  void clear(int32_t capacity) override {
    deleteAll();
    Base::setCapacity(capacity, false);
  }

  bool remove(int32_t index) override {
    if (index < 0 || index >= this->count_) return false;
    T* item = this->items_[index];
    Base::remove(index);
    delete item;
    return true;
  }

  // Deletes the items that do not survive, then reallocates as YList does.
  void setCapacity(int32_t capacity, bool keep) override {
    const int32_t n = capacity < 0 ? 0 : capacity;
    if (keep) {
      while (this->count_ > n) remove(this->count_ - 1);
    } else {
      deleteAll();
    }
    Base::setCapacity(capacity, keep);
  }

  // Takes the item at index out of the list without deleting it. Null when
  // the index is out of range or the slot holds null (then nothing moves).
  virtual T* steal(int32_t index) {
    if (index < 0 || index >= this->count_) return nullptr;
    T* item = this->items_[index];
    if (item == nullptr) return nullptr;
    Base::remove(index);
    return item;
  }

  // Takes the first slot equal to item out of the list without deleting
  // the item. Null when the item is not in the list.
  virtual T* steal(T* item) { return steal(this->indexOf(item)); }

  // Deletes the first item equal to item and removes its slot. False when
  // the item is not in the list.
  virtual bool remove(T* item) { return Base::removeAndDelete(item); }

 private:
  // Deletes every non-null item in index order; each slot is cleared before
  // its item is deleted, so the list never holds a dangling pointer.
  void deleteAll() {
    for (int32_t i = 0; i < this->count_; ++i) {
      T* item = this->items_[i];
      this->items_[i] = nullptr;
      delete item;
    }
    this->count_ = 0;
  }
};
