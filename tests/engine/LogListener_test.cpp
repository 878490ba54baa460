/*
 * Checks that the default log listener turns event, action and rule logs into one line each and
 * hands them to its own OnLogMsg, which LineCollector overrides to keep them in call order.
 */
#include "engine/LogListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class LineCollector : public TDefaultLogListener {
 public:
  void OnLogMsg(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

TEST(DefaultLogListener, EventActionAndRuleLogsBecomeOneLineEach) {
  LineCollector log;
  log.OnLogInAction("MIDI 90 3C 7F", ttMidi, nullptr, 0, 3);
  log.OnLogOutAction("Keystroke A", ttKeystroke, nullptr, 2, 11);
  log.OnLogRule("pp=5", nullptr, 1, 4, 0);
  // Two digits are a minimum and not a limit, so 123 is printed in full, and the rule index 41
  // appears as 42.
  log.OnLogRule("exit rules", nullptr, 12, 123, 41);
  log.OnLogMsg("plain");
  const std::vector<std::string> expected = {
      "IN   00.03: MIDI 90 3C 7F",  "OUT  02.11: Keystroke A",
      "RULE 01.04:1: pp=5",  // the rule number is shown 1-based
      "RULE 12.123:42: exit rules", "plain",
  };
  EXPECT_EQ(log.lines, expected);
}

TEST(DefaultLogListener, IndexesArePrintedUnchanged) {
  LineCollector log;
  log.OnLogInAction("x", ttTimer, nullptr, -1, -1);
  // The format specifiers have to come out as plain text.
  log.OnLogRule("%d %s", nullptr, 0, 0, -1);
  const std::vector<std::string> expected = {"IN   -1.-1: x", "RULE 00.00:0: %d %s"};
  EXPECT_EQ(log.lines, expected);
}

}  // namespace
