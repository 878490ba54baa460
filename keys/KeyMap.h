// The key map: a constant table that translates the Windows key vocabulary
// (virtual-key code, set-1 scan code, extended flag) to the Mac keyboard
// (Mac character, Mac virtual key code, modifier flags to post) and gives
// keys their display names, with the lookups over it, including the
// Windows-shaped MapVirtualKey, GetKeyNameText and SystemParametersInfo.
//
// Row i describes VK i for i = 0..255; row 256 describes keypad Enter, the
// system's own VK 256, although its VK column reads 0x0D.
//
// The table is constant-initialised and never changes: every function here
// may be called from any thread (SystemParametersInfo asks the keyboard and
// mouse service, sys/hid/HidService.h). Nothing throws; codes out of range are
// answered with null, 0 or -1 as each function says.
#pragma once

#include <array>
#include <cstdint>

struct TKeyTableEntryTag {
  uint16_t vk;           // the row's VK (the row number, except row 256)
  uint16_t scanCode;     // Windows set-1 scan code, 0 for none
  int32_t extended;      // 1 when the key sends the E0 prefix
  const char* name;      // display name, "" for none (never null)
  uint16_t macCharCode;  // character the key produces on the Mac, 0 for none
  uint16_t macKeyCode;   // Mac virtual key code, KeyMapNoMacKeyCode for none
  uint32_t macFlags;     // modifier bits to post with the key (below)
};

inline constexpr int KeyMapTableSize = 257;
inline constexpr int KeyMapKeypadEnterRow = 256;
inline constexpr uint16_t KeyMapNoMacKeyCode = 0xFFFF;

// Mac flags: the event-flag bits for numeric pad, help and secondary function.
inline constexpr uint32_t KeyMapMacFlagKeypad = 0x200000;
inline constexpr uint32_t KeyMapMacFlagHelp = 0x400000;
inline constexpr uint32_t KeyMapMacFlagFunction = 0x800000;

extern const std::array<TKeyTableEntryTag, KeyMapTableSize> KeyMapTable;

// The row at an index; null for an index above 256 (compared unsigned, so
// -1 gives null).
const TKeyTableEntryTag* getKeyTableEntry(int index);

// 1 and *entry = the row for a VK of 0 to 256; else 0, *entry untouched.
int getKeyTableEntryByWinVK(int vk, const TKeyTableEntryTag** entry);

// The scan-code match of (scan, extended): the first row whose scan code is
// scan and whose extended flag is non-zero exactly when extended is.
// Index of that row; -1 when there is none or scan is 256 or more.
int getKeyTableIndexByWinScanCode(int scan, int extended);

// 1 and *entry = the scan-code match; else 0, *entry untouched.
int getKeyTableEntryByWinScanCode(int scan, int extended, const TKeyTableEntryTag** entry);

// Index of the first row with this Mac character and no Mac flags; -1 for
// character 0 or when there is none.
int getKeyTableIndexByMacCharCode(uint16_t macChar);

// Index of the first row with this Mac key code; -1 when there is none.
int getKeyTableIndexByMacKeyCode(uint32_t macKeyCode);

// The row's name; null for a VK above 256 or an empty name.
const char* GetVKKeyNameText(int vk);

// The name of the scan-code match; null when there is none, the name is
// empty or scan is 256 or more.
const char* GetScanCodeKeyNameText(int scan, int extended);

// The row's extended flag; 0 for a VK above 256.
int IsExtendedBitSetForWinVK(int vk);

// Keypad Enter (VK 256) has no Windows VK of its own. For VK 256: writes the
// scan code and extended flag of row 256, replaces the VK by 0x0D when
// replace is set, and returns 1. Any other VK: 0, nothing written.
int FixUpCustomVKCode(uint16_t& vk, uint16_t& scan, int32_t& extended, int replace);

// Map type 0: VK (0..256) to its scan code, plus 0x100 for an extended key.
// Map type 1: scan code (0..255) to the VK of the first non-extended row
// with that scan code. 0 in every other case and when nothing is found.
uint32_t MapVirtualKey(uint32_t code, uint32_t mapType);

// The Mac codes of a key: the VK's own row for a VK of 1 to 254 or 256, the
// scan-code match for a VK of 0 or 255 with a scan code of 1 to 255. Without
// a row: 0 and the outputs untouched. Else fills the three outputs from the
// row and returns 1 when the row has both a Mac character and a Mac key
// code, else 0.
int GetMacCharCode(int vk, int scan, int extended, uint16_t& macChar, uint16_t& macKeyCode,
                   uint32_t& macFlags);

// The name of the key in a Windows key-message parameter: scan code in bits
// 16 to 23, extended flag in bit 24; other bits below 24 are ignored.
// Copies at most size - 1 characters of the scan-code match's name and a
// zero byte into buffer; returns the number of characters copied. 0 when
// the buffer is null, size is 0 or less, the code has a bit above bit 24 set
// (or is negative), or nothing matches (the buffer then holds "").
int GetKeyNameText(int32_t code, char* buffer, int size);

// Windows-shaped system settings. Action 10 (keyboard speed) writes 31 and
// returns 1. Action 22 (keyboard delay) writes the system's initial
// key-repeat delay, converted from ticks of 1/60 s to milliseconds (ticks *
// 100 / 6, truncated; 1 when that is 0 or less), and returns 1; 0 with
// nothing written when the system cannot tell. Any other action returns 0
// and writes nothing. The parameter and the flags are not used.
inline constexpr uint32_t SPI_GETKEYBOARDSPEED = 10;
inline constexpr uint32_t SPI_GETKEYBOARDDELAY = 22;
int SystemParametersInfo(uint32_t action, uint32_t parameter, int* value, uint32_t flags);
