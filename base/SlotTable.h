// YSlotTable: an append-only table of owned objects that readers on any
// thread index without a lock while one writer at a time appends (the MIDI
// manager keeps its device slots in two). Entries are never removed or
// moved, so an index stays valid for the life of the table; storage grows
// in chunks, so appending never moves what readers look at.
//
// Ownership: the table owns its entries and deletes them in clear() and in
// its destructor.
// Threads: getCount and operator[] on any thread; add from one writer at a
// time (the owner's lock serialises writers); clear only when nobody reads.
// Errors: add throws `Exception` with the table's full text when the table
// is full.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/Exception.h"

template <typename T>
class YSlotTable {
 public:
  static constexpr int32_t kChunkSize = 64;
  static constexpr int32_t kMaxChunks = 256;
  static constexpr int32_t kMaxSlots = kChunkSize * kMaxChunks;

  // fullText: the message of the Exception that add throws when full.
  explicit YSlotTable(const char* fullText) : fullText_(fullText) {}
  YSlotTable(const YSlotTable&) = delete;
  YSlotTable& operator=(const YSlotTable&) = delete;
  ~YSlotTable() { clear(); }

  int32_t getCount() const { return count_.load(std::memory_order_acquire); }

  // The entry, or null out of range.
  T* operator[](int32_t index) const {
    if (index < 0 || index >= getCount()) return nullptr;
    return chunks_[index / kChunkSize].load(std::memory_order_acquire)[index % kChunkSize];
  }

  // Appends the entry (the table owns it from now on). Throws `Exception`
  // with the full text when the table is full; the entry then stays the
  // caller's.
  void add(T* entry) {
    const int32_t n = count_.load(std::memory_order_relaxed);
    if (n >= kMaxSlots) throw Exception(fullText_);
    T** chunk = chunks_[n / kChunkSize].load(std::memory_order_relaxed);
    if (chunk == nullptr) {
      chunk = new T*[kChunkSize]();
      chunks_[n / kChunkSize].store(chunk, std::memory_order_release);
    }
    chunk[n % kChunkSize] = entry;
    count_.store(n + 1, std::memory_order_release);
  }

  // Deletes every entry, last first; for the owner's destruction only.
  void clear() {
    for (int32_t i = getCount() - 1; i >= 0; --i) delete (*this)[i];
    count_.store(0);
    for (auto& chunk : chunks_) delete[] chunk.exchange(nullptr);
  }

 private:
  const char* const fullText_;
  std::atomic<T**> chunks_[kMaxChunks] = {};
  std::atomic<int32_t> count_{0};
};
