// The facade's key action edits: keys accumulating in a keystroke's
// sequence or replacing the one key of a key down, up or trigger, the
// repeat values, removing the last key and clearing, the fixed "hello"
// action, and the failures that leave the translator as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "actions/KeyAction.h"
#include "app/QVFacade.h"
#include "engine/TransList.h"
#include "engine/TransMsg.h"
#include "tests/app/FacadeTestSupport.h"

namespace apptest {
namespace {

// "Echo" has MIDI on both sides, "Bare" neither side.
constexpr char kKeysProject[] =
    "[Project]\nVersion=2\n"
    "[Preset.0]\nName=Verse\nActive=1\n"
    "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
    "Name1=Bare\nIncoming1=\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n";

// This and the next two are single bits of the flags argument that precedes the key code; 0 stands
// for a plain press of the standard key.
constexpr int32_t kRelease = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kKeypad = 4;
// Asks for the action without adding a key. It differs from key code 0, which is refused as not
// recognized.
constexpr int32_t kNoKey = -1;
// Java key codes.
constexpr int32_t kJavaShift = 16;
// Letters need no constant: their Java key codes equal the ASCII capitals, so the tests pass 'A'
// or 'H' directly.
constexpr int32_t kJavaEnter = 10;

class KeysTest : public FacadeTest {
 protected:
  QVFacade& WithKeys() { return WithProject(kKeysProject); }
  TTransMsg& Translator(int32_t index) { return *Project().GetPreset(0)->GetTransMsg(index); }
  // The key action's stored form and display text.
  Lines Key(int32_t index, bool incoming) {
    // A missing action gives "(none)", to tell it from an action with an empty sequence, whose
    // stored form is the empty string.
    const TTransAction* action =
        incoming ? Translator(index).GetInAction() : Translator(index).GetOutAction();
    if (action == nullptr) return {"(none)"};
    return {action->exportToString(), action->getDisplayText()};
  }
};

// The keystroke steps build on one another on the outgoing side of "Bare", so their order matters.
TEST_F(KeysTest, AKeystrokeGathersKeysWhileAKeyDownUpOrTriggerHoldsOne) {
  QVFacade& facade = WithKeys();
  const struct {
    const char* what;
    std::function<std::string()> edit;
    const char* returned;
  } steps[] = {
      {"Shift down",
       [&] { return facade.createKeyTranslation(0, 1, false, 0, kJavaShift, 0, false, 33, 500); },
       "Shift"},
      {"H down",
       [&] { return facade.createKeyTranslation(0, 1, false, 0, 'H', 0, false, 33, 500); },
       "Shift(H)"},
      {"H up",
       [&] { return facade.createKeyTranslation(0, 1, false, kRelease, 'H', 0, false, 33, 500); },
       "Shift(H )"},
      {"Shift up",
       [&] {
         // The text stays the same, though the release is recorded: it shows up as a fourth stroke
         // in the stored form.
         return facade.createKeyTranslation(0, 1, false, kRelease, kJavaShift, 0, false, 33, 500);
       },
       "Shift(H )"},
      {"E down",
       [&] { return facade.createKeyTranslation(0, 1, false, 0, 'E', 0, false, 33, 500); },
       "Shift(H )E"},
      {"no key",
       [&] { return facade.createKeyTranslation(0, 1, false, 0, kNoKey, 0, false, 33, 500); },
       "Shift(H )E"},
      {"remove the last key", [&] { return facade.removeLastKeySequence(0, 1, false); },
       "Shift(H )"},
  };
  for (const auto& step : steps) EXPECT_EQ(step.edit(), step.returned) << step.what;
  // After the E is removed, 0004 counts the strokes left: 010 Shift down, 048 H down, 248 H up,
  // 210 Shift up. A release adds 200 in hex to the key's code. The blank after H in the text marks
  // its release.
  EXPECT_EQ(Key(1, false), (Lines{"KAM10000KSQ10004010048248210", "Keystroke: Shift(H )"}));

  // A key down holds one key: the second replaces the first; the repeat
  // values are the new action's.
  EXPECT_EQ(facade.createKeyTranslation(0, 0, false, 0, 'A', 1, true, 10, 250), "A");
  // Returns "B" and not "AB". The first of the two calls had already replaced the MIDI action of
  // "Echo" with a key action.
  EXPECT_EQ(facade.createKeyTranslation(0, 0, false, 0, 'B', 1, true, 10, 250), "B");
  EXPECT_EQ(Key(0, false),
            (Lines{"KAM2110A00FAKSQ10001042", "Key down: B [repeat delay 250ms, speed 10 c/s]"}));
  // So does a trigger, whatever its type; the right-hand and keypad bits
  // choose the key.
  EXPECT_EQ(facade.createKeyTranslation(0, 0, true, kRight, kJavaShift, 0, false, 33, 500),
            "Right Shift");
  // Type 0 gathers keys on the outgoing side, but on the incoming side it replaces Right Shift
  // with the new key.
  EXPECT_EQ(facade.createKeyTranslation(0, 0, true, kKeypad, kJavaEnter, 0, false, 33, 500),
            "Num Enter");
  EXPECT_EQ(Key(0, true), (Lines{"KAM10000KSQ1000151C", "Keystroke: Num Enter"}));
  // A key up on a side without a key action, and without a key.
  EXPECT_EQ(facade.createKeyTranslation(0, 1, true, 0, kNoKey, 2, false, 33, 500), "");
  // The action exists, hence the text "Key up: ", but without a key its stored form is empty.
  EXPECT_EQ(Key(1, true), (Lines{"", "Key up: "}));
}

// Clearing empties the sequence and not the side, so the key down type and repeat values stay
// ready for the next key.
TEST_F(KeysTest, ClearingEmptiesTheSequenceAndKeepsTheKind) {
  QVFacade& facade = WithKeys();
  facade.createKeyTranslation(0, 0, false, 0, 'A', 1, true, 10, 250);
  facade.clearKeyTranslation(0, 0, false);
  EXPECT_EQ(Key(0, false), (Lines{"", "Key down:  [repeat delay 250ms, speed 10 c/s]"}));
  // Removing from an empty sequence returns an empty text and does not fail.
  EXPECT_EQ(facade.removeLastKeySequence(0, 0, false), "");
  EXPECT_EQ(facade.createKeyTranslation(0, 0, false, 0, 'C', 1, true, 10, 250), "C");
}

TEST_F(KeysTest, TheNamedFormTypesHello) {
  QVFacade& facade = WithKeys();
  facade.createKeyTranslation("Verse", "Bare", false);
  // 000C is 12 strokes: Shift down, H down and up, Shift up, then a press and a release each for
  // E, L, L and O. Shift is up before the E, so only the H stands in the parentheses.
  EXPECT_EQ(Key(1, false), (Lines{"KAM10100KSQ1000C01004824821004524504C24C04C24C04F24F",
                                  "Keystroke: Shift(H )E L L O "}));
}

TEST_F(KeysTest, FailuresNameTheirCauseAndLeaveTheTranslatorAsItWas) {
  QVFacade& facade = WithKeys();
  // Gives the failing edits a keystroke to damage: a B added before the type check would show in
  // its sequence.
  facade.createKeyTranslation(0, 1, false, 0, 'A', 0, false, 33, 500);
  const TTransAction* action = Translator(1).GetOutAction();
  const Lines before = Snapshot();
  // The removal and clearing cases fail for different causes: a side holding a MIDI action, a side
  // with no action at all, and a translator that does not exist. Each has its own message.
  const struct {
    std::function<void()> call;
    const char* failure;
  } cases[] = {
      {[&] { facade.createKeyTranslation(0, 1, false, 0, 0, 0, false, 33, 500); },
       "Key not recognized."},
      {[&] { facade.createKeyTranslation(0, 1, false, 0, 0x80, 0, false, 33, 500); },
       "Error: key is not supported (key code 0x80)"},
      {[&] { facade.createKeyTranslation(0, 1, false, 0, 'B', 3, false, 33, 500); },
       "internal error: Unknown key action type '3' [createKeyTranslation]"},
      {[&] { facade.createKeyTranslation(0, 1, false, 0, 'B', -1, false, 33, 500); },
       "internal error: Unknown key action type '-1' [createKeyTranslation]"},
      {[&] { facade.createKeyTranslation(2, 0, false, 0, 'B', 0, false, 33, 500); },
       "internal error: preset with index '2' not found [getTransMsgFromPreset]"},
      {[&] { facade.createKeyTranslation("Verse", "Nobody", false); },
       "internal error: Translator with name 'Nobody' not found [getTransMsgFromPreset]"},
      {[&] { facade.removeLastKeySequence(0, 0, false); },
       "internal error: Not a key action [removeLastKeySequence]"},
      {[&] { facade.clearKeyTranslation(0, 0, true); },
       "internal error: Not a key action [clearKeyTranslation]"},
      {[&] { facade.removeLastKeySequence(0, 1, true); },
       "internal error: incoming trigger not found in translator with index '1' in preset with "
       "index '0' [getAction]"},
      {[&] { facade.clearKeyTranslation(0, 7, false); },
       "internal error: Translator with index '7' not found [getTransMsgFromPreset]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.call), c.failure);
  EXPECT_EQ(Snapshot(), before);
  // The same object as before, so the failures neither replaced the action nor, by the next check,
  // added a key to it.
  EXPECT_EQ(Translator(1).GetOutAction(), action);
  EXPECT_EQ(Key(1, false), (Lines{"KAM10000KSQ10001041", "Keystroke: A"}));
}

}  // namespace
}  // namespace apptest
