// The assertion hook of the library, for conditions that only a programming
// error can break (an index the code itself computed, a count that must be
// 0). In a debug build (NDEBUG not defined) a false condition or a null
// pointer writes "assertion failed at <file>:<line>" to standard error and
// aborts; in a release build it does nothing, whatever the argument.
// Input from outside (files, the interface, MIDI) is never asserted on: it
// is checked where it is read and reported as an error.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace yassert_detail {

[[noreturn]] inline void fail(const char* file, int line) {
  std::fprintf(stderr, "assertion failed at %s:%d\n", file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace yassert_detail

inline void yassert(int condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
#ifndef NDEBUG
  if (!condition) yassert_detail::fail(file, line);
#else
  (void)condition;
  (void)file;
  (void)line;
#endif
}

inline void yassert(const void* pointer, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
  yassert(pointer != nullptr ? 1 : 0, file, line);
}
