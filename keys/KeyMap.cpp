/*
 * Holds the key table that links Windows VKs, scan codes, display names and Mac key codes, and
 * answers lookups in each direction. The table is built at compile time, indexed by VK with keypad
 * Enter as the extra row 256, and is constant afterwards, so the lookups share it without locking.
 * VK lookups index it directly; the others scan upward and return the first match, so row order
 * decides between keys that share a code. The functions with Windows names are built on the same
 * lookups, except SystemParametersInfo, which gets the repeat delay from the system.
 */
#include "keys/KeyMap.h"

#include <algorithm>
#include <cstring>

#include "sys/hid/HidService.h"

namespace {

constexpr uint32_t K = KeyMapMacFlagKeypad;
constexpr uint32_t H = KeyMapMacFlagHelp;
constexpr uint32_t F = KeyMapMacFlagFunction;
// Marks a row without a Mac key code. 0 cannot serve for that, because it is the real Mac key code
// of the letter A.
constexpr uint16_t None = KeyMapNoMacKeyCode;

// Every row that is neither listed here nor a letter row is empty: its VK,
// no scan code, no name, no Mac codes. The last entry is row 256.
constexpr TKeyTableEntryTag kListedRows[] = {
    {0x08, 0x0E, 0, "Backspace", 0x08, 0x33, 0},
    {0x09, 0x0F, 0, "Tab", 0x09, 0x30, 0},
    {0x0C, 0x00, 0, "clear", 0xF739, 0x47, F},
    {0x0D, 0x1C, 0, "Return", 0x0D, 0x24, 0},
    {0x10, 0x2A, 0, "Shift", 0, None, 0},
    {0x11, 0x1D, 0, "Ctrl", 0, None, 0},
    {0x12, 0x38, 0, "Option", 0, None, 0},
    {0x13, 0x45, 0, "Pause", 0, None, 0},
    {0x14, 0x3A, 0, "Caps Lock", 0, None, 0},
    {0x15, 0x00, 0, "Kana", 0, None, 0},
    {0x17, 0x00, 0, "Junja", 0, None, 0},
    {0x18, 0x00, 0, "Final", 0, None, 0},
    {0x19, 0x00, 0, "Kanji", 0, None, 0},
    {0x1B, 0x01, 0, "Esc", 0x1B, 0x35, 0},
    {0x1C, 0x00, 0, "Convert", 0, None, 0},
    {0x1D, 0x00, 0, "Non Convert", 0, None, 0},
    {0x1E, 0x00, 0, "Accept", 0, None, 0},
    {0x1F, 0x00, 0, "Mode Change", 0, None, 0},
    {0x20, 0x39, 0, "Space", 0x20, 0x31, 0},
    {0x21, 0x49, 1, "Page Up", 0xF72C, 0x74, F},
    {0x22, 0x51, 1, "Page Down", 0xF72D, 0x79, F},
    {0x23, 0x4F, 1, "End", 0xF72B, 0x77, F},
    {0x24, 0x47, 1, "Home", 0xF729, 0x73, F},
    {0x25, 0x4B, 1, "Left", 0xF702, 0x7B, K | F},
    {0x26, 0x48, 1, "Up", 0xF700, 0x7E, K | F},
    {0x27, 0x4D, 1, "Right", 0xF703, 0x7C, K | F},
    {0x28, 0x50, 1, "Down", 0xF701, 0x7D, K | F},
    {0x29, 0x00, 0, "Select", 0, None, 0},
    {0x2A, 0x00, 0, "Print", 0, None, 0},
    {0x2B, 0x00, 0, "Execute", 0, None, 0},
    {0x2C, 0x37, 1, "Snapshot", 0, None, 0},
    {0x2D, 0x52, 1, "Insert", 0, 0x53, 0},
    {0x2E, 0x53, 1, "Delete", 0xF728, 0x75, F},
    {0x2F, 0x00, 0, "Help", 0xF746, 0x72, H | F},
    {0x30, 0x0B, 0, "0", 0x30, 0x1D, 0},
    {0x31, 0x02, 0, "1", 0x31, 0x12, 0},
    {0x32, 0x03, 0, "2", 0x32, 0x13, 0},
    {0x33, 0x04, 0, "3", 0x33, 0x14, 0},
    {0x34, 0x05, 0, "4", 0x34, 0x15, 0},
    {0x35, 0x06, 0, "5", 0x35, 0x17, 0},
    {0x36, 0x07, 0, "6", 0x36, 0x16, 0},
    {0x37, 0x08, 0, "7", 0x37, 0x1A, 0},
    {0x38, 0x09, 0, "8", 0x38, 0x1C, 0},
    {0x39, 0x0A, 0, "9", 0x39, 0x19, 0},
    {0x5B, 0x5B, 1, "Command", 0, None, 0},
    {0x5C, 0x5C, 1, "Right Command", 0, None, 0},
    {0x5D, 0x5D, 1, "Apps", 0, None, 0},
    {0x5F, 0x5F, 1, "Sleep", 0, None, 0},
    {0x60, 0x52, 0, "Num 0", 0x30, 0x52, K},
    {0x61, 0x4F, 0, "Num 1", 0x31, 0x53, K},
    {0x62, 0x50, 0, "Num 2", 0x32, 0x54, K},
    {0x63, 0x51, 0, "Num 3", 0x33, 0x55, K},
    {0x64, 0x4B, 0, "Num 4", 0x34, 0x56, K},
    {0x65, 0x4C, 0, "Num 5", 0x35, 0x57, K},
    {0x66, 0x4D, 0, "Num 6", 0x36, 0x58, K},
    {0x67, 0x47, 0, "Num 7", 0x37, 0x59, K},
    {0x68, 0x48, 0, "Num 8", 0x38, 0x5B, K},
    {0x69, 0x49, 0, "Num 9", 0x39, 0x5C, K},
    {0x6A, 0x37, 0, "Num *", 0x2A, 0x43, K},
    {0x6B, 0x4E, 0, "Num +", 0x2B, 0x45, K},
    {0x6C, 0x00, 0, "Separator", 0, None, 0},
    {0x6D, 0x4A, 0, "Num -", 0x2D, 0x4E, K},
    {0x6E, 0x53, 0, "Num .", 0x2E, 0x41, K},
    {0x6F, 0x35, 1, "Num /", 0x2F, 0x4B, K},
    {0x70, 0x3B, 0, "F1", 0x10, 0x7A, 0},
    {0x71, 0x3C, 0, "F2", 0x10, 0x78, 0},
    {0x72, 0x3D, 0, "F3", 0x10, 0x63, 0},
    {0x73, 0x3E, 0, "F4", 0x10, 0x76, 0},
    {0x74, 0x3F, 0, "F5", 0x10, 0x60, 0},
    {0x75, 0x40, 0, "F6", 0x10, 0x61, 0},
    {0x76, 0x41, 0, "F7", 0x10, 0x62, 0},
    {0x77, 0x42, 0, "F8", 0x10, 0x64, 0},
    {0x78, 0x43, 0, "F9", 0x10, 0x65, 0},
    {0x79, 0x44, 0, "F10", 0x10, 0x6D, 0},
    {0x7A, 0x57, 0, "F11", 0x10, 0x67, 0},
    {0x7B, 0x58, 0, "F12", 0x10, 0x6F, 0},
    {0x7C, 0x7C, 0, "F13", 0x10, 0x69, 0},
    {0x7D, 0x7D, 0, "F14", 0x10, 0x6B, 0},
    {0x7E, 0x7E, 0, "F15", 0x10, 0x71, 0},
    {0x7F, 0x7F, 0, "F16", 0x10, 0x6A, 0},
    {0x80, 0x80, 0, "F17", 0x10, 0x40, 0},
    {0x81, 0x81, 0, "F18", 0x10, 0x4F, 0},
    {0x82, 0x82, 0, "F19", 0x10, 0x50, 0},
    {0x83, 0x83, 0, "F20", 0, None, 0},
    {0x84, 0x84, 0, "F21", 0, None, 0},
    {0x85, 0x85, 0, "F22", 0, None, 0},
    {0x86, 0x86, 0, "F23", 0, None, 0},
    {0x87, 0x87, 0, "F24", 0, None, 0},
    {0x90, 0x45, 1, "Num Lock", 0, None, 0},
    {0x91, 0x46, 0, "Scroll Lock", 0, None, 0},
    {0x92, 0x00, 0, "Num =", 0x3D, 0x51, K},
    {0xA0, 0x2A, 0, "Left Shift", 0, None, 0},
    {0xA1, 0x36, 0, "Right Shift", 0, None, 0},
    {0xA2, 0x1D, 0, "Left Ctrl", 0, None, 0},
    {0xA3, 0x1D, 1, "Right Ctrl", 0, None, 0},
    {0xA4, 0x38, 0, "Left Option", 0, None, 0},
    {0xA5, 0x38, 1, "Right Option", 0, None, 0},
    {0xA6, 0x00, 1, "Browser Back", 0, None, 0},
    {0xA7, 0x00, 1, "Browser Forward", 0, None, 0},
    {0xA8, 0x00, 1, "Browser Refresh", 0, None, 0},
    {0xA9, 0x00, 1, "Browser Stop", 0, None, 0},
    {0xAA, 0x65, 1, "Search", 0, None, 0},
    {0xAB, 0x66, 1, "Browser Favorites", 0, None, 0},
    {0xAC, 0x32, 1, "Browser Home", 0, None, 0},
    {0xAD, 0x20, 1, "Mute", 0, None, 0},
    {0xAE, 0x2E, 1, "Volume -", 0, None, 0},
    {0xAF, 0x30, 1, "Volume +", 0, None, 0},
    {0xB0, 0x19, 1, "Next Track", 0, None, 0},
    {0xB1, 0x10, 1, "Prev Track", 0, None, 0},
    {0xB2, 0x24, 1, "Stop", 0, None, 0},
    {0xB3, 0x22, 1, "Play/Pause", 0, None, 0},
    {0xB4, 0x6C, 1, "Start Mail", 0, None, 0},
    {0xB5, 0x00, 1, "Start Media", 0, None, 0},
    {0xB6, 0x00, 1, "Start App 1", 0, None, 0},
    {0xB7, 0x00, 1, "Start App 2", 0, None, 0},
    {0xBA, 0x27, 0, ";", 0x3B, 0x29, 0},
    {0xBB, 0x0D, 0, "=", 0x3D, 0x18, 0},
    {0xBC, 0x33, 0, ",", 0x2C, 0x2B, 0},
    {0xBD, 0x0C, 0, "-", 0x2D, 0x1B, 0},
    {0xBE, 0x34, 0, ".", 0x2E, 0x2F, 0},
    {0xBF, 0x35, 0, "/", 0x2F, 0x2C, 0},
    {0xC0, 0x29, 0, "`", 0x60, 0x32, 0},
    {0xDB, 0x1A, 0, "[", 0x5B, 0x21, 0},
    {0xDC, 0x2B, 0, "\\", 0x5C, 0x2A, 0},
    {0xDD, 0x1B, 0, "]", 0x5D, 0x1E, 0},
    {0xDE, 0x28, 0, "'", 0x27, 0x27, 0},
    {0xE1, 0x00, 0, "AX", 0, None, 0},
    {0xE2, 0x56, 0, "<", 0x5C, 0x2A, 0},
    {0xEE, 0x5A, 0, "", 0, None, 0},
    {0xF9, 0x5D, 0, "", 0, None, 0},
    {0x0D, 0x1C, 1, "Num Enter", 0x03, 0x4C, 0},  // row 256
};

// Letter rows 0x41 ('A') to 0x5A ('Z'): scan code and Mac key code.
struct LetterCodes {
  uint16_t scanCode;
  uint16_t macKeyCode;
};
// The position is the key: entry i belongs to VK 0x41 + i, so the entries have to stay in
// alphabetical order and complete.
constexpr LetterCodes kLetterCodes[26] = {
    {0x1E, 0x00}, {0x30, 0x0B}, {0x2E, 0x08}, {0x20, 0x02}, {0x12, 0x0E}, {0x21, 0x03},
    {0x22, 0x05}, {0x23, 0x04}, {0x17, 0x22}, {0x24, 0x26}, {0x25, 0x28}, {0x26, 0x25},
    {0x32, 0x2E}, {0x31, 0x2D}, {0x18, 0x1F}, {0x19, 0x23}, {0x10, 0x0C}, {0x13, 0x0F},
    {0x1F, 0x01}, {0x14, 0x11}, {0x16, 0x20}, {0x2F, 0x09}, {0x11, 0x0D}, {0x2D, 0x07},
    {0x15, 0x10}, {0x2C, 0x06}};

// One-character names of the letter rows, "A" to "Z".
constexpr char kLetterNames[26][2] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                      "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                      "S", "T", "U", "V", "W", "X", "Y", "Z"};

// The passes build on each other: empty rows first, then the listed rows, then keypad Enter, then
// the letters. Later passes overwrite the empty rows, so the first pass cannot be moved down.
constexpr std::array<TKeyTableEntryTag, KeyMapTableSize> BuildKeyMapTable() {
  std::array<TKeyTableEntryTag, KeyMapTableSize> table{};
  // Each row starts with its own index as VK and an empty, non-null name, so lookups may read any
  // row. Row 256 loses that VK when keypad Enter is stored in it.
  for (int i = 0; i < KeyMapTableSize; ++i)
    table[i] = {static_cast<uint16_t>(i), 0, 0, "", 0, None, 0};
  constexpr int listedCount = sizeof(kListedRows) / sizeof(kListedRows[0]);
  // The loop stops before the last listed row. That row carries VK 0x0D and would otherwise
  // replace Return.
  for (int i = 0; i < listedCount - 1; ++i) table[kListedRows[i].vk] = kListedRows[i];
  // Keypad Enter is placed by position, not by its VK, so a new listed row has to go in before it.
  table[KeyMapKeypadEnterRow] = kListedRows[listedCount - 1];
  for (int i = 0; i < 26; ++i) {
    // The character is the lower-case letter although the name is upper-case. For i = 2 this fills
    // row 0x43: name "C", scan code 0x2E, character 0x63 and Mac key code 0x08.
    table[0x41 + i] = {
        static_cast<uint16_t>(0x41 + i), kLetterCodes[i].scanCode,   0, kLetterNames[i],
        static_cast<uint16_t>('a' + i),  kLetterCodes[i].macKeyCode, 0};
  }
  return table;
}

// Reading the first character needs no null test, since each row got at least an empty name when
// the table was built.
bool IsNamed(const TKeyTableEntryTag& row) { return row.name[0] != '\0'; }

}  // namespace

