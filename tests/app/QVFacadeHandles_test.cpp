// The facade's way from an address back to a translator or an action, behind
// every native that takes a handle: an address counts only while its object
// is a live translator or action of the project, and of the kind asked for.
// The edits through an address check it as the reads do.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "app/QVFacade.h"
#include "app/QVFacadeTexts.h"
#include "engine/TransAction.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

class FacadeHandlesTest : public FacadeTest {
 protected:
  // The name of the translator at the address, as a reader sees it.
  std::string NameAt(const void* translator) {
    return Facade().readTranslator(translator,
                                   [](const TTransMsg& found) { return found.GetName(); });
  }
  TTransType TypeAt(const void* action, int32_t requiredType) {
    return Facade().readAction(action, requiredType,
                               [](const TTransAction& found) { return found.getActionType(); });
  }
};

constexpr char kNoTranslator[] = "Internal error: the handle names no translator of the project";
constexpr char kNoAction[] = "Internal error: the handle names no action of the project";

TEST_F(FacadeHandlesTest, AnAddressReachesItsLiveObjectOfTheKindAskedFor) {
  QVFacade& facade = WithProject();
  TTransMsg* echo = facade.getTransMsgFromPreset(0, 0);
  EXPECT_EQ(facade.translatorAt(0, 0), echo);
  EXPECT_EQ(NameAt(echo), "Echo");
  EXPECT_EQ(facade.actionAt(0, 0, true, ttMidi), echo->GetInAction());
  EXPECT_EQ(facade.actionAt(0, 0, false, kAnyActionType), echo->GetOutAction());
  EXPECT_EQ(facade.actionAt(0, 1, false, ttMidi), nullptr);
  EXPECT_EQ(TypeAt(echo->GetInAction(), ttMidi), ttMidi);
  EXPECT_EQ(TypeAt(echo->GetOutAction(), kAnyActionType), ttMidi);
}

TEST_F(FacadeHandlesTest, AnAddressOfAnotherKindOrOfNothingIsRejected) {
  QVFacade& facade = WithProject();
  TTransMsg* echo = facade.getTransMsgFromPreset(0, 0);
  const TTransAction* trigger = echo->GetInAction();
  const int neverAnObject = 0x10;
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { NameAt(trigger); }), kNoTranslator);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { NameAt(nullptr); }), kNoTranslator);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { NameAt(&neverAnObject); }), kNoTranslator);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { TypeAt(echo, kAnyActionType); }), kNoAction);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { TypeAt(trigger, ttKeystroke); }),
            "Internal error: the handle names an action of type 1, not of type 2");
}

TEST_F(FacadeHandlesTest, AnAddressEndsWithItsObject) {
  QVFacade& facade = WithProject();
  const TTransMsg* quiet = facade.getTransMsgFromPreset(0, 1);
  const TTransAction* quietTrigger = facade.getInAction(0, 1);
  const TTransMsg* echo = facade.getTransMsgFromPreset(0, 0);
  const TTransAction* echoOut = facade.getOutAction(0, 0);
  facade.delTranslator(0, 1);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { NameAt(quiet); }), kNoTranslator);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { TypeAt(quietTrigger, kAnyActionType); }),
            kNoAction);
  EXPECT_EQ(NameAt(echo), "Echo");
  facade.createNoneTranslation(0, 0, false);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { facade.setActionDelayUnit(echoOut, 1); }),
            kNoAction);
  facade.closeProject();
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { NameAt(echo); }), kNoTranslator);
}

TEST_F(FacadeHandlesTest, PositionsOfNoTranslatorFailWithTheirTexts) {
  QVFacade& facade = WithProject();
  EXPECT_EQ(FailureOf([&] { facade.translatorAt(-1, 0); }),
            "Internal error: index out of bounds (translator=0, preset=-1)");
  EXPECT_EQ(FailureOf([&] { facade.actionAt(0, -3, true, kAnyActionType); }),
            "Internal error: index out of bounds (translator=-3, preset=0)");
  EXPECT_EQ(FailureOf([&] { facade.translatorAt(5, 0); }),
            "internal error: preset with index '5' not found [getTransMsgFromPreset]");
  EXPECT_EQ(FailureOf([&] { facade.actionAt(0, 1, true, ttKeystroke); }),
            "Internal Error: 0.1: TransAction of type 2 requested, but got type 1!");
}

TEST_F(FacadeHandlesTest, TheDelayEditsCheckTheirValuesBeforeTheyStoreThem) {
  QVFacade& facade = WithProject();
  TTransAction* out = facade.getOutAction(0, 0);
  facade.setActionDelayUnit(out, DelayUnitMilliseconds);
  facade.setActionDelay(out, true, 12);
  EXPECT_EQ(out->getDelayUnit(), DelayUnitMilliseconds);
  EXPECT_TRUE(out->getDelay().isVar());
  EXPECT_EQ(out->getDelay().getNumberOrVarIndex(), 12);
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { facade.setActionDelayUnit(out, 3); }),
            "Internal error: delay unit 3 is not 0, 1 or 2");
  EXPECT_EQ(FailureOf<TFacadeArgumentError>([&] { facade.setActionDelay(out, true, 370); }),
            "Internal error: variable index 370 is not 0 to 369");
  EXPECT_EQ(out->getDelayUnit(), DelayUnitMilliseconds);
  EXPECT_EQ(out->getDelay().getNumberOrVarIndex(), 12);
}

// The lookup and the read run under the project lock, so an edit on another
// thread can neither free the object between them nor race the read.
TEST_F(FacadeHandlesTest, ReadsThroughAnAddressRaceNoEdit) {
  QVFacade& facade = WithProject();
  const TTransMsg* echo = facade.getTransMsgFromPreset(0, 0);
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; i < 200; ++i) {
      facade.addTranslator(0, "Extra");
      facade.renameTranslator(0, 0, i % 2 == 0 ? "Echo" : "Echo again");
      facade.delTranslator(0, facade.getTranslatorCount(0) - 1);
    }
    stop.store(true);
  });
  int seen = 0;
  // At least one read, also when the editor is done before the first.
  do {
    seen += NameAt(echo).empty() ? 0 : 1;
  } while (!stop.load());
  editor.join();
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace apptest
