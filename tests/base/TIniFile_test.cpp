/*
 * Checks the ini store from text to file and back. Lines are parsed into named sections, values
 * are read and changed in memory, and a TIniFile writes the result to its path or reads it from
 * there; TMemIniFile does the same work without a file. Sections keep their raw lines, including
 * blanks, comments and duplicate keys, so many tests compare the lines as well as the values read
 * from them. The last tests cover a separate text format with a length prefix, which does not use
 * the store.
 */
#include "base/TIniFile.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/IniLines.h"
#include "tests/support/TempDir.h"

#include "base/Exception.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines linesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.GetCount(); ++i) lines.push_back(list.GetString(i));
  return lines;
}

TStringList listOf(const Lines& lines) {
  TStringList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

using TIniFileTest = TempDirTest;

TEST(TIniFileDialect, RepeatedHeadersAppendAndLinesBeforeTheFirstAreDropped) {
  // "x=1" comes before any header and is dropped. "[a]" has three bytes, too few for a header, so
  // it stays a line of "ab", and the second "[ab]" continues the same section.
  const TMemIniFile ini = iniFromLines({"x=1", "[ab]", "k=v", "", "[a]", ";c", "[ab]", "k2=w"});
  EXPECT_EQ(ini.GetSections().size(), 1u);
  bool found = false;
  EXPECT_EQ(linesOf(ini.GetSection("ab", &found)), (Lines{"k=v", "", "[a]", ";c", "k2=w"}));
  EXPECT_TRUE(found);
  EXPECT_FALSE(ini.SectionExists("a"));
  EXPECT_EQ(ini.ReadString("ab", "k2", "-"), "w");
}

TEST(TIniFileDialect, HeadersNeedFourBytesAndBracketsAtBothEnds) {
  struct Case {
    std::string line;
    bool header;
  };
  const std::vector<Case> cases = {
      {"[ab]", true},   {"[a b]", true},  {"[[x]]", true}, {"[a]", false}, {"[]", false},
      {" [ab]", false}, {"[ab] ", false}, {"[ab", false},  {"ab]", false}, {"[ab]\t", false},
  };
  for (const Case& c : cases) {
    const TMemIniFile ini = iniFromLines({"[first]", c.line, "k=v"});
    // After a header, "k=v" belongs to the new section and "first" is left without lines, so it
    // does not exist. Otherwise both lines fall into "first".
    EXPECT_EQ(ini.SectionExists("first"), !c.header) << c.line;
    if (c.header) {
      // One byte goes at each end, so "[[x]]" names the section "[x]".
      const std::string name = c.line.substr(1, c.line.size() - 2);
      EXPECT_EQ(ini.ReadString(name, "k", "-"), "v") << c.line;
    } else {
      EXPECT_EQ(linesOf(ini.GetSection("first")), (Lines{c.line, "k=v"}));
    }
  }
}

TEST(TIniFileDialect, AHeaderWithoutLinesCreatesNoSection) {
  // A section comes into being with its first line, not with its header. A blank line is enough,
  // as the second store shows.
  const TMemIniFile ini = iniFromLines({"[empty]", "[full]", "k=v", "[last]"});
  EXPECT_FALSE(ini.SectionExists("empty"));
  EXPECT_FALSE(ini.SectionExists("last"));
  EXPECT_TRUE(ini.SectionExists("full"));
  bool found = true;
  EXPECT_EQ(ini.GetSection("empty", &found).GetCount(), 0);
  EXPECT_FALSE(found);

  const TMemIniFile blank = iniFromLines({"[blank]", ""});
  EXPECT_TRUE(blank.SectionExists("blank"));
}

TEST(TIniFileDialect, SectionNamesAreCaseSensitive) {
  const TMemIniFile ini = iniFromLines({"[Name]", "k=1", "[name]", "k=2"});
  EXPECT_EQ(ini.ReadString("Name", "k", ""), "1");
  EXPECT_EQ(ini.ReadString("name", "k", ""), "2");
  EXPECT_FALSE(ini.SectionExists("NAME"));
}

TEST_F(TIniFileTest, WritingSkipsBlankLinesAndEndsSectionsWithAnEmptyLine) {
  TIniFile ini(path("out.ini"));
  // In memory the blank line is kept; it is left out only on writing. The empty line in the file
  // comes from the end of the section.
  ini.ParseStrings(listOf({"x=1", "[ab]", "k=v", "", "[a]", ";c", "[ab]", "k2=w"}));
  ASSERT_TRUE(ini.WriteToFile());
  EXPECT_EQ(readFile(path("out.ini")), "[ab]\nk=v\n[a]\n;c\nk2=w\n\n");
}

TEST_F(TIniFileTest, SectionsAreWrittenInByteOrderOfTheirNames) {
  TIniFile ini(path("out.ini"));
  ini.WriteString("alpha", "a", "1");
  ini.WriteString("Zeta", "z", "2");
  ini.WriteString("Beta", "b", "3");
  ASSERT_TRUE(ini.WriteToFile());
  // Upper-case letters have smaller byte values than lower-case ones, so "Zeta" comes before
  // "alpha".
  EXPECT_EQ(readFile(path("out.ini")), "[Beta]\nb=3\n\n[Zeta]\nz=2\n\n[alpha]\na=1\n\n");

  TStringList strings;
  strings.Add("before");
  // GetStrings appends to what the list already holds and, unlike the file, puts no empty line
  // between sections.
  ini.GetStrings(strings);
  EXPECT_EQ(linesOf(strings),
            (Lines{"before", "[Beta]", "b=3", "[Zeta]", "z=2", "[alpha]", "a=1"}));
}

TEST_F(TIniFileTest, FilesReadWithAnyLineEnd) {
  // The text mixes CR LF, a lone CR and a lone LF, and its last line has no end at all.
  writeFile(path("in.ini"), "[s1]\r\na=1\r[s2]\nb=2\n[s3]\nc=3");
  TIniFile ini(path("in.ini"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  EXPECT_EQ(ini.ReadString("s1", "a", ""), "1");
  EXPECT_EQ(ini.ReadString("s2", "b", ""), "2");
  EXPECT_EQ(ini.ReadString("s3", "c", ""), "3");
}

TEST_F(TIniFileTest, AZeroByteStaysInItsLineAndNothingAfterItIsLostOnTheNextSave) {
  // Built by length, because a string made from a plain literal would end at the zero byte.
  const std::string nul(1, '\0');
  writeFile(path("in.ini"), "[Alpha]\nx=1" + nul + "y\n[Reliability]\nKeep=this value\n" + nul +
                                "\n[Zero" + nul + "]\nz=" + nul + "\n");
  TIniFile ini(path("in.ini"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  EXPECT_EQ(ini.ReadString("Alpha", "x", ""), "1" + nul + "y") << "the value is the line's rest";
  EXPECT_EQ(ini.ReadString("Reliability", "Keep", ""), "this value");
  EXPECT_EQ(ini.ReadString("Zero" + nul, "z", ""), nul);
  ASSERT_TRUE(ini.WriteToFile());
  // A line that holds just a zero byte is not blank, so it is written back, unlike an empty line.
  EXPECT_EQ(readFile(path("in.ini")), "[Alpha]\nx=1" + nul +
                                          "y\n\n[Reliability]\nKeep=this value\n" + nul +
                                          "\n\n[Zero" + nul + "]\nz=" + nul + "\n\n");
}

TEST_F(TIniFileTest, AByteOrderMarkAtTheStartOfAFileIsSkippedAndNowhereElse) {
  writeFile(path("bom.ini"), "\xEF\xBB\xBF[s1]\na=1\n\xEF\xBB\xBF[s2]\nb=2\n");
  TIniFile ini(path("bom.ini"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  EXPECT_EQ(ini.ReadString("s1", "a", ""), "1");
  // The second mark stands before the bracket, so that line does not start with "[" and stays an
  // ordinary line of "s1".
  EXPECT_FALSE(ini.SectionExists("s2"));
  EXPECT_EQ(linesOf(ini.GetSection("s1")), (Lines{"a=1", "\xEF\xBB\xBF[s2]", "b=2"}));
}

TEST_F(TIniFileTest, AnUnreadableFileEmptiesTheStore) {
  TIniFile ini(path("missing.ini"));
  ini.WriteString("s", "k", "v");
  std::string error;
  EXPECT_FALSE(ini.ReadFromFileNoException(&error));
  // The failed read also drops the value written before it; the store does not fall back to its
  // old content.
  EXPECT_TRUE(ini.GetSections().empty());
  EXPECT_EQ(error, "error opening file: : " + path("missing.ini"));
  // A FIFO in a settings file's place would block a plain open for a writer.
  ASSERT_EQ(mkfifo(path("fifo.ini").c_str(), 0600), 0);
  // Both paths exist but are no regular files, so they get another text than the missing file.
  for (const std::string& refused : {dir_, path("fifo.ini")}) {
    EXPECT_FALSE(TIniFile(refused).ReadFromFileNoException(&error));
    EXPECT_EQ(error, "not a regular file: " + refused);
  }
}

TEST_F(TIniFileTest, ValuesSurviveAWriteAndARead) {
  // The values hold what the line format itself uses: line ends, quotes, backslashes, brackets,
  // semicolons and outer blanks. The two of 70000 bytes and more show that values are not cut at
  // 65535 bytes as the length-prefixed texts are.
  const std::vector<std::string> values = {
      "",
      "plain",
      "trailing  ",
      " leading blank",
      "\tleading tab",
      "\"quoted\"",
      "in \"side\"",
      "line\nfeed\n",
      "\rcarriage",
      "back\\slash\\",
      "[looks like a header]",
      ";semicolon",
      std::string(70000, 'x'),
      "\t" + std::string(70000, '"') + "\r\n",
  };
  TIniFile ini(path("sub/dir/values.ini"));
  for (size_t i = 0; i < values.size(); ++i) {
    ini.WriteString("values", "k" + std::to_string(i), values[i]);
  }
  // Written as a subtraction because 2147483648 does not fit an int, so the plain literal would
  // have a wider type.
  ini.WriteInteger("numbers", "n", -2147483647 - 1);
  ini.WriteBool("numbers", "t", true);
  ini.WriteBool("numbers", "f", false);
  ASSERT_TRUE(ini.WriteToFile()) << "missing directories are created";

  // A second object, so that the values can only come from the file.
  TIniFile reread(path("sub/dir/values.ini"));
  ASSERT_TRUE(reread.ReadFromFileNoException());
  for (size_t i = 0; i < values.size(); ++i) {
    // This default differs from all the values, so a lost key is not mistaken for an empty value.
    EXPECT_EQ(reread.ReadString("values", "k" + std::to_string(i), "<absent>"), values[i])
        << "value " << i;
  }
  EXPECT_EQ(reread.ReadInteger("numbers", "n", 0), -2147483647 - 1);
  EXPECT_TRUE(reread.ReadBool("numbers", "t", false));
  EXPECT_FALSE(reread.ReadBool("numbers", "f", true));
}

TEST_F(TIniFileTest, AFailedWriteReportsFalseAndKeepsTheOldFile) {
  writeFile(path("keep.ini"), "[sec]\nk=old\n\n");
  TIniFile ini(path("keep.ini"));
  ASSERT_TRUE(ini.ReadFromFileNoException());
  // This change stays in memory while the two other objects fail to write, and it reaches the file
  // only at the end.
  ini.WriteString("sec", "k", "new");

  ASSERT_EQ(mkdir(path("adir").c_str(), 0755), 0);
  TIniFile onDirectory(path("adir"));
  onDirectory.WriteString("sec", "k", "new");
  EXPECT_FALSE(onDirectory.WriteToFile());
  EXPECT_TRUE(fs::is_directory(path("adir")));

  // The parent of this path is a regular file, so no temporary file can be made beside the target.
  TIniFile belowAFile(path("keep.ini/child.ini"));
  belowAFile.WriteString("sec", "k", "new");
  std::string cause;
  EXPECT_FALSE(belowAFile.WriteToFile(&cause));
  EXPECT_EQ(cause, "cannot create a temporary file for " + path("keep.ini/child.ini") +
                       ": Not a directory");
  // The failed write below this file has left it as it was.
  EXPECT_EQ(readFile(path("keep.ini")), "[sec]\nk=old\n\n");

  ASSERT_TRUE(ini.WriteToFile());
  EXPECT_EQ(readFile(path("keep.ini")), "[sec]\nk=new\n\n");
}

TEST(TIniFileValues, ReadStringGivesTheDefaultOnlyForAnAbsentKey) {
  const TMemIniFile ini = iniFromLines({"[sec]", "empty=", "k=v"});
  // An empty value is still a value here. ReadBool and ReadInteger differ: for them an empty text
  // gives the default.
  EXPECT_EQ(ini.ReadString("sec", "empty", "d"), "");
  EXPECT_EQ(ini.ReadString("sec", "k", "d"), "v");
  EXPECT_EQ(ini.ReadString("sec", "none", "d"), "d");
  EXPECT_EQ(ini.ReadString("none", "k", "d"), "d");
  EXPECT_TRUE(ini.ValueExists("sec", "empty"));
  EXPECT_FALSE(ini.ValueExists("sec", "none"));
  EXPECT_FALSE(ini.ValueExists("none", "k"));
}

TEST(TIniFileValues, ReadBoolLooksAtTheFirstByte) {
  struct Case {
    std::string value;
    bool result;
  };
  // A first byte of "1", "t" or "y" in either case means true, and other text means false. Blanks
  // are not skipped, so " 1" is false.
  const std::vector<Case> cases = {{"yes", true}, {"True", true},  {"1", true},  {"Y", true},
                                   {"t", true},   {"no", false},   {"0", false}, {"2", false},
                                   {" 1", false}, {"false", false}};
  for (const Case& c : cases) {
    TMemIniFile ini;
    ini.WriteString("sec", "b", c.value);
    // The default is the opposite of the expected result, so falling back to it would fail.
    EXPECT_EQ(ini.ReadBool("sec", "b", !c.result), c.result) << c.value;
  }
  const TMemIniFile ini = iniFromLines({"[sec]", "b="});
  EXPECT_TRUE(ini.ReadBool("sec", "b", true));
  EXPECT_FALSE(ini.ReadBool("sec", "b", false));
  EXPECT_TRUE(ini.ReadBool("sec", "absent", true));
}

TEST(TIniFileValues, ReadIntegerReadsLeadingDigitsLikeAtoi) {
  struct Case {
    std::string value;
    int result;
  };
  // Leading blanks and a sign are accepted and reading stops at the first other byte, so " 12abc"
  // gives 12. Text without digits gives 0, not the default of 99.
  const std::vector<Case> cases = {{" 12abc", 12}, {"abc", 0}, {"-7", -7},
                                   {"+5", 5},      {"", 99},   {"0", 0}};
  for (const Case& c : cases) {
    const TMemIniFile ini = iniFromLines({"[sec]", "n=" + c.value});
    EXPECT_EQ(ini.ReadInteger("sec", "n", 99), c.result) << c.value;
  }
  EXPECT_EQ(TMemIniFile().ReadInteger("sec", "n", 42), 42);
}

TEST(TIniFileValues, WriteStringMovesTheKeyToTheEndOfItsSection) {
  TMemIniFile ini = iniFromLines({"[sec]", "a=1", "b=2", "a=3"});
  ini.WriteString("sec", "a", "4");
  // Only the first "a" line is removed before the new one is appended. The last duplicate wins on
  // reading, so the new value counts although "a=3" is still there.
  EXPECT_EQ(linesOf(ini.GetSection("sec")), (Lines{"b=2", "a=3", "a=4"}));
  EXPECT_EQ(ini.ReadString("sec", "a", ""), "4");
  ini.WriteInteger("new", "n", 5);
  EXPECT_EQ(linesOf(ini.GetSection("new")), (Lines{"n=5"}));
}

TEST(TIniFileValues, DeleteKeyAndEraseSectionReportWhetherAnythingWentAway) {
  TMemIniFile ini = iniFromLines({"[sec]", "a=1", "a=2", "[tt]", "x=1"});
  EXPECT_TRUE(ini.DeleteKey("sec", "a"));
  // Deleting takes the first duplicate only, so the key can still be read after a successful
  // delete.
  EXPECT_EQ(ini.ReadString("sec", "a", ""), "2");
  EXPECT_FALSE(ini.DeleteKey("sec", "none"));
  EXPECT_FALSE(ini.DeleteKey("none", "a"));
  EXPECT_TRUE(ini.EraseSection("tt"));
  EXPECT_FALSE(ini.SectionExists("tt"));
  EXPECT_FALSE(ini.EraseSection("tt"));
}

TEST(TIniFileValues, WritesAndDeletesOnDuplicatesReadLikeTheSectionReadAgain) {
  struct Step {
    bool write;  // WriteString, else DeleteKey
    std::string key;
    std::string value;
    Lines lines;
    std::string read;  // ReadString of key with the default "-"
  };
  // The steps run one after another on the same store, and lines is the section after each. The
  // start is a=1, b=1, a=2; step 0 drops a=1 and appends a=3. Deletes then take one "a" at a time
  // until the key is gone, and "A" counts as another key.
  const std::vector<Step> steps = {
      {true, "a", "3", {"b=1", "a=2", "a=3"}, "3"},
      {true, "a", "4", {"b=1", "a=3", "a=4"}, "4"},
      {false, "a", "", {"b=1", "a=4"}, "4"},
      {false, "a", "", {"b=1"}, "-"},
      {false, "a", "", {"b=1"}, "-"},
      {true, "b", "2", {"b=2"}, "2"},
      {true, "A", "5", {"b=2", "A=5"}, "5"},
      {false, "a", "", {"b=2", "A=5"}, "-"},
  };
  TMemIniFile ini = iniFromLines({"[sec]", "a=1", "b=1", "a=2", "[tt]", "a=9"});
  // Read once before the steps, so they also change a section whose values have already been
  // looked up.
  ASSERT_EQ(ini.ReadString("sec", "a", "-"), "2");
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.write) {
      ini.WriteString("sec", step.key, step.value);
    } else {
      ini.DeleteKey("sec", step.key);
    }
    EXPECT_EQ(linesOf(ini.GetSection("sec")), step.lines) << "step " << i;
    EXPECT_EQ(ini.ReadString("sec", step.key, "-"), step.read) << "step " << i;
    TStringList strings;
    ini.GetStrings(strings);
    // A store parsed afresh from the same lines is the measure: what the changed store answers
    // must follow from its lines alone.
    const TMemIniFile reread = iniFromLines(linesOf(strings));
    for (const char* key : {"a", "A", "b"}) {
      EXPECT_EQ(ini.ReadString("sec", key, "-"), reread.ReadString("sec", key, "-"))
          << "step " << i << ", key " << key;
    }
  }
  EXPECT_EQ(ini.ReadString("tt", "a", "-"), "9");

  ASSERT_TRUE(ini.EraseSection("sec"));
  // The new section must start empty: the old "b" must not come back with the name.
  ini.WriteString("sec", "a", "new");
  EXPECT_EQ(linesOf(ini.GetSection("sec")), (Lines{"a=new"}));
  EXPECT_EQ(ini.ReadString("sec", "b", "-"), "-");
}

TEST(TIniFileValues, SectionEntriesAndKeysListEveryLine) {
  const TMemIniFile ini = iniFromLines({"[sec]", " a = 1", "", ";c", "\"q\"=2", "plain", "[tt]"});
  // Both calls replace the list's content, so "old" must be gone, even when they return false.
  TStringList list = listOf({"old"});
  EXPECT_TRUE(ini.ReadSectionEntries("sec", list));
  EXPECT_EQ(linesOf(list), (Lines{" a = 1", "", ";c", "\"q\"=2", "plain"}));
  EXPECT_TRUE(ini.ReadSectionKeys("sec", list));
  // A key is the text before "=" without outer blanks, but its quotes stay. A line without "=" is
  // listed whole.
  EXPECT_EQ(linesOf(list), (Lines{"a", "", ";c", "\"q\"", "plain"}));
  EXPECT_FALSE(ini.ReadSectionEntries("tt", list));
  EXPECT_EQ(list.GetCount(), 0);
  list.Add("old");
  EXPECT_FALSE(ini.ReadSectionKeys("none", list));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TIniFileText, EncodedTextsCarryFourHexDigitsOfLength) {
  EXPECT_EQ(EncodeStringForIniFile("abc"), "0003abc");
  EXPECT_EQ(EncodeStringForIniFile(""), "0000");
  // 26 is 1A in hex. Four digits end at FFFF, so the text of 70000 bytes below is cut to 65535.
  EXPECT_EQ(EncodeStringForIniFile(std::string(26, 'z')), "001A" + std::string(26, 'z'));
  EXPECT_EQ(EncodeStringForIniFile(std::string(70000, 'x')), "FFFF" + std::string(65535, 'x'));
}

TEST(TIniFileText, DecodingReadsThePrefixedTextAtAPosition) {
  std::string out;
  EXPECT_EQ(DecodeStringFromIniFile("0003abcd", 0, out), 7);
  EXPECT_EQ(out, "abc");
  // The result is the number of bytes used, not the new position: 4 digits and 26 letters make 30,
  // although reading starts at 2. Lower-case hex digits are accepted.
  EXPECT_EQ(DecodeStringFromIniFile("xx001aABCDEFGHIJKLMNOPQRSTUVWXYZ", 2, out), 30);
  EXPECT_EQ(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(DecodeStringFromIniFile("0000", 0, out), 4);
  EXPECT_EQ(out, "");
  const std::string encoded = EncodeStringForIniFile("first") + EncodeStringForIniFile("second");
  const int used = DecodeStringFromIniFile(encoded, 0, out);
  // The first text uses 4 + 5 = 9 bytes, so the second starts at 9 and uses 4 + 6 = 10. A caller
  // adds each result to its position.
  EXPECT_EQ(DecodeStringFromIniFile(encoded, used, out), 10);
  EXPECT_EQ(out, "second");
}

TEST(TIniFileText, MalformedPrefixedTextsThrowAndLeaveTheOutputAlone) {
  // In order: fewer bytes than announced, too few digits, no text, a digit that is not hex, a
  // sign, then positions that leave only three bytes, lie past the end or are negative.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0005abc", 0}, {"000", 0},   {"", 0},      {"00g1x", 0},
      {"-001x", 0},   {"0001x", 2}, {"0001x", 6}, {"0001x", -1}};
  for (const auto& [text, position] : cases) {
    // Set anew for each case, so that even a partly decoded text would be noticed.
    std::string out = "unchanged";
    try {
      DecodeStringFromIniFile(text, position, out);
      ADD_FAILURE() << "no exception for " << text << " at " << position;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "illegal ini format");
    }
    EXPECT_EQ(out, "unchanged");
  }
}

}  // namespace