// constinit makes the compiler reject an initializer that would run at start-up, so static
// initializers elsewhere can already read the table.
constinit const std::array<TKeyTableEntryTag, KeyMapTableSize> KeyMapTable = BuildKeyMapTable();

const TKeyTableEntryTag* getKeyTableEntry(int index) {
  // The unsigned comparison covers both ends at once: -1 becomes a very large number and fails the
  // same test as an index past the last row.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(KeyMapTableSize)) return nullptr;
  return &KeyMapTable[index];
}

int getKeyTableEntryByWinVK(int vk, const TKeyTableEntryTag** entry) {
  const TKeyTableEntryTag* row = getKeyTableEntry(vk);
  if (row == nullptr) return 0;
  // The output is optional, and on failure it is left untouched, so a caller has to test the
  // result before using it.
  if (entry != nullptr) *entry = row;
  return 1;
}

// Several keys share a scan code, and the lowest row wins: non-extended 0x2A gives row 0x10
// "Shift", not 0xA0 "Left Shift". Moving a key to another row can therefore change the answer.
int getKeyTableIndexByWinScanCode(int scan, int extended) {
  // 0 is let through although it marks rows without a scan code. A non-extended search for 0
  // returns row 0, so callers have to rule out 0 themselves where it matters.
  if (scan < 0 || scan >= 256) return -1;
  const bool wantExtended = extended != 0;
  for (int i = 0; i < KeyMapTableSize; ++i) {
    const TKeyTableEntryTag& row = KeyMapTable[i];
    // The extended flag is part of the match because it separates keys with the same code: 0x48 is
    // "Num 8" without it and "Up" with it.
    if (row.scanCode == scan && (row.extended != 0) == wantExtended) return i;
  }
  return -1;
}

