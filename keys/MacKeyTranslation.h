// How a key seen by keystroke capture becomes a key record: the Mac key
// code, character and Unicode character of a keyboard event into a KeyData
// (FillKeyDataFromMacKeys), and the modifier bits of a modifier change into
// the VKs of the keys that went down or up (MacModifierKeys).
//
// Threads: pure functions over constant tables, safe from any thread.
#pragma once

#include <array>
#include <cstdint>

#include "keys/KeyData.h"

// Fills the VK, scan code and extended flag of the record (its other fields
// are left alone):
// 1. the keypad keys, the Left, Right and Down arrows and, when the Unicode
//    character is 0x10, the F-keys are looked up by key code first;
// 2. then by character (the Unicode one, else the 8-bit one): digits,
//    capitals, Backspace, Tab, Return, Escape and Space are their own VK,
//    small letters the VK of their capital, anything else the key map row
//    of that character;
// 3. then by key code; a key no row knows has VK 0 and the key code as its
//    scan code.
// A row found gives its VK, its extended flag and, for VK 0, its scan code.
// Keypad Enter, the key map's row 256, gives VK 256.
void FillKeyDataFromMacKeys(KeyData& data, uint32_t macKeyCode, uint8_t character,
                            uint16_t unicode);

// A modifier bit of a keyboard event (Carbon modifier state) and the VK
// reported when it changes.
struct TMacModifierKey {
  uint32_t modifierBit;
  uint16_t vk;
};

// In the order the changes of one event are reported.
extern const std::array<TMacModifierKey, 10> MacModifierKeys;
