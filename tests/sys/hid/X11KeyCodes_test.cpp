/*
 * Checks the tables that tie Mac key codes to X11 key codes and X key symbols to Mac characters.
 * The first test proves that the two directions agree, the second pins known keys to their
 * numbers, since a table can be consistent and still wrong, and the third covers the characters.
 */
#include "sys/hid/X11KeyCodes.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <set>

namespace {

TEST(X11KeyCodes, TheTableReadsTheSameInBothDirections) {
  std::set<uint8_t> x11Codes;
  int mapped = 0;
  for (uint16_t mac = 0; mac < 0x100; ++mac) {
    const uint8_t x11 = sys::MacKeyCodeToX11(mac);
    // Zero means that the Mac key has no X key.
    if (x11 == 0) continue;
    ++mapped;
    EXPECT_TRUE(x11Codes.insert(x11).second) << "X key " << int(x11) << " used twice";
    // Outside the range of the loop, so a lookup that succeeds without writing its result is
    // caught.
    uint16_t back = 0xFFFF;
    ASSERT_TRUE(sys::X11KeyCodeToMac(x11, back)) << "Mac key " << mac;
    EXPECT_EQ(back, mac);
  }
  EXPECT_GT(mapped, 100);
  // An int, because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int x11 = 0; x11 < 256; ++x11) {
    uint16_t mac = 0;
    if (sys::X11KeyCodeToMac(static_cast<uint8_t>(x11), mac)) {
      EXPECT_EQ(sys::MacKeyCodeToX11(mac), x11);
    }
  }
}

TEST(X11KeyCodes, KeysKeepTheirPlaceOnTheKeyboard) {
  struct Case {
    uint16_t mac;
    uint8_t x11;
  };
  const Case cases[] = {
      {0x00, 38},   // A
      {0x04, 43},   // H
      {0x0E, 26},   // E
      {0x24, 36},   // Return
      {0x31, 65},   // Space
      {0x33, 22},   // Backspace
      {0x4C, 104},  // keypad Enter
      {0x53, 87},   // keypad 1
      {0x7A, 67},   // F1
      {0x7E, 111},  // Up
      {sys::kMacKeyShift, 50},
      {sys::kMacKeyRightShift, 62},
      {sys::kMacKeyControl, 37},
      {sys::kMacKeyRightOption, 108},
      {sys::kMacKeyCommand, 133},
      {sys::kMacKeyCapsLock, 66},
  };
  for (const Case& c : cases) EXPECT_EQ(sys::MacKeyCodeToX11(c.mac), c.x11) << c.mac;
  EXPECT_EQ(sys::MacKeyCodeToX11(0x34), 0);  // no such key
  EXPECT_EQ(sys::MacKeyCodeToX11(0xFFFF), 0);
  uint16_t mac = 0;
  EXPECT_FALSE(sys::X11KeyCodeToMac(127, mac));  // Pause: the Mac has none
}

TEST(X11KeyCodes, KeySymbolsTypeTheMacCharacters) {
  struct Case {
    uint32_t keysym;
    uint16_t character;
  };
  // Symbols from 0x01000000 up hold a Unicode code point in their low bits: 0x010020AC gives
  // 0x20AC, while 0x0101F600 gives 0x1F600, too large for 16 bits, and so 0.
  const Case cases[] = {
      {XK_a, 'a'},          {XK_A, 'A'},          {XK_5, '5'},      {XK_space, ' '},
      {XK_eacute, 0xE9},    {0x010020AC, 0x20AC},  // the euro sign as a Unicode symbol
      {XK_Return, 0x0D},    {XK_KP_Enter, 0x03},  {XK_Tab, 0x09},   {XK_Escape, 0x1B},
      {XK_BackSpace, 0x08}, {XK_Delete, 0x7F},    {XK_Up, 0x1E},    {XK_Left, 0x1C},
      {XK_F5, 0x10},        {XK_KP_7, '7'},       {XK_KP_Add, '+'}, {XK_Shift_L, 0},
      {0x0101F600, 0},  // beyond 16 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::X11KeySymToUnicode(c.keysym), c.character) << std::hex << c.keysym;
}

}  // namespace