int getKeyTableEntryByWinScanCode(int scan, int extended, const TKeyTableEntryTag** entry) {
  const int index = getKeyTableIndexByWinScanCode(scan, extended);
  // A negative index must be caught before it is used on the table; the output then keeps its old
  // value.
  if (index < 0) return 0;
  if (entry != nullptr) *entry = &KeyMapTable[index];
  return 1;
}

int getKeyTableIndexByMacCharCode(uint16_t macChar) {
  // 0 fills the character field of rows without a Mac character, so searching for it would return
  // an unrelated key.
  if (macChar == 0) return -1;
  for (int i = 0; i < KeyMapTableSize; ++i) {
    // Rows with flags are skipped, which keeps the keypad and function rows out. '*' exists just
    // on the keypad and gives -1. Character 0x10 is shared by F1 to F19 and gives F1.
    if (KeyMapTable[i].macCharCode == macChar && KeyMapTable[i].macFlags == 0) return i;
  }
  return -1;
}

int getKeyTableIndexByMacKeyCode(uint32_t macKeyCode) {
  for (int i = 0; i < KeyMapTableSize; ++i) {
    // Duplicates go to the lower row: key code 0x2A is in rows 0xDC and 0xE2 and returns 0xDC. The
    // value for "no Mac key code" is not filtered out and matches row 0, so it should not be
    // passed in as a key.
    if (KeyMapTable[i].macKeyCode == macKeyCode) return i;
  }
  return -1;
}

