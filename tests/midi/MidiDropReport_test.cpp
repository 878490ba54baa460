// The report of lost MIDI messages: what an open output refuses is counted
// on its slot and told once a burst, with its number, to the control
// listeners and the debug channel.
#include "midi/MidiDropReport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/DebugOutput.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MidiManagerFakes.h"
#include "tests/support/WaitUntil.h"

using namespace mm_fakes;

namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void recordLine(const char* line) {
  std::lock_guard lock(g_linesMutex);
  g_lines.emplace_back(line);
}
std::vector<std::string> debugLines() {
  std::lock_guard lock(g_linesMutex);
  return g_lines;
}

// Synth refuses what it is sent; Drums takes it.
class DropReportTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    OpenDevices({}, {{"Synth"}, {"Drums"}});
    ASSERT_NE(OutDevice(0), nullptr);
    OutDevice(0)->refuse = true;
    control.Clear();
    EH_set_output_func(&recordLine);
  }
  void TearDown() override {
    EH_set_output_func(nullptr);
    ManagerTest::TearDown();
  }

  void SendNotes(int count) {
    const uint8_t note[3] = {0x90, 0x3C, 0x7F};
    for (int i = 0; i < count; ++i) manager->SendMessageAllDevs(note, 3);
  }
  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (const std::string& event : control.Events()) {
      if (event.starts_with("error ")) errors.push_back(event);
    }
    return errors;
  }
  static std::string SynthLost(uint64_t count) {
    return "error out 0 " + MidiDropReport::OutputText("Synth", count);
  }
};

TEST_F(DropReportTest, WhatAnOpenOutputRefusesIsCountedOnItsSlotAndNothingElse) {
  SendNotes(3);
  const uint8_t cut[2] = {0x90, 0x3C};  // never sent: not the output's refusal
  manager->SendMessageAllDevs(cut, 2);
  EXPECT_EQ(Out(0)->GetDroppedCount(), 3u);
  EXPECT_EQ(Out(1)->GetDroppedCount(), 0u);
  EXPECT_EQ(OutDevice(1)->Shorts().size(), 3u);
  // A closed output is not sent to, so it loses nothing.
  manager->Close(0, false, true, true);
  SendNotes(2);
  EXPECT_EQ(Out(0)->GetDroppedCount(), 3u);
}

TEST_F(DropReportTest, ABurstIsToldOnceWithItsNumberWhenItHasEnded) {
  MidiDropReport& report = manager->GetDropReport();
  report.Stop();  // looked at by hand here
  SendNotes(3);
  report.Check();
  SendNotes(2);
  report.Check();
  EXPECT_TRUE(Errors().empty());
  report.Check();  // nothing new: the burst has ended
  EXPECT_EQ(Errors(), std::vector<std::string>{SynthLost(5)});
  report.Check();
  EXPECT_EQ(Errors().size(), 1u);
  const std::vector<std::string> lines = debugLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(MidiDropReport::OutputText("Synth", 5)), std::string::npos) << lines[0];

  // One message is one, not "1 messages".
  SendNotes(1);
  report.Check();
  report.Check();
  EXPECT_EQ(Errors().back(), SynthLost(1));
  EXPECT_NE(SynthLost(1).find("1 message dropped"), std::string::npos);
}

TEST_F(DropReportTest, ALookWhileNothingIsDroppedAllocatesNothing) {
  if (!testing_support::AllocationCounter::available()) GTEST_SKIP() << "no counting in this build";
  MidiDropReport& report = manager->GetDropReport();
  report.Stop();  // looked at by hand here
  SendNotes(2);
  report.Check();
  report.Check();  // the burst is told
  ASSERT_EQ(Errors().size(), 1u);
  testing_support::AllocationCounter allocations;
  for (int i = 0; i < 100; ++i) report.Check();
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(Errors().size(), 1u);
}

TEST_F(DropReportTest, ABurstThatGoesOnIsToldEveryFewLooks) {
  MidiDropReport& report = manager->GetDropReport();
  report.Stop();
  for (int look = 1; look < MidiDropReport::kLongBurstLooks; ++look) {
    SendNotes(10);
    report.Check();
  }
  EXPECT_TRUE(Errors().empty());
  SendNotes(10);
  report.Check();
  const std::vector<std::string> told = {SynthLost(10 * MidiDropReport::kLongBurstLooks)};
  EXPECT_EQ(Errors(), told);
  SendNotes(7);
  report.Check();
  report.Check();
  EXPECT_EQ(Errors().back(), SynthLost(7));
}

TEST_F(DropReportTest, TheReportLooksByItselfOnceADeviceIsOpen) {
  SendNotes(20);
  // Told in one report, or in more on a machine that held this thread back
  // for a whole look: together they tell all 20.
  auto told = [&] {
    uint64_t total = 0;
    for (const std::string& error : Errors()) {
      const uint64_t count = std::stoull(error.substr(error.find("\": ") + 3));
      EXPECT_EQ(error, SynthLost(count));
      total += count;
    }
    return total;
  };
  EXPECT_TRUE(waitUntil([&] { return told() == 20; }));
}

}  // namespace
