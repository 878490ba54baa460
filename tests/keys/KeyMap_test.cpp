/*
 * Pins the content of the key table and the behaviour of the lookups built on it. The table is
 * compared row by row with a literal list, and the lookup tests then use individual rows of it as
 * known answers: by VK, by scan code and extended flag, by Mac key code, and by Mac character.
 * Several codes occur in more than one row, so much of the checking is about which row wins, which
 * is the first one that qualifies. Other tests cover results outside the table, names cut to a
 * buffer, and the keyboard speed and delay, for which the HID service is replaced by an in-process
 * one.
 */
#include "keys/KeyMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys/KeyEvent.h"
#include "sys/testing/HidServiceControl.h"

namespace {

// One row of the table as it must be. The list is written out by hand instead of being derived
// from KeyMapTable, so a change to any row has to be made in both places.
struct ExpectedRow {
  // Index into KeyMapTable. It equals vk in every listed row but the last: row 0x100 holds vk
  // 0x0D, which sets the keypad Enter apart from Return in row 0x0D.
  int row;
  uint16_t vk;
  uint16_t scanCode;
  int32_t extended;
  const char* name;
  // 0 means the row has no Mac character. Such a row can still have a key code, as row 0x2D does
  // with 0x53.
  uint16_t macCharCode;
  // 0xFFFF means no Mac key. 0 could not serve for that, since it is the real key code of the A
  // row.
  uint16_t macKeyCode;
  uint32_t macFlags;
};

// Every row that is not empty, in row order; all other rows are empty.
constexpr ExpectedRow kExpectedRows[] = {
    {0x008, 0x08, 0x0E, 0, "Backspace", 0x08, 0x33, 0},
    {0x009, 0x09, 0x0F, 0, "Tab", 0x09, 0x30, 0},
    {0x00C, 0x0C, 0x00, 0, "clear", 0xF739, 0x47, 0x800000},
    {0x00D, 0x0D, 0x1C, 0, "Return", 0x0D, 0x24, 0},
    {0x010, 0x10, 0x2A, 0, "Shift", 0, 0xFFFF, 0},
    {0x011, 0x11, 0x1D, 0, "Ctrl", 0, 0xFFFF, 0},
    {0x012, 0x12, 0x38, 0, "Option", 0, 0xFFFF, 0},
    {0x013, 0x13, 0x45, 0, "Pause", 0, 0xFFFF, 0},
    {0x014, 0x14, 0x3A, 0, "Caps Lock", 0, 0xFFFF, 0},
    {0x015, 0x15, 0x00, 0, "Kana", 0, 0xFFFF, 0},
    {0x017, 0x17, 0x00, 0, "Junja", 0, 0xFFFF, 0},
    {0x018, 0x18, 0x00, 0, "Final", 0, 0xFFFF, 0},
    {0x019, 0x19, 0x00, 0, "Kanji", 0, 0xFFFF, 0},
    {0x01B, 0x1B, 0x01, 0, "Esc", 0x1B, 0x35, 0},
    {0x01C, 0x1C, 0x00, 0, "Convert", 0, 0xFFFF, 0},
    {0x01D, 0x1D, 0x00, 0, "Non Convert", 0, 0xFFFF, 0},
    {0x01E, 0x1E, 0x00, 0, "Accept", 0, 0xFFFF, 0},
    {0x01F, 0x1F, 0x00, 0, "Mode Change", 0, 0xFFFF, 0},
    {0x020, 0x20, 0x39, 0, "Space", 0x20, 0x31, 0},
    {0x021, 0x21, 0x49, 1, "Page Up", 0xF72C, 0x74, 0x800000},
    {0x022, 0x22, 0x51, 1, "Page Down", 0xF72D, 0x79, 0x800000},
    {0x023, 0x23, 0x4F, 1, "End", 0xF72B, 0x77, 0x800000},
    {0x024, 0x24, 0x47, 1, "Home", 0xF729, 0x73, 0x800000},
    {0x025, 0x25, 0x4B, 1, "Left", 0xF702, 0x7B, 0x200000 | 0x800000},
    {0x026, 0x26, 0x48, 1, "Up", 0xF700, 0x7E, 0x200000 | 0x800000},
    {0x027, 0x27, 0x4D, 1, "Right", 0xF703, 0x7C, 0x200000 | 0x800000},
    {0x028, 0x28, 0x50, 1, "Down", 0xF701, 0x7D, 0x200000 | 0x800000},
    {0x029, 0x29, 0x00, 0, "Select", 0, 0xFFFF, 0},
    {0x02A, 0x2A, 0x00, 0, "Print", 0, 0xFFFF, 0},
    {0x02B, 0x2B, 0x00, 0, "Execute", 0, 0xFFFF, 0},
    {0x02C, 0x2C, 0x37, 1, "Snapshot", 0, 0xFFFF, 0},
    {0x02D, 0x2D, 0x52, 1, "Insert", 0, 0x53, 0},
    {0x02E, 0x2E, 0x53, 1, "Delete", 0xF728, 0x75, 0x800000},
    {0x02F, 0x2F, 0x00, 0, "Help", 0xF746, 0x72, 0x400000 | 0x800000},
    {0x030, 0x30, 0x0B, 0, "0", 0x30, 0x1D, 0},
    {0x031, 0x31, 0x02, 0, "1", 0x31, 0x12, 0},
    {0x032, 0x32, 0x03, 0, "2", 0x32, 0x13, 0},
    {0x033, 0x33, 0x04, 0, "3", 0x33, 0x14, 0},
    {0x034, 0x34, 0x05, 0, "4", 0x34, 0x15, 0},
    {0x035, 0x35, 0x06, 0, "5", 0x35, 0x17, 0},
    {0x036, 0x36, 0x07, 0, "6", 0x36, 0x16, 0},
    {0x037, 0x37, 0x08, 0, "7", 0x37, 0x1A, 0},
    {0x038, 0x38, 0x09, 0, "8", 0x38, 0x1C, 0},
    {0x039, 0x39, 0x0A, 0, "9", 0x39, 0x19, 0},
    {0x041, 0x41, 0x1E, 0, "A", 0x61, 0x00, 0},
    {0x042, 0x42, 0x30, 0, "B", 0x62, 0x0B, 0},
    {0x043, 0x43, 0x2E, 0, "C", 0x63, 0x08, 0},
    {0x044, 0x44, 0x20, 0, "D", 0x64, 0x02, 0},
    {0x045, 0x45, 0x12, 0, "E", 0x65, 0x0E, 0},
    {0x046, 0x46, 0x21, 0, "F", 0x66, 0x03, 0},
    {0x047, 0x47, 0x22, 0, "G", 0x67, 0x05, 0},
    {0x048, 0x48, 0x23, 0, "H", 0x68, 0x04, 0},
    {0x049, 0x49, 0x17, 0, "I", 0x69, 0x22, 0},
    {0x04A, 0x4A, 0x24, 0, "J", 0x6A, 0x26, 0},
    {0x04B, 0x4B, 0x25, 0, "K", 0x6B, 0x28, 0},
    {0x04C, 0x4C, 0x26, 0, "L", 0x6C, 0x25, 0},
    {0x04D, 0x4D, 0x32, 0, "M", 0x6D, 0x2E, 0},
    {0x04E, 0x4E, 0x31, 0, "N", 0x6E, 0x2D, 0},
    {0x04F, 0x4F, 0x18, 0, "O", 0x6F, 0x1F, 0},
    {0x050, 0x50, 0x19, 0, "P", 0x70, 0x23, 0},
    {0x051, 0x51, 0x10, 0, "Q", 0x71, 0x0C, 0},
    {0x052, 0x52, 0x13, 0, "R", 0x72, 0x0F, 0},
    {0x053, 0x53, 0x1F, 0, "S", 0x73, 0x01, 0},
    {0x054, 0x54, 0x14, 0, "T", 0x74, 0x11, 0},
    {0x055, 0x55, 0x16, 0, "U", 0x75, 0x20, 0},
    {0x056, 0x56, 0x2F, 0, "V", 0x76, 0x09, 0},
    {0x057, 0x57, 0x11, 0, "W", 0x77, 0x0D, 0},
    {0x058, 0x58, 0x2D, 0, "X", 0x78, 0x07, 0},
    {0x059, 0x59, 0x15, 0, "Y", 0x79, 0x10, 0},
    {0x05A, 0x5A, 0x2C, 0, "Z", 0x7A, 0x06, 0},
    {0x05B, 0x5B, 0x5B, 1, "Command", 0, 0xFFFF, 0},
    {0x05C, 0x5C, 0x5C, 1, "Right Command", 0, 0xFFFF, 0},
    {0x05D, 0x5D, 0x5D, 1, "Apps", 0, 0xFFFF, 0},
    {0x05F, 0x5F, 0x5F, 1, "Sleep", 0, 0xFFFF, 0},
    {0x060, 0x60, 0x52, 0, "Num 0", 0x30, 0x52, 0x200000},
    {0x061, 0x61, 0x4F, 0, "Num 1", 0x31, 0x53, 0x200000},
    {0x062, 0x62, 0x50, 0, "Num 2", 0x32, 0x54, 0x200000},
    {0x063, 0x63, 0x51, 0, "Num 3", 0x33, 0x55, 0x200000},
    {0x064, 0x64, 0x4B, 0, "Num 4", 0x34, 0x56, 0x200000},
    {0x065, 0x65, 0x4C, 0, "Num 5", 0x35, 0x57, 0x200000},
    {0x066, 0x66, 0x4D, 0, "Num 6", 0x36, 0x58, 0x200000},
    {0x067, 0x67, 0x47, 0, "Num 7", 0x37, 0x59, 0x200000},
    {0x068, 0x68, 0x48, 0, "Num 8", 0x38, 0x5B, 0x200000},
    {0x069, 0x69, 0x49, 0, "Num 9", 0x39, 0x5C, 0x200000},
    {0x06A, 0x6A, 0x37, 0, "Num *", 0x2A, 0x43, 0x200000},
    {0x06B, 0x6B, 0x4E, 0, "Num +", 0x2B, 0x45, 0x200000},
    {0x06C, 0x6C, 0x00, 0, "Separator", 0, 0xFFFF, 0},
    {0x06D, 0x6D, 0x4A, 0, "Num -", 0x2D, 0x4E, 0x200000},
    {0x06E, 0x6E, 0x53, 0, "Num .", 0x2E, 0x41, 0x200000},
    {0x06F, 0x6F, 0x35, 1, "Num /", 0x2F, 0x4B, 0x200000},
    {0x070, 0x70, 0x3B, 0, "F1", 0x10, 0x7A, 0},
    {0x071, 0x71, 0x3C, 0, "F2", 0x10, 0x78, 0},
    {0x072, 0x72, 0x3D, 0, "F3", 0x10, 0x63, 0},
    {0x073, 0x73, 0x3E, 0, "F4", 0x10, 0x76, 0},
    {0x074, 0x74, 0x3F, 0, "F5", 0x10, 0x60, 0},
    {0x075, 0x75, 0x40, 0, "F6", 0x10, 0x61, 0},
    {0x076, 0x76, 0x41, 0, "F7", 0x10, 0x62, 0},
    {0x077, 0x77, 0x42, 0, "F8", 0x10, 0x64, 0},
    {0x078, 0x78, 0x43, 0, "F9", 0x10, 0x65, 0},
    {0x079, 0x79, 0x44, 0, "F10", 0x10, 0x6D, 0},
    {0x07A, 0x7A, 0x57, 0, "F11", 0x10, 0x67, 0},
    {0x07B, 0x7B, 0x58, 0, "F12", 0x10, 0x6F, 0},
    {0x07C, 0x7C, 0x7C, 0, "F13", 0x10, 0x69, 0},
    {0x07D, 0x7D, 0x7D, 0, "F14", 0x10, 0x6B, 0},
    {0x07E, 0x7E, 0x7E, 0, "F15", 0x10, 0x71, 0},
    {0x07F, 0x7F, 0x7F, 0, "F16", 0x10, 0x6A, 0},
    {0x080, 0x80, 0x80, 0, "F17", 0x10, 0x40, 0},
    {0x081, 0x81, 0x81, 0, "F18", 0x10, 0x4F, 0},
    {0x082, 0x82, 0x82, 0, "F19", 0x10, 0x50, 0},
    {0x083, 0x83, 0x83, 0, "F20", 0, 0xFFFF, 0},
    {0x084, 0x84, 0x84, 0, "F21", 0, 0xFFFF, 0},
    {0x085, 0x85, 0x85, 0, "F22", 0, 0xFFFF, 0},
    {0x086, 0x86, 0x86, 0, "F23", 0, 0xFFFF, 0},
    {0x087, 0x87, 0x87, 0, "F24", 0, 0xFFFF, 0},
    {0x090, 0x90, 0x45, 1, "Num Lock", 0, 0xFFFF, 0},
    {0x091, 0x91, 0x46, 0, "Scroll Lock", 0, 0xFFFF, 0},
    {0x092, 0x92, 0x00, 0, "Num =", 0x3D, 0x51, 0x200000},
    {0x0A0, 0xA0, 0x2A, 0, "Left Shift", 0, 0xFFFF, 0},
    {0x0A1, 0xA1, 0x36, 0, "Right Shift", 0, 0xFFFF, 0},
    {0x0A2, 0xA2, 0x1D, 0, "Left Ctrl", 0, 0xFFFF, 0},
    {0x0A3, 0xA3, 0x1D, 1, "Right Ctrl", 0, 0xFFFF, 0},
    {0x0A4, 0xA4, 0x38, 0, "Left Option", 0, 0xFFFF, 0},
    {0x0A5, 0xA5, 0x38, 1, "Right Option", 0, 0xFFFF, 0},
    {0x0A6, 0xA6, 0x00, 1, "Browser Back", 0, 0xFFFF, 0},
    {0x0A7, 0xA7, 0x00, 1, "Browser Forward", 0, 0xFFFF, 0},
    {0x0A8, 0xA8, 0x00, 1, "Browser Refresh", 0, 0xFFFF, 0},
    {0x0A9, 0xA9, 0x00, 1, "Browser Stop", 0, 0xFFFF, 0},
    {0x0AA, 0xAA, 0x65, 1, "Search", 0, 0xFFFF, 0},
    {0x0AB, 0xAB, 0x66, 1, "Browser Favorites", 0, 0xFFFF, 0},
    {0x0AC, 0xAC, 0x32, 1, "Browser Home", 0, 0xFFFF, 0},
    {0x0AD, 0xAD, 0x20, 1, "Mute", 0, 0xFFFF, 0},
    {0x0AE, 0xAE, 0x2E, 1, "Volume -", 0, 0xFFFF, 0},
    {0x0AF, 0xAF, 0x30, 1, "Volume +", 0, 0xFFFF, 0},
    {0x0B0, 0xB0, 0x19, 1, "Next Track", 0, 0xFFFF, 0},
    {0x0B1, 0xB1, 0x10, 1, "Prev Track", 0, 0xFFFF, 0},
    {0x0B2, 0xB2, 0x24, 1, "Stop", 0, 0xFFFF, 0},
    {0x0B3, 0xB3, 0x22, 1, "Play/Pause", 0, 0xFFFF, 0},
    {0x0B4, 0xB4, 0x6C, 1, "Start Mail", 0, 0xFFFF, 0},
    {0x0B5, 0xB5, 0x00, 1, "Start Media", 0, 0xFFFF, 0},
    {0x0B6, 0xB6, 0x00, 1, "Start App 1", 0, 0xFFFF, 0},
    {0x0B7, 0xB7, 0x00, 1, "Start App 2", 0, 0xFFFF, 0},
    {0x0BA, 0xBA, 0x27, 0, ";", 0x3B, 0x29, 0},
    {0x0BB, 0xBB, 0x0D, 0, "=", 0x3D, 0x18, 0},
    {0x0BC, 0xBC, 0x33, 0, ",", 0x2C, 0x2B, 0},
    {0x0BD, 0xBD, 0x0C, 0, "-", 0x2D, 0x1B, 0},
    {0x0BE, 0xBE, 0x34, 0, ".", 0x2E, 0x2F, 0},
    {0x0BF, 0xBF, 0x35, 0, "/", 0x2F, 0x2C, 0},
    {0x0C0, 0xC0, 0x29, 0, "`", 0x60, 0x32, 0},
    {0x0DB, 0xDB, 0x1A, 0, "[", 0x5B, 0x21, 0},
    {0x0DC, 0xDC, 0x2B, 0, "\\", 0x5C, 0x2A, 0},
    {0x0DD, 0xDD, 0x1B, 0, "]", 0x5D, 0x1E, 0},
    {0x0DE, 0xDE, 0x28, 0, "'", 0x27, 0x27, 0},
    {0x0E1, 0xE1, 0x00, 0, "AX", 0, 0xFFFF, 0},
    {0x0E2, 0xE2, 0x56, 0, "<", 0x5C, 0x2A, 0},
    {0x0EE, 0xEE, 0x5A, 0, "", 0, 0xFFFF, 0},
    {0x0F9, 0xF9, 0x5D, 0, "", 0, 0xFFFF, 0},
    {0x100, 0x0D, 0x1C, 1, "Num Enter", 0x03, 0x4C, 0},
};

// Returns null for a row that is not listed, which the table test takes to mean that the row must
// be empty. The pointer refers to the constant array and stays valid.
const ExpectedRow* FindExpected(int row) {
  for (const ExpectedRow& expected : kExpectedRows) {
    if (expected.row == row) return &expected;
  }
  return nullptr;
}

// Fetches a name and checks that the returned count is its length without the terminator. The size
// must lie between 1 and 64: the buffer holds no more, and with 0 nothing is written, so there
// would be no terminator to find.
std::string KeyName(int32_t code, int size = 64) {
  char buffer[64];
  // Filling the buffer with 'x' means that any terminator found later was written by the call and
  // was not there by chance.
  std::memset(buffer, 'x', sizeof(buffer));
  const int copied = GetKeyNameText(code, buffer, size);
  EXPECT_EQ(copied, static_cast<int>(std::strlen(buffer)));
  return buffer;
}

// Builds a key message value with the scan code from bit 16 up and the extended flag in bit 24:
// scan code 0x48 with extended 1 gives 0x1480000.
int32_t KeyMessageCode(int scan, int extended) { return (scan << 16) | (extended << 24); }

}  // namespace

