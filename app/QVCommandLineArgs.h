// TQVCommandLineArgs: the command-line arguments that the interface passes
// through to the application object, and the scanners that answer, once and
// then from memory, whether the close, silent and virtual-port switches are
// among them. The application object owns one (app/TQVMaster.h) and parses
// the options itself.
//
// An option is "-" or "/" followed by its word, letter case ignored.
//
// Threads: the arguments are set and parsed by the interface's lifecycle
// calls, one at a time; the cached answers are atomic, so any thread may ask.
// Nothing here throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/TStringList.h"

class TQVCommandLineArgs {
 public:
  // Whether the argument is the option of that word.
  static bool IsOption(const std::string& argument, const std::string& word);

  const TStringList& Get() const { return arguments_; }
  // The arguments become a copy of the list.
  void Set(const TStringList& list);
  // Splits one command-line text: blanks and control characters outside
  // double quotes separate arguments, a double quote toggles quoting and is
  // dropped, quoted text joins the text around it, and an empty pair of
  // quotes gives no argument.
  void Set(const std::string& text);

  // The first question scans the arguments as they are then; the answer is
  // kept, so the arguments must be set before it.
  bool HasClose() { return scan(close_, "close", false); }
  bool HasSilent() { return scan(silent_, "silent", false); }
  // Any argument that begins with the option "ymidi" (the at-least form too).
  bool HasYMIDI() { return scan(ymidi_, "ymidi", true); }

  // What the parser found, over any earlier answer.
  void SetClose() { close_.store(kPresent); }
  void SetSilent(bool silent) { silent_.store(silent ? kPresent : kAbsent); }
  // A silent state not looked up yet becomes "not silent".
  void SettleSilent();

 private:
  static constexpr int32_t kUnknown = 0;
  static constexpr int32_t kPresent = 1;
  static constexpr int32_t kAbsent = 2;

  bool scan(std::atomic<int32_t>& state, const std::string& word, bool prefix);

  TStringList arguments_;
  std::atomic<int32_t> close_{kUnknown};
  std::atomic<int32_t> silent_{kUnknown};
  std::atomic<int32_t> ymidi_{kUnknown};
};
