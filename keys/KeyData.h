// KeyData: the captured key record, one key press, repeat or release in the
// Windows key vocabulary (virtual-key code, scan code, extended flag).
// Keystroke capture fills it, the engine's incoming event record carries it
// by value and the key action compares it against its first key event.
// A plain record, copied by value, that depends on nothing else.
// No thread affinity: each copy belongs to whoever holds it.
#pragma once

#include <cstdint>
#include <string>

struct KeyData {
  // The key's VK; 0 when the key is identified by its scan code alone;
  // 256 for keypad Enter.
  uint16_t vk = 0;
  // 1 for an extended key (the E0 prefix), else 0.
  int32_t extended = 0;
  // 1 when the event is an automatic repeat of a held key.
  int32_t repeated = 0;
  // 1 for a press, 0 for a release.
  int32_t down = 0;
  // The key's scan code when the VK is 0, else 0.
  uint16_t scanCode = 0;

  // Diagnostic text: "KeyData: VK=..  Scan=.." with "  Repeated",
  // "  Extended" and "  Release" appended when they apply.
  std::string toString() const;
};
