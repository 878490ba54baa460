// A change of the process's working directory for the life of the object;
// the directory it replaced is the working directory again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

class ScopedWorkingDirectory {
 public:
  explicit ScopedWorkingDirectory(const std::string& folder)
      : previous_(std::filesystem::current_path()) {
    EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  }
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  ~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};
