#include "base/TStringList.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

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

void* word(intptr_t value) { return reinterpret_cast<void*>(value); }

using TStringListFileTest = TempDirTest;

TEST(TStringListText, SetTextSplitsAtLineFeedCarriageReturnAndThePair) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"x\r\ny\rz\n\nw", {"x", "y", "z", "", "w"}},
      {"x", {"x"}},
      {"x\n", {"x"}},
      {"x\r", {"x"}},
      {"x\r\n", {"x"}},
      {"", {}},
      {"\n", {""}},
      {"\n\r", {"", ""}},
      {"\r\r\n\n", {"", "", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("ab\0cd\n", 6), {std::string("ab\0cd", 5)}},
      {std::string("\0\nx\0", 4), {std::string("\0", 1), std::string("x\0", 2)}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.Add("old");
    list.SetText(c.text);
    EXPECT_EQ(linesOf(list), c.lines) << "text: " << c.text;
    EXPECT_EQ(linesOf(TStringList(c.text)), c.lines) << "text: " << c.text;
  }
}

TEST(TStringListText, SetTextOfABufferReadsItsLengthOrAZeroTerminatedText) {
  TStringList list;
  list.SetText("a\r\nb", 2);
  EXPECT_EQ(linesOf(list), (Lines{"a"}));
  list.SetText("ab\ncd", -1);
  EXPECT_EQ(linesOf(list), (Lines{"ab", "cd"}));
  list.SetText("ab\0cd", -1);
  EXPECT_EQ(linesOf(list), (Lines{"ab"}));
  list.SetText("ab\0cd\nef", 8);
  EXPECT_EQ(linesOf(list), (Lines{std::string("ab\0cd", 5), "ef"}));
  list.SetText("abc", 0);
  EXPECT_EQ(list.GetCount(), 0);
  list.SetText(nullptr, 3);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TStringListText, GetTextEndsEveryLineWithTheSeparator) {
  TStringList list = listOf({"x", "y"});
  EXPECT_EQ(list.GetText(), "x\ny\n");
  EXPECT_EQ(list.GetTextLen(1), 4);
  EXPECT_EQ(list.GetTextLen(2), 6);
  list.LineSeparator = "\r\n";
  EXPECT_EQ(list.GetText(), "x\r\ny\r\n");
  EXPECT_EQ(TStringList().GetText(), "");
  EXPECT_EQ(TStringList().GetTextLen(2), 0);
}

