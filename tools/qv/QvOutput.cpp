/*
 * Filters and prints qv's lines on standard error. The constructor finds out once whether the two
 * standard streams meet, then hooks printDebugLine into the library. That hook is a plain function
 * without an object, so the quiet setting reaches it through an atomic global.
 */
#include "tools/qv/QvOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/DebugOutput.h"

namespace {

std::atomic<bool> g_quietDebugLines{false};

// Whether standard output and standard error show in one place.
bool sameDestination() {
  if (isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) return true;
  struct stat out {};
  struct stat err {};
  // A failed fstat counts as two places, so errors then go to both streams.
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// A debug line is "<milliseconds>-<thread>: <text>\n"; the user gets the
// text.
void printDebugLine(const char* line) {
  const char* text = std::strstr(line, ": ");
  text = text != nullptr ? text + 2 : line;
  const bool error =
      std::strncmp(text, OUTPUT_TYPE_PREFIX[2], std::strlen(OUTPUT_TYPE_PREFIX[2])) == 0;
  if (g_quietDebugLines.load() && !error) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

}  // namespace

QvOutput::QvOutput(bool quiet) : quiet_(quiet), errorsAlsoToStandardError_(!sameDestination()) {
  // Stored before the hook is set, so the first debug line already obeys it.
  g_quietDebugLines.store(quiet);
  EH_set_output_func(&printDebugLine);
}

void QvOutput::Notice(const std::string& text) const {
  if (!quiet_) Error(text);
}

void QvOutput::Error(const std::string& text) const {
  std::fprintf(stderr, "qv: %s\n", text.c_str());
}