TEST(KeyMapTable, EveryRowHoldsExactlyItsListedCodesAndNameOrIsEmpty) {
  for (int i = 0; i < KeyMapTableSize; ++i) {
    SCOPED_TRACE(i);
    const TKeyTableEntryTag& row = KeyMapTable[i];
    // Even an empty row has a name, the empty string, so callers may read it without a null check.
    // The assertion stops the test before the string comparisons below.
    ASSERT_NE(row.name, nullptr);
    const ExpectedRow* expected = FindExpected(i);
    if (expected == nullptr) {
      // An empty row still carries its own index as vk; its remaining fields hold the values that
      // mean nothing is assigned.
      EXPECT_EQ(row.vk, i);
      EXPECT_EQ(row.scanCode, 0);
      EXPECT_EQ(row.extended, 0);
      EXPECT_STREQ(row.name, "");
      EXPECT_EQ(row.macCharCode, 0);
      EXPECT_EQ(row.macKeyCode, 0xFFFF);
      EXPECT_EQ(row.macFlags, 0u);
      // Ends the checks for an empty row, since the comparisons below would dereference the null
      // expected pointer.
      continue;
    }
    EXPECT_EQ(row.vk, expected->vk);
    EXPECT_EQ(row.scanCode, expected->scanCode);
    EXPECT_EQ(row.extended, expected->extended);
    EXPECT_STREQ(row.name, expected->name);
    EXPECT_EQ(row.macCharCode, expected->macCharCode);
    EXPECT_EQ(row.macKeyCode, expected->macKeyCode);
    EXPECT_EQ(row.macFlags, expected->macFlags);
  }
}

