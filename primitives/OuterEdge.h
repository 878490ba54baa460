// The catch at the outer edge of a thread's loop or of a callback that the
// library hands to another subsystem (a timer tick, a window message, a MIDI
// receive thread, one translator of a walk, one dispatcher record): nothing
// may unwind past it, except the unwind of a thread cancellation, which
// must reach the thread's entry (see base/YThread.h).
//
//   runAtOuterEdge([&] { listener->OnSomething(); },
//                  [&](const char* text) { report(text); });
//
// report gets the text of a std::exception (what()), or "unknown exception"
// for anything else, valid only during the call. An exception that report
// throws in turn is dropped: at the outer edge there is nowhere left to
// report it. The normal path costs nothing and allocates nothing.
// Any thread; the caller's locks stay as they were. Header-only and below
// sys/: every layer may use it.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <utility>

inline constexpr const char* kUnknownExceptionText = "unknown exception";

// GCC's UBSan takes the missing exception object of a cancellation's unwind
// for a null reference in the catch clauses below. Its check is left out of
// them, and where UBSan builds (QV_UNDEFINED_SANITIZER, set by CMake) they
// are not inlined either: inlined, they would be checked as their caller is.
#if defined(QV_UNDEFINED_SANITIZER)
#define QV_OUTER_EDGE_CATCH __attribute__((noinline, no_sanitize("null")))
#else
#define QV_OUTER_EDGE_CATCH __attribute__((no_sanitize("null")))
#endif

namespace outer_edge_detail {

template <typename Report>
QV_OUTER_EDGE_CATCH void reportFailure(Report& report, const char* text) {
  try {
    report(text);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

}  // namespace outer_edge_detail

// Runs body; true when it returned, false when it threw and the failure
// went to report.
template <typename Body, typename Report>
QV_OUTER_EDGE_CATCH bool runAtOuterEdge(Body&& body, Report&& report) {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& error) {
    outer_edge_detail::reportFailure(report, error.what());
  } catch (...) {
    outer_edge_detail::reportFailure(report, kUnknownExceptionText);
  }
  return false;
}
