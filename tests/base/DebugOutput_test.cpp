/*
 * Checks the EH_ output functions by installing hooks that record what they receive. A call
 * formats its text, adds a header of time stamp and thread id and, for type 2, an error prefix,
 * then gives the line to the output hook, or to standard error without one, and copies it to a log
 * stream if one is set. An error hook sees the unformatted call before the line goes out. Both
 * hooks append to one shared vector, so its order is the order of the calls. Hooks and stream are
 * process-wide, so the fixture resets them after each test.
 */
#include "base/DebugOutput.h"

#include "base/MilliTime.h"
#include "base/YThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the hooks saw, in order: "line:<line>" and "error:<formatted>".
std::vector<std::string> events;

void captureLine(const char* line) { events.push_back(std::string("line:") + line); }

void captureError(const char* format, va_list args) {
  char text[256];
  // Using the argument list here leaves it spent, yet the line that follows in the error-hook test
  // must still show its arguments, so the hook cannot be sharing the list that formats the line.
  vsnprintf(text, sizeof text, format, args);
  events.push_back(std::string("error:") + format + "|" + text);
}

// The line EH_output would write, with the time stamp and thread id parsed.
struct ParsedLine {
  // The defaults mark a line that could not be parsed; the failure is already recorded, and the
  // caller's comparisons go on with these values.
  long long millis = -1;
  uintptr_t thread = 0;
  std::string rest;  // prefix and text, without the line feed
};

ParsedLine parse(const std::string& line) {
  // For "1234-0x7f10: ERROR: bad 5\n" this gives 1234, 0x7f10 and "ERROR: bad 5". The text may
  // hold no line feed and exactly one must end the line.
  static const std::regex pattern(R"(^(-?[0-9]+)-0x([0-9a-f]+): ([^\n]*)\n$)");
  std::smatch match;
  ParsedLine parsed;
  if (!std::regex_match(line, match, pattern)) {
    ADD_FAILURE() << "malformed line: [" << line << "]";
    return parsed;
  }
  parsed.millis = std::stoll(match[1]);
  parsed.thread = std::stoull(match[2], nullptr, 16);
  parsed.rest = match[3];
  return parsed;
}

std::string lineOf(const std::string& event) {
  EXPECT_EQ(event.rfind("line:", 0), 0u) << event;
  return event.substr(5);
}

// A va_list can only be made inside a variadic function, so this wrapper is how the tests reach
// the overload that takes one.
void outThroughVaList(EH_OutputType type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EH_out(type, format, args);
  va_end(args);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    EH_set_output_func(&captureLine);
  }
  void TearDown() override {
    EH_set_output_func(nullptr);
    EH_set_error_func(nullptr);
    EH_set_logStream(nullptr);
  }
};

}  // namespace

TEST_F(DebugOutputTest, ErrorLineCarriesTimeThreadAndPrefix) {
  // Reading the clock before and after brackets the stamp without needing its exact value.
  const uint32_t before = getMilliTime();
  EH_out(2, "bad %d", 5);
  const uint32_t after = getMilliTime();
  ASSERT_EQ(events.size(), 1u);
  const ParsedLine line = parse(lineOf(events[0]));
  EXPECT_EQ(line.rest, "ERROR: bad 5");
  EXPECT_EQ(line.thread, YThread::getCurrentThreadID());
  EXPECT_GE(line.millis, before);
  EXPECT_LE(line.millis, after);
}

TEST_F(DebugOutputTest, WithoutAnOutputHookTheLineGoesToStandardError) {
  EH_set_output_func(nullptr);
  ::testing::internal::CaptureStderr();
  EH_out(2, "bad %d", 5);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(parse(written).rest, "ERROR: bad 5");
}

TEST_F(DebugOutputTest, OnlyTypeTwoIsPrefixedAndUnknownTypesArePlain) {
  const struct {
    EH_OutputType type;
    // Types 3 and -1 lie outside the three prefixes checked below, so they must come out plain and
    // not be used as an index.
    const char* expected;
  } cases[] = {{0, "t"}, {1, "t"}, {2, "ERROR: t"}, {3, "t"}, {-1, "t"}};
  for (const auto& c : cases) {
    events.clear();
    EH_output(c.type, "t");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(parse(lineOf(events[0])).rest, c.expected) << c.type;
  }
  EXPECT_STREQ(OUTPUT_TYPE_PREFIX[0], "");
  EXPECT_STREQ(OUTPUT_TYPE_PREFIX[1], "");
  EXPECT_STREQ(OUTPUT_TYPE_PREFIX[2], "ERROR: ");
}

