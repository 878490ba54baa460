// Key codes between the Mac keyboard and an X server: the one table from Mac
// virtual key codes to X key codes, read in both directions (posting looks
// up the X key of a Mac key code, capture the Mac key code of an X key), and
// the character an X key symbol types.
//
// X key codes are those of the evdev keyboard driver (the Linux input code
// plus 8), which X servers on Linux and Xvfb use; a key is named by its place
// on the keyboard, not by what it types, as Mac key codes are.
//
// Threads: pure functions over constant tables, safe from any thread.
#pragma once

#include <cstdint>

namespace sys {

// The X key code of a Mac key code; 0 when the key has none.
uint8_t MacKeyCodeToX11(uint16_t macKeyCode);
// The Mac key code of an X key code; false when the key has none.
bool X11KeyCodeToMac(uint8_t x11KeyCode, uint16_t& macKeyCode);

// Mac key codes of the modifier keys.
inline constexpr uint16_t kMacKeyCommand = 0x37;
inline constexpr uint16_t kMacKeyShift = 0x38;
inline constexpr uint16_t kMacKeyCapsLock = 0x39;
inline constexpr uint16_t kMacKeyOption = 0x3A;
inline constexpr uint16_t kMacKeyControl = 0x3B;
inline constexpr uint16_t kMacKeyRightShift = 0x3C;
inline constexpr uint16_t kMacKeyRightOption = 0x3D;
inline constexpr uint16_t kMacKeyRightControl = 0x3E;
inline constexpr uint16_t kMacKeyRightCommand = 0x36;

// The character an X key symbol types, as a Mac keyboard event carries it:
// printable characters as themselves, and the Mac's control characters for
// Return, Tab, Escape, Backspace (8), forward Delete (0x7F), keypad Enter
// (3), the arrows (0x1C left, 0x1D right, 0x1E up, 0x1F down), Home (1), End
// (4), Page Up (0x0B), Page Down (0x0C), Help and Insert (5) and the
// function keys (0x10). 0 for a symbol that types nothing (modifiers) or
// lies outside the 16-bit range.
uint16_t X11KeySymToUnicode(uint32_t keysym);

}  // namespace sys
