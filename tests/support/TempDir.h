// Temporary directories for tests. TempDir is a fresh directory under /tmp
// for the life of the object, removed with everything in it afterwards;
// TempDirTest is the fixture of a test that needs only that. Whole-file
// helpers read and write test files byte for byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempDir {
 public:
  // prefix: the start of the directory's name, to tell whose it is.
  explicit TempDir(const std::string& prefix = "qv_test") {
    std::string pattern = "/tmp/" + prefix + "_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (dir_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // False when the directory could not be made (check with ASSERT_TRUE).
  bool made() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// The whole file; empty when it cannot be read.
inline std::string readWholeFile(const std::string& fullPath) {
  std::ifstream in(fullPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the content as the whole file; false when that failed.
inline bool writeWholeFile(const std::string& fullPath, const std::string& content) {
  std::ofstream out(fullPath, std::ios::binary);
  out << content;
  return out.good();
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.made());
    dir_ = temp_.dir();
  }
  std::string path(const std::string& name) const { return temp_.path(name); }
  static std::string readFile(const std::string& fullPath) { return readWholeFile(fullPath); }
  static void writeFile(const std::string& fullPath, const std::string& content) {
    ASSERT_TRUE(writeWholeFile(fullPath, content));
  }

  TempDir temp_;
  std::string dir_;
};