TEST(TStringListLines, EditingOperationsKeepObjectWordsWithTheirLines) {
  TStringList list;
  list.AddObject("b", word(2));
  list.Add("c");
  list.Add();
  list.Insert(0, "a");
  list.Insert(list.GetCount(), "d");
  EXPECT_EQ(linesOf(list), (Lines{"a", "b", "c", "", "d"}));
  EXPECT_EQ(list.GetObject(0), nullptr);
  EXPECT_EQ(list.GetObject(1), word(2));

  list.SetString(1, "B");
  EXPECT_EQ(list.GetObject(1), word(2));
  list.Delete(0);
  EXPECT_EQ(linesOf(list), (Lines{"B", "c", "", "d"}));
  EXPECT_EQ(list.GetObject(0), word(2));
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(TStringListLines, SortOrdersByBytesAndMovesObjectWords) {
  TStringList list;
  list.AddObject("b", word(1));
  list.AddObject("B", word(2));
  list.AddObject("\xE9", word(3));
  list.AddObject("a", word(4));
  list.Sort();
  EXPECT_EQ(linesOf(list), (Lines{"B", "a", "b", "\xE9"}));
  EXPECT_EQ(list.GetObject(0), word(2));
  EXPECT_EQ(list.GetObject(1), word(4));
  EXPECT_EQ(list.GetObject(2), word(1));
  EXPECT_EQ(list.GetObject(3), word(3));
}

TEST(TStringListLines, CopyTakesTheSeparatorWhileAssignmentKeepsItsOwn) {
  TStringList source;
  source.LineSeparator = "\r\n";
  source.AddObject("x", word(7));
  source.Add("k=v");
  EXPECT_EQ(source.GetValue("k"), "v");

  TStringList copy(source);
  EXPECT_EQ(copy.LineSeparator, "\r\n");
  EXPECT_EQ(copy.GetObject(0), word(7));
  EXPECT_EQ(copy.GetValue("k"), "v");

  TStringList assigned;
  assigned.Add("old");
  assigned = source;
  EXPECT_EQ(assigned.LineSeparator, "\n");
  EXPECT_EQ(linesOf(assigned), (Lines{"x", "k=v"}));
  EXPECT_EQ(assigned.GetObject(0), word(7));
  assigned.Assign(assigned);
  EXPECT_EQ(linesOf(assigned), (Lines{"x", "k=v"}));

  TStringList appended = listOf({"a"});
  appended.Add(source);
  appended.Add(appended);
  EXPECT_EQ(linesOf(appended), (Lines{"a", "x", "k=v", "a", "x", "k=v"}));
  EXPECT_EQ(appended.GetObject(4), word(7));
}

TEST(TStringListLines, CapacityGrowsOnRequestAndNeverShrinks) {
  TStringList list;
  list.SetCapacity(100);
  EXPECT_GE(list.GetCapacity(), 100);
  list.SetCapacity(10);
  EXPECT_GE(list.GetCapacity(), 100);
}

TEST(TStringListSearch, IndexOfComparesBytesOrTextWithoutCase) {
  TStringList list = listOf({"abc", "ABC", "x"});
  EXPECT_EQ(list.IndexOf("ABC"), 1);
  EXPECT_EQ(list.IndexOf("Abc"), -1);
  EXPECT_EQ(list.IndexOfIgnoreCase("Abc"), 0);
  EXPECT_EQ(list.IndexOfIgnoreCase("ab"), -1);

  EXPECT_FALSE(list.AddIfNotExists("ABC", true));
  EXPECT_FALSE(list.AddIfNotExists("x", false));
  EXPECT_TRUE(list.AddIfNotExists("X", false));
  EXPECT_EQ(linesOf(list), (Lines{"abc", "ABC", "x", "X"}));
  EXPECT_FALSE(list.AddIfNotExists("aBc", true));
  EXPECT_EQ(list.GetCount(), 4);
}

struct ParseCase {
  std::string line;
  bool pair;
  std::string key;
  std::string value;
};

TEST(TStringListValues, EachLineParsesAsTheDialectSays) {
  const std::vector<ParseCase> cases = {
      {"  key = value  ", true, "key", "value  "},
      {"\tk\t=\tv", true, "k", "v"},
      {"k=", true, "k", ""},
      {"k=a=b", true, "k", "a=b"},
      {"k=  \"q\" tail", true, "k", "q"},
      {"k=\"a\\nb\\tc\\rd\\ae\\bf\\\"g\\\\h\\qi\"", true, "k",
       "a\nb\tc\rd\x07"
       "e\x08"
       "f\"g\\hqi"},
      {"k=x \"y\"", true, "k", "x \"y\""},
      {"\"q k\"=\"v\\tw\"", true, "q k", "v\tw"},
      {"\"q=k\" junk = v", true, "q=k", "v"},
      {"\"a\\\"b\"=1", true, "a\"b", "1"},
      {";comment", false, ";comment", ""},
      {"  ;k=v", false, ";k", ""},
      {"k;=v", true, "k;", "v"},
      {"\"k2\"", false, "k2", ""},
      {"=x", false, "", ""},
      {"  =x", false, "", ""},
      {"\"\"=x", false, "", ""},
      {"no pair", false, "no pair", ""},
      {"", false, "", ""},
      {" \t ", false, "", ""},
      {"k=\"open", false, "k", ""},
      {"k=\"ends in backslash\\", false, "k", ""},
      {"\"open=v", false, "open", ""},
      {"\"k\" no equals", false, "k", ""},
  };
  for (const ParseCase& c : cases) {
    TStringList list = listOf({c.line});
    list.ParseValues();
    EXPECT_EQ(list.KeyExists(c.key), c.pair) << "line: " << c.line;
    EXPECT_EQ(list.GetValue(c.key), c.pair ? c.value : "") << "line: " << c.line;
    EXPECT_EQ(list.GetCount(), 1) << "lines that are no pair stay in the list";
    EXPECT_EQ(TStringList::IsKeyValueLine(c.line), c.pair) << "line: " << c.line;
  }
}

TEST(TStringListValues, FiveLineExampleGivesTwoEntries) {
  TStringList list = listOf({"  key = value  ", ";comment", "\"q k\"=\"v\\tw\"", "\"k2\"", "=x"});
  EXPECT_EQ(list.GetValue("key"), "value  ");
  EXPECT_EQ(list.GetValue("q k"), "v\tw");
  EXPECT_FALSE(list.KeyExists("k2"));
  EXPECT_FALSE(list.KeyExists(""));
  EXPECT_FALSE(list.KeyExists(";comment"));
  EXPECT_EQ(list.GetValue("absent"), "");
}

TEST(TStringListValues, LastDuplicateWinsForReadingAndFirstIsEdited) {
  TStringList list = listOf({"k=1", "x=0", "k=2"});
  EXPECT_EQ(list.GetValue("k"), "2");
  EXPECT_EQ(list.ParseValues("k"), 0);
  EXPECT_EQ(list.ParseValues("x"), 1);
  EXPECT_EQ(list.ParseValues("none"), -1);

  TStringList deleted = list;
  EXPECT_TRUE(deleted.DeleteKey("k"));
  EXPECT_EQ(linesOf(deleted), (Lines{"x=0", "k=2"}));
  EXPECT_EQ(deleted.GetValue("k"), "2");
  EXPECT_FALSE(deleted.DeleteKey("none"));

  TStringList set = listOf({"k=1", "k=2"});
  set.SetValue("k", "3");
  EXPECT_EQ(linesOf(set), (Lines{"k=2", "k=3"}));
  EXPECT_EQ(set.GetValue("k"), "3");
}

// Key-by-key writes and deletes, checked after every step against a list
// that parses the same lines from scratch.
struct ValueStep {
  enum Kind { Set, Delete, Append } kind;
  std::string key;  // the line for Append
  std::string value;
};

struct ValueStepsCase {
  std::string name;
  Lines start;
  std::vector<ValueStep> steps;
  Lines lines;
  // nullptr: the key is absent.
  std::vector<std::pair<std::string, const char*>> values;
};

void expectReadsOfAFreshParse(const TStringList& list, const ValueStepsCase& c,
                              const std::string& where) {
  const TStringList fresh = listOf(linesOf(list));
  for (const auto& [key, ignored] : c.values) {
    EXPECT_EQ(list.KeyExists(key), fresh.KeyExists(key)) << where << ", key " << key;
    EXPECT_EQ(list.GetValue(key), fresh.GetValue(key)) << where << ", key " << key;
  }
}

void runValueSteps(const ValueStepsCase& c, bool readFirst) {
  const std::string name = c.name + (readFirst ? " (read first)" : "");
  TStringList list = listOf(c.start);
  if (readFirst) list.GetValue("k");
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const ValueStep& step = c.steps[i];
    const std::string where = name + ", step " + std::to_string(i);
    // What the step must do, worked out on a copy whose cache is rebuilt.
    TStringList oracle = listOf(linesOf(list));
    Lines expected = linesOf(list);
    const int first = oracle.ParseValues(step.key);
    switch (step.kind) {
      case ValueStep::Set:
        if (first >= 0) expected.erase(expected.begin() + first);
        list.SetValue(step.key, step.value);
        oracle.SetValue(step.key, step.value);
        expected.push_back(oracle.GetString(oracle.GetCount() - 1));
        break;
      case ValueStep::Delete:
        if (first >= 0) expected.erase(expected.begin() + first);
        EXPECT_EQ(list.DeleteKey(step.key), first >= 0) << where;
        break;
      case ValueStep::Append:
        expected.push_back(step.key);
        list.Add(step.key);
        break;
    }
    EXPECT_EQ(linesOf(list), expected) << where;
    expectReadsOfAFreshParse(list, c, where);
  }
  EXPECT_EQ(linesOf(list), c.lines) << name;
  for (const auto& [key, value] : c.values) {
    EXPECT_EQ(list.KeyExists(key), value != nullptr) << name << ", key " << key;
    EXPECT_EQ(list.GetValue(key), value ? value : "") << name << ", key " << key;
  }
}

