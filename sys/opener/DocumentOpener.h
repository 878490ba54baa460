// Document opener: hands a document, folder or application to the desktop's
// launcher by starting an opener program (by default "xdg-open", found on
// PATH) directly, never through a shell, with the path as its one argument.
// The child starts with an empty signal mask, default signal dispositions and
// no descriptors beyond standard input, output and error, whatever the host
// process blocks, handles or holds open.
//
// Threads: safe from any thread. OpenDocument blocks until the opener exits;
// StartDocument returns once it started, and a thread of the opener
// (sys/opener/ChildReaper.h) collects its end.
#pragma once

#include <string>

namespace sys {

// Starts the opener with path as its single argument, passed unchanged (the
// caller keeps it from looking like an option) and waits for it. True when it
// started and exited with status 0; false when it cannot be started, is killed
// by a signal or exits with another status. Never throws.
bool OpenDocument(const std::string& path);

// Starts the opener as OpenDocument does without waiting for it. True when
// it started (how it ends is not reported); false when it cannot be started.
// Never throws.
bool StartDocument(const std::string& path);

}  // namespace sys
