/*
 * Builds each debug line in a stack buffer and passes it to the output hook or standard error,
 * then to the debug stream if there is one. EH_out formats the caller's text and hands it to
 * EH_output, which adds time, thread and prefix. The setters swap atomic pointers that the output
 * functions load anew on each call.
 */
#include "base/DebugOutput.h"

#include "base/MilliTime.h"
#include "base/YThread.h"

#include <atomic>
#include <cstdint>

const char* const OUTPUT_TYPE_PREFIX[3] = {"", "", "ERROR: "};

namespace {

// Room for 1,999 bytes and the terminating zero.
constexpr int kBufferSize = 2000;

std::atomic<EH_OutputFunc> outputHook{nullptr};
std::atomic<EH_ErrorFunc> errorHook{nullptr};
std::atomic<FILE*> debugStream{nullptr};
// The stream EH_set_logfilename opened, closed when it is replaced.
FILE* ownedStream = nullptr;

const char* prefixOf(EH_OutputType type) {
  return type >= 0 && type <= 2 ? OUTPUT_TYPE_PREFIX[type] : "";
}

// Publishes the new stream before closing the old one, and leaves the old one open when it is
// being set again.
void setStream(FILE* stream, FILE* owned) {
  FILE* previous = ownedStream;
  ownedStream = owned;
  debugStream = stream;
  if (previous != nullptr && previous != stream) fclose(previous);
}

}  // namespace

void EH_output(EH_OutputType type, const char* text) {
  char line[kBufferSize];
  const int length =
      snprintf(line, sizeof line, "%d-%p: %s%s\n", static_cast<int32_t>(getMilliTime()),
               reinterpret_cast<void*>(YThread::getCurrentThreadID()), prefixOf(type),
               text != nullptr ? text : "");
  if (length < 0) return;
  // snprintf returns the length it wanted, so 2,000 or more means a cut: byte 1,999 holds the zero
  // and byte 1,998 becomes the line feed.
  if (length >= kBufferSize) line[kBufferSize - 2] = '\n';

  if (EH_OutputFunc hook = outputHook) {
    hook(line);
  } else {
    fputs(line, stderr);
    fflush(stderr);
  }
  if (FILE* stream = debugStream) {
    fputs(line, stream);
    fflush(stream);
  }
}

void EH_out(EH_OutputType type, const char* format, va_list args) {
  if (format == nullptr) format = "";
  if (type == 2) {
    if (EH_ErrorFunc hook = errorHook) {
      va_list copy;
      // The hook uses up the list it gets; vsnprintf below still needs args unread.
      va_copy(copy, args);
      hook(format, copy);
      va_end(copy);
    }
  }
  char text[kBufferSize];
  if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
  EH_output(type, text);
}

void debug_output_detail::outFormatted(EH_OutputType type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  EH_out(type, format, args);
  va_end(args);
}

void EH_set_output_func(EH_OutputFunc hook) { outputHook = hook; }

void EH_set_error_func(EH_ErrorFunc hook) { errorHook = hook; }

void EH_set_logStream(FILE* stream) {
  // Passing the owned stream back keeps it owned; another stream, or null, closes it.
  setStream(stream, stream == ownedStream ? ownedStream : nullptr);
}

FILE* EH_set_logfilename(const char* path) {
  FILE* stream = path != nullptr ? fopen(path, "we") : nullptr;
  setStream(stream, stream);
  return stream;
}
