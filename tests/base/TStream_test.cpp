#include "base/TStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/TStringList.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<std::string> lines(const TStringList& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.GetCount(); ++i) result.push_back(list.GetString(i));
  return result;
}

TEST(TStreamTest, TheBaseStreamMovesNothing) {
  TStream stream;
  char byte = 0;
  EXPECT_EQ(0, stream.Read(&byte, 1));
  EXPECT_EQ(0, stream.Write(&byte, 1));
  EXPECT_EQ(0, stream.SetPosition(5));
  TStringList list;
  list.Add("stale");
  stream.LoadStrings(list);
  EXPECT_EQ(0, list.GetCount());
}

TEST(TMemoryStreamTest, GrowsInWholeBlocksAboveTheEndOfTheWrite) {
  TMemoryStream stream;
  EXPECT_EQ(1, stream.Write("x", 1));
  EXPECT_EQ(4096, stream.GetCapacity());
  EXPECT_EQ(1, stream.GetSize());

  TMemoryStream exact;
  const std::string block(4096, 'b');
  EXPECT_EQ(4096, exact.Write(block.data(), 4096));
  EXPECT_EQ(8192, exact.GetCapacity());
  EXPECT_EQ(4096, exact.Write(block.data(), 4096));
  EXPECT_EQ(8192, exact.GetCapacity()) << "exactly full, no growth";
  EXPECT_EQ(1, exact.Write("c", 1));
  EXPECT_EQ(12288, exact.GetCapacity());
}

TEST(TMemoryStreamTest, WritesAtThePositionAndReadsBackWithAZeroFilledGap) {
  TMemoryStream stream(8);
  EXPECT_EQ(8, stream.GetCapacity());
  EXPECT_EQ(5, stream.Write("hello", 5));
  EXPECT_EQ(1, stream.SetPosition(1));
  EXPECT_EQ(2, stream.Write("EL", 2));
  EXPECT_EQ(5, stream.GetSize()) << "overwriting inside does not grow the size";
  EXPECT_EQ(7, stream.SetPosition(7));
  EXPECT_EQ(1, stream.Write("!", 1));
  EXPECT_EQ(8, stream.GetSize());

  stream.SetPosition(0);
  char buffer[16] = {};
  EXPECT_EQ(8, stream.Read(buffer, 16));
  EXPECT_EQ(0, std::memcmp("hELlo\0\0!", buffer, 8));
  EXPECT_EQ(0, stream.Read(buffer, 16));
  EXPECT_EQ(0, stream.SetPosition(-4));
  EXPECT_EQ(0, stream.Write("x", 0));
}

TEST(TMemoryStreamTest, CapacityBelowTheSizeIsRefused) {
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  EXPECT_FALSE(stream.SetCapacity(3));
  EXPECT_TRUE(stream.SetCapacity(6));
  EXPECT_EQ(6, stream.GetCapacity());
  EXPECT_EQ(0, std::memcmp("abcdef", stream.GetMem(), 6));
}

TEST(TPreAllocatedMemoryStreamTest, NeverGrowsPastTheCallersBuffer) {
  char buffer[4] = {'.', '.', '.', '.'};
  TPreAllocatedMemoryStream stream(buffer, 4);
  EXPECT_EQ(3, stream.Write("abc", 3));
  EXPECT_EQ(1, stream.Write("defg", 4));
  EXPECT_EQ(0, stream.Write("h", 1));
  EXPECT_EQ(0, std::memcmp("abcd", buffer, 4));
  EXPECT_EQ(2, stream.SetPosition(2));
  char out[8] = {};
  EXPECT_EQ(2, stream.Read(out, 8));
  EXPECT_EQ(0, std::memcmp("cd", out, 2));
  EXPECT_EQ(9, stream.SetPosition(9));
  EXPECT_EQ(0, stream.Read(out, 8));

  TPreAllocatedMemoryStream none(nullptr, 16);
  EXPECT_EQ(0, none.GetSize());
  EXPECT_EQ(0, none.Write("x", 1));
}

TEST(TStreamLinesTest, LoadStringsDropsEmptyLinesAndCutsLongOnes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::string long5000(5000, 'L');
  const Case cases[] = {
      {"CR LF and an empty line", "x\r\n\r\ny", {"x", "y"}},
      {"zero bytes end lines", std::string("a\0b\0\0", 5), {"a", "b"}},
      {"separators only", "\r\n\n\r", {}},
      {"a line of 4096 bytes", std::string(4096, 'k') + "\nz", {std::string(4096, 'k'), "z"}},
      {"a longer line is cut", long5000, {std::string(4096, 'L'), std::string(904, 'L')}},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.Write(c.text.data(), static_cast<int>(c.text.size()));
    stream.SetPosition(0);
    TStringList list;
    list.Add("stale");
    stream.LoadStrings(list);
    EXPECT_EQ(c.expected, lines(list)) << c.name;
  }
}

TEST(TStreamLinesTest, SaveStringsWritesCrLfLinesAndChangesTheListsSeparator) {
  TStringList list;
  list.Add("a");
  list.Add("b");
  TMemoryStream stream;
  EXPECT_TRUE(stream.SaveStrings(list));
  EXPECT_EQ("\r\n", list.LineSeparator);
  EXPECT_EQ(6, stream.GetSize());
  EXPECT_EQ(0, std::memcmp("a\r\nb\r\n", stream.GetMem(), 6));

  char small[3];
  TPreAllocatedMemoryStream tooSmall(small, 3);
  EXPECT_FALSE(tooSmall.SaveStrings(list));
}

class TFileStreamTest : public TempDirTest {};

TEST_F(TFileStreamTest, OpensReadsWritesAndSeeksAFile) {
  TFileStream stream;
  EXPECT_EQ(0, stream.Write("x", 1)) << "no file yet";
  ASSERT_EQ(0, stream.Open(path("f.txt"), "w+b"));
  ASSERT_NE(nullptr, stream.GetFileHandle());
  EXPECT_EQ(5, stream.Write("hello", 5));
  EXPECT_EQ(0, stream.SetPosition(1));
  char buffer[8] = {};
  EXPECT_EQ(4, stream.Read(buffer, 8));
  EXPECT_STREQ("ello", buffer);
  stream.Close();
  EXPECT_EQ(nullptr, stream.GetFileHandle());
  EXPECT_EQ("hello", readFile(path("f.txt")));

  EXPECT_EQ(ENOENT, stream.Open(path("none/f.txt"), "rb"));
  EXPECT_EQ(nullptr, stream.GetFileHandle());
}

TEST_F(TFileStreamTest, LoadStringsReadsAFileInBlocks) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
  writeFile(path("lines.txt"), text);
  TFileStream stream;
  ASSERT_EQ(0, stream.Open(path("lines.txt"), "rb"));
  TStringList list;
  stream.LoadStrings(list);
  ASSERT_EQ(2000, list.GetCount());
  EXPECT_EQ("line 0", list.GetString(0));
  EXPECT_EQ("line 1999", list.GetString(1999));
}

}  // namespace
