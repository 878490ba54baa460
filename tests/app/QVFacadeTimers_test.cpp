// The facade's timers by hand: a translator's timer started as a test fires
// its on-timer translator through the engine until it is stopped; a side
// without a timer action fails with the timer-not-found text.
#include <gtest/gtest.h>

#include "app/QVFacade.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TimerManager.h"
#include "engine/TransEngine.h"
#include "tests/app/FacadeTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace apptest {
namespace {

// "Tick" starts the endless timer Blink every 5 ms; "Count" counts its
// firings in the global ga; "Echo" has MIDI on both sides.
constexpr char kTimerProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Clock\nActive=1\n"
    "Name0=Tick\nIncoming0=MID190407F\nOutgoing0=Tim0TimS0005Blink0:0:5\n"
    "Options0=Actv01Stop00OutO01\n"
    "Name1=Count\nIncoming1=Tim0TimT0005Blink\nOutgoing1=None\n"
    "Options1=Actv01Stop00OutO01StMa00000001ga=ga+1\n"
    "Name2=Echo\nIncoming2=MID190ppqq\nOutgoing2=MID180ppqq\nOptions2=Actv01Stop00OutO01\n";

class TimersTest : public FacadeTest {
 protected:
  QVFacade& Running() {
    QVFacade& facade = WithProject(kTimerProject);
    EXPECT_TRUE(Master().StartProject(false, true));
    return facade;
  }
  int32_t Count() { return Master().GetEngine()->GlobalTransParams().globalVars[0].load(); }
};

TEST_F(TimersTest, ATimerStartedByHandFiresUntilItIsStoppedByHand) {
  QVFacade& facade = Running();
  TTTManager& timers = *TTTManager::GetTransTimerManager();
  ASSERT_EQ(timers.GetActiveCount(), 0);
  facade.executeTimer(0, 0, false, false);
  EXPECT_EQ(timers.GetActiveCount(), 1);
  ASSERT_TRUE(waitUntil([&] { return Count() >= 3; }));
  facade.executeTimer(0, 0, false, true);
  EXPECT_EQ(timers.GetActiveCount(), 0);
  // By names, and a trigger's timer stops the same timer.
  facade.executeTimer("Clock", "Tick", false, false);
  EXPECT_EQ(timers.GetActiveCount(), 1);
  facade.executeTimer("Clock", "Count", true, true);
  EXPECT_EQ(timers.GetActiveCount(), 0);
  // Running an on-timer trigger starts nothing.
  facade.executeTimer(0, 1, true, false);
  EXPECT_EQ(timers.GetActiveCount(), 0);
}

TEST_F(TimersTest, ASideWithoutATimerActionFails) {
  QVFacade& facade = Running();
  EXPECT_EQ(FailureOf([&] { facade.executeTimer(0, 2, false, false); }),
            "internal error: Timer not found in preset with name '0' in translator with index '2'");
  EXPECT_EQ(FailureOf([&] { facade.executeTimer(0, 0, true, true); }),
            "internal error: Timer not found in preset with name '0' in translator with index '0'");
  facade.removeAction(0, 0, false);
  EXPECT_EQ(FailureOf([&] { facade.executeTimer(0, 0, false, false); }),
            "internal error: Timer not found in preset with name '0' in translator with index '0'");
  EXPECT_EQ(FailureOf([&] { facade.executeTimer("Clock", "Echo", false, true); }),
            "internal error: Timer not found in preset with name 'Clock' in translator with index "
            "'Echo'");
  EXPECT_EQ(FailureOf([&] { facade.executeTimer(1, 0, false, true); }),
            "internal error: preset with index '1' not found [getTransMsgFromPreset]");
  EXPECT_EQ(FailureOf([&] { facade.executeTimer("Clock", "Nobody", false, true); }),
            "internal error: Translator with name 'Nobody' not found [getTransMsgFromPreset]");
}

}  // namespace
}  // namespace apptest
