/*
 * Sends virtual keys through keybd_event, directly or by playing a TKeySequence, and compares the
 * exact order of events posted to an in-process HID service. A modifier posts just a change of the
 * global flags. Another key posts a key event, wrapped in two flags changes when it needs flags
 * beyond the modifiers held. Held keys and modifiers outlive a call, so they have to be released
 * before a case can start clean.
 */
#include "keys/KeystrokeOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/AutoDelete.h"
#include "keys/KeySequence.h"
#include "sys/hid/HidService.h"
#include "sys/testing/HidServiceControl.h"
#include "tests/support/HidTestPrinting.h"

namespace {

using sys::HidEvent;

HidEvent flagsChanged(uint32_t flags) {
  HidEvent event;
  event.type = sys::kHidFlagsChanged;
  event.eventFlags = flags;
  event.options = sys::kHidSetGlobalEventFlags;
  return event;
}

// Leaves the flags at their default: the expected modifier state is carried by the flags events
// around the key.
HidEvent key(bool down, uint16_t keyCode, uint16_t character) {
  HidEvent event;
  event.type = down ? sys::kHidKeyDown : sys::kHidKeyUp;
  event.keyCode = keyCode;
  event.charCode = character;
  return event;
}

struct Call {
  uint8_t vk;
  uint8_t scanCode;
  uint32_t flags;
};

class KeystrokeOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { sys::testing::UseInProcessHidService(); }

  // Plays the calls from no modifiers and returns what was posted.
  static std::vector<HidEvent> play(const std::vector<Call>& calls) {
    // Releasing comes first because it posts events itself, which the clear then drops. Without
    // it, the Shift left down by one case would show in the flags of the next.
    ReleaseHeldKeys();
    sys::testing::ClearPostedHidEvents();
    for (const Call& call : calls) keybd_event(call.vk, call.scanCode, call.flags, 0);
    return sys::testing::PostedHidEvents();
  }
};

TEST(KeystrokeOutputTables, ModifierMasksAndKeyEventFlags) {
  struct Row {
    uint8_t vk;
    uint32_t mask;
  };
  // A mask joins a bit for the modifier with a bit for its side: Left Shift is 0x20000 + 0x2,
  // Right Shift 0x20000 + 0x4. The side-neutral VKs share the left key's mask.
  const Row rows[] = {{0x10, 0x20002}, {0xA0, 0x20002}, {0xA1, 0x20004},  {0x11, 0x40001},
                      {0xA2, 0x40001}, {0xA3, 0x42000}, {0x12, 0x80020},  {0xA4, 0x80020},
                      {0xA5, 0x80040}, {0x14, 0x10000}, {0x5B, 0x100008}, {0x5C, 0x100010}};
  // Walks the whole byte range, so a VK missing from the rows must give 0.
  for (int vk = 0; vk < 256; ++vk) {
    uint32_t expected = 0;
    for (const Row& row : rows)
      if (row.vk == vk) expected = row.mask;
    EXPECT_EQ(ModifierMaskOfVK(static_cast<uint8_t>(vk)), expected) << "VK " << vk;
  }
  EXPECT_EQ(BoolToFlag[0], 0u);
  EXPECT_EQ(BoolToFlag[1], 1u);
  EXPECT_EQ(BoolToFlag[2], 2u);
  EXPECT_EQ(BoolToFlag[3], 3u);
}

