/*
 * Checks how message texts are translated. A translation is looked up by its English text in the
 * "strings" section and taken only if both texts hold the same printf conversions in the same
 * order; otherwise the English text comes back. The first tests call the comparison and the lookup
 * directly on stores built in memory. The last ones go through UString::ResourceString, which
 * loads "Language.ini" from the working directory once per process, so the translated case runs in
 * a child process with its own directory.
 */
#include "base/ResourceString.h"
#include "tests/support/TempDir.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(ResourceStringSpecifications, MatchWhenTheSameConversionsComeInTheSameOrder) {
  struct Case {
    std::string english;
    std::string translation;
    bool same;
  };
  // Conversions are compared by their full text, so width, precision and length count: "%5.2f"
  // differs from "%f" and "%ld" from "%d". A "%%" takes its place in the order too, and so does a
  // lone "%" at the end, while the words around them are free.
  const std::vector<Case> cases = {
      {"no conversions", "keine", true},
      {"file %s not found", "Datei %s fehlt", true},
      {"%d of %s", "%d von %s", true},
      {"100%% sure: %s", "%s: 100%% sicher", false},
      {"100%% sure: %s", "100%% sicher: %s", true},
      {"%s", "", false},
      {"", "%s", false},
      {"%s and %s", "%s", false},
      {"%s", "%s %s", false},
      {"%d of %s", "%s von %d", false},
      {"%5.2f", "%5.2f", true},
      {"%5.2f", "%f", false},
      {"%ld", "%d", false},
      {"%02d.%02d", "%02d:%02d", true},
      {"50%", "50%", true},
      {"50%", "50", false},
      {"100%%", "100 %", false},
      {"%% done", "fertig %%", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameConversionSpecifications(c.english, c.translation), c.same)
        << c.english << " / " << c.translation;
  }
}

TEST(ResourceStringLookup, TranslationsAreTakenOnlyWithMatchingConversions) {
  TMemIniFile language;
  language.ParseStrings(
      TStringList("[strings]\n"
                  "Hello=Hallo\n"
                  "File %s not found.=Datei %s nicht gefunden.\n"
                  "Dropped %s=Weggelassen\n"
                  "Added=Mehr %s\n"
                  "Swapped %d %s=Vertauscht %s %d\n"
                  "Empty=\n"
                  "Empty %d=\n"
                  "\"key = with equals\"=\" quoted, with blank\"\n"
                  "[other]\n"
                  "Other=Andere\n"));
  struct Case {
    std::string english;
    std::string result;
  };
  // An empty translation is valid for "Empty", which has no conversions, but not for "Empty %d".
  // Keys are case-sensitive, "Other" stands in the wrong section, and quotes around a key or value
  // are taken off, which keeps the "=" and the leading blank.
  const std::vector<Case> cases = {
      {"Hello", "Hallo"},
      {"File %s not found.", "Datei %s nicht gefunden."},
      {"Dropped %s", "Dropped %s"},
      {"Added", "Added"},
      {"Swapped %d %s", "Swapped %d %s"},
      {"Empty", ""},
      {"Empty %d", "Empty %d"},
      {"key = with equals", " quoted, with blank"},
      {"Other", "Other"},
      {"hello", "hello"},
      {"Not translated", "Not translated"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateResourceString(language, c.english), c.result) << c.english;
  }
  EXPECT_EQ(TranslateResourceString(TMemIniFile(), "Hello"), "Hello");
}

// The language store is loaded once and then read by every thread that
// builds a message; reading must not write to it.
TEST(ResourceStringLookup, ALoadedStoreCanBeReadFromSeveralThreads) {
  TMemIniFile language;
  language.ParseStrings(TStringList("[strings]\nHello=Hallo\n[comments]\n;none\n"));
  // Done while this thread is still the only user of the store.
  language.GetSection("strings").ParseValues();
  std::vector<std::thread> threads;
  // One counter per thread, so plain integers do without a lock.
  std::vector<int> wrong(4, 0);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&language, &wrong, t] {
      for (int i = 0; i < 200; ++i) {
        if (TranslateResourceString(language, "Hello") != "Hallo") ++wrong[t];
        if (TranslateResourceString(language, "Bye") != "Bye") ++wrong[t];
        // Misses are read as well as hits: an absent key gives the default, an absent section an
        // empty value.
        if (language.ReadString("comments", "x", "d") != "d") ++wrong[t];
        if (language.GetSection("absent").GetValue("x") != "") ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(ResourceString, WithoutALanguageFileTextsComeBackUnchanged) {
  // A language file in the working directory would make the expectations below meaningless.
  ASSERT_FALSE(fs::exists("Language.ini"));
  EXPECT_EQ(UString::ResourceString("Hello"), "Hello");
  EXPECT_EQ(UString::ResourceString("File %s not found."), "File %s not found.");
  EXPECT_EQ(UString::ResourceString(""), "");
}

// Set only in the forked child, so that a normal run of all tests skips the child's test.
constexpr const char* kChildVariable = "QV_RESOURCE_STRING_CHILD";

// Runs in a child process started by the test below, with a working
// directory that holds a "Language.ini".
TEST(ResourceStringInChild, ReadsLanguageIniOnceFromTheWorkingDirectory) {
  if (!getenv(kChildVariable)) GTEST_SKIP() << "runs only as the child of the test below";
  EXPECT_EQ(UString::ResourceString("Hello"), "Hallo");
  EXPECT_EQ(UString::ResourceString("File %s not found."), "Datei %s nicht gefunden.");
  EXPECT_EQ(UString::ResourceString("Dropped %s"), "Dropped %s");
  EXPECT_EQ(UString::ResourceString("Absent"), "Absent");
  // Removing the file shows that the next lookup uses the loaded store, and it tells the parent
  // that the test got this far.
  ASSERT_TRUE(fs::remove("Language.ini"));
  EXPECT_EQ(UString::ResourceString("Hello"), "Hallo") << "the file is read once";
}

TEST(ResourceString, TranslatesFromLanguageIniInTheWorkingDirectory) {
  TempDir temp("qv_language");
  ASSERT_TRUE(temp.made());
  const std::string dir = temp.dir();
  ASSERT_TRUE(writeWholeFile(temp.path("Language.ini"),
                             "[strings]\r\nHello=Hallo\r\nFile %s not found.=Datei %s nicht "
                             "gefunden.\r\nDropped %s=Weggelassen\r\n"));
  // Resolved to the full path of the running binary, which still holds after the child changes its
  // directory.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so it does not run the parent's exit handlers or flush its
    // copied buffers. The codes 120 and 121 tell a failed chdir from a failed execl.
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv(kChildVariable, "1", 1);
    execl(self.c_str(), self.c_str(),
          "--gtest_filter=ResourceStringInChild.ReadsLanguageIniOnceFromTheWorkingDirectory",
          static_cast<char*>(nullptr));
    _exit(121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Exit code 0 is not enough, since a skipped test or a filter that matches nothing also gives 0.
  // The missing file proves that the child ran.
  const bool fileRemovedByChild = !fs::exists(temp.path("Language.ini"));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fileRemovedByChild) << "the child test ran to its end";
}

}  // namespace
