/*
 * Checks the reads, seeks and data ownership of a stream over a block of memory. A stream gets a
 * pointer, a length and two flags: the first asks for a private copy, the second hands the block
 * to the stream to free. Reads move one position forward, available() gives the distance from
 * there to the end, and seek returns the new position after clamping it to the range from 0 to the
 * size.
 */
#include "base/YInputStream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

TEST(YMemInputStreamTest, TypedReadsAreZeroExtendedAndCountMissingBytesAsZero) {
  const uint8_t data[] = {0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 0x9A,
                          0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x01, 0x02};
  YMemInputStream stream(data, sizeof data, false, false);
  EXPECT_EQ(0xFF, stream.readByte());
  EXPECT_EQ(0xFE, stream.readByte());
  EXPECT_EQ(0x3412, stream.readInt16());
  EXPECT_EQ(0x5678, stream.readInt16BE());
  // The next bytes are 9A BC DE F0; with the lowest first they make 0xF0DEBC9A.
  EXPECT_EQ(0xF0DEBC9Au, stream.readInt32LE());
  EXPECT_EQ(0x11220102u, stream.readInt32BE());
  EXPECT_EQ(0, stream.available());
  EXPECT_EQ(0, stream.readByte());

  // Only 01 and 02 are left to read. The missing bytes count as zeros after them, so low byte
  // first gives 0x00000201 and high byte first gives 0x01020000.
  YMemInputStream shortData(data + 12, 2, false, false);
  EXPECT_EQ(0x0201u, shortData.readInt32());
  YMemInputStream shortBE(data + 12, 2, false, false);
  EXPECT_EQ(0x01020000u, shortBE.readInt32BE());
}

TEST(YMemInputStreamTest, ReadCopiesWhatIsLeftAndAdvances) {
  YMemInputStream stream(kBytes, sizeof kBytes, false, false);
  uint8_t buffer[16] = {};
  EXPECT_EQ(4, stream.read(buffer, 4));
  EXPECT_EQ(0, std::memcmp(buffer, kBytes, 4));
  EXPECT_EQ(6, stream.available());
  EXPECT_EQ(6, stream.read(buffer, 16));
  EXPECT_EQ(0x0A, buffer[5]);
  EXPECT_EQ(0, stream.read(buffer, 16));
  EXPECT_EQ(0, stream.read(buffer, -3));
}

TEST(YMemInputStreamTest, SeekOriginsAreStartEndAndCurrentAndTheResultIsClamped) {
  struct Case {
    int startAt;
    int offset;
    int origin;
    int expected;
  };
  // From the end, a positive offset counts backwards: 3 gives 10 - 3 = 7, while -3 gives 13 and is
  // clamped to 10. Origin 7 is none of the three and leaves the position at 4. In the last row 10
  // + 2147483648 does not fit in an int, yet the result must still be 10.
  const Case cases[] = {
      {0, 4, YMemInputStream::kFromStart, 4},
      {5, -5, YMemInputStream::kFromStart, 0},
      {0, 11, YMemInputStream::kFromStart, 10},
      {0, 3, YMemInputStream::kFromEnd, 7},
      {0, -3, YMemInputStream::kFromEnd, 10},
      {0, 12, YMemInputStream::kFromEnd, 0},
      {4, 2, YMemInputStream::kFromCurrent, 6},
      {4, -9, YMemInputStream::kFromCurrent, 0},
      {4, 100, YMemInputStream::kFromCurrent, 10},
      {4, 100, 7, 4},
      {0, 0x7FFFFFFF, YMemInputStream::kFromCurrent, 10},
      {0, -0x7FFFFFFF - 1, YMemInputStream::kFromEnd, 10},
  };
  for (const Case& c : cases) {
    YMemInputStream stream(kBytes, sizeof kBytes, false, false);
    stream.seek(c.startAt, YMemInputStream::kFromStart);
    EXPECT_EQ(c.expected, stream.seek(c.offset, c.origin))
        << "from " << c.startAt << " by " << c.offset << " origin " << c.origin;
    EXPECT_EQ(10 - c.expected, stream.available());
  }
}

TEST(YMemInputStreamTest, CopiedOwnedAndBorrowedDataAreEachReadAndFreedRight) {
  uint8_t changing[3] = {1, 2, 3};
  YMemInputStream copied(changing, 3, "copy", true, false);
  changing[0] = 9;
  EXPECT_EQ(1, copied.readByte()) << "a copy does not see later changes";
  EXPECT_EQ("copy", copied.getDescription());

  YMemInputStream borrowed(changing, 3, false, false);
  EXPECT_EQ(9, borrowed.readByte());

  // Owned data is freed by the stream, on replacement and at its end; the
  // sanitizer build would report a leak or a double free here.
  YMemInputStream owned(new uint8_t[2]{7, 8}, 2, false, true);
  EXPECT_EQ(7, owned.readByte());
  owned.setData(new uint8_t[1]{5}, 1, false, true);
  EXPECT_EQ(0, owned.getPosition());
  EXPECT_EQ(5, owned.readByte());

  // A null block counts as empty whatever length comes with it, so the 4 never shows up as
  // available bytes.
  owned.setData(nullptr, 4, false, false);
  EXPECT_EQ(0, owned.available());
  owned.setData(changing, 0, true, true);
  EXPECT_EQ(0, owned.getSize());
}

}  // namespace