TEST(TStringListValues, KeyByKeyUpdatesKeepDuplicateRulesAndReadLikeAFreshParse) {
  using S = ValueStep;
  const std::vector<ValueStepsCase> cases = {
      {"SetValue on a duplicated key replaces the first line",
       {"k=1", "x=0", "k=2"},
       {{S::Set, "k", "3"}},
       {"x=0", "k=2", "k=3"},
       {{"k", "3"}, {"x", "0"}}},
      {"DeleteKey removes the first duplicate while the last still reads",
       {"k=1", "k=2", "k=3"},
       {{S::Delete, "k", ""}, {S::Delete, "k", ""}},
       {"k=3"},
       {{"k", "3"}}},
      {"deleting every duplicate makes the key absent until it is written again",
       {"k=1", "x=0", "k=2"},
       {{S::Delete, "k", ""}, {S::Delete, "k", ""}, {S::Delete, "k", ""}, {S::Set, "k", "4"}},
       {"x=0", "k=4"},
       {{"k", "4"}, {"x", "0"}}},
      {"writes and deletes of the same duplicated key in turn",
       {"k=1", "k=2"},
       {{S::Set, "k", "3"},
        {S::Delete, "k", ""},
        {S::Set, "k", "5"},
        {S::Append, "k=6", ""},
        {S::Set, "k", "7"}},
       {"k=6", "k=7"},
       {{"k", "7"}}},
      {"blank, quoted and escaped keys are the key; keys keep their case",
       {"  k  = 1", "\"k\"=2", "\"a\\tb\"=3", "K=4"},
       {{S::Set, "k", "5"}, {S::Delete, "k", ""}, {S::Delete, "a\tb", ""}, {S::Delete, "a", ""}},
       {"K=4", "k=5"},
       {{"k", "5"}, {"K", "4"}, {"a\tb", nullptr}}},
      {"lines that are no pair are never taken for the key",
       {"k", ";k=1", "k=\"open", "\"k=2", "k=1"},
       {{S::Set, "k", "2"}, {S::Delete, "k", ""}, {S::Delete, "k", ""}},
       {"k", ";k=1", "k=\"open", "\"k=2"},
       {{"k", nullptr}, {";k", nullptr}}},
      {"keys that read back as other keys",
       {"k=0"},
       {{S::Set, " k", "1"},
        {S::Set, "a=b", "c"},
        {S::Set, ";c", "v"},
        {S::Set, "", "e"},
        {S::Delete, " k", ""},
        {S::Delete, "k", ""}},
       {" k=1", "a=b=c", ";c=v", "=e"},
       {{"k", "1"},
        {" k", nullptr},
        {"a", "b=c"},
        {"a=b", nullptr},
        {";c", nullptr},
        {"", nullptr}}},
      {"lines added after a write join the duplicates",
       {"k=1"},
       {{S::Set, "x", "1"},
        {S::Append, "k=2", ""},
        {S::Append, "\"k\"=\" 3\"", ""},
        {S::Append, "k=\"open", ""},
        {S::Delete, "k", ""},
        {S::Delete, "k", ""}},
       {"x=1", "\"k\"=\" 3\"", "k=\"open"},
       {{"k", " 3"}, {"x", "1"}}},
      {"quoted values read back as written",
       {"k=1"},
       {{S::Set, "k", " a\"\n"}, {S::Set, "q", "\t"}},
       {"k=\" a\\\"\\n\"", "q=\"\\t\""},
       {{"k", " a\"\n"}, {"q", "\t"}}},
  };
  for (const ValueStepsCase& c : cases) {
    runValueSteps(c, false);
    runValueSteps(c, true);
  }
}