TEST(KeyMapTable, Has155NamedRowsAnd101MacKeyCodes) {
  int named = 0;
  int withMacKey = 0;
  for (const TKeyTableEntryTag& row : KeyMapTable) {
    // Rows 0xEE and 0xF9 have a scan code but an empty name, so they are listed above without
    // counting here.
    if (row.name[0] != '\0') ++named;
    if (row.macKeyCode != KeyMapNoMacKeyCode) ++withMacKey;
  }
  EXPECT_EQ(named, 155);
  // This counts rows, not distinct codes: 0x53 and 0x2A each occur in two rows.
  EXPECT_EQ(withMacKey, 101);
}

TEST(KeyMapLookup, GetKeyTableEntryAnswersRowsZeroTo256Only) {
  // The address is compared, so the lookup has to return the table's own row and not a copy.
  EXPECT_EQ(getKeyTableEntry(0), &KeyMapTable[0]);
  ASSERT_NE(getKeyTableEntry(256), nullptr);
  // The argument is a row index. Row 256 is found by 256 although its vk field says 0x0D, so the
  // field cannot be used to find the row again.
  EXPECT_EQ(getKeyTableEntry(256)->vk, 0x0D);
  EXPECT_STREQ(getKeyTableEntry(256)->name, "Num Enter");
  EXPECT_EQ(getKeyTableEntry(257), nullptr);
  EXPECT_EQ(getKeyTableEntry(-1), nullptr);

  const TKeyTableEntryTag* row = nullptr;
  EXPECT_EQ(getKeyTableEntryByWinVK(0x41, &row), 1);
  EXPECT_EQ(row, &KeyMapTable[0x41]);
  // A failed lookup returns 0 and leaves the pointer from the previous call in place, so callers
  // have to test the result before they use it.
  EXPECT_EQ(getKeyTableEntryByWinVK(257, &row), 0);
  EXPECT_EQ(row, &KeyMapTable[0x41]);
  EXPECT_EQ(getKeyTableEntryByWinVK(-1, &row), 0);
}

