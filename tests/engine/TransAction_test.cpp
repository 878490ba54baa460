/*
 * Checks what the action base class adds around its subclasses, and the fallback action that keeps
 * a string it cannot interpret. TestAction supplies the class-specific part, a name with its
 * string form, while owner and delay live in the base. Clone, assign and display text therefore
 * each combine a subclass result with the base's delay. The later tests put TTransUnknownAction
 * through the same operations and expect its string back byte for byte.
 */
#include "engine/TransAction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exception.h"
#include "tests/engine/TransActionTestKinds.h"

using namespace testkinds;

namespace {

// Different values of n give different owners. Zero would give a null pointer, which setOwner
// takes as no owner, so callers count from 1.
TTransMsg* fakeOwner(int n) {
  // Owners are only compared and handed to the hooks, never dereferenced.
  return reinterpret_cast<TTransMsg*>(static_cast<uintptr_t>(0x1000 * n));
}

TEST(TransAction, ANewActionHasNoOwnerAndNoDelay) {
  const TestAction action(0);
  EXPECT_EQ(action.getOwner(), nullptr);
  EXPECT_EQ(action.getDelayUnit(), DelayUnitNone);
  EXPECT_TRUE(action.getDelay().isNumber());
  EXPECT_EQ(action.getDelay().getNumberOrVarIndex(), 0);
  EXPECT_EQ(TestAction(1).isIncoming(), 1);
  EXPECT_EQ(action.isIncoming(), 0);
}

TEST(TransAction, FriendlyDisplayTextsAreOffAtLoad) {
  // The flag is static and shared by all actions, so this holds as long as no earlier test in the
  // same process has changed it.
  EXPECT_EQ(TTransAction::hasFriendlyDisplayText, 0);
}

TEST(TransAction, DisplayTextOfAnOutgoingActionShowsItsDelay) {
  struct Case {
    int incoming;
    int unit;
    TVarOrNumber delay;
    const char* text;
  };
  // The first argument of TVarOrNumber says whether the second is a variable index: (true, 10)
  // prints as "ga", (false, 500) as 500. The delay is shown for outgoing actions with one of the
  // two known units; unit 7 is treated like no unit.
  const Case cases[] = {
      {0, DelayUnitMilliseconds, TVarOrNumber(false, 500), "test n, delay:500 millisec"},
      {0, DelayUnitSeconds, TVarOrNumber(false, -2), "test n, delay:-2 seconds"},
      {0, DelayUnitSeconds, TVarOrNumber(true, 10), "test n, delay:ga seconds"},
      {0, DelayUnitMilliseconds, TVarOrNumber(true, 1), "test n, delay:pp millisec"},
      {0, DelayUnitNone, TVarOrNumber(false, 500), "test n"},
      {0, 7, TVarOrNumber(false, 500), "test n"},
      {1, DelayUnitMilliseconds, TVarOrNumber(false, 500), "test n"},  // triggers never
      {1, DelayUnitSeconds, TVarOrNumber(false, 500), "test n"},
  };
  for (const Case& c : cases) {
    TestAction action(c.incoming);
    action.name = "n";
    action.setDelayUnit(c.unit);
    action.setDelay(c.delay);
    EXPECT_EQ(action.getDisplayText(), c.text);
  }
}

// TestAction's cloneImpl copies the name, code and type but not the delay, so the delay seen on
// the copy comes from the base class's clone.
TEST(TransAction, CloneKeepsClassFieldsAndDelay) {
  TestAction action(0);
  action.name = "x";
  action.setDelayUnit(DelayUnitMilliseconds);
  action.setDelay(TVarOrNumber(false, 500));

  std::unique_ptr<TTransAction> copy(action.clone());
  ASSERT_NE(copy, nullptr);
  // The code "tst1", the length "0001", then the name "x". The delay is not part of the string.
  EXPECT_EQ(copy->exportToString(), "tst10001x");
  EXPECT_EQ(copy->getDelayUnit(), DelayUnitMilliseconds);
  EXPECT_EQ(copy->getDisplayText(), "test x, delay:500 millisec");
  EXPECT_EQ(copy->getOwner(), nullptr);
}

// TestAction defines no assignment of its own, so the name travels as the exported string
// "tst10004from". The delay is not in that string and has to be copied separately.
TEST(TransAction, DefaultAssignmentCopiesTheStringAndTheDelay) {
  TestAction source(0);
  source.name = "from";
  source.setDelayUnit(DelayUnitSeconds);
  source.setDelay(TVarOrNumber(true, 12));

  TestAction target(0);
  target.assign(source);
  EXPECT_EQ(target.name, "from");
  EXPECT_EQ(target.getDelayUnit(), DelayUnitSeconds);
  EXPECT_TRUE(target.getDelay().isVar());
  EXPECT_EQ(target.getDelay().getNumberOrVarIndex(), 12);
}

TEST(TransAction, ImportPassesTheReadersErrorOn) {
  TestAction action(0);
  // The result is the number of characters read: 4 for the code, 4 for the length and 2 for "ab".
  // The text after them is left for the caller.
  EXPECT_EQ(action.importFromString("tst10002ab and more"), 10);
  EXPECT_EQ(action.name, "ab");
  try {
    // The code matches, so TestAction's own check passes and the error comes from DecodeString,
    // which finds three length digits instead of four. The catch below tells the two errors apart
    // by their message.
    action.importFromString("tst1000");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Wrong string format");
  }
}

TEST(TransAction, SetOwnerTellsTheActionWhenItJoinsOrLeavesATranslator) {
  TestAction action(0);
  action.setOwner(nullptr);
  EXPECT_EQ(action.added + action.removed, 0);

  action.setOwner(fakeOwner(1));
  EXPECT_EQ(action.getOwner(), fakeOwner(1));
  EXPECT_EQ(action.added, 1);
  EXPECT_EQ(action.removed, 0);

  action.setOwner(fakeOwner(1));  // the present owner: nothing happens
  EXPECT_EQ(action.added, 1);
  EXPECT_EQ(action.removed, 0);

  // A move between owners counts as leaving one and joining the other, so both counters go up by
  // one. They do not show which hook runs first.
  action.setOwner(fakeOwner(2));
  EXPECT_EQ(action.getOwner(), fakeOwner(2));
  EXPECT_EQ(action.added, 2);
  EXPECT_EQ(action.removed, 1);

  action.setOwner(nullptr);
  EXPECT_EQ(action.getOwner(), nullptr);
  EXPECT_EQ(action.added, 2);
  EXPECT_EQ(action.removed, 2);
}

// TestAction overrides neither matches nor execute, so these calls reach the base versions.
TEST(TransAction, BaseMatchAndExecuteDoNothing) {
  TestAction action(1);
  TIncomingActionParams event{};
  _TOutgoingActionParams call{};
  EXPECT_EQ(action.matches(event), 0);
  EXPECT_EQ(action.execute(call), 0);
}

TEST(TransUnknownAction, KeepsAndWritesBackTheStringExactly) {
  // The second string needs its explicit length of 12, since a plain literal would end at the NUL.
  // "ab" is shorter than a code and must survive as well.
  const std::string strings[] = {
      "TAB:0003abc0000",
      std::string("Xyz\0\xFF\r\n tail", 12),
      "MID1",
      "ab",
  };
  for (const std::string& text : strings) {
    TTransUnknownAction fromConstructor(0, text);
    EXPECT_EQ(fromConstructor.exportToString(), text);

    TTransUnknownAction imported(1);
    // The whole text is consumed, whatever its length, because an unknown action cannot tell where
    // its own data would end.
    EXPECT_EQ(imported.importFromString(text), static_cast<int>(text.size()));
    EXPECT_EQ(imported.exportToString(), text);
  }
}

TEST(TransUnknownAction, DisplayTextNamesTheString) {
  EXPECT_EQ(TTransUnknownAction(0, "TAB:0003abc").getDisplayText(), "Unknown Action: TAB:0003abc");
  EXPECT_EQ(TTransUnknownAction(1).getDisplayText(), "unknown empty action");

  // The delay suffix comes from the base class, so it follows the unknown action's text just as it
  // follows a known one's.
  TTransUnknownAction delayed(0, "Img1");
  delayed.setDelayUnit(DelayUnitSeconds);
  delayed.setDelay(TVarOrNumber(false, 3));
  EXPECT_EQ(delayed.getDisplayText(), "Unknown Action: Img1, delay:3 seconds");
}

TEST(TransUnknownAction, IsTypeZeroNeedsContextTwoAndServesBothDirections) {
  TTransUnknownAction action(0, "TAB:");
  EXPECT_EQ(action.getActionType(), ttUnknown);
  EXPECT_EQ(action.getOutgoingContext(), 2);
  EXPECT_EQ(action.getProperties(), 3);
  TIncomingActionParams event{};
  _TOutgoingActionParams call{};
  action.init();
  EXPECT_EQ(action.matches(event), 0);
  EXPECT_EQ(action.execute(call), 0);
  // Exported last to show that init, matches and execute leave the stored string alone.
  EXPECT_EQ(action.exportToString(), "TAB:");
}

TEST(TransUnknownAction, AssignCopiesOnlyFromAnotherUnknownAction) {
  TTransUnknownAction target(0, "keep");
  target.assign(TTransUnknownAction(0, "Scrn1234"));
  EXPECT_EQ(target.exportToString(), "Scrn1234");

  TestAction other(0);
  other.name = "q";
  other.setDelayUnit(DelayUnitMilliseconds);
  other.setDelay(TVarOrNumber(false, 9));
  // The source is of another class, so its string "tst10001q" is not taken over and the earlier
  // one stays.
  target.assign(other);
  EXPECT_EQ(target.exportToString(), "Scrn1234");
  EXPECT_EQ(target.getDelayUnit(), DelayUnitMilliseconds);  // assign still copies the delay
}

TEST(TransUnknownAction, CloneKeepsDirectionStringAndDelay) {
  TTransUnknownAction action(1, "TAB:0001x");
  action.setDelayUnit(DelayUnitMilliseconds);
  action.setDelay(TVarOrNumber(false, 500));
  std::unique_ptr<TTransAction> copy(action.clone());
  ASSERT_NE(dynamic_cast<TTransUnknownAction*>(copy.get()), nullptr);
  EXPECT_EQ(copy->isIncoming(), 1);
  EXPECT_EQ(copy->exportToString(), "TAB:0001x");
  EXPECT_EQ(copy->getDelayUnit(), DelayUnitMilliseconds);
  EXPECT_EQ(copy->getDelay().getNumberOrVarIndex(), 500);

  // The incoming copy above would not show its delay in the display text, so an outgoing action is
  // cloned to check that text.
  TTransUnknownAction outgoing(0, "TAB:");
  outgoing.setDelayUnit(DelayUnitMilliseconds);
  outgoing.setDelay(TVarOrNumber(false, 500));
  std::unique_ptr<TTransAction> outgoingCopy(outgoing.clone());
  EXPECT_EQ(outgoingCopy->getDisplayText(), "Unknown Action: TAB:, delay:500 millisec");
}

}  // namespace
