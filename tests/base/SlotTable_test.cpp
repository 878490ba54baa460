// The append-only slot table: indexes across chunks, the full table, and a
// reader that indexes while the writer appends.
#include "base/SlotTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/Exception.h"

namespace {

struct Entry {
  // Without a counter the entry is destroyed uncounted.
  explicit Entry(int32_t index, std::atomic<int>* deleted = nullptr)
      : index(index), deleted(deleted) {}
  ~Entry() {
    if (deleted != nullptr) ++*deleted;
  }
  int32_t index;
  std::atomic<int>* deleted;
};

using Table = YSlotTable<Entry>;

}  // namespace

TEST(SlotTable, EntriesKeepTheirIndexAcrossChunksAndTheTableDeletesThem) {
  // Declared outside the block because the entries still write to it while the table is destroyed.
  std::atomic<int> deleted{0};
  {
    Table table("full");
    // Two full chunks and one entry more, so the last index, 2 * kChunkSize, opens a third chunk.
    const int32_t count = Table::kChunkSize * 2 + 1;
    for (int32_t i = 0; i < count; ++i) table.add(new Entry(i, &deleted));
    ASSERT_EQ(table.getCount(), count);
    // The first and last entries and both sides of the first chunk border.
    for (int32_t i : {0, Table::kChunkSize - 1, Table::kChunkSize, count - 1}) {
      ASSERT_NE(table[i], nullptr);
      EXPECT_EQ(table[i]->index, i);
    }
    EXPECT_EQ(table[-1], nullptr);
    EXPECT_EQ(table[count], nullptr);
  }
  EXPECT_EQ(deleted.load(), Table::kChunkSize * 2 + 1);
}

TEST(SlotTable, AFullTableThrowsItsTextAndLeavesTheEntryToTheCaller) {
  Table table("Too many things");
  for (int32_t i = 0; i < Table::kMaxSlots; ++i) table.add(new Entry(i));
  // The table takes ownership only when add succeeds. After the throw this pointer still owns the
  // entry and deletes it.
  auto extra = std::make_unique<Entry>(Table::kMaxSlots);
  try {
    table.add(extra.get());
    FAIL() << "a full table must throw";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Too many things");
  }
  EXPECT_EQ(table.getCount(), Table::kMaxSlots);
}

TEST(SlotTable, AReaderSeesEveryCountedEntryWhileTheWriterAppends) {
  Table table("full");
  const int32_t count = Table::kChunkSize * 8;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      // The count is read first: an index below it must already give a complete entry, even in a
      // chunk added a moment ago.
      const int32_t seen = table.getCount();
      for (int32_t i = 0; i < seen; ++i) {
        const Entry* entry = table[i];
        if (entry == nullptr || entry->index != i) ++wrong;
      }
    }
  });
  // Only this thread adds; the reader takes no lock.
  for (int32_t i = 0; i < count; ++i) table.add(new Entry(i));
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}