TEST(KeyMapLookup, ScanCodeMatchIsTheFirstRowWithThatScanCodeAndExtendedFlag) {
  struct Case {
    // Generic modifiers win over left-hand ones because they come first, so 0x1D gives row 0x11
    // and not 0xA2. Scan code 0 matches too: row 0 when not extended, row 0xA6 when extended. Any
    // nonzero flag counts as extended, as the 5 shows, but adding 0x100 to the scan code is not
    // another way to say so, and 0x11C finds nothing.
    int scan, extended, index;
  } cases[] = {
      {0x1D, 0, 0x11}, {0x1D, 1, 0xA3}, {0x2A, 0, 0x10}, {0x2A, 1, -1},   {0x1C, 0, 0x0D},
      {0x1C, 1, 256},  {0x48, 1, 0x26}, {0x48, 0, 0x68}, {0x53, 1, 0x2E}, {0x53, 0, 0x6E},
      {0x00, 0, 0},    {0x00, 1, 0xA6}, {0x70, 0, -1},   {0xFF, 0, -1},   {0x100, 0, -1},
      {0x11C, 1, -1},  {-1, 0, -1},     {0x38, 5, 0xA5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan);
    EXPECT_EQ(getKeyTableIndexByWinScanCode(c.scan, c.extended), c.index);
    const TKeyTableEntryTag* row = nullptr;
    // Both lookups have to agree: 1 and the row where the index is valid, 0 and a null pointer
    // where it is -1.
    EXPECT_EQ(getKeyTableEntryByWinScanCode(c.scan, c.extended, &row), c.index >= 0 ? 1 : 0);
    EXPECT_EQ(row, c.index >= 0 ? &KeyMapTable[c.index] : nullptr);
  }
}

