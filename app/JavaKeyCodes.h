// The translation of the interface's Java key codes (the VK_ constants of
// java.awt.event.KeyEvent) into the library's Windows-style virtual-key
// codes, which the key map (keys/KeyMap.h) works with. Most Java codes
// are the Windows codes already; the table holds the others and the Java
// keys that have no counterpart.
//
// Stateless; any thread. Failures throw Exception.
#pragma once

#include <cstdint>

// The virtual-key code of the Java key: right chooses the right-hand Shift,
// Control, Alt or Meta key, keypad the numeric keypad's Enter or equals
// key. Code 0 throws "Key not recognized."; a Java key without counterpart
// throws "Error: key is not supported (key code 0x%X)" with the Java code.
// Any other code is taken as it is, as 16 bits.
uint16_t WinVKFromJavaKeyCode(int32_t javaKeyCode, bool right, bool keypad);
