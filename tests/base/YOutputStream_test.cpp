/*
 * Checks how output streams turn typed values into bytes and how the memory and file streams store
 * them. The typed writes are called through the base class on a memory stream, whose GetText
 * returns what has been written so far. The memory stream tests follow the capacity as the buffer
 * fills, is reset or is handed to the caller. The file tests read the file back after the stream
 * has closed it. Writes report failure by returning false, and a stream without an open file can
 * still be called.
 */
#include "base/YOutputStream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "base/TStringList.h"
#include "tests/support/TempDir.h"

namespace {

// Appends one char at a time, so zero bytes are kept; a string built from a plain literal would
// end at the first of them.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text += static_cast<char>(v);
  return text;
}

TEST(YOutputStreamTest, TypedWritesPutTheirBytesInTheStatedOrder) {
  struct Case {
    const char* name;
    std::function<bool(YOutputStream&)> write;
    std::string expected;
  };
  // Without a suffix the integers go out low byte first, like the LE forms. -2 is 0xFFFFFFFE,
  // hence FE before the three FF. The length 3 given with "a\0b" keeps the zero byte and what
  // follows it.
  const Case cases[] = {
      {"byte keeps the low 8 bits", [](YOutputStream& s) { return s.writeByte(0x1FE); },
       bytes({0xFE})},
      {"int16", [](YOutputStream& s) { return s.writeInt16(0x1234); }, bytes({0x34, 0x12})},
      {"int16 LE", [](YOutputStream& s) { return s.writeInt16LE(0x1234); }, bytes({0x34, 0x12})},
      {"int16 BE", [](YOutputStream& s) { return s.writeInt16BE(0x1234); }, bytes({0x12, 0x34})},
      {"int32", [](YOutputStream& s) { return s.writeInt32(0x01020304); }, bytes({4, 3, 2, 1})},
      {"int32 LE negative", [](YOutputStream& s) { return s.writeInt32LE(-2); },
       bytes({0xFE, 0xFF, 0xFF, 0xFF})},
      {"int32 BE", [](YOutputStream& s) { return s.writeInt32BE(1); }, bytes({0, 0, 0, 1})},
      {"counted string", [](YOutputStream& s) { return s.writeString("abcdef", 3); }, "abc"},
      {"text with a zero byte",
       [](YOutputStream& s) { return s.writeString(std::string("a\0b", 3)); },
       std::string("a\0b", 3)},
      {"line end", [](YOutputStream& s) { return s.writeLine(); }, "\r\n"},
      {"byte line", [](YOutputStream& s) { return s.writeLine('x'); }, "x\r\n"},
      {"text line", [](YOutputStream& s) { return s.writeLine(std::string("ab")); }, "ab\r\n"},
  };
  for (const Case& c : cases) {
    YMemOutputStream stream;
    EXPECT_TRUE(c.write(stream)) << c.name;
    EXPECT_EQ(c.expected, stream.GetText()) << c.name;
  }
}

TEST(YOutputStreamTest, WriteStringsEndsEveryLineWithTheStreamsLineEnd) {
  TStringList list;
  list.Add("one");
  list.Add("");
  list.Add("three");
  // Starts at capacity 0 with a growth step of 16. The lines need 4 + 1 + 6 = 11 bytes; growing by
  // the step along the way would have ended above 16.
  YMemOutputStream stream(0, 16, "\n");
  EXPECT_TRUE(stream.writeStrings(list));
  EXPECT_EQ("one\n\nthree\n", stream.GetText());
  // setCapacity made room for the whole text at once.
  EXPECT_EQ(11, stream.getCapacity());
}

TEST(YMemOutputStreamTest, GrowsToTheFirstRequestThenByTheGrowthStep) {
  YMemOutputStream stream;
  EXPECT_EQ(0, stream.getCapacity());
  const std::string ten(10, 'a');
  ASSERT_TRUE(stream.writeString(ten));
  EXPECT_EQ(10, stream.getCapacity());
  ASSERT_TRUE(stream.writeString(ten));
  // The first write got exactly the 10 bytes it needed. The second needs 20, so the default step
  // is added: 10 + 8192 = 8202.
  EXPECT_EQ(8202, stream.getCapacity());
  // Fills the buffer to the last byte, 20 + 8182 = 8202. One more byte then adds another step,
  // 8202 + 8192 = 16394.
  ASSERT_TRUE(stream.writeString(std::string(8182, 'b')));
  EXPECT_EQ(8202, stream.getCapacity()) << "exactly full, no reallocation";
  ASSERT_TRUE(stream.writeByte('c'));
  EXPECT_EQ(16394, stream.getCapacity());
  EXPECT_EQ(8203, stream.getLength());
}