TEST(KeyMapLookup, MacKeyCodeFindsTheFirstRowHoldingIt) {
  for (int i = 0; i < KeyMapTableSize; ++i) {
    const uint16_t code = KeyMapTable[i].macKeyCode;
    // The marker stands in many rows and identifies none of them.
    if (code == KeyMapNoMacKeyCode) continue;
    SCOPED_TRACE(i);
    const int found = getKeyTableIndexByMacKeyCode(code);
    // Stops here on -1, which would be an invalid index in the next check.
    ASSERT_GE(found, 0);
    EXPECT_EQ(KeyMapTable[found].macKeyCode, code);
    // Only the two shared codes answer an earlier row.
    const int expected = i == 0x61 ? 0x2D : (i == 0xE2 ? 0xDC : i);
    EXPECT_EQ(found, expected);
  }
  // Rows 0x2D and 0x61 both hold 0x53, and the lower index wins. In the same way 0x2A answers 0xDC
  // before 0xE2.
  EXPECT_EQ(getKeyTableIndexByMacKeyCode(0x53), 0x2D);
  EXPECT_EQ(getKeyTableIndexByMacKeyCode(0x2A), 0xDC);
  EXPECT_EQ(getKeyTableIndexByMacKeyCode(0x4C), 256);
  EXPECT_EQ(getKeyTableIndexByMacKeyCode(0x7F), -1);
  // The low 16 bits are 0x53, which has a row. The whole value must be compared, without cutting
  // it down to the width of the field first.
  EXPECT_EQ(getKeyTableIndexByMacKeyCode(0x10053), -1);
}

