// Helpers of the tests of stored XML forms (the XML writer, screens, tablet
// actions): xmllint's verdict on a written document, and the shared error
// recorder the readers report to.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/ErrorRecorders.h"
#include "tests/support/TempDir.h"

extern char** environ;

// Runs xmllint --noout on the document, written to a temporary file.
inline ::testing::AssertionResult xmllintAccepts(const std::string& document) {
  TempDir temp("qv_xmllint");
  std::string file = temp.path("document.xml");
  if (!temp.made() || !writeWholeFile(file, document)) {
    return ::testing::AssertionFailure() << "no temporary file";
  }
  char program[] = "xmllint";
  char noout[] = "--noout";
  char* argv[] = {program, noout, file.data(), nullptr};
  pid_t child = 0;
  const bool started = posix_spawnp(&child, "xmllint", nullptr, nullptr, argv, environ) == 0;
  int status = 0;
  const bool waited = started && waitpid(child, &status, 0) == child;
  if (!started) {
    return ::testing::AssertionFailure()
           << "xmllint cannot be started (scripts/deps.sh installs it)";
  }
  if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "xmllint refused:\n" << document;
}