TEST(TStringListValues, EveryChangeOfTheLinesIsSeenByTheNextLookup) {
  using Change = void (*)(TStringList&);
  const std::vector<std::pair<Change, std::string>> changes = {
      {[](TStringList& l) { l.Add("k=new"); }, "new"},
      {[](TStringList& l) { l.AddObject("k=new", nullptr); }, "new"},
      {[](TStringList& l) { l.Add(listOf({"k=new"})); }, "new"},
      {[](TStringList& l) { l.Insert(1, "k=new"); }, "new"},
      {[](TStringList& l) { l.SetString(0, "k=new"); }, "new"},
      {[](TStringList& l) { l.Delete(0); }, ""},
      {[](TStringList& l) { l.Clear(); }, ""},
      {[](TStringList& l) { l.SetText("k=new"); }, "new"},
      {[](TStringList& l) { l.Assign(listOf({"k=new"})); }, "new"},
      {[](TStringList& l) { l = listOf({"k=new"}); }, "new"},
      {[](TStringList& l) { l.SetValue("k", "new"); }, "new"},
      {[](TStringList& l) { l.DeleteKey("k"); }, ""},
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    TStringList list = listOf({"k=old"});
    ASSERT_EQ(list.GetValue("k"), "old");
    changes[i].first(list);
    EXPECT_EQ(list.GetValue("k"), changes[i].second) << "change " << i;
  }
  TStringList sorted = listOf({"k=2", "k=1"});
  ASSERT_EQ(sorted.GetValue("k"), "1");
  sorted.Sort();
  EXPECT_EQ(sorted.GetValue("k"), "2");
}

TEST(TStringListValues, GetKeyIsTheTrimmedTextBeforeTheFirstEquals) {
  TStringList list = listOf({"  a b = c=d", "no equals ", "\"q\"=v", "", "=x"});
  EXPECT_EQ(list.GetKey(0), "a b");
  EXPECT_EQ(list.GetKey(1), "no equals");
  EXPECT_EQ(list.GetKey(2), "\"q\"");
  EXPECT_EQ(list.GetKey(3), "");
  EXPECT_EQ(list.GetKey(4), "");
}