TEST(KeyMapLookup, MacCharacterFindsTheFirstRowWithoutMacFlags) {
  struct Case {
    // Rows with Mac flags are passed over: '=' answers 0xBB although row 0x92 comes earlier, and
    // '*', found only in a flagged row, gives -1. Letters are stored in lower case, so 'A' is not
    // found. 0x10 is shared by rows 0x70 to 0x82 and answers the first. 0 means no character and
    // must not match the many rows that hold it.
    uint16_t macChar;
    int index;
  } cases[] = {
      {'a', 0x41},  {'z', 0x5A},  {'0', 0x30}, {'9', 0x39}, {0x10, 0x70}, {'=', 0xBB},
      {'\\', 0xDC}, {'-', 0xBD},  {'*', -1},   {0x03, 256}, {0x0D, 0x0D}, {0x1B, 0x1B},
      {0xF700, -1}, {0xF72C, -1}, {'A', -1},   {0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macChar);
    EXPECT_EQ(getKeyTableIndexByMacCharCode(c.macChar), c.index);
  }
}

TEST(KeyMapLookup, NamesByVKAndByScanCode) {
  EXPECT_STREQ(GetVKKeyNameText(0x41), "A");
  EXPECT_STREQ(GetVKKeyNameText(0xC0), "`");
  EXPECT_STREQ(GetVKKeyNameText(0xDC), "\\");
  EXPECT_STREQ(GetVKKeyNameText(256), "Num Enter");
  // Row 0xEE exists but has an empty name. Both name lookups report that as null, just as they do
  // for a code outside the table, so callers have a single case to handle.
  EXPECT_EQ(GetVKKeyNameText(0xEE), nullptr);
  EXPECT_EQ(GetVKKeyNameText(0x07), nullptr);
  EXPECT_EQ(GetVKKeyNameText(257), nullptr);

  EXPECT_STREQ(GetScanCodeKeyNameText(0x1C, 0), "Return");
  EXPECT_STREQ(GetScanCodeKeyNameText(0x1C, 1), "Num Enter");
  EXPECT_STREQ(GetScanCodeKeyNameText(0x38, 1), "Right Option");
  // 0x5A does find a row, 0xEE, but one without a name; 0x70 finds no row at all. The answer is
  // null either way.
  EXPECT_EQ(GetScanCodeKeyNameText(0x5A, 0), nullptr);
  EXPECT_EQ(GetScanCodeKeyNameText(0x70, 0), nullptr);
  EXPECT_EQ(GetScanCodeKeyNameText(0x11C, 0), nullptr);
}

