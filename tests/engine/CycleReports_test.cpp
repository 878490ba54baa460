/*
 * Checks a store that takes in failure texts and MIDI value reports during a cycle and turns them
 * into error messages only when flushed. The fixture installs a recording handler as the global
 * one, so what Flush reports lands in errors, and it builds one preset with one translator whose
 * names the flushed texts quote. The tests defer reports, flush, and compare the recorded texts.
 */
#include "engine/CycleReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ErrorMessage.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/PresetHandler.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/support/ErrorRecorders.h"

namespace {

class CycleReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalErrorHandler(&errors);
    ASSERT_EQ(1, project.AddPreset("Lead"));
    translator = new TTransMsg();
    translator->CreateEmpty("Fader");
    ASSERT_EQ(0, project.GetPreset(0)->Add(translator));
  }
  // The handler is a member of the fixture, so the global pointer has to be cleared before that
  // member is destroyed.
  void TearDown() override { SetGlobalErrorHandler(nullptr); }

  RecordingErrorHandler errors;
  TGlobalTranslateParams params;
  TPresetHandler project{&params, nullptr};
  TTransMsg* translator = nullptr;
};

TEST_F(CycleReportsTest, ReportsAreMadeInOrderWhenFlushed) {
  TCycleReports reports;
  TMidiFillReport values;
  // The second number comes back in the message below as pp = 60.
  values.notStatus = {1, 60};
  EXPECT_TRUE(reports.DeferFailure("first"));
  EXPECT_TRUE(reports.DeferValues(translator, 2, values));
  EXPECT_TRUE(errors.texts().empty());
  reports.Flush(&project);
  EXPECT_EQ(
      errors.texts(),
      (std::vector<std::string>{
          "first",
          "MIDI output of translator 'Fader' in preset 'Lead': pp = 60 is no MIDI status byte "
          "where a message begins; the message is not sent. This is reported once per "
          "translator."}));
  // The first flush emptied the store, so this one adds nothing and the count stays at 2.
  reports.Flush(&project);
  EXPECT_EQ(errors.texts().size(), 2u);
}

TEST_F(CycleReportsTest, AFullStoreRefusesAndAFlushMakesRoomAgain) {
  TCycleReports reports;
  for (std::size_t i = 0; i < TCycleReports::kCapacity; ++i) {
    ASSERT_TRUE(reports.DeferFailure("failure"));
  }
  EXPECT_FALSE(reports.DeferFailure("one too many"));
  // Both kinds of report share one capacity: a store filled with failures alone refuses values
  // too.
  EXPECT_FALSE(reports.DeferValues(translator, 1, {}));
  reports.Flush(&project);
  EXPECT_EQ(errors.texts().size(), TCycleReports::kCapacity);
  EXPECT_TRUE(reports.DeferFailure("again"));
}

TEST_F(CycleReportsTest, ALongFailureTextIsCutAtACharacterBoundary) {
  TCycleReports reports;
  // The first accented character would end exactly at kTextSize and is still dropped whole, so at
  // most kTextSize - 1 bytes of text are kept, and never half a character.
  std::string text(TCycleReports::kTextSize - 2, 'a');
  text += "\xC3\xA9\xC3\xA9";  // two two-byte characters across the end
  ASSERT_TRUE(reports.DeferFailure(text.c_str()));
  reports.Flush(&project);
  ASSERT_EQ(errors.texts().size(), 1u);
  EXPECT_EQ(errors.texts()[0], std::string(TCycleReports::kTextSize - 2, 'a'));
}

TEST_F(CycleReportsTest, AReportHoldsItsTranslatorUntilItIsMade) {
  TCycleReports reports;
  TMidiFillReport values;
  values.limited = {1, 200};
  ASSERT_TRUE(reports.DeferValues(translator, 1, values));
  // The preset lets go of it; the report still names it, without its preset.
  ASSERT_EQ(project.GetPreset(0)->Delete(0, 0), 1);
  reports.Flush(&project);
  ASSERT_EQ(errors.texts().size(), 1u);
  EXPECT_EQ(errors.texts()[0].find("MIDI output of translator 'Fader' in preset '':"), 0u)
      << errors.texts()[0];
}

}  // namespace
