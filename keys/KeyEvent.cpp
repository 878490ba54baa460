/*
 * Builds key events from VKs, scan codes, captured records or hex text, compares them and writes
 * them back as hex. The constructors all end in complete(), which reads the key map to fill in
 * whichever code is missing and then sets the display name. Comparison and encoding rely on that
 * step having run, because they choose between VK and scan code by the completed values. The
 * fields are public, and a later change to one of them does not refresh the others or the name.
 */
#include "keys/KeyEvent.h"

#include "base/Exception.h"
#include "base/UString.h"
#include "keys/KeyMap.h"

namespace {

// Three hex digits hold 12 bits: the low 8 carry the VK or scan code and the flags below sit
// directly above them. Changing the layout makes stored key sequences unreadable.
constexpr int kHexCodeLength = 3;
constexpr int kHexExtendedBit = 0x100;
constexpr int kHexReleaseBit = 0x200;
constexpr int kHexScanCodeBit = 0x400;

// Both 0 and 255 mean that the VK says nothing about the key, so code that needs an identity has
// to turn to the scan code.
bool IsScanCodeVK(uint16_t vk) { return vk == 0 || vk == TKeyEvent::ScanCodeVK; }

bool IsNamed(const char* name) { return name != nullptr && name[0] != '\0'; }

// Value of the three hex digits at the start of text; throws when there are
// fewer than three characters or they are not hex digits.
int ReadHexCode(const std::string& text) {
  // The length is tested first because substr would quietly return a shorter string, and two
  // digits such as "1E" would then pass as a code.
  if (text.size() < static_cast<size_t>(kHexCodeLength)) throw Exception("Key wrong format");
  const int value = HexToInt(text.substr(0, kHexCodeLength));
  if (value == -1) throw Exception("Key wrong format");
  return value;
}

}  // namespace

TKeyEvent::TKeyEvent(uint16_t vk_, uint16_t scanCode_, int32_t extended_, int32_t release_,
                     int32_t useScanCode_)
    : vk(vk_),
      scanCode(scanCode_),
      extended(extended_),
      release(release_),
      useScanCode(useScanCode_) {
  complete();
}

// The flag is derived from the codes as given, before completion. VK 0 with scan code 30 gives 1,
// while VK 65 with scan code 30 gives 0.
TKeyEvent::TKeyEvent(uint16_t vk_, uint16_t scanCode_, int32_t extended_, int32_t release_)
    : TKeyEvent(vk_, scanCode_, extended_, release_,
                (scanCode_ != 0 && IsScanCodeVK(vk_)) ? 1 : 0) {}

TKeyEvent::TKeyEvent(const KeyData& data)
    : TKeyEvent(data.vk, data.scanCode, data.extended, data.down == 0 ? 1 : 0,
                (data.vk == ScanCodeVK && data.scanCode != 0) ? 1 : 0) {}

TKeyEvent::TKeyEvent(std::string& text) {
  const int value = ReadHexCode(text);
  vk = static_cast<uint16_t>(value & 0xFF);
  scanCode = 0;
  extended = (value & kHexExtendedBit) ? 1 : 0;
  release = (value & kHexReleaseBit) ? 1 : 0;
  useScanCode = (value & kHexScanCodeBit) ? 1 : 0;
  // With the scan code bit set, the low byte is a scan code. "41E" gives scan code 0x1E and VK
  // 255, and complete() then finds row 0x41, so the event ends up as VK 65 named "A".
  if (useScanCode) {
    vk = ScanCodeVK;
    scanCode = static_cast<uint16_t>(value & 0xFF);
  }
  complete();
  // The removal comes last, so an exception from reading leaves the text intact. It also lets a
  // caller read consecutive codes by passing the same string again.
  text.erase(0, kHexCodeLength);
}

TKeyEvent* TKeyEvent::createFromVK(uint16_t vk, int32_t release) {
  return new TKeyEvent(vk, 0, IsExtendedBitSetForWinVK(vk), release, 0);
}

TKeyEvent* TKeyEvent::createFromVK(uint16_t vk, int32_t extended, int32_t release) {
  return new TKeyEvent(vk, 0, extended, release, 0);
}

TKeyEvent* TKeyEvent::createFromScanCode(uint16_t scanCode, int32_t extended, int32_t release) {
  uint16_t vk = ScanCodeVK;
  // Extended keys keep VK 255 here and get their VK in complete(). Extended scan code 0x48 starts
  // with VK 255 and use-scan-code 1, then becomes VK 0x26, "Up", with the flag still 1.
  if (extended == 0) {
    const int index = getKeyTableIndexByWinScanCode(scanCode, 0);
    if (index >= 0 && KeyMapTable[index].vk != 0) vk = KeyMapTable[index].vk;
  }
  const int32_t useScanCode = (IsScanCodeVK(vk) && scanCode != 0) ? 1 : 0;
  return new TKeyEvent(vk, scanCode, extended, release, useScanCode);
}