TEST(KeyMapLookup, ExtendedBitAndKeypadEnterFixUp) {
  EXPECT_EQ(IsExtendedBitSetForWinVK(0x21), 1);
  EXPECT_EQ(IsExtendedBitSetForWinVK(0x0D), 0);
  EXPECT_EQ(IsExtendedBitSetForWinVK(256), 1);
  // A code beyond the table counts as not extended instead of being an error.
  EXPECT_EQ(IsExtendedBitSetForWinVK(1000), 0);

  // 256 is a code of the table's own for the keypad Enter. The fix-up fills in scan code and
  // extended flag from that row, and only a last argument of 1 also replaces the VK by 0x0D.
  uint16_t vk = 256, scan = 0;
  int32_t extended = 0;
  EXPECT_EQ(FixUpCustomVKCode(vk, scan, extended, 0), 1);
  EXPECT_EQ(vk, 256);
  EXPECT_EQ(scan, 0x1C);
  EXPECT_EQ(extended, 1);
  // Continues with the values left by the first call; vk is still 256, so the fix-up applies
  // again.
  EXPECT_EQ(FixUpCustomVKCode(vk, scan, extended, 1), 1);
  EXPECT_EQ(vk, 0x0D);

  // Any other VK returns 0 and leaves all three values alone, even an extended flag of 5, which is
  // not reduced to 1.
  vk = 0x41, scan = 7, extended = 5;
  EXPECT_EQ(FixUpCustomVKCode(vk, scan, extended, 1), 0);
  EXPECT_EQ(vk, 0x41);
  EXPECT_EQ(scan, 7);
  EXPECT_EQ(extended, 5);
}