const char* GetVKKeyNameText(int vk) {
  const TKeyTableEntryTag* row = getKeyTableEntry(vk);
  // An index outside the table and a row without a name give the same null, so the caller has one
  // case to handle.
  if (row == nullptr || !IsNamed(*row)) return nullptr;
  return row->name;
}

const char* GetScanCodeKeyNameText(int scan, int extended) {
  const int index = getKeyTableIndexByWinScanCode(scan, extended);
  // The search does not go on past a nameless match. Non-extended scan code 0x5A ends at row 0xEE,
  // which has no name, and gives null.
  if (index < 0 || !IsNamed(KeyMapTable[index])) return nullptr;
  return KeyMapTable[index].name;
}

int IsExtendedBitSetForWinVK(int vk) {
  const TKeyTableEntryTag* row = getKeyTableEntry(vk);
  // An index outside the table counts as not extended, which lets createFromVK pass any VK.
  return row == nullptr ? 0 : row->extended;
}

int FixUpCustomVKCode(uint16_t& vk, uint16_t& scan, int32_t& extended, int replace) {
  // Any VK other than 256 returns 0 with all three arguments unchanged.
  if (vk != KeyMapKeypadEnterRow) return 0;
  const TKeyTableEntryTag& row = KeyMapTable[KeyMapKeypadEnterRow];
  scan = row.scanCode;
  extended = row.extended;
  // The codes are filled in either way, but the VK changes on request alone. With replace set, 256
  // becomes VK 0x0D, scan code 0x1C, extended 1; without it the VK stays 256 and still differs
  // from Return.
  if (replace) vk = row.vk;
  return 1;
}

