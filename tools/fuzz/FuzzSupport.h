// Shared pieces of the fuzz drivers (tools/fuzz/*_fuzz.cpp): the check that
// stops a run when a property that must hold on valid input fails, with the
// texts involved printed as hex, the split of an input into a text line
// and the bytes after it, and a temporary folder for drivers of readers
// that take a file.
//
// A failed check prints "FUZZ CHECK FAILED: <what>" and the texts to stderr
// and ends the process with __builtin_trap, which libFuzzer reports as a
// crash and saves the input for. Drivers run on libFuzzer's one thread.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

// A folder of the process's own under TMPDIR, else in /dev/shm (a memory
// file system, where the flushes of the library's saves cost nothing), else
// under /tmp; made at the first call and removed with what it holds when
// the process exits normally.
inline const std::string& TempFolder() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string& folder = *[] {
    std::error_code ignored;
    const char* variable = std::getenv("TMPDIR");
    const std::string base = variable != nullptr && *variable != '\0'             ? variable
                             : std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm"
                                                                                  : "/tmp";
    auto* name = new std::string(base + "/qv-fuzz-files.XXXXXX");
    if (mkdtemp(name->data()) == nullptr) Fail("a temporary folder is made");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(TempFolder(), ignored);
    });
    return name;
  }();
  return folder;
}

// Replaces the file's content by the bytes.
inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("a file is made", path, std::string());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) Fail("a file is written", path, std::string());
}

}  // namespace fuzz