TEST_F(DebugOutputTest, AllThreeFormsFormatTheirArguments) {
  EH_out(0, "n=%d s=%s", 0, "x");  // a literal 0 is an argument, not a va_list
  EH_out(1, std::string("n=%d"), 3);
  outThroughVaList(0, "%s-%d", "v", 7);
  // The format is processed even without arguments, so %% becomes a single percent sign.
  EH_out(0, "plain 100%%");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(parse(lineOf(events[0])).rest, "n=0 s=x");
  EXPECT_EQ(parse(lineOf(events[1])).rest, "n=3");
  EXPECT_EQ(parse(lineOf(events[2])).rest, "v-7");
  EXPECT_EQ(parse(lineOf(events[3])).rest, "plain 100%");
}

TEST_F(DebugOutputTest, ErrorHookSeesFormatAndArgumentsFirstAndOnlyForErrors) {
  EH_set_error_func(&captureError);
  EH_out(0, "info %d", 1);
  EH_out(2, "bad %d", 5);
  outThroughVaList(2, "worse %s", "x");
  // The plain call gives one event; each of the two errors gives two, first the hook's and then
  // the line.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(parse(lineOf(events[0])).rest, "info 1");
  EXPECT_EQ(events[1], "error:bad %d|bad 5");
  EXPECT_EQ(parse(lineOf(events[2])).rest, "ERROR: bad 5");
  EXPECT_EQ(events[3], "error:worse %s|worse x");
  EXPECT_EQ(parse(lineOf(events[4])).rest, "ERROR: worse x");
}

TEST_F(DebugOutputTest, LinesAreCutAtNineteenNinetyNineBytesKeepingTheLineFeed) {
  EH_output(0, "");
  // "<ms>-<id>: "; the digits of the time stamp may change between lines, so
  // each line's own header length is used below.
  const size_t firstHeader = lineOf(events[0]).size() - 1;

  // The lengths sit around the limit. With a 20-byte header, 1978 characters plus the line feed
  // make exactly 1999 and fit; 1979 would make 2000 and lose one character; 5000 is cut far more.
  for (size_t textLength : {1998 - firstHeader, 1999 - firstHeader, size_t{5000}}) {
    events.clear();
    EH_output(0, std::string(textLength, 'x').c_str());
    ASSERT_EQ(events.size(), 1u);
    const std::string line = lineOf(events[0]);
    const size_t header = line.find(": ") + 2;
    EXPECT_EQ(line.size(), std::min<size_t>(header + textLength + 1, 1999)) << textLength;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }

  events.clear();
  EH_out(2, "%s", std::string(3000, 'y').c_str());
  const std::string line = lineOf(events[0]);
  const size_t header = line.find(": ") + 2;
  EXPECT_EQ(line.size(), 1999u);
  // The 7 is the length of "ERROR: ". With a 20-byte header that leaves 1971 letters: 20 + 7 +
  // 1971 and the line feed are 1999.
  EXPECT_EQ(parse(line).rest, "ERROR: " + std::string(1998 - header - 7, 'y'));
}

TEST_F(DebugOutputTest, DebugStreamGetsACopyOfEachLine) {
  FILE* stream = tmpfile();
  ASSERT_NE(stream, nullptr);
  EH_set_logStream(stream);
  EH_out(2, "bad %d", 5);
  // Detaching does not close a stream set this way: the test goes on to read it and closes it
  // itself, which must not happen while it is still in use for output.
  EH_set_logStream(nullptr);
  EH_out(0, "not copied");

  rewind(stream);
  char buffer[4096] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, stream);
  fclose(stream);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::string(buffer, n), lineOf(events[0]));
}

TEST_F(DebugOutputTest, LogFileIsOpenedCloseOnExecAndClosedWhenReplaced) {
  const std::string dir = ::testing::TempDir();
  const std::string first = dir + "/eh_first.log";
  const std::string second = dir + "/eh_second.log";

  FILE* stream = EH_set_logfilename(first.c_str());
  ASSERT_NE(stream, nullptr);
  const int fd = fileno(stream);
  // Close-on-exec keeps programs started by this process from inheriting the log file.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EH_out(0, "one");

  // The second file has to be opened before the first is closed. Otherwise it would probably get
  // the freed descriptor number, and the check below would find that number in use.
  ASSERT_NE(EH_set_logfilename(second.c_str()), nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the first file was closed
  EH_out(0, "two");

  // A failed open returns null and still ends logging to the second file: "three" reaches the hook
  // but must not appear in it.
  EXPECT_EQ(EH_set_logfilename((dir + "/no/such/dir/x.log").c_str()), nullptr);
  EH_out(0, "three");

  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(readFile(first), lineOf(events[0]));
  EXPECT_EQ(readFile(second), lineOf(events[1]));
  std::remove(first.c_str());
  std::remove(second.c_str());
}
