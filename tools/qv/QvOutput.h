// Where qv's own lines go. Its notices (what runs, what is missing, what
// the user may have mistyped) go to standard error, and none of them with
// --quiet; its errors go there always. An error of the event feed goes to
// standard output and also to standard error, unless both lead to the same
// place (one terminal, one file or pipe), where it would show twice. Lines
// of the library's debug output are written to standard error without
// their time and thread prefix, with --quiet only those of errors.
//
// Threads: Notice and Error on the thread that drives qv; the debug lines
// on whichever thread writes them.
#pragma once

#include <string>

class QvOutput {
 public:
  // Takes over the library's debug output (base/DebugOutput.h) for the
  // life of the process.
  explicit QvOutput(bool quiet);

  bool Quiet() const { return quiet_; }
  // Whether an error printed on standard output is printed on standard
  // error too.
  bool ErrorsAlsoToStandardError() const { return errorsAlsoToStandardError_; }

  // "qv: " and the text, unless quiet.
  void Notice(const std::string& text) const;
  // "qv: " and the text, always.
  void Error(const std::string& text) const;

 private:
  bool quiet_;
  bool errorsAlsoToStandardError_;
};