TEST(TStringListValues, ALineOfSeventyThousandBytesReadsBackWhole) {
  const std::string value(70000, 'v');
  TStringList list = listOf({"k=" + value, "q=\"" + std::string(69000, 'w') + "\\n\""});
  EXPECT_EQ(list.GetValue("k"), value);
  EXPECT_EQ(list.GetValue("q"), std::string(69000, 'w') + "\n");
}

// Values that the reader would change if written as they are must still come
// back unchanged, in memory and through a file.
const std::vector<std::string>& roundTripValues() {
  static const std::vector<std::string> values = {
      "",
      "plain",
      "trailing blanks  ",
      " leading blank",
      "\tleading tab",
      "\"quoted\"",
      "\"",
      "inner \"quote\"",
      "line\nfeed",
      "carriage\rreturn",
      "\r\n",
      "back\\slash \\n not an escape",
      " \"all\\ of\tit\r\n ",
      ";not a comment",
      "=",
      std::string(70000, 'x'),
      " " + std::string(70000, 'y') + "\n",
  };
  return values;
}

TEST(TStringListValues, SetValueWritesValuesThatReadBackUnchanged) {
  for (const std::string& value : roundTripValues()) {
    TStringList list;
    list.SetValue("k", value);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetValue("k"), value) << "value: " << value.substr(0, 40);
    TStringList reread(list.GetText());
    EXPECT_EQ(reread.GetCount(), 1) << "value: " << value.substr(0, 40);
    EXPECT_EQ(reread.GetValue("k"), value) << "value: " << value.substr(0, 40);
  }
}

TEST(TStringListValues, SetValueWritesValuesThatNeedNoQuotesAsTheyAre) {
  const std::vector<std::string> values = {"", "plain", "a \"b\"", "x  ", "back\\slash", "=;"};
  for (const std::string& value : values) {
    TStringList list;
    list.SetValue("k", value);
    EXPECT_EQ(list.GetString(0), "k=" + value);
  }
  TStringList list;
  list.SetValue("k", " a\"b\\c\n");
  EXPECT_EQ(list.GetString(0), "k=\" a\\\"b\\\\c\\n\"");
}

TEST_F(TStringListFileTest, SavedListsLoadBackLineForLine) {
  TStringList list;
  for (const std::string& value : roundTripValues())
    list.SetValue("k" + std::to_string(list.GetCount()), value);
  list.Add("");
  list.Add("  raw line \t");
  ASSERT_TRUE(list.SaveToFile(path("list.txt")));
  EXPECT_EQ(readFile(path("list.txt")), list.GetText());

  TStringList loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path("list.txt")));
  EXPECT_EQ(linesOf(loaded), linesOf(list));
  for (size_t i = 0; i < roundTripValues().size(); ++i) {
    EXPECT_EQ(loaded.GetValue("k" + std::to_string(i)), roundTripValues()[i]);
  }
}

TEST_F(TStringListFileTest, SaveUsesTheSeparatorAndReplacesAnExistingFile) {
  writeFile(path("list.txt"), "a much longer old content\n");
  TStringList list = listOf({"x", "y"});
  list.LineSeparator = "\r\n";
  ASSERT_TRUE(list.SaveToFile(path("list.txt")));
  EXPECT_EQ(readFile(path("list.txt")), "x\r\ny\r\n");
  ASSERT_TRUE(TStringList().SaveToFile(path("list.txt")));
  EXPECT_EQ(readFile(path("list.txt")), "");
}

TEST_F(TStringListFileTest, LoadFailureLeavesTheListUnchanged) {
  TStringList list = listOf({"keep"});
  EXPECT_FALSE(list.LoadFromFile(path("missing.txt")));
  EXPECT_FALSE(list.LoadFromFile(dir_));
  EXPECT_EQ(linesOf(list), (Lines{"keep"}));

  writeFile(path("empty.txt"), "");
  EXPECT_TRUE(list.LoadFromFile(path("empty.txt")));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(TStringListFileTest, FailedSaveReportsFalseAndKeepsTheOldFile) {
  writeFile(path("list.txt"), "old\n");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  const TStringList list = listOf({"new"});
  EXPECT_FALSE(list.SaveToFile(path("missing-dir/list.txt")));
  EXPECT_FALSE(list.SaveToFile(path("sub")));
  EXPECT_TRUE(fs::is_directory(path("sub")));
  EXPECT_EQ(readFile(path("list.txt")), "old\n");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

}  // namespace