uint32_t MapVirtualKey(uint32_t code, uint32_t mapType) {
  // Type 0 goes from VK to scan code and adds 0x100 for an extended key: VK 0x26 gives 0x148. Row
  // 256 is accepted as well and gives 0x11C.
  if (mapType == 0) {
    if (code >= static_cast<uint32_t>(KeyMapTableSize)) return 0;
    const TKeyTableEntryTag& row = KeyMapTable[code];
    return row.scanCode + (row.extended != 0 ? 0x100u : 0u);
  }
  // Type 1 goes from scan code to VK and looks at non-extended rows alone, so 0x48 gives VK 0x68
  // "Num 8" and not "Up". The range is tested before the cast to int.
  if (mapType == 1) {
    if (code > 255) return 0;
    const int index = getKeyTableIndexByWinScanCode(static_cast<int>(code), 0);
    return index < 0 ? 0 : KeyMapTable[index].vk;
  }
  return 0;
}

int GetMacCharCode(int vk, int scan, int extended, uint16_t& macChar, uint16_t& macKeyCode,
                   uint32_t& macFlags) {
  const TKeyTableEntryTag* row = nullptr;
  // A usable VK decides by itself and the scan code is ignored. VK 0 and 255 identify no key, so
  // the row is then found by scan code and extended flag, with scan code 0 excluded because it
  // means there is none.
  if ((vk >= 1 && vk <= 254) || vk == KeyMapKeypadEnterRow) {
    row = &KeyMapTable[vk];
  } else if ((vk == 0 || vk == 255) && scan >= 1 && scan <= 255) {
    getKeyTableEntryByWinScanCode(scan, extended, &row);
  }
  // No row was found, so the three outputs keep what the caller had in them.
  if (row == nullptr) return 0;
  // The outputs are written before the result is decided. For "Shift" the caller gets character 0,
  // no Mac key code and a return value of 0, so the result has to be tested first.
  macChar = row->macCharCode;
  macKeyCode = row->macKeyCode;
  macFlags = row->macFlags;
  // Both parts are required. The key code is compared with None and not with 0, or the letter A
  // would be refused.
  return (row->macCharCode != 0 && row->macKeyCode != None) ? 1 : 0;
}