TEST(KeyMapLookup, MapVirtualKeyTranslatesBetweenVKAndScanCode) {
  struct Case {
    // Map type 0 goes from VK to scan code and adds 0x100 for an extended key, so 0x25 gives 0x4B
    // + 0x100 = 0x14B. Type 1 goes back, but only through non-extended rows: 0x48 gives 0x68, and
    // 0x11C gives 0. Type 2 and codes outside the table also give 0.
    uint32_t code, mapType, result;
  } cases[] = {
      {0x2A, 1, 0x10}, {0x25, 0, 0x14B}, {0x11C, 1, 0},   {0x41, 0, 0x1E},
      {256, 0, 0x11C}, {257, 0, 0},      {0x1C, 1, 0x0D}, {0x70, 1, 0},
      {0x48, 1, 0x68}, {0x41, 2, 0},     {0, 1, 0},       {0xFFFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(MapVirtualKey(c.code, c.mapType), c.result);
  }
}

TEST(KeyMapLookup, VKScanCodeVKRoundTripHoldsForEveryRowThatOwnsItsScanCode) {
  for (uint32_t vk = 1; vk <= 256; ++vk) {
    const TKeyTableEntryTag& row = KeyMapTable[vk];
    // Without a scan code there is nothing to translate back.
    if (row.scanCode == 0) continue;
    SCOPED_TRACE(vk);
    const uint32_t scan = MapVirtualKey(vk, 0);
    EXPECT_EQ(scan, row.scanCode + (row.extended ? 0x100u : 0u));
    // The owner is the first row with this scan code and flag. Row 0xA0 shares 0x2A with row 0x10,
    // so its way back ends at 0x10 and it is left out of the checks below.
    const int owner = getKeyTableIndexByWinScanCode(row.scanCode, row.extended);
    // Extended rows are excluded because map type 1 does not accept the added 0x100.
    if (!row.extended && owner == static_cast<int>(vk)) {
      EXPECT_EQ(MapVirtualKey(scan, 1), vk);
    }
    // VK to name to the same name through the key message of its scan code.
    if (owner == static_cast<int>(vk) && row.name[0] != '\0') {
      // Names can be checked for extended rows as well, since a key message carries the flag
      // separately in bit 24.
      EXPECT_EQ(KeyName(KeyMessageCode(row.scanCode, row.extended)), row.name);
    }
  }
}

TEST(KeyMapLookup, GetKeyNameTextNamesExtendedKeysFromBit24) {
  struct Case {
    // The low 16 bits do not matter, as the 0xFFFF case shows. Bits above 24 do: with 0x2000000
    // added, the message for Return names nothing. Keys without a row or without a name give an
    // empty string.
    int32_t code;
    const char* name;
  } cases[] = {
      {KeyMessageCode(0x48, 1), "Up"},
      {KeyMessageCode(0x48, 0), "Num 8"},
      {KeyMessageCode(0x1C, 1), "Num Enter"},
      {KeyMessageCode(0x1C, 0) | 0xFFFF, "Return"},
      {KeyMessageCode(0x1D, 1) | 1, "Right Ctrl"},
      {KeyMessageCode(0x70, 0), ""},
      {KeyMessageCode(0x5A, 0), ""},
      {0x2000000 | KeyMessageCode(0x1C, 0), ""},
      {-1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KeyName(c.code), c.name);
  }
}

TEST(KeyMapLookup, GetKeyNameTextCutsTheNameToTheBuffer) {
  // The size includes the terminator, so 3 leaves room for two letters, 1 for none, and 7 is
  // exactly enough for "Return".
  EXPECT_EQ(KeyName(KeyMessageCode(0x1C, 0), 3), "Re");
  EXPECT_EQ(KeyName(KeyMessageCode(0x1C, 0), 1), "");
  EXPECT_EQ(KeyName(KeyMessageCode(0x1C, 0), 7), "Return");

  char buffer[4] = {'x', 'x', 'x', 'x'};
  // With no room even for a terminator the call returns 0 and writes nothing. This uses its own
  // buffer because KeyName needs a terminated result.
  EXPECT_EQ(GetKeyNameText(KeyMessageCode(0x1C, 0), buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(GetKeyNameText(KeyMessageCode(0x1C, 0), buffer, -5), 0);
  EXPECT_EQ(GetKeyNameText(KeyMessageCode(0x1C, 0), nullptr, 10), 0);
}

TEST(KeyMapLookup, GetMacCharCodeFillsFromTheVKRowOrTheScanCodeMatch) {
  struct Case {
    // A VK other than 0 and 255 decides alone, so 0x41 gives 'a' despite the unrelated scan code
    // 0x99. With 0 or 255 the scan code is looked up instead. The result says whether there is a
    // Mac character, not whether a row was found: 0x2D returns 0 and still delivers key code 0x53.
    // Flags are passed on combined, 0x200000 | 0x800000 being 0xA00000.
    int vk, scan, extended, result;
    uint16_t macChar, macKey;
    uint32_t flags;
  } cases[] = {
      {0x26, 0, 0, 1, 0xF700, 0x7E, 0xA00000},
      {0x2F, 0, 0, 1, 0xF746, 0x72, 0xC00000},
      {0x41, 0x99, 1, 1, 'a', 0x00, 0},
      {0x13, 0, 0, 0, 0, 0xFFFF, 0},
      {0x2D, 0, 0, 0, 0, 0x53, 0},
      {256, 0, 0, 1, 0x03, 0x4C, 0},
      {255, 0x1C, 1, 1, 0x03, 0x4C, 0},
      {0, 0x1C, 0, 1, 0x0D, 0x24, 0},
      {255, 0x2A, 0, 0, 0, 0xFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    // The starting values differ from every expected output, so an output that was not written
    // shows up even where the result is 0.
    uint16_t macChar = 1, macKey = 2;
    uint32_t flags = 3;
    EXPECT_EQ(GetMacCharCode(c.vk, c.scan, c.extended, macChar, macKey, flags), c.result);
    EXPECT_EQ(macChar, c.macChar);
    EXPECT_EQ(macKey, c.macKey);
    EXPECT_EQ(flags, c.flags);
  }
}

TEST(KeyMapLookup, GetMacCharCodeWithoutARowLeavesTheOutputsUntouched) {
  struct Case {
    // Scan code 0 is not looked up here, although the plain scan-code lookup would answer row 0 or
    // row 0xA6 for it. The other cases have no matching row, or a scan code or VK out of range.
    int vk, scan, extended;
  } cases[] = {{0, 0, 0}, {255, 0, 1}, {255, 0x70, 0}, {0, 256, 0}, {257, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    uint16_t macChar = 1, macKey = 2;
    uint32_t flags = 3;
    EXPECT_EQ(GetMacCharCode(c.vk, c.scan, c.extended, macChar, macKey, flags), 0);
    // Together with the test above this separates the two meanings of a 0 result: a row without a
    // character overwrites the outputs, a missing row leaves them as they were.
    EXPECT_EQ(macChar, 1);
    EXPECT_EQ(macKey, 2);
    EXPECT_EQ(flags, 3u);
  }
}

TEST(KeyMapLookup, SystemParametersInfoGivesTheKeyboardSpeedAndDelay) {
  // Has to come first, so that the delay queries below read the thresholds set in this test.
  sys::testing::UseInProcessHidService();
  // A value that no successful query here returns, so an output left unwritten can be recognised.
  int value = -7;
  EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDSPEED, 0, &value, 0), 1);
  EXPECT_EQ(value, 31);
  struct Case {
    // The threshold counts 60 ticks to the second and the result is cut to whole milliseconds: 40
    // * 1000 / 60 gives 666. A threshold of 0 is reported as 1, not 0.
    int32_t ticks;
    int milliseconds;
  } cases[] = {{30, 500}, {40, 666}, {1, 16}, {0, 1}};
  for (const Case& c : cases) {
    // The threshold stays in the service until it is set again, so each case sets its own before
    // asking.
    sys::testing::SetKeyRepeatThreshold(c.ticks);
    value = -7;
    EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &value, 0), 1) << c.ticks;
    EXPECT_EQ(value, c.milliseconds) << c.ticks;
  }
  sys::testing::SetKeyRepeatThreshold(-1);  // the system cannot tell
  value = -7;
  EXPECT_EQ(SystemParametersInfo(SPI_GETKEYBOARDDELAY, 0, &value, 0), 0);
  // When the query fails, the caller's value is kept, so a default stored there beforehand
  // survives.
  EXPECT_EQ(value, -7);
  // An action other than the two handled above is refused in the same way, with 0 and the value
  // unchanged.
  EXPECT_EQ(SystemParametersInfo(21, 0, &value, 0), 0);
  EXPECT_EQ(value, -7);
}
