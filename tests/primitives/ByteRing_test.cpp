// The lock-free byte ring between one producer thread and one consumer
// thread.
#include "primitives/ByteRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

using sys::ByteRing;

// 100 is rounded up to 128. The two parts go in as one record of 120 bytes, which leaves 8 free,
// so the next 20 are refused as a whole and neither count moves.
TEST(ByteRing, HoldsAPowerOfTwoAndWritesWholeRecordsOrNothing) {
  ByteRing ring(100);
  EXPECT_EQ(ring.capacity(), 128u);
  const std::vector<uint8_t> header(20, 1), body(100, 2);
  EXPECT_TRUE(ring.write(header.data(), header.size(), body.data(), body.size()));
  EXPECT_EQ(ring.readable(), 120u);
  EXPECT_FALSE(ring.write(header.data(), header.size()));
  EXPECT_EQ(ring.readable(), 120u);
  EXPECT_EQ(ring.written(), 120u);
}

TEST(ByteRing, ReadsBackInOrderAcrossTheWrap) {
  ByteRing ring(16);
  uint8_t out[12];
  // At 12 bytes a round in a ring of 16, the second record starts at offset 12 and wraps after 4
  // bytes. The peek leaves its byte in place, so the read still gets all 12.
  for (uint8_t round = 0; round < 10; ++round) {
    const uint8_t in[12] = {round, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, static_cast<uint8_t>(round + 1)};
    ASSERT_TRUE(ring.write(in, 6, in + 6, 6));
    uint8_t first = 0;
    ASSERT_TRUE(ring.peek(&first, 1));
    EXPECT_EQ(first, round);
    ASSERT_TRUE(ring.read(out, sizeof out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(in, in + 12));
  }
  EXPECT_EQ(ring.consumed(), 120u);
  EXPECT_FALSE(ring.read(out, 1));
  EXPECT_FALSE(ring.skip(1));
}

TEST(ByteRing, APeekOrReadOfMoreThanIsThereTakesNothing) {
  ByteRing ring(16);
  const uint8_t in[3] = {7, 8, 9};
  ASSERT_TRUE(ring.write(in, 3));
  uint8_t out[4] = {};
  EXPECT_FALSE(ring.peek(out, 4));
  EXPECT_FALSE(ring.read(out, 4));
  // The refused calls left the 7 in place; skip drops it without copying it out.
  EXPECT_TRUE(ring.skip(1));
  EXPECT_TRUE(ring.read(out, 2));
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 9);
}

// Under ThreadSanitizer: one producer and one consumer thread.
TEST(ByteRing, CarriesASequenceIntactFromOneThreadToAnother) {
  ByteRing ring(64);
  constexpr uint32_t kCount = 200000;
  // A refused write leaves i as it is, so the same number is tried again. At 5 bytes a record, the
  // ring of 64 is full after 12.
  std::thread producer([&] {
    for (uint32_t i = 0; i < kCount;) {
      const uint8_t low = static_cast<uint8_t>(i);
      if (ring.write(&i, sizeof i, &low, 1)) {
        ++i;
      } else {
        std::this_thread::yield();
      }
    }
  });
  uint32_t expected = 0;
  while (expected < kCount) {
    uint32_t value = 0;
    uint8_t low = 0;
    // Waits for the number and its low byte together, so that neither of the two reads below comes
    // up short.
    if (!ring.peek(&value, sizeof value) || ring.readable() < 5) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_TRUE(ring.read(&value, sizeof value));
    ASSERT_TRUE(ring.read(&low, 1));
    ASSERT_EQ(value, expected);
    ASSERT_EQ(low, static_cast<uint8_t>(expected));
    ++expected;
  }
  // The thread uses the ring by reference, so it must end before the ring goes out of scope.
  producer.join();
}

}  // namespace