// The copy runs through complete() too, which rebuilds the name instead of copying it. The caller
// owns the new event.
TKeyEvent* TKeyEvent::Clone() const {
  return new TKeyEvent(vk, scanCode, extended, release, useScanCode);
}

int TKeyEvent::KeyEquals(const KeyData& data) const {
  // A scan code is compared just when this event has no usable VK; otherwise a differing scan code
  // does not matter. The extended flags are compared as true or false, so different non-zero
  // values count as equal.
  const bool sameCode = IsScanCodeVK(vk) ? scanCode == data.scanCode : vk == data.vk;
  return (sameCode && (extended != 0) == (data.extended != 0)) ? 1 : 0;
}

int TKeyEvent::Equals(const TKeyEvent* other) const {
  if (other == nullptr) return 0;
  const bool sameCode = IsScanCodeVK(vk) ? scanCode == other->scanCode : vk == other->vk;
  return (sameCode && (extended != 0) == (other->extended != 0)) ? 1 : 0;
}

// VK 256 does not fit into eight bits, so keypad Enter has to go out by scan code: 0x1C with the
// scan code and extended bits gives "51C". Reading that back finds row 256 again.
bool TKeyEvent::encodesScanCode() const { return !(vk >= 1 && vk <= 254 && useScanCode == 0); }

std::string TKeyEvent::EncodeToHex() const {
  // The low byte is chosen first and the flags are added on top. A release of VK 0x41 becomes 0x41
  // | 0x200, "241".
  int value = encodesScanCode() ? ((scanCode & 0xFF) | kHexScanCodeBit) : vk;
  if (extended) value |= kHexExtendedBit;
  if (release) value |= kHexReleaseBit;
  return IntToHexLen(value, kHexCodeLength, kHexCodeLength);
}

std::string TKeyEvent::toString() const {
  return Format("KeyEvent: VK=%d  Scan=%d  UseScanCode=%d%s%s", vk, scanCode, useScanCode,
                extended ? "  Extended" : "", release ? "  Release" : "");
}

const char* TKeyEvent::keyMapName() const {
  // Scan code 0 means "no scan code": the keys that have none would all
  // match the first such row, so they are named by their VK instead.
  const char* scanName = scanCode != 0 ? GetScanCodeKeyNameText(scanCode, extended) : nullptr;
  // The scan code name wins over the VK name, so VK 0xA0, which shares scan code 0x2A with row
  // 0x10, is called "Shift" and not "Left Shift".
  if (IsNamed(scanName)) return scanName;
  const char* vkName = GetVKKeyNameText(vk);
  return IsNamed(vkName) ? vkName : nullptr;
}

bool TKeyEvent::NamesAKey() const { return keyMapName() != nullptr; }

// The order matters: VK 256 gets its codes first, then a VK supplies a missing scan code, then a
// scan code supplies a missing VK, and the name comes last because it depends on all of these.
void TKeyEvent::complete() {
  if (vk > 255) {
    useScanCode = 1;
    if (vk == KeypadEnterVK) {
      scanCode = KeyMapTable[KeyMapKeypadEnterRow].scanCode;
      extended = KeyMapTable[KeyMapKeypadEnterRow].extended;
    }
  }
  // The upper limit keeps the index within the table, whose last row is 256. The row can switch
  // the extended flag on but does not clear one the caller has set.
  if (scanCode == 0 && vk <= KeypadEnterVK) {
    scanCode = KeyMapTable[vk].scanCode;
    if (KeyMapTable[vk].extended) extended = 1;
  }
  if (IsScanCodeVK(vk)) {
    const int index = getKeyTableIndexByWinScanCode(scanCode, extended);
    // Index -1 means no match, and row 0 is what a non-extended scan code 0 finds; neither is a
    // usable VK, so vk stays as it was.
    if (index > 0) vk = static_cast<uint16_t>(index);
  }
  const char* extendedMark = extended ? " X" : "";
  // Without a map name the text shows the code that identifies the key: VK 7 becomes "[VK 7]" and
  // an unknown extended scan code 200 becomes "[scan 200 X]".
  if (const char* mapName = keyMapName()) {
    name = mapName;
  } else if (!IsScanCodeVK(vk) && useScanCode == 0) {
    name = Format("[VK %d%s]", vk, extendedMark);
  } else {
    name = Format("[scan %d%s]", scanCode, extendedMark);
  }
}