int GetKeyNameText(int32_t code, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // The buffer is made an empty string first, so each later failure leaves something the caller
  // can read.
  buffer[0] = '\0';
  // Bits 16-23 scan code, bit 24 extended flag; nothing above.
  const uint32_t bits = static_cast<uint32_t>(code);
  // The unsigned view also turns negative codes into large values, so they fail here together with
  // codes that have a bit above 24.
  if (bits >= 0x2000000u) return 0;
  const int scan = static_cast<int>((bits >> 16) & 0xFF);
  const int extended = static_cast<int>((bits >> 24) & 1);
  // Code 0x01480000 splits into scan code 0x48 and extended 1, which finds "Up" and returns length
  // 2. A nameless row returns 0 with an empty buffer, like an unknown key.
  const int index = getKeyTableIndexByWinScanCode(scan, extended);
  if (index < 0) return 0;
  const char* name = KeyMapTable[index].name;
  // One byte is kept for the terminator and longer names are cut: with size 5, "Page Up" becomes
  // "Page" and the result is 4.
  const size_t length = std::min(std::strlen(name), static_cast<size_t>(size - 1));
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

int SystemParametersInfo(uint32_t action, uint32_t /*parameter*/, int* value, uint32_t /*flags*/) {
  constexpr int kKeyboardSpeed = 31;
  if (value == nullptr) return 0;
  // The speed is a fixed answer and does not ask the system.
  if (action == SPI_GETKEYBOARDSPEED) {
    *value = kKeyboardSpeed;
    return 1;
  }
  // Other actions return 0 and leave the value as it was; so does a failed read of the delay
  // below.
  if (action != SPI_GETKEYBOARDDELAY) return 0;
  int32_t ticks = 0;
  if (!sys::GetKeyRepeatThreshold(&ticks)) return 0;
  // At 60 ticks a second, a tick is 100/6 milliseconds: 15 ticks give 1500 / 6 = 250. Multiplying
  // first keeps the fraction until the end, and 64 bits keep the product from overflowing. Zero or
  // a negative delay is reported as 1.
  const int64_t milliseconds = int64_t{ticks} * 100 / 6;
  *value = milliseconds > 0 ? static_cast<int>(milliseconds) : 1;
  return 1;
}
