// The mouse action: stored forms in and out with their display texts, the
// errors of a corrupt string, what it posts to the in-process keyboard and
// mouse service, its log lines, and the pointer driven from MIDI through the
// engine.
#include "actions/MouseAction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/Exception.h"
#include "engine/GlobalTranslateParams.h"
#include "engine/TransActionRegistry.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/actions/KeyEngineFixture.h"
#include "tests/support/WaitUntil.h"

namespace {

using capturetest::RecordingLines;

// These are indices into the local variables, not values: a test stores what oo and pp hold with
// locals[kOo] and locals[kPp]. The stored strings below also name qq, which reads as index 2, and
// ga, which reads as index 10.
constexpr int kOo = 0;  // the local variables oo and pp
constexpr int kPp = 1;

// The first constructor argument decides how the second is read: false makes it the value itself,
// true the index of a variable.
TVarOrNumber number(int32_t value) { return TVarOrNumber(false, value); }
TVarOrNumber variable(int32_t index) { return TVarOrNumber(true, index); }

// The cases fill this by position, so the member order must stay kind, x, y, button, delta, the
// same order in which initAll takes its arguments. Members that a kind does not use are expected
// to be zero.
struct Fields {
  TTransMouseActionType kind;
  TVarOrNumber x, y;
  int32_t button;
  TVarOrNumber delta;
};

// Flag and value are compared separately because the number 0 and the variable oo both carry a 0;
// only isVar tells them apart. The checks are non-fatal, so one failing case reports all its
// differing fields.
void ExpectFields(const TTransMouseAction& action, const Fields& expected) {
  EXPECT_EQ(action.getMouseActionType(), expected.kind);
  EXPECT_EQ(action.getX().isVar(), expected.x.isVar());
  EXPECT_EQ(action.getX().getNumberOrVarIndex(), expected.x.getNumberOrVarIndex());
  EXPECT_EQ(action.getY().isVar(), expected.y.isVar());
  EXPECT_EQ(action.getY().getNumberOrVarIndex(), expected.y.getNumberOrVarIndex());
  EXPECT_EQ(action.getButtonIndex(), expected.button);
  EXPECT_EQ(action.getWheelDelta().isVar(), expected.delta.isVar());
  EXPECT_EQ(action.getWheelDelta().getNumberOrVarIndex(), expected.delta.getNumberOrVarIndex());
}

// Each case goes through import, fields, export, version check and display text, and then its
// exported text is read once more. The exported text may differ from the input, because the action
// chooses the form from its values and does not remember the form it was read from.
TEST(MouseActionStoredForms, EachFormReadsWritesAndDisplaysAsStored) {
  struct Case {
    std::string in;
    // What importFromString returns: the number of characters it used. "Mse1010064012Cextra" gives
    // 14, so text after the last digit is left alone and is no error.
    int consumed;
    Fields fields;
    std::string out;
    std::string display;
  };
  const TVarOrNumber zero;
  // After "Mse1" or "Mse2" come two digits for the kind. "Mse1" then holds four hexadecimal digits
  // a value in two's complement, so FFFD is -3; "Mse2" holds decimal numbers, $ or 0x hexadecimal,
  // or variable names in either case. Button codes differ: in "Mse1" 01 is the middle button
  // (index 2) and 02 the right one (index 1), while "Mse2" holds the index itself in hexadecimal.
  // An "Mse1" wheel amount is divided by 12: 0078 is 120 and gives 10, FFE9 is -23 and gives -1.
  const std::vector<Case> cases = {
      {"Mse1000005FFFD",
       14,
       {matMovement, number(5), number(-3), 0, zero},
       "Mse1000005FFFD",
       "Mouse move 5 (right), -3 (up)"},
      {"Mse100FFFB0000",
       14,
       {matMovement, number(-5), zero, 0, zero},
       "Mse100FFFB0000",
       "Mouse move -5 (left) "},
      {"Mse10000000002",
       14,
       {matMovement, zero, number(2), 0, zero},
       "Mse10000000002",
       "Mouse move  2 (down)"},
      {"Mse1007FFF8000",
       14,
       {matMovement, number(32767), number(-32768), 0, zero},
       "Mse1007FFF8000",
       "Mouse move 32767 (right), -32768 (up)"},
      {"Mse1010064012Cextra",
       14,
       {matPosition, number(100), number(300), 0, zero},
       "Mse1010064012C",
       "Mouse move to X=100 Y=300"},
      {"Mse10200", 8, {matClick, zero, zero, 0, zero}, "Mse10200", "Left mouse button click"},
      {"Mse10201", 8, {matClick, zero, zero, 2, zero}, "Mse10201", "Middle mouse button click"},
      {"Mse10202", 8, {matClick, zero, zero, 1, zero}, "Mse10202", "Right mouse button click"},
      {"Mse10301", 8, {matButtonDown, zero, zero, 2, zero}, "Mse10301", "Middle mouse button down"},
      {"Mse10402", 8, {matButtonUp, zero, zero, 1, zero}, "Mse10402", "Right mouse button up"},
      {"Mse1050078",
       10,
       {matWheel, zero, zero, 0, number(10)},
       "Mse1050078",
       "mouse wheel 10 (forward)"},
      {"Mse105FF88",
       10,
       {matWheel, zero, zero, 0, number(-10)},
       "Mse105FF88",
       "mouse wheel -10 (backward)"},
      // Twelfths of a step, cut towards zero.
      {"Mse1050024",
       10,
       {matWheel, zero, zero, 0, number(3)},
       "Mse2053",
       "mouse wheel 3 (forward)"},
      {"Mse105FFE9",
       10,
       {matWheel, zero, zero, 0, number(-1)},
       "Mse205-1",
       "mouse wheel -1 (backward)"},
      {"Mse105000B", 10, {matWheel, zero, zero, 0, zero}, "Mse2050", "mouse wheel: no movement"},
      {"Mse200oo:pp",
       11,
       {matMovement, variable(kOo), variable(kPp), 0, zero},
       "Mse200oo:pp",
       "Mouse move oo horizontal, pp vertical"},
      {"Mse200OO:0",
       10,
       {matMovement, variable(kOo), zero, 0, zero},
       "Mse200oo:0",
       "Mouse move oo horizontal "},
      {"Mse201-5:ga",
       11,
       {matPosition, number(-5), variable(10), 0, zero},
       "Mse201-5:ga",
       "Mouse move to X=-5 Y=ga"},
      {"Mse200$10:0x10",
       14,
       {matMovement, number(16), number(16), 0, zero},
       "Mse10000100010",
       "Mouse move 16 (right), 16 (down)"},
      // Values beyond 16 bits keep the decimal form.
      {"Mse20032768:0",
       13,
       {matMovement, number(32768), zero, 0, zero},
       "Mse20032768:0",
       "Mouse move 32768 (right) "},
      {"Mse201-32769:70000",
       18,
       {matPosition, number(-32769), number(70000), 0, zero},
       "Mse201-32769:70000",
       "Mouse move to X=-32769 Y=70000"},
      {"Mse20201", 8, {matClick, zero, zero, 1, zero}, "Mse10202", "Right mouse button click"},
      {"Mse20203", 8, {matClick, zero, zero, 3, zero}, "Mse20203", "4. mouse button click"},
      {"Mse2030F", 8, {matButtonDown, zero, zero, 15, zero}, "Mse2030F", "16. mouse button down"},
      {"Mse20405", 8, {matButtonUp, zero, zero, 5, zero}, "Mse20405", "6. mouse button up"},
      {"Mse20510",
       8,
       {matWheel, zero, zero, 0, number(10)},
       "Mse1050078",
       "mouse wheel 10 (forward)"},
      {"Mse205-7",
       8,
       {matWheel, zero, zero, 0, number(-7)},
       "Mse205-7",
       "mouse wheel -7 (backward)"},
      {"Mse205qq", 8, {matWheel, zero, zero, 0, variable(2)}, "Mse205qq", "mouse wheel: qq"},
      {"Mse2062",
       7,
       {matWheelHorizontal, zero, zero, 0, number(2)},
       "Mse2062",
       "mouse wheel 2: 2 (right)"},
      {"Mse206-10",
       9,
       {matWheelHorizontal, zero, zero, 0, number(-10)},
       "Mse206-10",
       "mouse wheel 2: -10 (left)"},
      {"Mse2060",
       7,
       {matWheelHorizontal, zero, zero, 0, zero},
       "Mse2060",
       "mouse wheel 2: no movement"},
      {"Mse206oo",
       8,
       {matWheelHorizontal, zero, zero, 0, variable(kOo)},
       "Mse206oo",
       "mouse wheel 2: oo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    TTransMouseAction action(0);
    EXPECT_EQ(action.importFromString(c.in), c.consumed);
    ExpectFields(action, c.fields);
    EXPECT_EQ(action.exportToString(), c.out);
    // The answer follows the exported form, not the one read: "Mse200$10:0x10" fits the older form
    // and needs no version 2, while "Mse1050024" becomes "Mse2053" and does.
    EXPECT_EQ(action.requiresVersion2(), c.out.compare(0, 4, "Mse2") == 0);
    EXPECT_EQ(action.getDisplayText(), c.display);
    // The exported text must be stable: reading it and exporting again gives the same characters,
    // so repeated loading and saving does not change a project.
    TTransMouseAction reread(0);
    reread.importFromString(c.out);
    EXPECT_EQ(reread.exportToString(), c.out);
  }
}

// Here no string is read first, so the export depends on the values alone. Reading the result back
// must give the same fields, which would fail if the chosen form cut a value short.
TEST(MouseActionStoredForms, ValuesSetDirectlyChooseTheFormThatHoldsThem) {
  struct Case {
    Fields fields;
    std::string out;
  };
  const TVarOrNumber zero;
  // The limits are the point of these cases: -32769 and 65536 lie just outside what four
  // hexadecimal digits can hold, button index 3 is the first without an "Mse1" code, and a
  // variable has no "Mse1" form at all.
  const std::vector<Case> cases = {
      {{matMovement, number(5), number(-3), 0, zero}, "Mse1000005FFFD"},
      {{matMovement, number(-32769), zero, 0, zero}, "Mse200-32769:0"},
      {{matPosition, zero, number(65536), 0, zero}, "Mse2010:65536"},
      {{matPosition, variable(kPp), number(1), 0, zero}, "Mse201pp:1"},
      {{matClick, zero, zero, 2, zero}, "Mse10201"},
      {{matClick, zero, zero, 3, zero}, "Mse20203"},
      {{matWheel, zero, zero, 0, number(-10)}, "Mse105FF88"},
      {{matWheel, zero, zero, 0, number(100000)}, "Mse205100000"},
      {{matWheel, zero, zero, 0, variable(kPp)}, "Mse205pp"},
      {{matWheelHorizontal, zero, zero, 0, number(10)}, "Mse20610"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    TTransMouseAction action(0);
    action.initAll(c.fields.kind, c.fields.x, c.fields.y, c.fields.button, c.fields.delta);
    EXPECT_EQ(action.exportToString(), c.out);
    TTransMouseAction reread(0);
    reread.importFromString(c.out);
    ExpectFields(reread, c.fields);
  }
}

TEST(MouseActionStoredForms, ACorruptStringThrowsAndLeavesTheActionCleared) {
  // Most entries damage one part of a valid string: the prefix, the kind, the number of digits, a
  // digit, the button range or the separator. "MSE10200" shows that the prefix depends on case,
  // although variable names do not.
  const std::vector<std::string> corrupt = {
      "",
      "Mse1",
      "Mse100",
      "MSE10200",
      "Mse30200",
      "MseX0200",
      "Mse1ZZ0000000000",
      "Mse101000500F",   // three digits of y
      "Mse1000005FFFG",  // not hexadecimal
      "Mse1020",
      "Mse10203",  // "Mse1" has three buttons
      "Mse102FF",
      "Mse20310",  // button 16
      "Mse203-1",
      "Mse1050",
      "Mse105007",
      "Mse1060078",  // no horizontal wheel in "Mse1"
      "Mse200oo",    // no ":"
      "Mse200oo;pp",
      "Mse200:5pp",
      "Mse2005:",
      "Mse2005:x",
      "Mse205x",
      "Mse206",
      "Mse1070000",
      "Mse20700",
      "Mse2FF00",
  };
  for (const std::string& text : corrupt) {
    SCOPED_TRACE(text);
    TTransMouseAction action(0);
    // Every field starts with something other than its cleared value; otherwise the check after
    // the exception could not tell a cleared action from an untouched one.
    action.initAll(matWheel, number(3), number(4), 2, variable(kPp));
    try {
      action.importFromString(text);
      // Reached only if the import returned without throwing. It does not end the test, so the
      // remaining strings are still tried.
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "corrupt mouse event");
    }
    // A failed import leaves neither the old values nor half of the new ones, but a movement by 0,
    // 0.
    ExpectFields(action, {matMovement, number(0), number(0), 0, number(0)});
  }
}

TEST(MouseActionStoredForms, BothCodesMakeAnOutgoingOnlyMouseActionOfContextOne) {
  // One string for each code, both already in the form that export chooses. "Mse20201" would not
  // do here: it comes back as "Mse10202" and the comparison with the copy's text would fail.
  for (const char* text : {"Mse10200", "Mse20203"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(getTransActionTypeFromMagic(text), ttMouse);
    std::unique_ptr<TTransAction> action(CreateTransAction(text, 0));
    ASSERT_NE(action, nullptr);
    action->importFromString(text);
    EXPECT_EQ(action->getActionType(), ttMouse);
    EXPECT_EQ(action->getOutgoingContext(), 1);
    EXPECT_EQ(action->getProperties(), TransActionOutgoingProperty);
    // The text is taken from the clone, so it shows that kind and values went along, not just the
    // type.
    std::unique_ptr<TTransAction> copy(action->clone());
    EXPECT_EQ(copy->exportToString(), text);
  }
}

// One action goes through all the setters, so each starts from what the previous one left. The
// first initAll fills every field, which lets initMovement show that it drops button 3 and wheel
// amount 4.
TEST(MouseActionStoredForms, TheSettersSetTheirKindAndClearTheOtherValues) {
  TTransMouseAction action(0);
  action.initAll(matClick, number(1), number(2), 3, number(4));
  action.initMovement(number(5), variable(kPp));
  ExpectFields(action, {matMovement, number(5), variable(kPp), 0, number(0)});
  action.initPosition(number(-1), number(7));
  ExpectFields(action, {matPosition, number(-1), number(7), 0, number(0)});
  action.initClick(4);
  ExpectFields(action, {matClick, number(0), number(0), 4, number(0)});
  // The flag chooses the direction: true is button down, false is button up.
  action.initButton(1, true);
  EXPECT_EQ(action.getMouseActionType(), matButtonDown);
  action.initButton(1, false);
  EXPECT_EQ(action.getMouseActionType(), matButtonUp);
  // The second argument selects the wheel: false is the vertical one, true the horizontal one.
  action.initWheel(number(-2), false);
  ExpectFields(action, {matWheel, number(0), number(0), 0, number(-2)});
  action.initWheel(number(2), true);
  EXPECT_EQ(action.getMouseActionType(), matWheelHorizontal);
  action.clear();
  ExpectFields(action, {matMovement, number(0), number(0), 0, number(0)});

  TTransMouseAction other(0);
  other.initAll(matPosition, number(9), number(8), 0, number(0));
  action.assign(other);
  ExpectFields(action, {matPosition, number(9), number(8), 0, number(0)});
  // Assigning from an action of another type must change nothing, so the position 9, 8 taken over
  // just before has to remain.
  const TTransUnknownAction notMouse(0, "Mse9");
  action.assign(notMouse);
  ExpectFields(action, {matPosition, number(9), number(8), 0, number(0)});
}

// An outgoing call with its own locals and translate parameters that log.
class MouseActionPlayTest : public ::testing::Test {
 protected:
  // The pointer starts at 100, 100 because button() and wheel() below build their expected events
  // with that place. The call only points at params_ and locals, so a test can change a local
  // variable after SetUp and the next play sees it.
  void SetUp() override {
    sys::testing::UseInProcessHidService();
    sys::testing::SetPointerLocation({100, 100});
    params_.setLogListener(&log);
    params_.setLogOutgoing(1);
    call.globalParams = &params_;
    call.localVars = &locals;
  }

  // Returns what execute returns: 1 when the action was carried out, 0 when it failed. Each call
  // builds a new action, so nothing carries over between strings except the locals, the log and
  // the service's state.
  int play(const std::string& stored) {
    TTransMouseAction action(0);
    action.importFromString(stored);
    return action.execute(call);
  }

  // The check is an EXPECT because an ASSERT can only be used in a function returning void.
  static sys::HidPoint pointer() {
    sys::HidPoint where;
    EXPECT_TRUE(sys::GetMouseLocation(&where));
    return where;
  }

  TLocalVars locals{};
  _TOutgoingActionParams call;
  RecordingLines log;

 private:
  // Declared after log and therefore destroyed before it, so the listener set in SetUp outlives
  // the parameters that refer to it.
  TGlobalTranslateParams params_;
};

sys::HidEvent button(sys::HidEventType type, uint8_t number) {
  sys::HidEvent event;
  event.type = type;
  event.location = {100, 100};
  event.buttonNumber = number;
  return event;
}

// The fixed-point fields carry the same amount times 65536, so 3 becomes 196608. The largest
// amount, 32767, still fits in 32 bits. Axis 1 is the vertical wheel and axis 2 the horizontal
// one.
sys::HidEvent wheel(int16_t axis1, int16_t axis2) {
  sys::HidEvent event;
  event.type = sys::kHidScrollWheel;
  event.location = {100, 100};
  event.deltaAxis1 = axis1;
  event.fixedDeltaAxis1 = axis1 * 65536;
  event.deltaAxis2 = axis2;
  event.fixedDeltaAxis2 = axis2 * 65536;
  return event;
}

TEST_F(MouseActionPlayTest, ButtonsAndWheelsPostTheirHidEventsAtThePointer) {
  struct Case {
    std::string stored;
    std::vector<sys::HidEvent> posted;
  };
  // A click is a down followed by an up of the same button. The horizontal wheel changes sign on
  // its way to the event: 2 to the right is posted as -2. For -32768 the negated amount would be
  // 32768, one more than 16 bits hold, so 32767 is posted.
  const std::vector<Case> cases = {
      {"Mse10200", {button(sys::kHidLeftMouseDown, 0), button(sys::kHidLeftMouseUp, 0)}},
      {"Mse10202", {button(sys::kHidRightMouseDown, 1), button(sys::kHidRightMouseUp, 1)}},
      {"Mse10201", {button(sys::kHidOtherMouseDown, 2), button(sys::kHidOtherMouseUp, 2)}},
      {"Mse20205", {button(sys::kHidOtherMouseDown, 5), button(sys::kHidOtherMouseUp, 5)}},
      {"Mse2030F", {button(sys::kHidOtherMouseDown, 15)}},
      {"Mse10300", {button(sys::kHidLeftMouseDown, 0)}},
      {"Mse10400", {button(sys::kHidLeftMouseUp, 0)}},
      {"Mse10402", {button(sys::kHidRightMouseUp, 1)}},
      {"Mse2053", {wheel(3, 0)}},
      {"Mse105FF88", {wheel(-10, 0)}},
      {"Mse2062", {wheel(0, -2)}},
      {"Mse206-7", {wheel(0, 7)}},
      // The nearest 16-bit amount.
      {"Mse205100000", {wheel(32767, 0)}},
      {"Mse206-32768", {wheel(0, 32767)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The service keeps collecting events, so without this the comparison would also see those of
    // the earlier cases.
    sys::testing::ClearPostedHidEvents();
    EXPECT_EQ(play(c.stored), 1);
    EXPECT_EQ(sys::testing::PostedHidEvents(), c.posted);
    EXPECT_EQ(pointer(), (sys::HidPoint{100, 100}));
  }
}

// Kind 00 adds the values to the pointer's place, kind 01 replaces it. With oo = 30 and pp = -40,
// "Mse200oo:pp" goes from 100, 100 to 130, 60, while "Mse201oo:7" goes to 30, 7.
TEST_F(MouseActionPlayTest, MovesGoByOrToTheValuesOfTheEvent) {
  locals[kOo] = 30;
  locals[kPp] = -40;
  struct Case {
    std::string stored;
    sys::HidPoint from, to;
  };
  // The limit applies to the sum, not just to the stored value: 800 fits in 16 bits, but from
  // 32000 it would lead to 32800, so the pointer stops at 32767.
  const std::vector<Case> cases = {
      {"Mse1000005FFFD", {100, 100}, {105, 97}},
      {"Mse200oo:pp", {100, 100}, {130, 60}},
      {"Mse201oo:7", {100, 100}, {30, 7}},
      {"Mse1010000FFFF", {100, 100}, {0, -1}},
      // Beyond 16 bits: the nearest 16-bit place, never wrapped round.
      {"Mse20040000:-40000", {100, 100}, {32767, -32768}},
      {"Mse200800:0", {32000, 0}, {32767, 0}},
      {"Mse20170000:-70000", {100, 100}, {32767, -32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    sys::testing::SetPointerLocation(c.from);
    sys::testing::ClearPostedHidEvents();
    EXPECT_EQ(play(c.stored), 1);
    EXPECT_EQ(pointer(), c.to);
    // A move changes the pointer's place without leaving a posted event, so a test cannot wait for
    // one through the event list.
    EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
  }
}

TEST_F(MouseActionPlayTest, TheLogShowsCurrentValuesAndMarksAFailedPost) {
  locals[kOo] = 12;
  locals[kPp] = -3;
  EXPECT_EQ(play("Mse200oo:pp"), 1);
  EXPECT_EQ(play("Mse206pp"), 1);
  // Removes the wheel event of the play before, so that the list can be empty after the failing
  // click.
  sys::testing::ClearPostedHidEvents();
  sys::testing::FailNextHidPost();
  EXPECT_EQ(play("Mse10200"), 0);
  // The button never went down, so it is not released either.
  EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
  // The log resolves variables to their values at the time of the call, where getDisplayText shows
  // their names. The comparison covers the whole log, so each play writes exactly one line, a
  // failed one included.
  EXPECT_EQ(log.lines.Now(), (std::vector<std::string>{
                                 "OUT  00.00: Mouse move 12 (right), -3 (up)",
                                 "OUT  00.00: mouse wheel 2: -3 (left)",
                                 "OUT  00.00: ERROR: Left mouse button click",
                             }));
}

TEST_F(MouseActionPlayTest, AButtonIndexOutsideTheSixteenButtonsPostsNothing) {
  // 16 is the first index past the last button, and -1 lies below the first. 256 has a low byte of
  // 0 and would turn into the left button if it were cut to eight bits before the range check.
  for (const int32_t index : {16, -1, 256}) {
    SCOPED_TRACE(index);
    TTransMouseAction action(0);
    action.initClick(index);
    EXPECT_EQ(action.execute(call), 0);
    EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
  }
}

TEST_F(MouseActionPlayTest, AnUnknownKindPostsNothingAndFails) {
  TTransMouseAction action(0);
  // The cast forces in a kind that has no action. The other values are not zero, so that treating
  // it as a move or a wheel turn would show in the pointer or the events. The log line ends after
  // "ERROR: " because the display text is empty.
  action.initAll(static_cast<TTransMouseActionType>(7), number(1), number(1), 0, number(1));
  EXPECT_EQ(action.execute(call), 0);
  EXPECT_TRUE(sys::testing::PostedHidEvents().empty());
  EXPECT_EQ(pointer(), (sys::HidPoint{100, 100}));
  EXPECT_EQ(action.getDisplayText(), "");
  EXPECT_EQ(log.lines.Now(), (std::vector<std::string>{"OUT  00.00: ERROR: "}));
}

class MouseActionEngineTest : public capturetest::KeyEngineTest {
 protected:
  void SetUp() override {
    sys::testing::UseInProcessHidService();
    KeyEngineTest::SetUp();
  }
};

TEST_F(MouseActionEngineTest, ANoteMovesThePointerToItsNumberAndVelocity) {
  // The variables in the incoming pattern take the note's data bytes and pass them to the outgoing
  // action: 0x3C puts 60 into pp and 0x64 puts 100 into qq, hence the place 60, 100 checked below.
  load({{"MID190ppqq", "Mse201pp:qq"}, {"MID180ppqq", "Mse2053"}});
  int handled = 0;
  const uint8_t noteOn[] = {0x90, 0x3C, 0x64};
  engine->HandleMidiInput(0, noteOn, 3, 0, handled);
  const uint8_t noteOff[] = {0x80, 0x3C, 0x00};
  // The note-off also serves as a signal: the move posts no event to wait for, but the wheel
  // action does. The test relies on the two actions running in the order of their notes, so the
  // move is done when the wheel event appears.
  engine->HandleMidiInput(0, noteOff, 3, 0, handled);
  // Queued to the dispatcher: MIDI input runs in context 0.
  ASSERT_TRUE(sys::testing::WaitForPostedHidEvents(1, kTestPatience));
  sys::HidPoint where;
  ASSERT_TRUE(sys::GetMouseLocation(&where));
  EXPECT_EQ(where, (sys::HidPoint{60, 100}));
  EXPECT_EQ(sys::testing::PostedHidEvents()[0].deltaAxis1, 3);
  // An action logs after it posted, and the log holds other lines too
  // (the activated preset, the notes): wait for the two lines themselves.
  // Their time stamps depend on how soon the dispatcher ran each action.
  const auto logged = [this](const std::string& text) {
    // Works on a copy of the lines taken at this moment, so each poll has to fetch them again.
    const auto lines = log.lines.Now();
    return std::any_of(lines.begin(), lines.end(), [&text](const std::string& line) {
      // Compares only the start and the end of the line and so skips the time stamp between them.
      return line.starts_with("OUT  ") && line.ends_with(": " + text);
    });
  };
  EXPECT_TRUE(waitUntil([&] { return logged("Mouse move to X=60 Y=100"); }));
  EXPECT_TRUE(waitUntil([&] { return logged("mouse wheel 3 (forward)"); }));
}

}  // namespace
