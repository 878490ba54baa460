// TKeyEvent: one press or release of a key sequence, in the Windows key
// vocabulary, with the display name the key map gives it.
//
// Every way of making an event ends with the completion step, which fills
// in what the key map knows: the scan code of a VK, the VK of a scan code,
// the extended flag of keys that always send the E0 prefix, and the name.
// Events are created with new; a key sequence's list owns the events it
// holds. No locking: an event belongs to whoever holds it.
#pragma once

#include <cstdint>
#include <string>

#include "keys/KeyData.h"

class TKeyEvent {
 public:
  // Keypad Enter has no Windows VK: the system calls it VK 256.
  static constexpr uint16_t KeypadEnterVK = 256;
  // VK 0 or 255: the key is identified by its scan code.
  static constexpr uint16_t ScanCodeVK = 255;

  TKeyEvent(uint16_t vk, uint16_t scanCode, int32_t extended, int32_t release, int32_t useScanCode);
  // use-scan-code = scan code not 0 and VK 0 or 255.
  TKeyEvent(uint16_t vk, uint16_t scanCode, int32_t extended, int32_t release);
  // From a captured record: release = not down; use-scan-code = VK 255
  // with a scan code.
  explicit TKeyEvent(const KeyData& data);
  // Reads the three-digit hex code at the start of text and removes those
  // three characters. Throws Exception "Key wrong format" when text has
  // fewer than three characters or they are not hex digits; text is then
  // unchanged.
  explicit TKeyEvent(std::string& text);

  virtual ~TKeyEvent() = default;

  TKeyEvent(const TKeyEvent&) = delete;
  TKeyEvent& operator=(const TKeyEvent&) = delete;

  // Extended flag from the VK's row (0 above 256); no scan code.
  static TKeyEvent* createFromVK(uint16_t vk, int32_t release);
  static TKeyEvent* createFromVK(uint16_t vk, int32_t extended, int32_t release);
  // VK from the first non-extended row with that scan code; 255 for an
  // extended key, an unknown scan code or a row whose VK is 0.
  static TKeyEvent* createFromScanCode(uint16_t scanCode, int32_t extended, int32_t release);

  // A new event with the same five codes.
  TKeyEvent* Clone() const;

  // 1 when the record is the same key: same VK (or same scan code when
  // this event's VK is 0 or 255) and same extended flag. Down and repeated
  // flags are not compared.
  int KeyEquals(const KeyData& data) const;
  // The same rule between two events; 0 for null.
  int Equals(const TKeyEvent* other) const;

  uint16_t GetScanCode() const { return scanCode; }
  // The three upper-case hex digits of the "KSQ1" text form.
  std::string EncodeToHex() const;
  // Whether the key map has a named row for the key: without one the event
  // is named "[VK n]" or "[scan n]", posts nothing and matches no key the
  // keyboard captures.
  bool NamesAKey() const;
  // Diagnostic text.
  std::string toString() const;

  uint16_t vk;          // 0 and 255: identified by scan code; 256 keypad Enter
  uint16_t scanCode;    // Windows scan code (low 8 bits significant)
  int32_t extended;     // 0 or 1
  int32_t release;      // 0 press, 1 release
  int32_t useScanCode;  // 1 when the event stands for its scan code
  std::string name;     // display name, set by the completion step

 private:
  void complete();
  // The key map's name of the key (by scan code first, then by VK); null
  // when it has none.
  const char* keyMapName() const;
  // True when bits 0-7 of the hex code hold the scan code, not the VK.
  bool encodesScanCode() const;
};
