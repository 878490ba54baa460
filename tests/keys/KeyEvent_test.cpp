/*
 * Checks how a key event fills in the codes it was not given and how it turns into text and back.
 * Events are built from a VK, a scan code, a captured record or hex digits, and the missing scan
 * code, extended flag and name are expected to come from the key table. ExpectCompleted compares
 * the outcome with a literal row, while the release flag is checked separately where it matters.
 * The later tests cover equality, cloning and the diagnostic texts. Factory and Clone results go
 * into a unique_ptr, which deletes them.
 */
#include "keys/KeyEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/Exception.h"
#include "keys/KeyMap.h"

namespace {

using Event = std::unique_ptr<TKeyEvent>;

// The first hex digit is a sum: 1 for extended, 2 for release, 4 when the other two digits are a
// scan code instead of a VK. So "126" is extended VK 0x26, and "51C" is extended scan code 0x1C.
struct Completed {
  uint16_t vk;
  uint16_t scanCode;
  int32_t extended;
  int32_t useScanCode;
  const char* name;
  const char* hex;
};

void ExpectCompleted(const TKeyEvent& event, const Completed& expected) {
  EXPECT_EQ(event.vk, expected.vk);
  EXPECT_EQ(event.scanCode, expected.scanCode);
  EXPECT_EQ(event.extended, expected.extended);
  EXPECT_EQ(event.useScanCode, expected.useScanCode);
  EXPECT_EQ(event.name, expected.name);
  EXPECT_EQ(event.EncodeToHex(), expected.hex);
}

// A record stores down, the opposite of the event's release: down 1 is a press, down 0 a release.
KeyData Record(uint16_t vk, uint16_t scanCode, int32_t extended, int32_t down,
               int32_t repeated = 0) {
  KeyData data;
  data.vk = vk;
  data.scanCode = scanCode;
  data.extended = extended;
  data.down = down;
  data.repeated = repeated;
  return data;
}

// The event constructor takes digits out of the string it is given, so the local copy is returned
// to let the caller see whether a failed read changed it.
std::string ExpectWrongFormat(std::string text) {
  try {
    TKeyEvent event(text);
    // Reached only when nothing was thrown. The failure is not fatal, so the remaining texts are
    // still tried.
    ADD_FAILURE() << "no exception for '" << text << "'";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Key wrong format");
  }
  return text;
}

}  // namespace

