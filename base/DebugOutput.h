// The developer output channel: time-stamped lines
// "<milliseconds>-<thread id>: <prefix><text>\n" of at most 1,999 bytes (a
// longer line is cut and keeps its line feed), written to standard error or,
// when an output hook is set, handed to the hook instead; a copy goes to the
// debug stream when one is set. Used where nothing else can report (the
// memory stream when it cannot allocate, the UDP sockets).
//
// Threads: EH_output and EH_out may be called from any thread; the hooks
// run on the calling thread, with no lock held. Set the hooks and the stream
// before output starts, not while other threads write.
//
// Errors: the channel reports nothing about its own failures.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

// 0 and 1 plain output, 2 error; other values are written as plain output.
using EH_OutputType = int;

// Line prefixes indexed by EH_OutputType: "", "", "ERROR: ".
extern const char* const OUTPUT_TYPE_PREFIX[3];

// Receives each finished line (zero-terminated, line feed included).
using EH_OutputFunc = void (*)(const char* line);
// Called first for every error output with the format and its arguments.
using EH_ErrorFunc = void (*)(const char* format, va_list args);

// Writes one debug line with the given text.
void EH_output(EH_OutputType type, const char* text);

// Formats printf-style (at most 1,999 bytes, longer output cut) and writes
// the result with EH_output; for type 2 the error hook, when set, sees the
// format and the arguments first.
void EH_out(EH_OutputType type, const char* format, va_list args);

namespace debug_output_detail {
void outFormatted(EH_OutputType type, const char* format, ...);
}

// The variadic forms are templates so that an argument list starting with a
// literal 0 or nullptr is never taken for a va_list.
template <typename... Args>
void EH_out(EH_OutputType type, const char* format, Args... args) {
  debug_output_detail::outFormatted(type, format, args...);
}

template <typename... Args>
void EH_out(EH_OutputType type, const std::string& format, Args... args) {
  debug_output_detail::outFormatted(type, format.c_str(), args...);
}

// Set or clear (null) the hooks and the debug stream. A stream passed in
// stays the caller's.
void EH_set_output_func(EH_OutputFunc hook);
void EH_set_error_func(EH_ErrorFunc hook);
void EH_set_logStream(FILE* stream);

// Opens path for writing (truncated, close-on-exec) as the debug stream and
// returns it; on failure the debug stream becomes null and null is
// returned. A stream opened here earlier is closed when it is replaced.
FILE* EH_set_logfilename(const char* path);
