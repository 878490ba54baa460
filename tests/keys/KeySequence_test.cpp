/*
 * Exercises a recorded key sequence: its two text forms, its display text, the edits that keep
 * presses and releases paired, and its change notices. Events enter one at a time through Press,
 * Release and Type, or in bulk through ImportFromString, and the outcome is read back as
 * three-digit codes or display text. The two routes differ: adding a lone release creates its
 * press first, while importing one keeps it as it is. Table rows start from a fresh sequence, so
 * no row depends on the one before it.
 */
#include "keys/KeySequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exception.h"

namespace {

class CountingListener : public TKeySequenceChangeListener {
 public:
  void OnKeySequenceChanged(TKeySequence* sequence) override {
    ++calls;
    // Kept for comparison with the address of the sequence under test; it is not dereferenced.
    last = sequence;
  }
  int calls = 0;
  TKeySequence* last = nullptr;
};

// Letter VKs equal the ASCII value of the capital letter, so a press of A (0x41) appears in the
// codes as 041 and its release as 241, with 0x200 added.
constexpr uint16_t A = 0x41, C = 0x43, E = 0x45, H = 0x48, L = 0x4C, O = 0x4F;
constexpr uint16_t Shift = 0x10;

// The second argument of createFromVK is the release flag: 0 makes a press. The new event is
// handed to the sequence and not freed here.
void Press(TKeySequence& sequence, uint16_t vk) {
  sequence.AddKeyEvent(TKeyEvent::createFromVK(vk, 0));
}
void Release(TKeySequence& sequence, uint16_t vk) {
  sequence.AddKeyEvent(TKeyEvent::createFromVK(vk, 1));
}
void Type(TKeySequence& sequence, uint16_t vk) {
  Press(sequence, vk);
  Release(sequence, vk);
}

// The events as their three-digit codes, without the "KSQ1" header.
std::string Codes(const TKeySequence& sequence) { return sequence.ExportToString().substr(8); }

// Returns a fixed text when nothing is thrown, so an import that wrongly succeeds shows up as a
// message mismatch instead of passing unnoticed.
std::string ImportError(TKeySequence& sequence, const std::string& text) {
  try {
    sequence.ImportFromString(text);
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

constexpr char kNotASequence[] = "The String is not a Key Sequence!";

}  // namespace

TEST(KeySequenceText, HelloExportsDisplaysAndReimports) {
  TKeySequence hello;
  Press(hello, Shift);
  Type(hello, H);
  Release(hello, Shift);
  for (uint16_t vk : {E, L, L, O}) Type(hello, vk);

  const std::string text = hello.ExportToString();
  // After KSQ1 comes the event count in four hex digits: two for Shift, two for H and eight for E,
  // L, L, O make 12, or 000C. Then 010 048 248 210 is Shift down, H down, H up, Shift up.
  EXPECT_EQ(text, "KSQ1000C01004824821004524504C24C04C24C04F24F");
  // H goes down while Shift is held, so it stands inside Shift's brackets. The space after a key
  // marks its release.
  EXPECT_EQ(hello.DisplayText(), "Shift(H )E L L O ");

  TKeySequence copy;
  // The result is the number of characters read: 8 for the header plus 12 groups of 3, which is
  // 44.
  EXPECT_EQ(copy.ImportFromString(text), static_cast<int>(text.size()));
  EXPECT_EQ(copy.ExportToString(), text);
  EXPECT_EQ(copy.DisplayText(), "Shift(H )E L L O ");
}

TEST(KeySequenceText, EmptySequenceExportsTheCodeAndFourZeros) {
  TKeySequence empty;
  // Even without events the eight-character header is written, so Codes can cut at position 8
  // without a length check.
  EXPECT_EQ(empty.ExportToString(), "KSQ10000");
  EXPECT_EQ(empty.DisplayText(), "");
}

TEST(KeySequenceText, ImportReadsBothFormsAndReportsWhatItConsumed) {
  // The KSQ1 form stops after the announced number of groups and leaves the rest unread:
  // KSQ10001048248XYZ consumes 8 + 3 = 11. The Key form has no count and runs to the end; a tail
  // shorter than three characters is consumed but gives no event, so "Key 04824" consumes 9 and
  // yields 048.
  struct Case {
    const char* text;
    // Zero marks a row whose text must be rejected.
    int consumed;
    const char* codes;
    const char* display;
  } cases[] = {
      {"KSQ10000", 8, "", ""},
      {"KSQ10000048", 8, "", ""},
      {"KSQ10001048", 11, "048", "H"},
      {"KSQ10001048248XYZ", 11, "048", "H"},
      {"KSQ10002048248", 14, "048248", "H "},
      {"ksq1", 0, "", ""},
      {"Key 0482489", 11, "048248", "H "},
      {"Key 04824", 9, "048", "H"},
      {"Key ", 4, "", ""},
      {"Key 51C71C", 10, "51C71C", "Num Enter "},
      {"KSQ1000151c", 11, "51C", "Num Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKeySequence sequence;
    // Old content that a successful import must replace: 043243 appears in no expected result.
    Type(sequence, C);
    if (c.consumed == 0) {
      EXPECT_EQ(ImportError(sequence, c.text), kNotASequence);
      continue;
    }
    EXPECT_EQ(sequence.ImportFromString(c.text), c.consumed);
    EXPECT_EQ(Codes(sequence), c.codes);
    EXPECT_EQ(sequence.DisplayText(), c.display);
  }
}

TEST(KeySequenceText, TextOfNeitherFormThrowsAndLeavesTheSequenceAlone) {
  // These fail before the old events are touched. KSQ10002048, for example, announces two groups,
  // six digits, but carries three. Letter case and the space after Key count too.
  for (const char* text : {"", "KSQ", "KSQ1", "KSQ1000", "KSQ2000", "Key", "KEY 048", "KSQ1G000",
                           "KSQ1-001048", "KSQ10002048", "KSQ10002010", "KSQ1FFFF048"}) {
    SCOPED_TRACE(text);
    TKeySequence sequence;
    CountingListener listener;
    Type(sequence, C);
    sequence.setChangeListener(&listener);
    EXPECT_EQ(ImportError(sequence, text), kNotASequence);
    EXPECT_EQ(Codes(sequence), "043243");
    EXPECT_EQ(listener.calls, 0);
  }
}

TEST(KeySequenceText, BadGroupThrowsKeepsTheEventsReadAndDoesNotNotify) {
  // Here the header is accepted, so the old C events are already gone when a group fails. "Key
  // 04824X" keeps 048 and stops at 24X; a full group with a bad digit throws, whereas a short tail
  // is ignored.
  struct Case {
    const char* text;
    const char* codes;
  } cases[] = {
      {"KSQ10002048ZZZ", "048"},
      {"KSQ10002G48248", ""},
      {"Key 04824X", "048"},
      {"Key 0 4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKeySequence sequence;
    CountingListener listener;
    Type(sequence, C);
    sequence.setChangeListener(&listener);
    EXPECT_EQ(ImportError(sequence, c.text), "Key wrong format");
    EXPECT_EQ(Codes(sequence), c.codes);
    EXPECT_EQ(listener.calls, 0);
  }
}

TEST(KeySequenceText, DisplayGroupsKeysHeldTogether) {
  // A release directly after its own press prints a space; one that comes after other keys prints
  // the closing bracket. Brackets still open at the end are closed, so 010041 gives Shift(A). The
  // lone release 241 prints just its bracket.
  struct Case {
    const char* text;
    const char* display;
  } cases[] = {
      {"Key 010041241210", "Shift(A )"},
      {"Key 010011041241211210", "Shift(Ctrl(A ))"},
      {"Key 010041", "Shift(A)"},
      {"Key 010011041", "Shift(Ctrl(A))"},
      {"Key 241", ")"},
      {"Key 041043243241", "A(C )"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TKeySequence sequence;
    sequence.ImportFromString(c.text);
    EXPECT_EQ(sequence.DisplayText(), c.display);
  }
}

TEST(KeySequenceEditing, AReleaseWithoutAnOpenPressGetsOneFirst) {
  TKeySequence sequence;
  Release(sequence, A);
  EXPECT_EQ(Codes(sequence), "041241");
  // The first press is already closed by its release, so this release gets a new press of its own.
  Release(sequence, A);
  EXPECT_EQ(Codes(sequence), "041241041241");

  TKeySequence pressed;
  Press(pressed, A);
  Press(pressed, C);
  // A is still open although C was pressed after it, so no extra press is added.
  Release(pressed, A);
  EXPECT_EQ(Codes(pressed), "041043241");
}

TEST(KeySequenceEditing, AddMakesEventsFromCapturedRecords) {
  TKeySequence sequence;
  KeyData data;
  data.vk = A;
  // KeyData counts the other way round from the release flag: down 0 is a release. With no open
  // press it becomes two events, and the later down adds the third.
  data.down = 0;
  sequence.Add(data);
  data.down = 1;
  sequence.Add(data);
  EXPECT_EQ(Codes(sequence), "041241041");
  EXPECT_EQ(sequence.GetCount(), 3);
  EXPECT_EQ(sequence.Count(), 3);
}

TEST(KeySequenceEditing, OneKeyModeKeepsOnlyTheLatestPress) {
  TKeySequence sequence;
  sequence.setOnlyOneChar(1);
  Press(sequence, A);
  Press(sequence, C);
  // The second press replaced the first instead of joining it.
  EXPECT_EQ(Codes(sequence), "043");
  Release(sequence, C);
  Release(sequence, A);
  EXPECT_EQ(Codes(sequence), "043");
}

TEST(KeySequenceEditing, SwitchingToOneKeyModeKeepsTheFirstEventAsAPress) {
  TKeySequence sequence;
  sequence.ImportFromString("Key 241043243");
  sequence.setOnlyOneChar(1);
  // The first event, 241, survives and is turned into a press, 041; the later two are dropped.
  EXPECT_EQ(Codes(sequence), "041");
  EXPECT_EQ(sequence.getEvent(0)->release, 0);

  TKeySequence untouched;
  Type(untouched, A);
  untouched.setOnlyOneChar(0);
  EXPECT_EQ(Codes(untouched), "041241");
}

TEST(KeySequenceEditing, RemoveLastTakesTheLastPressAndItsRelease) {
  // The press to remove is found from the end, then its release, which need not be adjacent:
  // 041043241243 loses 043 and 243. A press without a release goes alone, and with no press at all
  // nothing is removed.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"Key 041043243241", "041241"},
      {"Key 041043241", "041241"},
      {"Key 041043241243", "041241"},
      {"Key 041241041241", "041241"},
      {"Key 041", ""},
      {"Key 241", "241"},
      {"Key ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TKeySequence sequence;
    // Importing is needed for the row with a lone 241, since adding that release would create a
    // press before it.
    sequence.ImportFromString(c.before);
    sequence.RemoveLast();
    EXPECT_EQ(Codes(sequence), c.after);
  }
}

TEST(KeySequenceEditing, AssignAndCloneCopyEventsAndTheOneKeyFlag) {
  TKeySequence source;
  Press(source, A);
  source.setOnlyOneChar(1);
  CountingListener sourceListener;
  source.setChangeListener(&sourceListener);

  TKeySequence target;
  Type(target, C);
  target.Assign(&source);
  EXPECT_EQ(Codes(target), "041");
  Release(target, A);  // one-key mode came along: the release is dropped
  EXPECT_EQ(Codes(target), "041");

  std::unique_ptr<TKeySequence> clone(source.Clone());
  EXPECT_EQ(Codes(*clone), "041");
  // The clone holds its own event objects, so editing it leaves the source intact.
  EXPECT_NE(clone->getEvent(0), source.getEvent(0));
  Press(*clone, C);
  EXPECT_EQ(Codes(source), "041");
  // The listener was attached after the source's own edits, and it stays with the source: changes
  // to the target and the clone do not reach it.
  EXPECT_EQ(sourceListener.calls, 0);

  // Assigning a sequence to itself or from null must leave its events in place.
  target.Assign(&target);
  target.Assign(nullptr);
  EXPECT_EQ(Codes(target), "041");
}

TEST(KeySequenceEditing, EveryChangeOfTheEventsNotifiesTheListener) {
  TKeySequence sequence;
  CountingListener listener;
  sequence.setChangeListener(&listener);
  TKeySequence other;
  Type(other, A);

  Release(sequence, A);  // pairs and appends: one notice
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(listener.last, &sequence);
  sequence.RemoveLast();
  sequence.Clear();
  sequence.Assign(&other);
  sequence.ImportFromString("KSQ10000");
  sequence.ImportFromString("Key 041");
  sequence.setOnlyOneChar(1);
  // One notice per call since the release. Clear counts although RemoveLast had already emptied
  // the sequence, and so do the empty import and the switch that leaves 041 as it was.
  EXPECT_EQ(listener.calls, 7);

  sequence.RemoveLast();
  sequence.RemoveLast();  // nothing left to remove: no notice
  Release(sequence, A);   // dropped in one-key mode: no notice
  EXPECT_EQ(listener.calls, 8);
}

TEST(KeySequenceEditing, GetEventAnswersNullOutOfRange) {
  TKeySequence sequence;
  Type(sequence, A);
  EXPECT_NE(sequence.getEvent(1), nullptr);
  EXPECT_EQ(sequence.getEvent(2), nullptr);
  EXPECT_EQ(sequence.getEvent(-1), nullptr);
  // A null event is ignored, so the count stays at 2.
  sequence.AddKeyEvent(nullptr);
  EXPECT_EQ(sequence.GetCount(), 2);
}

TEST(KeyList, ClearFreeDeletesAndEmpties) {
  TKeyList list;
  list.add(TKeyEvent::createFromVK(A, 0));
  list.add(TKeyEvent::createFromVK(C, 0));
  // The list owns its events; emptying it along with the deletes keeps the later destruction from
  // freeing them again.
  list.ClearFree();
  EXPECT_EQ(list.getCount(), 0);
  list.add(TKeyEvent::createFromVK(E, 0));  // deleted with the list
}