TEST(KeyEventCompletion, MakingFromAVKFillsScanCodeExtendedFlagAndName) {
  struct Case {
    // VK 0xA0 is named "Shift", although its own row says "Left Shift", because the name comes
    // from the first row with scan code 0x2A. Without a usable name the VK is printed in decimal,
    // so 0xEE gives "[VK 238]". 256 does not fit two hex digits and is encoded by scan code; 300
    // lies beyond the table and ends up with scan code 0.
    uint16_t vk;
    Completed expected;
  } cases[] = {
      {0x41, {0x41, 0x1E, 0, 0, "A", "041"}},
      {0x26, {0x26, 0x48, 1, 0, "Up", "126"}},
      {0x10, {0x10, 0x2A, 0, 0, "Shift", "010"}},
      // Left-hand modifiers share the generic row's scan code.
      {0xA0, {0xA0, 0x2A, 0, 0, "Shift", "0A0"}},
      {0xA2, {0xA2, 0x1D, 0, 0, "Ctrl", "0A2"}},
      {0xA4, {0xA4, 0x38, 0, 0, "Option", "0A4"}},
      {0xA1, {0xA1, 0x36, 0, 0, "Right Shift", "0A1"}},
      {0xA3, {0xA3, 0x1D, 1, 0, "Right Ctrl", "1A3"}},
      {0xA5, {0xA5, 0x38, 1, 0, "Right Option", "1A5"}},
      // Keys without a scan code keep their own names.
      {0xA7, {0xA7, 0x00, 1, 0, "Browser Forward", "1A7"}},
      {0xB6, {0xB6, 0x00, 1, 0, "Start App 1", "1B6"}},
      {0x0C, {0x0C, 0x00, 0, 0, "clear", "00C"}},
      {0x07, {0x07, 0x00, 0, 0, "[VK 7]", "007"}},
      {0xEE, {0xEE, 0x5A, 0, 0, "[VK 238]", "0EE"}},
      {256, {256, 0x1C, 1, 1, "Num Enter", "51C"}},
      {300, {300, 0x00, 0, 1, "[scan 0]", "400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    Event event(TKeyEvent::createFromVK(c.vk, 0));
    ExpectCompleted(*event, c.expected);
    EXPECT_EQ(event->release, 0);
  }
}

TEST(KeyEventCompletion, ScanCodeOnlyKeysTakeTheVKOfTheirRow) {
  struct Case {
    // VK 0 or 255 with a scan code takes the VK of the matching row, so extended 0x1C becomes 256.
    // Without a row the given VK stays and the name shows the scan code in decimal, 0x70 as 112,
    // with an X if extended. With both codes 0, useScanCode stays 0, yet the text still has the
    // scan-code form "400".
    uint16_t vk, scanCode;
    int32_t extended;
    Completed expected;
  } cases[] = {
      {255, 0x1C, 1, {256, 0x1C, 1, 1, "Num Enter", "51C"}},
      {0, 0x1C, 0, {0x0D, 0x1C, 0, 1, "Return", "41C"}},
      {255, 0x2A, 0, {0x10, 0x2A, 0, 1, "Shift", "42A"}},
      {0, 0x70, 0, {0, 0x70, 0, 1, "[scan 112]", "470"}},
      {255, 0x70, 1, {255, 0x70, 1, 1, "[scan 112 X]", "570"}},
      {0, 0, 0, {0, 0, 0, 0, "[scan 0]", "400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    TKeyEvent event(c.vk, c.scanCode, c.extended, 0);
    ExpectCompleted(event, c.expected);
  }
}

TEST(KeyEventCompletion, AnExplicitExtendedFlagIsNeverCleared) {
  // The row of 0x41 is not extended, but the flag passed in survives completion. The first digit
  // is then 2 for release plus 1 for extended.
  Event event(TKeyEvent::createFromVK(0x41, 1, 1));
  EXPECT_EQ(event->extended, 1);
  EXPECT_EQ(event->scanCode, 0x1E);
  EXPECT_EQ(event->name, "A");
  EXPECT_EQ(event->EncodeToHex(), "341");
}

TEST(KeyEventCompletion, CreateFromScanCodeFindsTheNonExtendedRow) {
  struct Case {
    // A match in a non-extended row turns into an ordinary VK key, so 0x2A encodes as "010". An
    // extended key learns its VK but remains a scan-code key: 0x48 becomes VK 0x26 and still
    // encodes as "548".
    uint16_t scanCode;
    int32_t extended;
    Completed expected;
  } cases[] = {
      {0x2A, 0, {0x10, 0x2A, 0, 0, "Shift", "010"}},
      {0x48, 0, {0x68, 0x48, 0, 0, "Num 8", "068"}},
      {0x48, 1, {0x26, 0x48, 1, 1, "Up", "548"}},
      {0x1C, 1, {256, 0x1C, 1, 1, "Num Enter", "51C"}},
      {0x70, 0, {255, 0x70, 0, 1, "[scan 112]", "470"}},
      {0x00, 0, {255, 0x00, 0, 0, "[scan 0]", "400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanCode);
    Event event(TKeyEvent::createFromScanCode(c.scanCode, c.extended, 0));
    ExpectCompleted(*event, c.expected);
  }
}

TEST(KeyEventCompletion, ACapturedRecordGivesPressOrRelease) {
  // The last argument marks an auto-repeat, which still counts as a press.
  TKeyEvent press(Record(0x41, 0, 0, 1, 1));
  EXPECT_EQ(press.release, 0);
  EXPECT_EQ(press.name, "A");
  TKeyEvent release(Record(0x41, 0, 0, 0));
  EXPECT_EQ(release.release, 1);
  EXPECT_EQ(release.EncodeToHex(), "241");

  // Only VK 255 marks a scan-code key; VK 0 is completed all the same.
  TKeyEvent byScan(Record(255, 0x1E, 0, 1));
  // The VK is found through scan code 0x1E, but the event keeps its scan-code form, hence "41E"
  // and not "041".
  EXPECT_EQ(byScan.vk, 0x41);
  EXPECT_EQ(byScan.useScanCode, 1);
  EXPECT_EQ(byScan.EncodeToHex(), "41E");
  TKeyEvent unknown(Record(0, 0x70, 0, 1));
  EXPECT_EQ(unknown.vk, 0);
  EXPECT_EQ(unknown.useScanCode, 0);
  EXPECT_EQ(unknown.name, "[scan 112]");
}

TEST(KeyEventHexCode, PressesAndReleasesOfShiftAndH) {
  struct Case {
    // Release adds 2 to the first digit: extended VK 0x26 goes from 1 to 3, and 256 goes from 5 to
    // 7.
    uint16_t vk;
    int32_t release;
    const char* hex;
  } cases[] = {{0x10, 0, "010"}, {0x48, 0, "048"}, {0x48, 1, "248"},
               {0x10, 1, "210"}, {0x26, 1, "326"}, {256, 1, "71C"}};
  for (const Case& c : cases) {
    Event event(TKeyEvent::createFromVK(c.vk, c.release));
    EXPECT_EQ(event->EncodeToHex(), c.hex);
  }
}

TEST(KeyEventHexCode, ReadingTakesThreeDigitsAndRemovesThem) {
  // Each construction consumes three characters from the front, so a sequence of keys is read by
  // building events from the same string until it is empty.
  std::string text = "51C248";
  TKeyEvent enter(text);
  EXPECT_EQ(text, "248");
  ExpectCompleted(enter, {256, 0x1C, 1, 1, "Num Enter", "51C"});
  EXPECT_EQ(enter.release, 0);

  TKeyEvent hUp(text);
  EXPECT_EQ(text, "");
  EXPECT_EQ(hUp.vk, 0x48);
  EXPECT_EQ(hUp.release, 1);

  std::string lower = "51c";
  TKeyEvent fromLower(lower);
  EXPECT_EQ(fromLower.vk, 256);
}

TEST(KeyEventHexCode, EveryVKSurvivesTheRoundTripWithItsName) {
  for (int vk = 1; vk <= 256; ++vk) {
    // 255 marks a key known only by its scan code, so it cannot come back as a VK of its own.
    if (vk == 255) continue;
    for (int32_t release = 0; release <= 1; ++release) {
      SCOPED_TRACE(vk);
      Event original(TKeyEvent::createFromVK(static_cast<uint16_t>(vk), release));
      std::string text = original->EncodeToHex();
      ASSERT_EQ(text.size(), 3u);
      TKeyEvent copy(text);
      EXPECT_EQ(copy.vk, original->vk);
      EXPECT_EQ(copy.scanCode, original->scanCode);
      EXPECT_EQ(copy.extended, original->extended);
      EXPECT_EQ(copy.release, release);
      EXPECT_EQ(copy.name, original->name);
      // Equals ignores press and release, which is why release has its own check above.
      EXPECT_EQ(copy.Equals(original.get()), 1);
    }
  }
}

TEST(KeyEventHexCode, ShortOrNonHexTextThrowsAndStaysUnchanged) {
  // Every one of the three characters must be a hex digit. A sign or a space is refused too, at
  // the front as well as in the middle.
  for (const char* text : {"", "0", "04", "0G8", "-01", " 48", "4 8"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpectWrongFormat(text), text);
  }
}

TEST(KeyEventEquality, SameKeyIsSameVKOrScanCodeAndSameExtendedFlag) {
  Event a(TKeyEvent::createFromVK(0x41, 0));
  // The VK decides when both sides have one: a different scan code does no harm, and A's scan code
  // 0x1E does not make VK 0x42 equal. The extended flag must match as well, while down and
  // repeated play no part.
  EXPECT_EQ(a->KeyEquals(Record(0x41, 0, 0, 1)), 1);
  EXPECT_EQ(a->KeyEquals(Record(0x41, 0x55, 0, 0, 1)), 1);
  EXPECT_EQ(a->KeyEquals(Record(0x41, 0, 1, 1)), 0);
  EXPECT_EQ(a->KeyEquals(Record(0x42, 0x1E, 0, 1)), 0);

  // A key without a row stays a scan-code key and matches by scan code.
  TKeyEvent unknown(255, 0x70, 0, 0);
  EXPECT_EQ(unknown.KeyEquals(Record(0, 0x70, 0, 1)), 1);
  EXPECT_EQ(unknown.KeyEquals(Record(0, 0x71, 0, 1)), 0);
  EXPECT_EQ(unknown.KeyEquals(Record(0, 0x70, 1, 1)), 0);

  Event aUp(TKeyEvent::createFromVK(0x41, 1));
  Event right(TKeyEvent::createFromVK(0xA3, 0));
  Event left(TKeyEvent::createFromVK(0xA2, 0));
  // A press equals the release of the same key. Right and left Ctrl share scan code 0x1D but
  // differ in VK and extended flag.
  EXPECT_EQ(a->Equals(aUp.get()), 1);
  EXPECT_EQ(right->Equals(left.get()), 0);
  EXPECT_EQ(a->Equals(nullptr), 0);
}

TEST(KeyEventClone, CopiesTheCodes) {
  // Extended and release are both 1 here, so a copy that left them at 0 would be noticed.
  Event original(TKeyEvent::createFromScanCode(0x70, 1, 1));
  Event copy(original->Clone());
  EXPECT_EQ(copy->vk, original->vk);
  EXPECT_EQ(copy->scanCode, original->scanCode);
  EXPECT_EQ(copy->extended, original->extended);
  EXPECT_EQ(copy->release, original->release);
  EXPECT_EQ(copy->useScanCode, original->useScanCode);
  EXPECT_EQ(copy->name, original->name);
  EXPECT_EQ(copy->GetScanCode(), 0x70);
}

TEST(KeyDiagnostics, EventAndRecordTexts) {
  // Codes print in decimal, 0x26 as 38 and 0x48 as 72, and a flag word appears only when its flag
  // is set.
  Event up(TKeyEvent::createFromVK(0x26, 1));
  EXPECT_EQ(up->toString(), "KeyEvent: VK=38  Scan=72  UseScanCode=0  Extended  Release");
  Event a(TKeyEvent::createFromVK(0x41, 0));
  EXPECT_EQ(a->toString(), "KeyEvent: VK=65  Scan=30  UseScanCode=0");

  // A record prints its codes as captured, so the scan code stays 0 although the table knows one
  // for 0x41. Release appears because down is 0.
  EXPECT_EQ(Record(0x41, 0, 1, 0, 1).toString(),
            "KeyData: VK=65  Scan=0  Repeated  Extended  Release");
  EXPECT_EQ(Record(0, 0x70, 0, 1).toString(), "KeyData: VK=0  Scan=112");
}