TEST(YMemOutputStreamTest, AGrowthStepSmallerThanTheRequestGrowsToTheRequest) {
  YMemOutputStream stream(4, 2);
  EXPECT_EQ(4, stream.getCapacity());
  // One step would give 4 + 2 = 6, too little for 9 bytes, so the capacity becomes 9. The tenth
  // byte fits after a single step, 9 + 2 = 11.
  ASSERT_TRUE(stream.writeString(std::string(9, 'x')));
  EXPECT_EQ(9, stream.getCapacity());
  ASSERT_TRUE(stream.writeByte('y'));
  EXPECT_EQ(11, stream.getCapacity());
}

TEST(YMemOutputStreamTest, StealDataHandsOverTheBufferAndLeavesTheStreamEmpty) {
  YMemOutputStream stream;
  ASSERT_TRUE(stream.writeString(std::string("hello")));
  // The caller now owns the array and frees it with delete[]. The length has to be known
  // beforehand, since getLength returns 0 after the handover.
  std::unique_ptr<char[]> data(stream.stealData());
  ASSERT_NE(nullptr, data);
  EXPECT_EQ("hello", std::string(data.get(), 5));
  EXPECT_EQ("", stream.GetText());
  EXPECT_EQ(0, stream.getCapacity());
  EXPECT_EQ(0, stream.getLength());
  EXPECT_EQ(nullptr, stream.stealData());
  ASSERT_TRUE(stream.writeString(std::string("again")));
  EXPECT_EQ("again", stream.GetText());
}

TEST(YMemOutputStreamTest, ResetKeepsTheBufferAndBadCountsWriteNothing) {
  YMemOutputStream stream(32);
  ASSERT_TRUE(stream.writeString(std::string("abc")));
  stream.reset();
  EXPECT_EQ("", stream.GetText());
  EXPECT_EQ(32, stream.getCapacity());
  // A count of 0 succeeds with nothing to do, while a negative count or a null source fails. None
  // of the three moves the length.
  EXPECT_TRUE(stream.write("x", 0));
  EXPECT_FALSE(stream.write("x", -1));
  EXPECT_FALSE(stream.write(nullptr, 1));
  EXPECT_EQ(0, stream.getLength());
}

class YFileOutputStreamTest : public TempDirTest {};

TEST_F(YFileOutputStreamTest, WritesTruncatesAndReopens) {
  const std::string file = path("out.bin");
  // Longer than what is written next, so any part left over would show if opening did not truncate
  // the file.
  writeFile(file, "old content that is longer");
  {
    // The inner scope ends the stream, which closes the file before it is read back.
    YFileOutputStream stream(file);
    ASSERT_TRUE(stream.isFileOpen());
    EXPECT_TRUE(stream.writeLine(std::string("")));
    // High byte first, 0x4142 comes out as the letters A and B.
    EXPECT_TRUE(stream.writeInt16BE(0x4142));
    EXPECT_TRUE(stream.write("x", 0));
  }
  EXPECT_EQ("\r\nAB", readFile(file));

  YFileOutputStream stream(file, "\n");
  EXPECT_TRUE(stream.writeLine(std::string("first")));
  stream.closeFile();
  EXPECT_FALSE(stream.isFileOpen());
  EXPECT_FALSE(stream.writeByte('z'));
  EXPECT_FALSE(stream.write("z", 0)) << "no file, not even an empty write succeeds";
  ASSERT_TRUE(stream.openFile());
  EXPECT_TRUE(stream.writeLine(std::string("second")));
  EXPECT_TRUE(stream.openFile()) << "reopening closes the open file first";
  EXPECT_TRUE(stream.writeLine(std::string("third")));
  stream.closeFile();
  // Each openFile starts the file from nothing, so neither "first" nor "second" is left.
  EXPECT_EQ("third\n", readFile(file));
}

TEST_F(YFileOutputStreamTest, AFileThatCannotBeOpenedLeavesAUsableStreamThatFails) {
  // The parent directories do not exist and are not created. The constructor does not throw; the
  // failure shows in isFileOpen and in each later call.
  YFileOutputStream stream(path("missing/dir/out.bin"));
  EXPECT_FALSE(stream.isFileOpen());
  EXPECT_FALSE(stream.writeString(std::string("x")));
  EXPECT_FALSE(stream.openFile());
}

}  // namespace
