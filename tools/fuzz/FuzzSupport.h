// Shared pieces of the fuzz drivers (tools/fuzz/*_fuzz.cpp): the check that
// stops a run when a property that must hold on valid input fails, with the
// texts involved printed as hex, and the split of an input into a text line
// and the bytes after it.
//
// A failed check prints "FUZZ CHECK FAILED: <what>" and the texts to stderr
// and ends the process with __builtin_trap, which libFuzzer reports as a
// crash and saves the input for. Drivers run on libFuzzer's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fuzz {

inline std::string Hex(const std::string& text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

[[noreturn]] inline void Fail(const char* what, const std::string& first,
                              const std::string& second) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n  first:  %s\n  second: %s\n", what,
               Hex(first).c_str(), Hex(second).c_str());
  std::fflush(stderr);
  __builtin_trap();
}

[[noreturn]] inline void Fail(const char* what) { Fail(what, std::string(), std::string()); }

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

inline void CheckEqual(const std::string& first, const std::string& second, const char* what) {
  if (first != second) Fail(what, first, second);
}

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input up to its first line feed, and the bytes after it (empty when
// there is none).
struct LineAndRest {
  std::string line;
  std::string rest;
};

inline LineAndRest SplitFirstLine(const uint8_t* data, size_t size) {
  const std::string text = Text(data, size);
  const size_t end = text.find('\n');
  if (end == std::string::npos) return {text, std::string()};
  return {text.substr(0, end), text.substr(end + 1)};
}

}  // namespace fuzz