TEST_F(KeystrokeOutputTest, KeysPostTheirMacCodesWrappedInTheFlagsTheyNeed) {
  const uint32_t up = KEYEVENTF_KEYUP;
  const uint32_t ext = KEYEVENTF_EXTENDEDKEY;
  struct Case {
    const char* what;
    std::vector<Call> calls;
    std::vector<HidEvent> posted;
  };
  // A modifier posts nothing when the flags stay the same, hence one event for two Shift downs. A
  // release clears its whole mask: Right Shift up takes 0x20004 out of 0x20002 and leaves 0x2.
  // Flags a key needs are added to the held ones and taken back afterwards: with Shift down, the
  // Up arrow goes 0x20002, 0xA20002, key, 0x20002. A key without a Mac code causes no flags change
  // either.
  const Case cases[] = {
      {"Shift down twice, then up",
       {{0x10, 0, 0}, {0x10, 0, 0}, {0x10, 0, up}},
       {flagsChanged(0x20002), flagsChanged(0)}},
      {"Right Shift up after Left Shift down",
       {{0xA0, 0, 0}, {0xA1, 0, up}},
       {flagsChanged(0x20002), flagsChanged(0x2)}},
      {"Caps Lock down twice", {{0x14, 0, 0}, {0x14, 0, 0}}, {flagsChanged(0x10000)}},
      {"the Up arrow",
       {{0x26, 0, ext}},
       {flagsChanged(0xA00000), key(true, 0x7E, 0xF700), flagsChanged(0)}},
      {"the Up arrow with Shift held",
       {{0x10, 0, 0}, {0x26, 0, ext}},
       {flagsChanged(0x20002), flagsChanged(0xA20002), key(true, 0x7E, 0xF700),
        flagsChanged(0x20002)}},
      {"Num 1", {{0x61, 0, 0}}, {flagsChanged(0x200000), key(true, 0x53, 0x31), flagsChanged(0)}},
      {"Help",
       {{0x2F, 0, up}},
       {flagsChanged(0xC00000), key(false, 0x72, 0xF746), flagsChanged(0)}},
      {"Page Up needs no flags change", {{0x21, 0, ext}}, {key(true, 0x74, 0xF72C)}},
      {"F5 and A", {{0x74, 0, 0}, {0x41, 0, up}}, {key(true, 0x60, 0x10), key(false, 0x00, 'a')}},
      {"keypad Enter by its scan code", {{255, 0x1C, ext}}, {key(true, 0x4C, 0x03)}},
      {"Return by its scan code", {{0, 0x1C, 0}}, {key(true, 0x24, 0x0D)}},
      {"keys without Mac codes post nothing",
       {{0x2D, 0, ext}, {0x13, 0, 0}, {0, 0, 0}, {255, 0x6F, 0}, {0xE1, 0, 0}},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(play(c.calls), c.posted) << c.what;
}

TEST_F(KeystrokeOutputTest, ASequencePlaysInOrderAndReleasesWhatItLeftPressed) {
  TKeySequence sequence;
  ASSERT_GT(sequence.ImportFromString("KSQ10003010041241"), 0);  // Shift down, A down, A up
  sys::testing::ClearPostedHidEvents();
  EXPECT_EQ(sequence.Execute(), 1);
  // The last flags change has no event in the sequence behind it: Execute adds it because Shift
  // was still down at the end.
  EXPECT_EQ(sys::testing::PostedHidEvents(),
            (std::vector<HidEvent>{flagsChanged(0x20002), key(true, 0x00, 'a'),
                                   key(false, 0x00, 'a'), flagsChanged(0)}));
  EXPECT_EQ(CurrentModifiers(), 0u);

  // Hello: Shift, H, Shift up, then e l l o.
  ASSERT_GT(sequence.ImportFromString("KSQ1000C01004824821004524504C24C04C24C04F24F"), 0);
  sys::testing::ClearPostedHidEvents();
  sequence.Execute();
  // The character stays a small h while Shift is down; the capital is expressed by the flags
  // alone. Shift is released within the sequence, so no closing flags change follows.
  EXPECT_EQ(
      sys::testing::PostedHidEvents(),
      (std::vector<HidEvent>{flagsChanged(0x20002), key(true, 0x04, 'h'), key(false, 0x04, 'h'),
                             flagsChanged(0), key(true, 0x0E, 'e'), key(false, 0x0E, 'e'),
                             key(true, 0x25, 'l'), key(false, 0x25, 'l'), key(true, 0x25, 'l'),
                             key(false, 0x25, 'l'), key(true, 0x1F, 'o'), key(false, 0x1F, 'o')}));
}

TEST_F(KeystrokeOutputTest, TheFirstKeyGoesDownAndUpAlone) {
  TKeySequence sequence;
  // VK 256 does not fit in a byte; the table above reaches the same Mac key, 0x4C, through scan
  // code 0x1C.
  ASSERT_GT(sequence.ImportFromString("KSQ1000151C"), 0);  // keypad Enter (VK 256)
  sys::testing::ClearPostedHidEvents();
  // Unlike Execute, this leaves the key down, and the release comes from the separate call below.
  EXPECT_EQ(sequence.ExecuteFirstDown(), 1);
  EXPECT_EQ(sequence.ExecuteFirstUp(), 1);
  EXPECT_EQ(sys::testing::PostedHidEvents(),
            (std::vector<HidEvent>{key(true, 0x4C, 0x03), key(false, 0x4C, 0x03)}));
  TKeySequence empty;
  // An empty sequence still answers 1 but posts nothing, so the count stays at the two events from
  // before.
  EXPECT_EQ(empty.ExecuteFirstDown(), 1);
  EXPECT_EQ(sys::testing::PostedHidEvents().size(), 2u);
}

TEST_F(KeystrokeOutputTest, HeldKeysAndModifiersAreReleasedOnRequestAndAtShutdown) {
  keybd_event(0x10, 0, 0, 0);
  keybd_event(0xA3, 0, 0, 0);
  keybd_event(0x41, 0, 0, 0);  // A
  keybd_event(0x41, 0, 0, 0);  // A again: held once
  keybd_event(0x61, 0, 0, 0);  // Num 1, in the keypad flag
  keybd_event(0x42, 0, 0, 0);  // B, then up again
  keybd_event(0x42, 0, KEYEVENTF_KEYUP, 0);
  // Shift and Right Ctrl combined: 0x20002 | 0x42000. The keypad flag of Num 1 is not a held
  // modifier and does not show here.
  EXPECT_EQ(CurrentModifiers(), 0x62002u);
  sys::testing::ClearPostedHidEvents();
  ReleaseHeldKeys();
  // With nothing held any more, the second call adds no events.
  ReleaseHeldKeys();
  // Keys are released newest first while the modifiers are still down, then the modifiers go
  // together in one change. Num 1 is wrapped again: 0x62002 | 0x200000 is 0x262002. B is absent
  // because it was already up.
  EXPECT_EQ(sys::testing::PostedHidEvents(),
            (std::vector<HidEvent>{flagsChanged(0x262002), key(false, 0x53, '1'),
                                   flagsChanged(0x62002), key(false, 0x00, 'a'), flagsChanged(0)}));

  keybd_event(0x12, 0, 0, 0);
  keybd_event(0x43, 0, 0, 0);  // C
  sys::testing::ClearPostedHidEvents();
  // Shutdown releases in the same order: the key first, then the modifier.
  YeloSystem::shutdown();
  EXPECT_EQ(sys::testing::PostedHidEvents(),
            (std::vector<HidEvent>{key(false, 0x08, 'c'), flagsChanged(0)}));
  EXPECT_EQ(CurrentModifiers(), 0u);
}

TEST_F(KeystrokeOutputTest, ThreadsNeverSplitAKeyFromItsFlags) {
  constexpr int kRounds = 300;
  std::thread keypad([] {
    for (int i = 0; i < kRounds; ++i) keybd_event(0x61, 0, 0, 0);  // Num 1
  });
  std::thread shift([] {
    // Even rounds press and odd rounds release, so the shared flags keep changing while the other
    // thread posts its keys, and Shift ends up released.
    for (int i = 0; i < kRounds; ++i) keybd_event(0x10, 0, i % 2 ? KEYEVENTF_KEYUP : 0, 0);
  });
  keypad.join();
  shift.join();
  const std::vector<HidEvent> posted = sys::testing::PostedHidEvents();
  int keys = 0;
  for (size_t i = 0; i < posted.size(); ++i) {
    if (posted[i].type != sys::kHidKeyDown) continue;
    ++keys;
    // Both neighbours are read below, so a key at either end of the list must stop the test here.
    ASSERT_TRUE(i > 0 && i + 1 < posted.size());
    EXPECT_EQ(posted[i - 1].eventFlags & sys::kHidFlagNumericPad, sys::kHidFlagNumericPad);
    EXPECT_EQ(posted[i + 1].eventFlags & sys::kHidFlagNumericPad, 0u);
    // Apart from the keypad bit, the flags before and after the key must match. A Shift change
    // slipping in between would make them differ.
    EXPECT_EQ(posted[i - 1].eventFlags & ~sys::kHidFlagNumericPad, posted[i + 1].eventFlags);
  }
  EXPECT_EQ(keys, kRounds);
}

}  // namespace
