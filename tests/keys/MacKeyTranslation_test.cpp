/*
 * Checks the translation of a captured Mac key code and its characters into a virtual key, and the
 * table that ties modifier bits to keys. FillKeyDataFromMacKeys writes its result into a KeyData
 * supplied by the caller.
 */
#include "keys/MacKeyTranslation.h"

#include <gtest/gtest.h>

namespace {

TEST(MacKeyTranslation, CapturedKeysBecomeTheirVKs) {
  struct Case {
    const char* what;
    uint32_t macKeyCode;
    uint8_t character;
    uint16_t unicode;
    uint16_t vk;
    uint16_t scanCode;
    int32_t extended;
  };
  // Neither input decides alone: the digit 7 gives 0x67 with keypad code 0x59, while a semicolon
  // is found by its character. The order of the lookup shows in keypad 1, which gives 0x2D. When
  // nothing matches, vk is 0 and the Mac code is kept as the scan code.
  const Case cases[] = {
      {"a", 0x00, 'a', 'a', 0x41, 0, 0},
      {"A", 0x00, 'A', 'A', 0x41, 0, 0},
      {"a without Unicode", 0x00, 'a', 0, 0x41, 0, 0},
      {"5", 0x17, '5', '5', 0x35, 0, 0},
      {"Return", 0x24, 0x0D, 0x0D, 0x0D, 0, 0},
      {"Space", 0x31, ' ', ' ', 0x20, 0, 0},
      {"Escape", 0x35, 0x1B, 0x1B, 0x1B, 0, 0},
      {"semicolon, by character", 0x29, ';', ';', 0xBA, 0, 0},
      {"the Up arrow, by key code last", 0x7E, 0x1E, 0x1E, 0x26, 0, 1},
      {"the Left arrow, by key code first", 0x7B, 0x1C, 0x1C, 0x25, 0, 1},
      {"F5 with the function character", 0x60, 0x10, 0x10, 0x74, 0, 0},
      {"keypad 7", 0x59, '7', '7', 0x67, 0, 0},
      {"keypad 1 finds the Insert row first", 0x53, '1', '1', 0x2D, 0, 1},
      {"keypad Enter is VK 256", 0x4C, 0x03, 0x03, 256, 0, 1},
      {"Page Up by key code", 0x74, 0x0B, 0x0B, 0x21, 0, 1},
      {"a key no row knows", 0x34, 0, 0, 0, 0x34, 0},
  };
  for (const Case& c : cases) {
    KeyData data;
    // Set beforehand to show that the translation leaves the press state alone.
    data.down = 1;
    FillKeyDataFromMacKeys(data, c.macKeyCode, c.character, c.unicode);
    EXPECT_EQ(data.vk, c.vk) << c.what;
    EXPECT_EQ(data.scanCode, c.scanCode) << c.what;
    EXPECT_EQ(data.extended, c.extended) << c.what;
    EXPECT_EQ(data.down, 1) << c.what;
  }
}

TEST(MacKeyTranslation, ModifierBitsNameTheirKeysInReportingOrder) {
  const std::array<TMacModifierKey, 10> expected = {{{0x200, 0x10},
                                                     {0x100, 0x5B},
                                                     {0x400, 0x14},
                                                     {0x800, 0x12},
                                                     {0x1000, 0x11},
                                                     {0x2000, 0xA1},
                                                     {0x4000, 0xA5},
                                                     {0x8000, 0xA3},
                                                     {0x10000, 0x90},
                                                     {0x20000, 0x91}}};
  // Compared by position, because the order decides how keys are reported when several modifiers
  // change in one event.
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(MacModifierKeys[i].modifierBit, expected[i].modifierBit) << i;
    EXPECT_EQ(MacModifierKeys[i].vk, expected[i].vk) << i;
  }
}

}  // namespace
